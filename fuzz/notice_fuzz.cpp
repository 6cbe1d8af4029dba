// The day's notice at the sizes anyone on the path can send: the text for
// the popup stays within its bound, cut on a character, with every '&' gone,
// and decodes for display.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text_codec.h"
#include "portal/login_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string_view strNotice(reinterpret_cast<const char*>(pData), nSize);
  const std::string strText = NoticeText(strNotice);
  if (strText.size() > MAX_NOTICE_BYTES) std::abort();
  if (strText.find('&') != std::string::npos) std::abort();
  // Nothing is cut from a notice that fits whole.
  if (strNotice.size() <= MAX_NOTICE_BYTES / 2 && strNotice.find("&nbsp;") == std::string::npos &&
      strText.size() != strNotice.size() + std::count(strNotice.begin(), strNotice.end(), '&'))
    std::abort();
  Cp936ToUtf8(strText);
  return 0;
}
