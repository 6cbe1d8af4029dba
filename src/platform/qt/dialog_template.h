#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A dialog as its resource describes it: controls with their ids, texts and
// places in dialog units, in the order of the template (which is also the
// tab order).
enum class ControlKind { Static, Edit, Check, Button, Group, Icon };

struct CRectDu {
  int nX = 0;
  int nY = 0;
  int nCx = 0;
  int nCy = 0;
};

struct CControlTemplate {
  static constexpr int NO_ID = -1;

  ControlKind kind = ControlKind::Static;
  int nId = NO_ID;
  std::string strText;  // UTF-8; for an icon, the icon group's number
  CRectDu rect;
  bool bDefault = false;     // the default push button
  bool bPassword = false;    // an edit that shows no characters
  bool bDisabled = false;    // initially disabled
  bool bRightAlign = false;  // right-aligned static text
  bool bMultiLine = false;
  bool bReadOnly = false;
  bool bNoBorder = false;
  bool bNoTabStop = false;
};

struct CDialogTemplate {
  int nId = 0;
  std::string strCaption;
  int nCx = 0;
  int nCy = 0;
  std::string strFontFace;
  int nFontPoints = 0;
  std::vector<CControlTemplate> controls;

  // nullptr when no control carries the id.
  const CControlTemplate* Find(int nControlId) const;
};

// Parses the template text, one line per item:
//   dialog ID "caption" CX CY "font face" POINTS      (first item)
//   KIND ID "text" X Y CX CY [STYLE ...]
// KIND is static, edit, check, button, group or icon; STYLE is default,
// password, disabled, right, multiline, readonly, noborder or notabstop.
// Blank lines and lines starting with '#' are skipped. On a malformed line
// returns nullopt and, when pstrError is given, says which line and why.
std::optional<CDialogTemplate> ParseDialogTemplate(std::string_view svText,
                                                   std::string* pstrError = nullptr);
