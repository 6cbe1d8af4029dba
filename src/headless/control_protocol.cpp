/*
 * Turns control requests and answers into text and back, with one table of command words for both
 * directions. A formatted answer is a verdict line and then a line for each field, its value
 * escaped so that a newline can only end a line. Parsing takes lines off the front of a view and
 * gives up at the first that breaks a rule, so the caller gets a whole answer or none.
 */
#include "headless/control_protocol.h"

#include <algorithm>

namespace {

constexpr std::pair<EControlCommand, std::string_view> COMMAND_WORDS[] = {
    {EControlCommand::Status, "status"},
    {EControlCommand::Login, "login"},
    {EControlCommand::Logout, "logout"},
};

bool IsFieldName(std::string_view strName) {
  return !strName.empty() && strName.size() <= MAX_CONTROL_NAME &&
         std::all_of(strName.begin(), strName.end(),
                     [](char ch) { return (ch >= 'a' && ch <= 'z') || ch == '_'; });
}

// The backslash is doubled too, so that Unescape can tell a backslash followed by the letter n
// from an escaped newline.
std::string Escape(std::string_view strValue) {
  std::string strEscaped;
  for (char ch : strValue) {
    if (ch == '\\')
      strEscaped += "\\\\";
    else if (ch == '\n')
      strEscaped += "\\n";
    else if (ch == '\r')
      strEscaped += "\\r";
    else
      strEscaped += ch;
  }
  return strEscaped;
}

std::optional<std::string> Unescape(std::string_view strValue) {
  std::string strPlain;
  for (size_t i = 0; i < strValue.size(); ++i) {
    if (strValue[i] != '\\') {
      if (strValue[i] == '\r') return std::nullopt;
      strPlain += strValue[i];
      continue;
    }
    // Steps onto the letter after the backslash; a value that ends in a lone backslash is refused.
    if (++i == strValue.size()) return std::nullopt;
    switch (strValue[i]) {
      case '\\':
        strPlain += '\\';
        break;
      case 'n':
        strPlain += '\n';
        break;
      case 'r':
        strPlain += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return strPlain;
}

// Splits off the next line, without its newline; false when none is left.
bool NextLine(std::string_view& strRest, std::string_view& strLine) {
  if (strRest.empty()) return false;
  // The rest must hold a newline: with none found, nEnd + 1 wraps to 0 and the rest would never
  // get shorter. ParseControlAnswer makes sure of the final one before its first call.
  const size_t nEnd = strRest.find('\n');
  strLine = strRest.substr(0, nEnd);
  strRest.remove_prefix(nEnd + 1);
  return true;
}

}  // namespace

// The pointer leads into fields, so it is good only until that vector changes.
const std::string* CControlAnswer::Field(std::string_view strName) const {
  for (const auto& [strFieldName, strValue] : fields)
    if (strFieldName == strName) return &strValue;
  return nullptr;
}

std::string FormatControlRequest(EControlCommand command) {
  for (const auto& [word, strWord] : COMMAND_WORDS)
    if (word == command) return std::string(strWord) + "\n";
  return "\n";
}

std::optional<EControlCommand> ParseControlRequest(std::string_view strLine) {
  for (const auto& [command, strWord] : COMMAND_WORDS)
    if (strLine == strWord) return command;
  return std::nullopt;
}

std::string FormatControlAnswer(const CControlAnswer& answer) {
  std::string strAnswer;
  if (answer.bTaken) {
    strAnswer = "ok\n";
  } else {
    std::string strReason = answer.strReason;
    // A line break left in the reason would start a line that the parser reads as a field.
    std::replace(strReason.begin(), strReason.end(), '\n', ' ');
    std::replace(strReason.begin(), strReason.end(), '\r', ' ');
    strAnswer = "refused " + strReason + "\n";
  }
  for (const auto& [strName, strValue] : answer.fields)
    strAnswer += strName + "=" + Escape(strValue) + "\n";
  return strAnswer;
}

std::optional<CControlAnswer> ParseControlAnswer(std::string_view strAnswer) {
  if (strAnswer.size() > MAX_CONTROL_ANSWER || strAnswer.empty() || strAnswer.back() != '\n')
    return std::nullopt;
  CControlAnswer answer;
  std::string_view strLine;
  NextLine(strAnswer, strLine);
  if (strLine == "ok") {
    answer.bTaken = true;
  } else if (strLine.starts_with("refused ") && strLine.find('\r') == std::string_view::npos) {
    answer.strReason = strLine.substr(8);
  } else {
    return std::nullopt;
  }
  while (NextLine(strAnswer, strLine)) {
    // The first '=' ends the name, so "a=b=c" gives the name a and the value "b=c".
    const size_t nEquals = strLine.find('=');
    if (nEquals == std::string_view::npos) return std::nullopt;
    const std::string_view strName = strLine.substr(0, nEquals);
    // The count is tested before the append: 32 fields pass, and a 33rd fails the whole answer.
    if (!IsFieldName(strName) || answer.Field(strName) != nullptr ||
        answer.fields.size() == MAX_CONTROL_FIELDS)
      return std::nullopt;
    std::optional<std::string> strValue = Unescape(strLine.substr(nEquals + 1));
    if (!strValue) return std::nullopt;
    answer.fields.emplace_back(std::string(strName), std::move(*strValue));
  }
  return answer;
}
