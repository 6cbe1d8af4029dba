/*
 * Checks how a CHeadlessWindow replaces a screen: boxes and status texts become log lines,
 * questions are answered from the table given at construction, and inputs keep their text within a
 * limit. The window tests declare a CCapturingSink before the window, so it is in place for every
 * line and outlives the window. JournalLines is called directly, without a sink, to check how a
 * text is split and prefixed for the journal.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "headless/headless_window.h"
#include "headless/journal_log.h"
#include "platform/log.h"
#include "platform/resource_ids.h"

namespace {

using HeadlessWindowTest = ::testing::Test;

struct CLine {
  LogLevel level;
  std::string strText;
};

// Installed for its own lifetime. The destructor sets null and does not restore an earlier sink,
// so two of these must not overlap.
class CCapturingSink : public ILogSink {
 public:
  CCapturingSink() { SetLogSink(this); }
  ~CCapturingSink() override { SetLogSink(nullptr); }
  void Write(LogCategory /*category*/, LogLevel level, const std::string& strText) override {
    std::lock_guard lock(m_mutex);
    m_lines.push_back({level, strText});
  }
  std::mutex m_mutex;
  std::vector<CLine> m_lines;
};

constexpr char LOGOUT_QUESTION[] = "Are you want offline and Logout?";

TEST(HeadlessWindowTest, BoxesAreLoggedByTheirIconAndQuestionsAnsweredFromTheTable) {
  struct CCase {
    const char* pszText;
    MessageBoxButtons buttons;
    MessageBoxIcon icon;
    MessageBoxAnswer answer;
    LogLevel level;
    // Whether the box has to leave its text in LastFailure: errors and warnings do, plain notes
    // and questions do not.
    bool bFailure;
  };
  const CCase CASES[] = {
      {"Operation failed", MessageBoxButtons::Ok, MessageBoxIcon::Error, MessageBoxAnswer::Ok,
       LogLevel::Error, true},
      {"Password are not correct", MessageBoxButtons::Ok, MessageBoxIcon::Warning,
       MessageBoxAnswer::Ok, LogLevel::Warning, true},
      {"检测本地网卡失败。", MessageBoxButtons::Ok, MessageBoxIcon::None, MessageBoxAnswer::Ok,
       LogLevel::Notice, false},
      {LOGOUT_QUESTION, MessageBoxButtons::YesNo, MessageBoxIcon::Question, MessageBoxAnswer::Yes,
       LogLevel::Notice, false},
      // Any question that the table does not name starts nothing.
      {"Do you want to upgrade the client?", MessageBoxButtons::YesNo, MessageBoxIcon::Question,
       MessageBoxAnswer::No, LogLevel::Notice, false},
  };
  for (const CCase& c : CASES) {
    // A new sink and window for each case, so the line count starts at zero and no earlier failure
    // shows in LastFailure.
    CCapturingSink sink;
    CHeadlessWindow window({{LOGOUT_QUESTION, MessageBoxAnswer::Yes}});
    EXPECT_EQ(window.MessageBox(c.pszText, "Notes", c.buttons, c.icon), c.answer) << c.pszText;
    // Fatal, because the next checks index the first line.
    ASSERT_EQ(sink.m_lines.size(), 1u) << c.pszText;
    EXPECT_EQ(sink.m_lines[0].level, c.level) << c.pszText;
    EXPECT_NE(sink.m_lines[0].strText.find(c.pszText), std::string::npos);
    EXPECT_EQ(window.LastFailure().has_value(), c.bFailure) << c.pszText;
    if (c.bFailure) {
      EXPECT_EQ(*window.LastFailure(), c.pszText);
    }
  }
}

TEST(HeadlessWindowTest, StatusTextsAreLoggedWhenTheyChangeAndInputsKeepTheirLimit) {
  CCapturingSink sink;
  CHeadlessWindow window;
  window.SetItemText(IDC_TIME, "Login...");
  // Of the three writes to IDC_TIME only the first makes a line: this one changes nothing, and the
  // empty text after it is a change but is not logged.
  window.SetItemText(IDC_TIME, "Login...");
  window.SetItemText(IDC_TIME, "");
  window.SetItemText(IDC_USERNAME, "demo");  // no status text: not logged
  ASSERT_EQ(sink.m_lines.size(), 1u);
  EXPECT_EQ(sink.m_lines[0].strText, "status: Login...");
  EXPECT_EQ(window.GetItemText(IDC_USERNAME), "demo");

  // As an edit control: characters, never a part of one.
  window.SetItemLimit(IDC_PASSWORD, 3);
  // Five characters are cut to three. Each takes three bytes in UTF-8, so a limit counted in bytes
  // would keep only the first.
  window.SetItemText(IDC_PASSWORD, "密码是这个");
  EXPECT_EQ(window.GetItemText(IDC_PASSWORD), "密码是");
  window.SetItemText(IDC_PASSWORD, "ab");
  EXPECT_EQ(window.GetItemText(IDC_PASSWORD), "ab");
}

TEST(HeadlessWindowTest, JournalLinesCarryTheLevelOnEveryLine) {
  struct CCase {
    LogLevel level;
    const char* pszText;
    const char* pszLines;
  };
  // The number in angle brackets is the syslog priority that the journal reads at the start of a
  // line, from 3 for Error to 6 for Info. A text is split at its line feeds, a carriage return
  // before one is dropped, and each piece gets the full prefix. The last case therefore gives
  // three lines, the third empty because the text ends in a line feed.
  const CCase CASES[] = {
      {LogLevel::Error, "failed", "<3>quorvel.shell: failed\n"},
      {LogLevel::Warning, "w", "<4>quorvel.shell: w\n"},
      {LogLevel::Notice, "n", "<5>quorvel.shell: n\n"},
      {LogLevel::Info, "", "<6>quorvel.shell: \n"},
      // A text of the portal's cannot start a line of another level.
      {LogLevel::Notice, "message: a\r\n<0>forged\n",
       "<5>quorvel.shell: message: a\n<5>quorvel.shell: <0>forged\n<5>quorvel.shell: \n"},
  };
  for (const CCase& c : CASES)
    EXPECT_EQ(JournalLines(LogCategory::Shell, c.level, c.pszText), c.pszLines) << c.pszText;
  EXPECT_EQ(JournalLines(LogCategory::Portal, LogLevel::Info, "x"), "<6>quorvel.portal: x\n");
}

}  // namespace
