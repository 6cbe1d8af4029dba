#include "platform/linux/settings_file_format.h"

namespace {

constexpr std::string_view FILE_HEADER = "# Quorvel login settings\n";

// Names also escape '=' (the separator) and '#' (a comment at line start).
void AppendEscaped(std::string& strOut, std::string_view strText, bool bName) {
  for (char ch : strText) {
    switch (ch) {
      case '\\':
        strOut += "\\\\";
        break;
      case '\n':
        strOut += "\\n";
        break;
      case '\r':
        strOut += "\\r";
        break;
      case '=':
      case '#':
        if (bName) strOut += '\\';
        strOut += ch;
        break;
      default:
        strOut += ch;
        break;
    }
  }
}

// Decodes strLine from nPos up to an unescaped '=' (when bStopAtEquals) or
// the end; nPos is left on the '='. False on a bad escape.
bool DecodePart(std::string_view strLine, size_t& nPos, bool bStopAtEquals, std::string& strOut) {
  while (nPos < strLine.size()) {
    const char ch = strLine[nPos];
    if (ch == '=' && bStopAtEquals) return true;
    if (ch == '\r') return false;  // a raw carriage return is never written
    if (ch != '\\') {
      strOut += ch;
      ++nPos;
      continue;
    }
    if (nPos + 1 >= strLine.size()) return false;
    switch (strLine[nPos + 1]) {
      case '\\':
        strOut += '\\';
        break;
      case 'n':
        strOut += '\n';
        break;
      case 'r':
        strOut += '\r';
        break;
      case '=':
      case '#':
        strOut += strLine[nPos + 1];
        break;
      default:
        return false;
    }
    nPos += 2;
  }
  return !bStopAtEquals;
}

}  // namespace

std::optional<std::vector<CSettingEntry>> ParseSettingsText(std::string_view strText) {
  if (strText.size() > MAX_SETTINGS_FILE_BYTES) return std::nullopt;
  if (strText.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<CSettingEntry> entries;
  size_t nLineStart = 0;
  while (nLineStart < strText.size()) {
    size_t nLineEnd = strText.find('\n', nLineStart);
    if (nLineEnd == std::string_view::npos) nLineEnd = strText.size();
    const std::string_view strLine = strText.substr(nLineStart, nLineEnd - nLineStart);
    nLineStart = nLineEnd + 1;
    if (strLine.empty() || strLine.front() == '#') continue;

    CSettingEntry entry;
    size_t nPos = 0;
    if (!DecodePart(strLine, nPos, true, entry.strName)) return std::nullopt;
    ++nPos;  // the '='
    if (!DecodePart(strLine, nPos, false, entry.strValue)) return std::nullopt;
    for (const CSettingEntry& other : entries)
      if (SameSettingName(other.strName, entry.strName)) return std::nullopt;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string FormatSettingsText(const std::vector<CSettingEntry>& entries) {
  std::string strOut(FILE_HEADER);
  for (const CSettingEntry& entry : entries) {
    AppendEscaped(strOut, entry.strName, true);
    strOut += '=';
    AppendEscaped(strOut, entry.strValue, false);
    strOut += '\n';
  }
  return strOut;
}
