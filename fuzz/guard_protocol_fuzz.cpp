// Whatever either end of the helper's pipe may write: lines of any bytes and
// length, cut at any point. Every line that parses writes back as itself,
// and nothing is read past what was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "guards/guard_protocol.h"

namespace {

void CheckLine(std::string_view strLine) {
  if (strLine.size() > MAX_GUARD_LINE) std::abort();
  if (const auto message = ParseHelperMessage(strLine)) {
    std::string strAgain;
    switch (message->kind) {
      case CHelperMessage::EKind::Ready:
        strAgain = FormatReady();
        break;
      case CHelperMessage::EKind::Capturing:
        strAgain = FormatCapturing(message->strInterface);
        break;
      case CHelperMessage::EKind::Waiting:
        strAgain = FormatWaiting();
        break;
      case CHelperMessage::EKind::Unpinned:
        strAgain = FormatUnpinned();
        break;
      case CHelperMessage::EKind::Failed:
        // "failed " with nothing after it reads as no reason at all.
        if (message->strReason.empty()) return;
        strAgain = FormatFailed(message->strReason);
        break;
      case CHelperMessage::EKind::Finding:
        strAgain = FormatFinding(message->finding);
        break;
      case CHelperMessage::EKind::Pinned:
        strAgain = FormatPinned(message->nPinResult);
        break;
    }
    if (strAgain != strLine) std::abort();
  }
  if (const auto command = ParseClientCommand(strLine)) {
    if (command->kind == CClientCommand::EKind::Pin) {
      if (strLine != FormatPin()) std::abort();
      return;
    }
    if (command->kind == CClientCommand::EKind::Unpin) {
      if (strLine != FormatUnpin()) std::abort();
      return;
    }
    CLocalAddressList list{};
    for (size_t i = 0; i < list.size(); ++i) list[i] = command->addresses[i];
    if (FormatAddresses(list) != strLine) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  // The first byte says where the stream is cut in two, as reads may cut it.
  const size_t nCut = nSize == 0 ? 0 : pData[0] % nSize;
  CGuardLineSplitter splitter;
  const char* pText = reinterpret_cast<const char*>(pData);
  splitter.Feed(pText, nCut, CheckLine);
  splitter.Feed(pText + nCut, nSize - nCut, CheckLine);
  return 0;
}
