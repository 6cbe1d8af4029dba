/*
 * Checks the reading of dialog resources and their conversion to pixels. ParseDialogTemplate is
 * tried on literal text, good and malformed, and MulDiv and CDialogBaseUnits on numbers worked out
 * by hand. LoadDialogTemplate is tried on resources by number, and ExpectControls compares the
 * controls of two of them with a table in the test. Those tables restate the resources, so a
 * change to a text, position or compared style there has to be made here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/qt/dialog_builder.h"
#include "platform/qt/dialog_template.h"
#include "platform/qt/dialog_units.h"

namespace {

using DialogTemplateTest = ::testing::Test;

TEST(DialogTemplateTest, ParsesItemsCommentsEscapesAndStyles) {
  std::string strError;
  // The input mixes a comment, an empty line, one CRLF ending and an indented item; the control
  // count below shows that the first two add nothing.
  const auto dialog = ParseDialogTemplate(
      "# a comment\n"
      "\n"
      "dialog 7 \"Say \\\"hi\\\"\" 100 50 \"宋体\" 9\r\n"
      "  edit 1000 \"\" 1 2 3 4 password disabled\n"
      "static -1 \"a\\\\b\" 5 6 7 8 right\n",
      &strError);
  ASSERT_TRUE(dialog) << strError;
  EXPECT_EQ(dialog->nId, 7);
  EXPECT_EQ(dialog->strCaption, "Say \"hi\"");
  EXPECT_EQ(dialog->strFontFace, "宋体");
  EXPECT_EQ(dialog->nFontPoints, 9);
  ASSERT_EQ(dialog->controls.size(), 2u);
  const CControlTemplate& edit = dialog->controls[0];
  EXPECT_EQ(edit.kind, ControlKind::Edit);
  EXPECT_EQ(edit.nId, 1000);
  EXPECT_EQ(std::tie(edit.rect.nX, edit.rect.nY, edit.rect.nCx, edit.rect.nCy),
            std::make_tuple(1, 2, 3, 4));
  EXPECT_TRUE(edit.bPassword);
  EXPECT_TRUE(edit.bDisabled);
  EXPECT_FALSE(edit.bDefault);
  EXPECT_EQ(dialog->controls[1].strText, "a\\b");
  EXPECT_TRUE(dialog->controls[1].bRightAlign);
  // Find must hand back the element inside the dialog's own list, not a copy, so the pointer holds
  // only as long as the dialog does.
  EXPECT_EQ(dialog->Find(1000), &edit);
  EXPECT_EQ(dialog->Find(1001), nullptr);
}

TEST(DialogTemplateTest, RejectsMalformedTextSayingWhere) {
  const std::string DIALOG = "dialog 1 \"c\" 10 10 \"f\" 9\n";
  const std::vector<std::pair<std::string, std::string>> CASES = {
      {"", "no dialog item"},
      {"edit 1000 \"\" 1 2 3 4\n", "line 1"},
      {"dialog 1 \"c\" 10 10 \"f\"\n", "line 1"},
      {DIALOG + "edit 1000 \"open 1 2 3 4\n", "line 2: unterminated"},
      {DIALOG + "slider 1000 \"\" 1 2 3 4\n", "line 2: unknown kind"},
      {DIALOG + "edit 1000 \"\" 1 2 3 4 bold\n", "line 2: unknown style"},
      {DIALOG + "edit 1000 \"\" 1 2 3\n", "line 2"},
      {DIALOG + "edit 1000 \"\" 1 2 3 4x\n", "line 2"},
      {DIALOG + "edit x \"\" 1 2 3 4\n", "line 2"},
  };
  for (const auto& [strText, strWhere] : CASES) {
    std::string strError;
    EXPECT_FALSE(ParseDialogTemplate(strText, &strError)) << strText;
    // A substring search, so the wording around the fragment is free to change.
    EXPECT_NE(strError.find(strWhere), std::string::npos) << strText << " -> " << strError;
  }
}

TEST(DialogTemplateTest, MulDivRoundsHalfAwayFromZero) {
  // Number, numerator, denominator and expected result. 11*6/4 is 16.5 and gives 17, its negative
  // gives -17, and 13*13/8 is 21.125 and gives 21. A zero denominator gives -1 instead of
  // dividing.
  const std::vector<std::tuple<int, int, int, int>> CASES = {
      {11, 6, 4, 17},    {10, 6, 4, 15}, {-11, 6, 4, -17}, {13, 13, 8, 21},
      {190, 12, 8, 285}, {0, 6, 4, 0},   {5, 6, 0, -1},
  };
  for (const auto& [nNumber, nNumerator, nDenominator, nExpected] : CASES)
    EXPECT_EQ(MulDiv(nNumber, nNumerator, nDenominator), nExpected)
        << nNumber << "*" << nNumerator << "/" << nDenominator;
}

TEST(DialogTemplateTest, DialogUnitsScaleByQuarterWidthAndEighthHeight) {
  // The base units of 9-point SimSun on a 96 dpi Windows desktop.
  const CDialogBaseUnits units{6, 12};
  // 208*6/4 is 312 and 190*12/8 is 285, both without rounding.
  EXPECT_EQ(units.ToPixels(208, 190), QSize(312, 285));
  // Each number is rounded on its own: 57*6/4 is 85.5 and becomes 86, 71*6/4 is 106.5 and becomes
  // 107. The right edge is therefore at 86+107=193, while converting 57+71 in one go would give
  // 192.
  EXPECT_EQ(units.ToPixels(CRectDu{57, 13, 71, 13}), QRect(86, 20, 107, 20));
}

// One row of an expected table, filled by position. The flags default to false, so a row stops at
// its last true one, and false, false, true at its end marks a disabled control. Reordering the
// flags would change what the rows mean without a compile error.
struct CExpectedControl {
  ControlKind kind;
  int nId;
  std::string strText;
  CRectDu rect;
  bool bDefault = false;
  bool bPassword = false;
  bool bDisabled = false;
  bool bRightAlign = false;
};

// Compares by position, since several labels share the id -1 and could not be told apart by it. It
// returns void because ASSERT_EQ needs that; a wrong count ends only this function, before the
// loop could index past the shorter list, and the calling test goes on.
void ExpectControls(const CDialogTemplate& dialog, const std::vector<CExpectedControl>& expected) {
  ASSERT_EQ(dialog.controls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const CControlTemplate& got = dialog.controls[i];
    const CExpectedControl& want = expected[i];
    SCOPED_TRACE("control " + std::to_string(i) + " \"" + want.strText + "\"");
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.nId, want.nId);
    EXPECT_EQ(got.strText, want.strText);
    EXPECT_EQ(std::tie(got.rect.nX, got.rect.nY, got.rect.nCx, got.rect.nCy),
              std::tie(want.rect.nX, want.rect.nY, want.rect.nCx, want.rect.nCy));
    EXPECT_EQ(got.bDefault, want.bDefault);
    EXPECT_EQ(got.bPassword, want.bPassword);
    EXPECT_EQ(got.bDisabled, want.bDisabled);
    EXPECT_EQ(got.bRightAlign, want.bRightAlign);
  }
}

TEST(DialogTemplateTest, MainWindowResourceHoldsEveryControlInTabOrder) {
  const auto dialog = LoadDialogTemplate(102);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->strCaption, "Quorvel");
  EXPECT_EQ(std::tie(dialog->nCx, dialog->nCy), std::make_tuple(208, 190));
  EXPECT_EQ(dialog->strFontFace, "宋体");
  EXPECT_EQ(dialog->nFontPoints, 9);
  using K = ControlKind;
  ExpectControls(*dialog,
                 {
                     {K::Static, -1, "Server IP", {11, 17, 44, 9}},
                     {K::Static, -1, "Username", {28, 39, 27, 10}},
                     {K::Static, -1, "Password", {37, 59, 18, 11}},
                     {K::Edit, 1000, "", {57, 13, 71, 13}},
                     {K::Edit, 1001, "", {57, 35, 104, 14}},
                     {K::Edit, 1002, "", {57, 56, 104, 14}, false, true},
                     {K::Check, 1005, "Only free resources visit", {10, 79, 114, 13}},
                     {K::Check, 1006, "Save password", {131, 79, 67, 13}},
                     {K::Button, 1003, "Login", {11, 98, 43, 17}, true},
                     {K::Button, 1010, "Online status", {66, 99, 62, 17}, false, false, true},
                     {K::Button, 1004, "Logout", {142, 98, 43, 17}, false, false, true},
                     {K::Group, -1, "Status", {10, 121, 188, 52}},
                     {K::Static, -1, "Time available", {30, 133, 58, 10}},
                     {K::Static, 1007, "----", {95, 133, 68, 10}},
                     {K::Static, -1, "Traffic available", {19, 146, 72, 10}},
                     {K::Static, 1009, "----", {95, 146, 67, 10}},
                     {K::Static, -1, "Checkout day", {38, 158, 49, 10}},
                     {K::Static, 1008, "----", {95, 158, 68, 10}},
                     {K::Static, 1014, "", {113, 177, 75, 10}, false, false, false, true},
                 });
}

TEST(DialogTemplateTest, AboutAndPopupResourcesLoad) {
  const auto about = LoadDialogTemplate(100);
  ASSERT_TRUE(about);
  EXPECT_EQ(about->strCaption, "关于 quorvel");
  EXPECT_EQ(std::tie(about->nCx, about->nCy), std::make_tuple(235, 55));
  using K = ControlKind;
  ExpectControls(*about,
                 {
                     {K::Icon, -1, "128", {11, 17, 20, 20}},
                     {K::Static, 1014, "", {40, 10, 119, 8}},
                     {K::Static, -1, "Copyright (C) 2026 Quorvel developers", {40, 25, 119, 8}},
                     {K::Button, 1, "确定", {178, 7, 50, 14}, true},
                 });
  const auto popup = LoadDialogTemplate(133);
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->strCaption, "Message");
  EXPECT_EQ(popup->nFontPoints, 10);
  // Stops the test before the next line would dereference a null pointer.
  ASSERT_NE(popup->Find(1022), nullptr);
  EXPECT_TRUE(popup->Find(1022)->bMultiLine && popup->Find(1022)->bReadOnly);
  // A number without a resource gives an empty optional, not an empty dialog.
  EXPECT_EQ(LoadDialogTemplate(999), std::nullopt);
}

}  // namespace
