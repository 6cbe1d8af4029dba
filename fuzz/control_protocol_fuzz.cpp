// Any bytes as quorveld's answer (and as a request): what the parser takes
// written out again reads back the same, and the status printed from it is
// one line of JSON without a raw control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "headless/control_protocol.h"
#include "headless/status_report.h"

namespace {

void Check(bool bHolds) {
  if (!bHolds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string_view strInput(reinterpret_cast<const char*>(pData), nSize);
  if (const std::optional<EControlCommand> command = ParseControlRequest(strInput))
    Check(FormatControlRequest(*command) == std::string(strInput) + "\n");

  const std::optional<CControlAnswer> answer = ParseControlAnswer(strInput);
  if (!answer) return 0;
  const std::optional<CControlAnswer> again = ParseControlAnswer(FormatControlAnswer(*answer));
  Check(again && again->bTaken == answer->bTaken && again->strReason == answer->strReason &&
        again->fields == answer->fields);
  if (const std::optional<std::string> strJson = StatusJson(*answer)) {
    Check(strJson->front() == '{' && strJson->back() == '}');
    for (char ch : *strJson) Check(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F);
  }
  if (const std::optional<std::string> strText = StatusText(*answer))
    for (char ch : *strText)
      Check(ch == '\n' || (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F));
  return 0;
}
