// Every byte string a portal, or anyone on the path, can send as a login
// reply, an intercept page or a notice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "portal/login_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string_view strInput(reinterpret_cast<const char*>(pData), nSize);

  const CLoginVerdict verdict = JudgeLoginReply(strInput);
  const bool bOnline =
      verdict.outcome == LoginOutcome::OnlineRecord || verdict.outcome == LoginOutcome::PlainId;
  if (bOnline != (verdict.pszMessage == nullptr)) std::abort();
  if (verdict.outcome == LoginOutcome::OnlineRecord) ParseOnlineRecord(strInput);

  if (ServerClockOf(strInput) && verdict.outcome != LoginOutcome::Message) std::abort();

  if (const auto host = DiscoveredHost(strInput); host && host->find('/') != std::string::npos)
    std::abort();
  if (NoticeText(strInput).find('&') != std::string::npos) std::abort();
  return 0;
}
