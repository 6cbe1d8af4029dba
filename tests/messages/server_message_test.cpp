/*
 * Feeds raw message payloads to DecodeServerMessage and checks the kind it returns and the text it
 * leaves in the receive area. Each case goes through Decode, which fills a freshly cleared set of
 * areas the way a received datagram would and hands back both results. One table covers how the
 * kind, the text and the known error codes are read, the other what happens when the text outgrows
 * the area.
 */
#include "messages/server_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using ServerMessageTest = ::testing::Test;

struct CDecoded {
  int32_t nKind;
  std::string strText;
};

CDecoded Decode(const std::string& strPayload) {
  CMessageAreas areas;
  areas.Clear();
  // Only what fits is copied, but the decoder is given the full payload size, so it must cope with
  // a length beyond the area: a payload of 65507 bytes leaves 2047 in it.
  const size_t nLength = std::min(strPayload.size(), MAX_MESSAGE_TEXT);
  std::memcpy(areas.szReceive, strPayload.data(), nLength);
  const int32_t nKind = DecodeServerMessage(areas, strPayload.size());
  EXPECT_EQ(areas.szReceive[MAX_MESSAGE_TEXT], '\0');
  // The text is read up to its first NUL, so bytes left behind one don't show in a comparison.
  return {nKind, areas.szReceive};
}

std::string CrLfs(size_t nPairs) {
  std::string str;
  for (size_t i = 0; i < nPairs; ++i) str += "\r\n";
  return str;
}

// The expected texts fix the order of steps: the text is cut at white space first, then backquotes
// become CR LF, then codes are compared. So "first`second" keeps both halves although CR and LF
// are white space, and "max_flux_error " still matches its code.
TEST_F(ServerMessageTest, PayloadsDecodeToKindAndText) {
  const std::string strOffline = "Your are offline.\r\n";
  const struct {
    std::string strPayload;
    int32_t nKind;
    std::string strText;
  } CASES[] = {
      {"0&timeout_error", 0, strOffline + "Time out."},
      {"2&timeout_error", 2, strOffline + "Time out."},
      {"1&time_policy_error", 1, strOffline + "This time does not allow connections."},
      {"0&max_flux_error", 0, strOffline + "Your traffic has been overrun."},
      {"0&max_hours_error", 0, strOffline + "Your time has been overrun."},
      {"0&remain_seconds_error", 0, strOffline + "Your time has been overrun."},
      {"0&remain_flux_error", 0, strOffline + "Your traffic has been overrun."},
      {"2&max_flux_error ", 2, strOffline + "Your traffic has been overrun."},
      {"2&Max_flux_error", 2, "Max_flux_error"},
      {"2&timeout_error`", 2, "timeout_error\r\n"},  // compared after the rewrite
      {"1&first`second", 1, "first\r\nsecond"},
      {"2&Hello world", 2, "Hello"},
      {"2&   Hello", 2, "Hello"},
      {"2&\t\r\n\v\fHello\tthere", 2, "Hello"},
      {"1&", 1, ""},
      {"1 &text", 1, ""},
      {"1&&x", 1, "&x"},
      {"  \n+7&x", 7, "x"},
      {"-5&x", -5, "x"},
      {"256&x", 256, "x"},
      {"4294967297&x", 1, "x"},  // the low 32 bits
      {std::string("2&ok\0hidden", 11), 2, "ok"},
      {std::string("\0"
                   "2&x",
                   4),
       KIND_WITHOUT_NUMBER, ""},
      {"", KIND_WITHOUT_NUMBER, ""},
      {"hello", KIND_WITHOUT_NUMBER, ""},
      {"&text", KIND_WITHOUT_NUMBER, ""},
      {"-&text", KIND_WITHOUT_NUMBER, ""},
      {"+ 1&text", KIND_WITHOUT_NUMBER, ""},
      // A backquote that is the trail byte of a double-byte character is
      // rewritten all the same: the rewrite works on single bytes.
      {"2&\x81\x60z", 2, "\x81\r\nz"},
      {"3&\xC4\xE3\xBA\xC3", 3, "\xC4\xE3\xBA\xC3"},
  };
  for (const auto& c : CASES) {
    // PrintToString escapes NULs and control bytes, which would garble the trace.
    SCOPED_TRACE(testing::PrintToString(c.strPayload));
    const CDecoded decoded = Decode(c.strPayload);
    EXPECT_EQ(decoded.nKind, c.nKind);
    EXPECT_EQ(decoded.strText, c.strText);
  }
}

// The area holds 2047 bytes of text. One "x" and 1023 pairs fill it exactly; after "xy", 1022
// pairs make 2046 and another would need 2048.
TEST_F(ServerMessageTest, TextIsCutToTheAreaWithItsNulAndWholeLineBreaks) {
  const struct {
    std::string strPayload;
    std::string strText;
  } CASES[] = {
      // 2000 backquotes: 1023 pairs are 2046 bytes; the 1024th pair would
      // leave a lone CR at the limit and is dropped whole.
      {"2&" + std::string(2000, '`'), CrLfs(1023)},
      {"2&x" + std::string(2000, '`'), "x" + CrLfs(1023)},
      {"2&xy" + std::string(2000, '`'), "xy" + CrLfs(1022)},
      // The payload itself ends after 2047 bytes.
      {"2&" + std::string(3000, 'a'), std::string(2045, 'a')},
      {"2&" + std::string(65505, 'b'), std::string(2045, 'b')},
      {"2&" + std::string(2045, 'c'), std::string(2045, 'c')},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.strPayload.size());
    const CDecoded decoded = Decode(c.strPayload);
    EXPECT_EQ(decoded.nKind, 2);
    EXPECT_EQ(decoded.strText, c.strText);
  }
}

}  // namespace
