/*
 * Converts settings between a list of entries and text with one escaped line each. Formatting
 * escapes names and values so that no entry can break its line or blur the separator, and parsing
 * undoes this line by line, skipping what it cannot decode. AppendEscaped, EscapedSize and
 * DecodePart share one set of escapes and have to change together.
 */
#include "platform/linux/settings_file_format.h"

#include <unordered_set>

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
        // In a value both characters stay bare: the decoder looks for the separator only while it
        // reads the name, and a value never starts a line.
        if (bName) strOut += '\\';
        strOut += ch;
        break;
      default:
        strOut += ch;
        break;
    }
  }
}

// Has to count exactly what AppendEscaped adds, one byte per escaped character, because the file's
// size limit is checked with these sums before any text is built.
size_t EscapedSize(std::string_view strText, bool bName) {
  size_t nSize = strText.size();
  for (char ch : strText)
    if (ch == '\\' || ch == '\n' || ch == '\r' || (bName && (ch == '=' || ch == '#'))) ++nSize;
  return nSize;
}

// Decodes strLine from nPos up to an unescaped '=' (when bStopAtEquals) or
// the end; nPos is left on the '='. False on a bad escape.
bool DecodePart(std::string_view strLine, size_t& nPos, bool bStopAtEquals, std::string& strOut) {
  while (nPos < strLine.size()) {
    const char ch = strLine[nPos];
    if (ch == '=' && bStopAtEquals) return true;
    if (ch == '\r' || ch == '\0') return false;  // never written raw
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
  // At the end of the line a value is complete, but a name has met no '=' and the line is
  // rejected.
  return !bStopAtEquals;
}

}  // namespace

std::vector<CSettingValue> ParseSettingsText(std::string_view strText) {
  if (strText.size() > MAX_SETTINGS_FILE_BYTES) {
    strText = strText.substr(0, MAX_SETTINGS_FILE_BYTES);
    strText = strText.substr(0, strText.rfind('\n') + 1);  // npos + 1 is 0: no whole line
  }
  std::vector<CSettingValue> entries;
  std::unordered_set<std::string> seen;
  size_t nLineStart = 0;
  while (nLineStart < strText.size()) {
    size_t nLineEnd = strText.find('\n', nLineStart);
    if (nLineEnd == std::string_view::npos) nLineEnd = strText.size();
    std::string_view strLine = strText.substr(nLineStart, nLineEnd - nLineStart);
    nLineStart = nLineEnd + 1;
    // Takes off a single CR for CRLF files; another one before it makes DecodePart reject the
    // line.
    if (!strLine.empty() && strLine.back() == '\r') strLine.remove_suffix(1);
    if (strLine.empty() || strLine.front() == '#') continue;

    CSettingValue entry;
    size_t nPos = 0;
    if (!DecodePart(strLine, nPos, true, entry.strName)) continue;
    // For "a=" this moves nPos to the end of the line, and the value decodes as empty.
    ++nPos;  // the '='
    if (!DecodePart(strLine, nPos, false, entry.strValue)) continue;
    // Reached only by lines that decoded in full, so a broken line does not block a later good one
    // of the same name.
    if (!seen.insert(FoldedSettingName(entry.strName)).second) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string FormatSettingsText(const std::vector<CSettingValue>& entries) {
  std::string strOut(FILE_HEADER);
  for (const CSettingValue& entry : entries) {
    AppendEscaped(strOut, entry.strName, true);
    strOut += '=';
    AppendEscaped(strOut, entry.strValue, false);
    strOut += '\n';
  }
  return strOut;
}

// The two ones are the '=' and the line feed. Name "a#" with a value of x, LF, y takes 3 + 1 + 4 +
// 1 = 9 bytes.
size_t FormattedEntrySize(const CSettingValue& entry) {
  return EscapedSize(entry.strName, true) + 1 + EscapedSize(entry.strValue, false) + 1;
}
