/*
 * Checks the text lines that the client and its helper exchange, one message a line. What a
 * formatter writes must parse back to the same value, except that text unfit for the line is
 * replaced or cut. The parsers take one exact spelling and refuse a line meant for the other side.
 * A splitter turns a stream of bytes, arriving in pieces, into lines of bounded length.
 */
#include "guards/guard_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using GuardProtocolTest = ::testing::Test;

TEST(GuardProtocolTest, EveryMessageComesBackAsItWasWritten) {
  for (EShareFinding finding : {EShareFinding::ToolNameQuery, EShareFinding::DnsRelay,
                                EShareFinding::HttpProxy, EShareFinding::SocksProxy}) {
    const auto message = ParseHelperMessage(FormatFinding(finding));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, CHelperMessage::EKind::Finding);
    EXPECT_EQ(message->finding, finding);
  }
  for (int nResult : {0, -1, -2, -3}) {
    const auto message = ParseHelperMessage(FormatPinned(nResult));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->nPinResult, nResult);
  }
  EXPECT_EQ(ParseHelperMessage(FormatReady())->kind, CHelperMessage::EKind::Ready);
  EXPECT_EQ(ParseHelperMessage(FormatWaiting())->kind, CHelperMessage::EKind::Waiting);
  EXPECT_EQ(ParseHelperMessage(FormatUnpinned())->kind, CHelperMessage::EKind::Unpinned);
  const struct {
    std::string strName;
    std::string strOnTheLine;
  } names[] = {{"eth0", "eth0"},
               {"wlp2s0", "wlp2s0"},
               {"a", "a"},
               {"br-lan.100@x", "br-lan.100@x"},
               {"\xc3\xa9t\xc3\xa9 \x01", "??t????"},
               {std::string(40, 'n'), std::string(MAX_INTERFACE_NAME, 'n')}};
  for (const auto& name : names) {
    const auto capturing = ParseHelperMessage(FormatCapturing(name.strName));
    ASSERT_TRUE(capturing) << name.strName;
    EXPECT_EQ(capturing->kind, CHelperMessage::EKind::Capturing);
    EXPECT_EQ(capturing->strInterface, name.strOnTheLine);
  }
  // A line break inside the reason would end the message early, so it becomes a question mark.
  // Blanks stay, unlike in an interface name.
  const auto failed = ParseHelperMessage(FormatFailed("packet socket: Operation not\npermitted"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->strReason, "packet socket: Operation not?permitted");
  // The word failed and its blank take 7 characters; the reason is cut to the rest of the line.
  EXPECT_EQ(ParseHelperMessage(FormatFailed(std::string(500, 'x')))->strReason.size(),
            MAX_GUARD_LINE - 7);

  CLocalAddressList list{};
  list[0] = 0x0100000A;
  list[19] = 0xFFFFFFFF;
  const auto command = ParseClientCommand(FormatAddresses(list));
  ASSERT_TRUE(command);
  EXPECT_EQ(command->kind, CClientCommand::EKind::Addresses);
  EXPECT_EQ(command->addresses[0], 0x0100000Au);
  EXPECT_EQ(command->addresses[1], 0u);
  EXPECT_EQ(command->addresses[19], 0xFFFFFFFFu);
  // The word takes 9 characters and each of the 20 addresses a blank and 8 digits, so 9 + 20 * 9 =
  // 189. A line over the limit would be dropped whole by the splitter.
  EXPECT_LE(FormatAddresses(list).size(), MAX_GUARD_LINE);
  EXPECT_EQ(ParseClientCommand(FormatPin())->kind, CClientCommand::EKind::Pin);
  EXPECT_EQ(ParseClientCommand(FormatUnpin())->kind, CClientCommand::EKind::Unpin);
}

TEST(GuardProtocolTest, AnythingElseIsRefused) {
  const std::string strTwenty = " 0100000a" + std::string() +
                                " 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
                                " 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
                                " 00000000 00000000 00000000 00000000 00000000";
  // The unaltered line must parse first; only then does a refusal below come from the one thing
  // changed in it.
  ASSERT_TRUE(ParseClientCommand("addresses" + strTwenty));
  // A lenient number reader would take several of these: +0, -0, 00 and 0x0 can all be read as
  // zero. Twenty nines do not fit in 64 bits.
  for (const std::string& strLine : {std::string(),
                                     std::string("ready "),
                                     std::string("Ready"),
                                     std::string("readyx"),
                                     std::string("finding"),
                                     std::string("finding "),
                                     std::string("finding dns-relay "),
                                     std::string("finding none"),
                                     std::string("pinned"),
                                     std::string("pinned 1"),
                                     std::string("pinned -4"),
                                     std::string("pinned 0x0"),
                                     std::string("pinned +0"),
                                     std::string("pinned -0"),
                                     std::string("pinned 00"),
                                     std::string("pinned 99999999999999999999"),
                                     std::string("failedx"),
                                     std::string("failed \x01"),
                                     std::string("pin"),
                                     std::string("waiting "),
                                     std::string("unpinned 0"),
                                     std::string("capturing"),
                                     std::string("capturing "),
                                     std::string("capturing eth 0"),
                                     std::string("capturing eth0 "),
                                     std::string("capturing \x7f"),
                                     std::string("capturing ") + std::string(16, 'n'),
                                     std::string("unpin")}) {
    EXPECT_FALSE(ParseHelperMessage(strLine)) << strLine;
  }
  // 171 characters are 19 addresses of 9, one too few. substr(9) drops the first address so that
  // another spelling can take its place: a capital digit, a minus sign, or a second blank where a
  // digit belongs.
  for (const std::string& strLine :
       {std::string(), std::string("pin "), std::string("PIN"), std::string("unpin "),
        std::string("unpinned"), std::string("addresses"), "addresses" + strTwenty + " 00000000",
        "addresses" + strTwenty.substr(0, 171), "addresses" + strTwenty + " ",
        "addresses " + strTwenty.substr(2),
        std::string("addresses") + " 0100000A" + strTwenty.substr(9),
        std::string("addresses") + " -100000a" + strTwenty.substr(9),
        std::string("addresses") + "  100000a" + strTwenty.substr(9), std::string("ready")}) {
    EXPECT_FALSE(ParseClientCommand(strLine)) << strLine;
  }
}

TEST(GuardProtocolTest, TheSplitterDropsOverlongLinesWholeAndJoinsPieces) {
  std::vector<std::string> lines;
  CGuardLineSplitter splitter;
  const auto feed = [&](const std::string& strBytes) {
    splitter.Feed(strBytes.data(), strBytes.size(),
                  [&](std::string_view strLine) { lines.emplace_back(strLine); });
  };
  feed("rea");
  feed("dy\nfind");
  // The overlong line begins with the held-back "find". All of it up to its line break is dropped;
  // no shortened piece is handed on.
  feed(std::string(MAX_GUARD_LINE * 3, 'x'));
  // The first break ends the dropped line. A line of exactly MAX_GUARD_LINE still passes, an empty
  // line is handed on as empty, and "rest" is held back because its break has not come.
  feed("\n" + std::string(MAX_GUARD_LINE, 'y') + "\n\npin\nrest");
  EXPECT_EQ(lines,
            (std::vector<std::string>{"ready", std::string(MAX_GUARD_LINE, 'y'), "", "pin"}));
}

}  // namespace
