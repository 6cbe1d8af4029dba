// Any bytes as the settings file: what the parser reads holds each name once,
// and written out again it reads back the same, to the byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/settings_file_format.h"

namespace {

void Check(bool bHolds) {
  if (!bHolds) std::abort();
}

bool SameEntries(const std::vector<CSettingValue>& a, const std::vector<CSettingValue>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].strName != b[i].strName || a[i].strValue != b[i].strValue) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string_view strInput(reinterpret_cast<const char*>(pData), nSize);
  const std::vector<CSettingValue> entries = ParseSettingsText(strInput);

  size_t nFormatted = FormatSettingsText({}).size();
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t j = 0; j < i; ++j) Check(!SameSettingName(entries[i].strName, entries[j].strName));
    Check(entries[i].strName.find('\0') == std::string::npos);
    Check(entries[i].strValue.find('\0') == std::string::npos);
    nFormatted += FormattedEntrySize(entries[i]);
  }

  const std::string strText = FormatSettingsText(entries);
  Check(strText.size() == nFormatted);
  // Escaping may grow a full file past the limit, where reading stops.
  if (strText.size() > MAX_SETTINGS_FILE_BYTES) return 0;
  const std::vector<CSettingValue> again = ParseSettingsText(strText);
  Check(SameEntries(again, entries));
  Check(FormatSettingsText(again) == strText);
  return 0;
}
