/*
 * Checks the control protocol as plain text, without a socket: requests and answers are formatted
 * and parsed back, and status answers are rendered as JSON and as readable text. Malformed input
 * must give nullopt rather than a partial result. The tests share no state; StatusOf builds the
 * accepted answers that the two rendering tests start from.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "headless/control_protocol.h"
#include "headless/status_report.h"

namespace {

using ControlProtocolTest = ::testing::Test;

TEST(ControlProtocolTest, RequestsAreTheThreeWordsExactly) {
  struct CCase {
    const char* pszLine;
    std::optional<EControlCommand> command;
  };
  // Nothing is trimmed or folded: a capital, a trailing blank or a carriage return is enough to
  // turn a request down.
  const CCase CASES[] = {
      {"status", EControlCommand::Status},
      {"login", EControlCommand::Login},
      {"logout", EControlCommand::Logout},
      {"", std::nullopt},
      {"Status", std::nullopt},
      {"status ", std::nullopt},
      {"status\r", std::nullopt},
      {"login\nlogout", std::nullopt},
  };
  for (const CCase& c : CASES) EXPECT_EQ(ParseControlRequest(c.pszLine), c.command) << c.pszLine;
  for (EControlCommand command :
       {EControlCommand::Status, EControlCommand::Login, EControlCommand::Logout}) {
    // The formatter ends the line with a newline that the parser does not accept, so it is taken
    // off before the round trip.
    std::string strLine = FormatControlRequest(command);
    ASSERT_EQ(strLine.back(), '\n');
    strLine.pop_back();
    EXPECT_EQ(ParseControlRequest(strLine), command);
  }
}

// Values may be empty or hold newlines, backslashes, carriage returns and text beyond ASCII; the
// fields must return unchanged and in the same order.
TEST(ControlProtocolTest, AnswersComeBackAsTheyWentWithAnyTextInTheirValues) {
  const CControlAnswer sent{true,
                            "",
                            {{"state", "online"},
                             {"user", "张三"},
                             {"last_failure", "two\nlines\\ and\r"},
                             {"time", ""}}};
  const std::optional<CControlAnswer> got = ParseControlAnswer(FormatControlAnswer(sent));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->bTaken);
  EXPECT_EQ(got->fields, sent.fields);

  // A reason is not escaped as values are: its newline comes back as a blank.
  const std::optional<CControlAnswer> refused =
      ParseControlAnswer(FormatControlAnswer({false, "already\nonline", {}}));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->bTaken);
  EXPECT_EQ(refused->strReason, "already online");
}

TEST(ControlProtocolTest, AnswersThatBreakTheRulesAreRefused) {
  // The loop runs to MAX_CONTROL_FIELDS inclusive, one field too many. The names "a", "aa", "aaa"
  // differ in length, so that no duplicate name adds a second ground for refusal.
  const std::string strManyFields = [] {
    std::string str = "ok\n";
    for (size_t i = 0; i <= MAX_CONTROL_FIELDS; ++i) str += std::string(i + 1, 'a') + "=x\n";
    return str;
  }();
  const std::string CASES[] = {
      "",
      "ok",                  // cut off
      "ok\nstate=online",    // cut off
      "yes\n",               // no such first line
      "refused\n",           // no reason
      "refused why\r\n",     // a carriage return
      "ok\nstate\n",         // no '='
      "ok\n=online\n",       // no name
      "ok\nState=online\n",  // not a name
      "ok\nstate=a\nstate=b\n",
      "ok\nstate=a\\\n",   // a lone backslash
      "ok\nstate=a\\t\n",  // no such escape
      "ok\nstate=a\rb\n",
      strManyFields,
      "ok\nuser=" + std::string(MAX_CONTROL_ANSWER, 'u') + "\n",
  };
  // The message is cut to 40 bytes because the last case alone is longer than MAX_CONTROL_ANSWER.
  for (const std::string& strAnswer : CASES)
    EXPECT_FALSE(ParseControlAnswer(strAnswer)) << strAnswer.substr(0, 40);
}

CControlAnswer StatusOf(std::vector<std::pair<std::string, std::string>> fields) {
  return {true, "", std::move(fields)};
}

TEST(ControlProtocolTest, StatusJsonKeepsNumbersAndEscapesEveryText) {
  struct CCase {
    CControlAnswer answer;
    std::optional<std::string> json;
  };
  // Keys come out in a fixed order, whatever the order of the fields: "traffic" is given after the
  // numbers but written before them. A missing last_failure becomes null, while other optional
  // fields are left out. Numbers are checked as text, so "-1" passes but "1e3", "007" and "-" fail
  // the whole answer, as do an unknown state and a missing server. Broken UTF-8 is replaced byte
  // by byte: the three bytes ED A0 80 give three U+FFFD.
  const CCase CASES[] = {
      {StatusOf({{"state", "offline"}, {"server", ""}, {"user", "demo"}}),
       R"({"state":"offline","server":"","user":"demo","last_failure":null})"},
      {StatusOf({{"state", "online"},
                 {"server", "10.0.0.1"},
                 {"user", "demo"},
                 {"remain_flux", "52428800000"},
                 {"remain_seconds", "0"},
                 {"checkout_time", "-1"},
                 {"traffic", "剩余流量"},
                 {"last_failure", "a\"b\\c\n\x01"}}),
       R"({"state":"online","server":"10.0.0.1","user":"demo","traffic":"剩余流量",)"
       R"("remain_flux":52428800000,"remain_seconds":0,"checkout_time":-1,)"
       R"("last_failure":"a\"b\\c\u000a\u0001"})"},
      // Bytes that are no UTF-8 become U+FFFD; fields it does not know are left out.
      {StatusOf({{"state", "logging-in"},
                 {"server", "\xff\xc3"},
                 {"user", "\xed\xa0\x80"},
                 {"colour", "red"}}),
       "{\"state\":\"logging-in\",\"server\":\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"user\":\"\xEF\xBF\xBD"
       "\xEF\xBF\xBD\xEF\xBF\xBD\",\"last_failure\":null}"},
      {StatusOf({{"state", "asleep"}, {"server", ""}, {"user", ""}}), std::nullopt},
      {StatusOf({{"state", "online"}, {"user", ""}}), std::nullopt},
      {StatusOf({{"state", "online"}, {"server", ""}, {"user", ""}, {"remain_flux", "1e3"}}),
       std::nullopt},
      {StatusOf({{"state", "online"}, {"server", ""}, {"user", ""}, {"remain_flux", "007"}}),
       std::nullopt},
      {StatusOf({{"state", "online"}, {"server", ""}, {"user", ""}, {"checkout_time", "-"}}),
       std::nullopt},
  };
  // The first field is the state in every case, so it serves as the label of a failure.
  for (const CCase& c : CASES) EXPECT_EQ(StatusJson(c.answer), c.json) << c.answer.fields[0].second;
}

// Each control character becomes one '?'. Without its escape byte the "[2J" in the user name is
// plain text and cannot clear a terminal, and a newline in a value cannot fake another line.
TEST(ControlProtocolTest, StatusTextShowsNoControlCharacters) {
  const std::optional<std::string> strText = StatusText(StatusOf(
      {{"state", "online"}, {"server", "s"}, {"user", "\x1b[2Jx"}, {"last_failure", "a\nb"}}));
  ASSERT_TRUE(strText);
  EXPECT_EQ(*strText, "state: online\nserver: s\nuser: ?[2Jx\nlast failure: a?b\n");
}

}  // namespace
