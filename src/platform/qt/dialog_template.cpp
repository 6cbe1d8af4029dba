/*
 * Parses dialog template text into a CDialogTemplate in one pass over its lines. Each line is cut
 * into tokens; the first one with content must describe the dialog, and each later one adds a
 * control. The helpers return false on bad input, and the first failure ends the parse, so the
 * caller gets a complete template or none. Texts are copied into the result, which therefore does
 * not depend on the input buffer.
 */
#include "platform/qt/dialog_template.h"

#include <charconv>
#include <map>

namespace {

// Splits a line into words and double-quoted texts ("\"" and "\\" escape).
bool Tokenize(std::string_view svLine, std::vector<std::string>& tokens, std::string& strError) {
  size_t i = 0;
  while (i < svLine.size()) {
    const char ch = svLine[i];
    if (ch == ' ' || ch == '\t' || ch == '\r') {
      ++i;
      continue;
    }
    std::string strToken;
    if (ch == '"') {
      ++i;
      bool bClosed = false;
      while (i < svLine.size()) {
        char c = svLine[i++];
        if (c == '"') {
          bClosed = true;
          break;
        }
        // The character after a backslash is taken as it stands, so \n yields the letter n, not a
        // line break. A backslash that ends the line is kept, and the text then fails as
        // unterminated.
        if (c == '\\' && i < svLine.size()) c = svLine[i++];
        strToken += c;
      }
      if (!bClosed) {
        strError = "unterminated text";
        return false;
      }
    } else {
      // Quotes inside a bare word are ordinary characters: a"b is one token.
      while (i < svLine.size() && svLine[i] != ' ' && svLine[i] != '\t' && svLine[i] != '\r')
        strToken += svLine[i++];
    }
    // Empty texts are pushed too: "" must hold its place, or the positional fields after it would
    // shift.
    tokens.push_back(std::move(strToken));
  }
  return true;
}

// The whole text must be a number: "12px" fails because ptr stops early, and a value too large for
// int fails through ec. A minus sign is accepted, which lets a control give its id as -1 (NO_ID).
bool ToInt(const std::string& strText, int& nValue) {
  const char* pEnd = strText.data() + strText.size();
  auto [ptr, ec] = std::from_chars(strText.data(), pEnd, nValue);
  return ec == std::errc() && ptr == pEnd && !strText.empty();
}

bool ParseDialogLine(const std::vector<std::string>& tokens, CDialogTemplate& dialog,
                     std::string& strError) {
  // Numbers are stored while they are checked, so a failure can leave dialog partly filled;
  // ParseDialogTemplate then discards it.
  if (tokens.size() != 7 || !ToInt(tokens[1], dialog.nId) || !ToInt(tokens[3], dialog.nCx) ||
      !ToInt(tokens[4], dialog.nCy) || !ToInt(tokens[6], dialog.nFontPoints)) {
    strError = "expected: dialog ID \"caption\" CX CY \"font\" POINTS";
    return false;
  }
  dialog.strCaption = tokens[2];
  dialog.strFontFace = tokens[5];
  return true;
}

bool ApplyStyle(const std::string& strStyle, CControlTemplate& control) {
  static const std::map<std::string, bool CControlTemplate::*> STYLES = {
      {"default", &CControlTemplate::bDefault},     {"password", &CControlTemplate::bPassword},
      {"disabled", &CControlTemplate::bDisabled},   {"right", &CControlTemplate::bRightAlign},
      {"multiline", &CControlTemplate::bMultiLine}, {"readonly", &CControlTemplate::bReadOnly},
      {"noborder", &CControlTemplate::bNoBorder},   {"notabstop", &CControlTemplate::bNoTabStop},
  };
  auto it = STYLES.find(strStyle);
  if (it == STYLES.end()) return false;
  // Flags are only ever set, so repeating a style changes nothing. Whether it suits the control's
  // kind is not checked.
  control.*(it->second) = true;
  return true;
}

bool ParseControlLine(const std::vector<std::string>& tokens, CControlTemplate& control,
                      std::string& strError) {
  static const std::map<std::string, ControlKind> KINDS = {
      {"static", ControlKind::Static}, {"edit", ControlKind::Edit},   {"check", ControlKind::Check},
      {"button", ControlKind::Button}, {"group", ControlKind::Group}, {"icon", ControlKind::Icon},
  };
  // The kind is looked up before the fields are counted, so a misspelt kind is named in the error.
  // A second dialog line also ends here, as an unknown kind. The caller guarantees at least one
  // token.
  auto itKind = KINDS.find(tokens[0]);
  if (itKind == KINDS.end()) {
    strError = "unknown kind '" + tokens[0] + "'";
    return false;
  }
  CRectDu& rect = control.rect;
  if (tokens.size() < 7 || !ToInt(tokens[1], control.nId) || !ToInt(tokens[3], rect.nX) ||
      !ToInt(tokens[4], rect.nY) || !ToInt(tokens[5], rect.nCx) || !ToInt(tokens[6], rect.nCy)) {
    strError = "expected: KIND ID \"text\" X Y CX CY [STYLE ...]";
    return false;
  }
  control.kind = itKind->second;
  control.strText = tokens[2];
  // Styles start at index 7, after the kind, id, text and four rectangle numbers.
  for (size_t i = 7; i < tokens.size(); ++i) {
    if (!ApplyStyle(tokens[i], control)) {
      strError = "unknown style '" + tokens[i] + "'";
      return false;
    }
  }
  return true;
}

}  // namespace

const CControlTemplate* CDialogTemplate::Find(int nControlId) const {
  // With a repeated id the first control in template order wins; NO_ID finds the first control
  // without an id.
  for (const auto& control : controls)
    if (control.nId == nControlId) return &control;
  return nullptr;
}

std::optional<CDialogTemplate> ParseDialogTemplate(std::string_view svText,
                                                   std::string* pstrError) {
  CDialogTemplate dialog;
  bool bHaveDialog = false;
  int nLine = 0;
  std::string strError;
  while (!svText.empty()) {
    const size_t nEnd = svText.find('\n');
    const std::string_view svLine = svText.substr(0, nEnd);
    // The last line may lack its newline: substr then took the whole rest, and the empty view ends
    // the loop.
    svText = nEnd == std::string_view::npos ? std::string_view() : svText.substr(nEnd + 1);
    ++nLine;

    std::vector<std::string> tokens;
    bool bOk = Tokenize(svLine, tokens, strError);
    // Comments are tokenized before they are skipped, so a word in one that opens with a double
    // quote needs a closing quote as well.
    if (bOk && (tokens.empty() || tokens[0].starts_with('#'))) continue;
    if (bOk && !bHaveDialog) {
      if (tokens[0] == "dialog") {
        bOk = bHaveDialog = ParseDialogLine(tokens, dialog, strError);
      } else {
        strError = "the first item must be the dialog";
        bOk = false;
      }
    } else if (bOk) {
      CControlTemplate control;
      bOk = ParseControlLine(tokens, control, strError);
      if (bOk) dialog.controls.push_back(std::move(control));
    }
    if (!bOk) {
      if (pstrError) *pstrError = "line " + std::to_string(nLine) + ": " + strError;
      return std::nullopt;
    }
  }
  if (!bHaveDialog) {
    if (pstrError) *pstrError = "no dialog item";
    return std::nullopt;
  }
  return dialog;
}
