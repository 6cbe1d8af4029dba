/*
 * Checks how the portal's plain-text answers are read: the verdict on a login reply, the server
 * clock and the online record inside it, the host in a discovery page and the text of a notice.
 * JudgeLoginReply decides what kind of reply came, and it is strict; ParseOnlineRecord only
 * extracts numbers and also takes text that the verdict would turn down. The functions work on
 * strings alone, so tables of input and expected result cover them without a server. Many rows
 * hold malformed input, whose result is fixed here as firmly as that of good input.
 */
#include "portal/login_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using LoginReplyTest = ::testing::Test;

struct CVerdictCase {
  // A std::string and not a C string, because one reply has a NUL in the middle that must reach
  // the function.
  std::string strReply;
  LoginOutcome outcome;
  // Null for the outcomes that carry no message: an online record and a plain id.
  const char* pszMessage;
};

TEST(LoginReplyTest, EveryRowOfTheOutcomeTableInItsOrder) {
  // Error words must match whole and in case: "Password_error" and "password_error " with a blank
  // both fall through to the general failure. A record needs a positive id in front and at most
  // five fields. Blanks and signs around numbers and a line end are accepted, as in "7, -1
  // ,+3,4,5\r\n", but letters inside a number are not.
  const CVerdictCase cases[] = {
      {"user_tab_error", LoginOutcome::Message, "Quorvel does not start"},
      {"mac|00:11", LoginOutcome::Message, "Your Mac Address are not correct"},
      {"username_error", LoginOutcome::Message, "Username are not correct"},
      {"x@1766400000", LoginOutcome::Message, "Password error or Login time out"},
      {"password_error", LoginOutcome::Message, "Password are not correct"},
      {"non_auth_error", LoginOutcome::Message,
       "Please use Internet now,Because you do not need certification"},
      {"status_error", LoginOutcome::Message, "You have Arrearage,Please recharge now."},
      {"available_error", LoginOutcome::Message, "Your account is disabled."},
      {"sync_error", LoginOutcome::Message,
       "Your account is changed. Please waiting for 2 minutes."},
      {"delete_error", LoginOutcome::Message, "Your account is deleted."},
      {"ip_exist_error", LoginOutcome::Message, "IP already exists, please try again later."},
      {"usernum_error", LoginOutcome::Message, "Have reached the maximum number of users."},
      {"online_num_error", LoginOutcome::Message,
       "Have reached the maximum number of users for this account."},
      {"proxy_error", LoginOutcome::Message, "More than one NIC,Please disable the unused NIC."},
      {"mode_error", LoginOutcome::Message,
       "Disable use Quorvel Client, Please use the web visit."},
      {"flux_error", LoginOutcome::Message, "Your traffic has been overrun."},
      {"minutes_error", LoginOutcome::Message, "Your time has been overrun."},
      {"ip_error", LoginOutcome::Message, "Your IP address can not be used"},
      {"time_policy_error", LoginOutcome::Message, "This time does not allow connections."},
      {"version_error", LoginOutcome::ClientUpdate,
       "Client version is too low, Please update your version."},
      {"1,2,3,4,5", LoginOutcome::OnlineRecord, nullptr},
      {"123,456", LoginOutcome::OnlineRecord, nullptr},
      {"7, -1 ,+3,4,5\r\n", LoginOutcome::OnlineRecord, nullptr},
      {"12345", LoginOutcome::PlainId, nullptr},
      // Replies that name no session are not one.
      {"", LoginOutcome::Message, "Failed to connect to server"},
      {"0", LoginOutcome::Message, "Failed to connect to server"},
      {"000", LoginOutcome::Message, "Failed to connect to server"},
      {"Server busy, please try again later", LoginOutcome::Message, "Failed to connect to server"},
      {"0,1,2,3,4", LoginOutcome::Message, "Failed to connect to server"},
      {"-5,1,2,3,4", LoginOutcome::Message, "Failed to connect to server"},
      {",,,,", LoginOutcome::Message, "Failed to connect to server"},
      {"1,2,3,4,5,6", LoginOutcome::Message, "Failed to connect to server"},
      {"9a9,1,2,3,4", LoginOutcome::Message, "Failed to connect to server"},
      {"<html>1,2</html>", LoginOutcome::Message, "Failed to connect to server"},
      {"Password_error", LoginOutcome::Message, "Failed to connect to server"},
      // Earlier rows win: a record with a bar or an '@' in it is no record.
      {"1,2|3", LoginOutcome::Message, "Your Mac Address are not correct"},
      {"1,2@3", LoginOutcome::Message, "Password error or Login time out"},
      // A marker in first place counts for nothing.
      {"@123", LoginOutcome::Message, "Failed to connect to server"},
      {"|abc", LoginOutcome::Message, "Failed to connect to server"},
      {"password_error ", LoginOutcome::Message, "Failed to connect to server"},
      {std::string("12\0"
                   "3",
                   4),
       LoginOutcome::Message, "Failed to connect to server"},
      {"\xb4\xab\xcb\xcd", LoginOutcome::Message, "Failed to connect to server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strReply);
    const CLoginVerdict verdict = JudgeLoginReply(c.strReply);
    EXPECT_EQ(verdict.outcome, c.outcome);
    // EXPECT_STREQ is kept for real texts; for the other outcomes the pointer itself has to be
    // null.
    if (c.pszMessage)
      EXPECT_STREQ(verdict.pszMessage, c.pszMessage);
    else
      EXPECT_EQ(verdict.pszMessage, nullptr);
  }
}

TEST(LoginReplyTest, ServerClockOnlyAfterAnAtThatIsNotFirst) {
  EXPECT_EQ(ServerClockOf("time_error@1766400000"), 1766400000);
  // The number after the '@' may have blanks and a sign in front and ends at the first other
  // character, so "  -42abc" gives -42. Text without digits gives 0, which differs from no value
  // at all: that means no usable '@'.
  EXPECT_EQ(ServerClockOf("x@  -42abc"), -42);
  EXPECT_EQ(ServerClockOf("x@abc"), 0);
  EXPECT_EQ(ServerClockOf("x@1@2"), 1);
  EXPECT_EQ(ServerClockOf("@123"), std::nullopt);
  EXPECT_EQ(ServerClockOf("12345"), std::nullopt);
}

struct CRecordCase {
  std::string strReply;
  // Filled by position in the table: id, client address, heartbeat mode, traffic, seconds,
  // checkout date.
  COnlineRecord expected;
};

TEST(LoginReplyTest, OnlineRecordFields) {
  // The first field is the id and the last of up to five the checkout date, so "123,456" fills
  // just these two and "1,2,3" adds the second field. A sixth field is ignored: 56 does not appear
  // in the result. The second field is split into a high half for the address and a low half for
  // the mode. Too many digits wrap at 64 bits: twenty nines less 5 * 2^64 leave
  // 7766279631452241919.
  const CRecordCase cases[] = {
      {"1,2,3,4,5", {1, 0, 2, 3, 4, 5}},
      // 0500000A00000001h: the address 10.0.0.5 and the heartbeat mode.
      {"7,360288013139312641,0,0,0", {7, 0x0500000A, 1, 0, 0, 0}},
      {"123,456", {123, 0, 0, 0, 0, 456}},
      {"1,2,3", {1, 0, 2, 0, 0, 3}},
      // The counters read digits anywhere; the seconds and the date stop at
      // the first non-digit after an optional sign.
      {"9a9,x1,-5,  12s,+34,56", {99, 0, 1, -5, 12, 34}},
      {"1,2,3,-1,-1", {1, 0, 2, 3, 0xFFFFFFFFu, 0xFFFFFFFFu}},
      {",,,,", {0, 0, 0, 0, 0, 0}},
      {"4294967296,1,99999999999999999999,1,1", {4294967296, 0, 1, 7766279631452241919, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strReply);
    const COnlineRecord record = ParseOnlineRecord(c.strReply);
    EXPECT_EQ(record.nUid, c.expected.nUid);
    EXPECT_EQ(record.dwClientIp, c.expected.dwClientIp);
    EXPECT_EQ(record.nKeepAlive, c.expected.nKeepAlive);
    EXPECT_EQ(record.nRemainFlux, c.expected.nRemainFlux);
    EXPECT_EQ(record.nRemainSeconds, c.expected.nRemainSeconds);
    EXPECT_EQ(record.tCheckout, c.expected.tCheckout);
  }
}

TEST(LoginReplyTest, DiscoveredHostIsTheTextBetweenSchemeAndSlash) {
  EXPECT_EQ(DiscoveredHost("<a href=\"http://10.0.0.1/index.html\">"), "10.0.0.1");
  // A scheme without a slash after the host gives an empty text, not the missing value that stands
  // for no scheme at all. Callers have to tell the two apart.
  EXPECT_EQ(DiscoveredHost("go to http://10.0.0.1"), "");
  EXPECT_EQ(DiscoveredHost("x http://a/ y http://b/"), "a");
  EXPECT_EQ(DiscoveredHost("no address here"), std::nullopt);
  EXPECT_EQ(DiscoveredHost(""), std::nullopt);
}

TEST(LoginReplyTest, NoticeLosesNbspAndBreaksAtAmpersands) {
  EXPECT_EQ(NoticeText("a&nbsp;b&c"), "ab\r\nc");
  // The first '&' becomes a line break and the complete "&nbsp;" goes. The "nbsp;" left over is
  // not joined with anything before it and stays as text.
  EXPECT_EQ(NoticeText("&&nbsp;nbsp;"), "\r\nnbsp;");
  // Without its semicolon it is no space entity, so both ampersands turn into breaks and the
  // letters stay.
  EXPECT_EQ(NoticeText("&nbsp&"), "\r\nnbsp\r\n");
  EXPECT_EQ(NoticeText("plain"), "plain");
}

// Adds whole units only and may end short of nBytes: "\r\n" with 5 bytes gives 4. The unit must
// not be empty, or the loop would never end.
std::string Repeated(std::string_view strUnit, size_t nBytes) {
  std::string strText;
  while (strText.size() + strUnit.size() <= nBytes) strText += strUnit;
  return strText;
}

// A notice of 1 MiB, as anyone on the path can send, comes out bounded and
// whole: no half of a double-byte character, no half of a line break.
TEST(LoginReplyTest, NoticeIsCutOnACharacterAtItsLimit) {
  constexpr size_t MI_B = 1024 * 1024;
  // The expected texts are built from MAX_NOTICE_BYTES, so they follow a changed limit. The limit
  // counts bytes of the result, where a break takes two for one '&'. The single "x" shifts the
  // pairs by one byte, so a cut that merely rounds to an even offset would split a character in
  // one of the two GBK cases.
  const struct {
    const char* pszShape;
    std::string strNotice;
    std::string strText;
  } cases[] = {
      {"one line", std::string(MI_B, 'a'), std::string(MAX_NOTICE_BYTES, 'a')},
      {"all breaks", std::string(MI_B, '&'), Repeated("\r\n", MAX_NOTICE_BYTES)},
      {"all spaces", Repeated("&nbsp;", MI_B), ""},
      {"GBK", Repeated("\xcd\xa8", MI_B), Repeated("\xcd\xa8", MAX_NOTICE_BYTES)},
      {"GBK after one byte", "x" + Repeated("\xcd\xa8", MI_B),
       "x" + Repeated("\xcd\xa8", MAX_NOTICE_BYTES - 1)},
      // A lead byte before '&' is no character with it: the break stays.
      {"lone lead byte", "\xcd&", "\xcd\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszShape);
    const std::string strText = NoticeText(c.strNotice);
    // Checked apart from the text, so a result over the limit is reported as such even if the
    // expected text were wrong too.
    EXPECT_LE(strText.size(), MAX_NOTICE_BYTES);
    EXPECT_EQ(strText, c.strText);
  }
}

}  // namespace
