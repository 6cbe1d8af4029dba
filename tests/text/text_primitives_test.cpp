/*
 * Checks the text routines by table and by round trip: scrambling under a key, URL encoding, and
 * the readers of numbers and addresses. Scrambling turns a byte into two printable characters that
 * depend on a key byte and its position, and UrlEncode then makes that text fit for a form, so
 * ThreeByteKeyWorkedExample runs the two in that order. The parser tables fix the results for
 * malformed and overflowing input too, since those readers hand back a plain value and no error.
 */
#include "text/decimal.h"
#include "text/dotted_address.h"
#include "text/scramble.h"
#include "text/url_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

namespace {

using TextPrimitivesTest = ::testing::Test;

// The two ranges don't overlap and hold 16 characters each: 'c' plus a nibble, and '6' plus a
// nibble. A character therefore tells by itself which half of the byte it carries, which lets the
// round-trip test check the order within a pair.
bool IsHighNibbleChar(char c) { return c >= 'c' && c <= 'r'; }
bool IsLowNibbleChar(char c) { return c >= '6' && c <= 'E'; }

struct PairCase {
  unsigned char x;
  const char* pEvenPair;
  const char* pOddPair;
};

// Here x is the text byte XORed with the key byte. For 0xD8 the high nibble 13 gives 'c' + 13 =
// 'p' and the low nibble 8 gives '6' + 8 = '>'. An even key position puts the high half first, an
// odd one the low half.
TEST_F(TextPrimitivesTest, PairDependsOnXAndKeyParity) {
  const PairCase cases[] = {
      {0x00, "c6", "6c"}, {0x50, "h6", "6h"}, {0x52, "h8", "8h"},
      {0x57, "h=", "=h"}, {0xD8, "p>", ">p"}, {0xFF, "rE", "Er"},
  };
  const char chKey = 'K';
  for (const PairCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.x));
    // XOR with the key cancels the XOR inside ScrambleText and leaves c.x to be split. No x may
    // equal the key, 0x4B: that would make a zero input byte, where scrambling stops.
    const std::string strInput(1, static_cast<char>(c.x ^ chKey));
    // A one-byte key sits at position 0 (even); the first byte under a
    // two-byte key uses position 1 (odd).
    EXPECT_EQ(ScrambleText(strInput, std::string(1, chKey)), c.pEvenPair);
    EXPECT_EQ(ScrambleText(strInput, std::string("?") + chKey), c.pOddPair);
    EXPECT_EQ(UnscrambleText(c.pEvenPair, std::string(1, chKey)), strInput);
    EXPECT_EQ(UnscrambleText(c.pOddPair, std::string("?") + chKey), strInput);
  }
}

TEST_F(TextPrimitivesTest, ThreeByteKeyWorkedExample) {
  const std::string strKey = "k3y";
  // Key positions 2, 1, 0, 2 for the four bytes.
  const unsigned char xs[] = {0x52, 0x50, 0x52, 0x57};
  // The key is used from its last byte back to its first, then over again. The pairs are h8, 6h,
  // h8 and h=; the second has its halves swapped because position 1 is odd.
  const size_t positions[] = {2, 1, 0, 2};
  std::string strInput;
  for (size_t i = 0; i < 4; ++i)
    strInput += static_cast<char>(xs[i] ^ static_cast<unsigned char>(strKey[positions[i]]));

  const std::string strScrambled = ScrambleText(strInput, strKey);
  EXPECT_EQ(strScrambled, "h86hh8h=");
  EXPECT_EQ(UrlEncode(strScrambled), "h86hh8h%3d");
  EXPECT_EQ(UnscrambleText(strScrambled, strKey), strInput);
}

TEST_F(TextPrimitivesTest, ScrambleStopsAtFirstZeroByte) {
  // The explicit length keeps the bytes after the zero in the string; without it the constructor
  // itself would stop at "ab" and the test would prove nothing.
  const std::string strWithZero("ab\0cd", 5);
  EXPECT_EQ(ScrambleText(strWithZero, "key"), ScrambleText("ab", "key"));
  EXPECT_EQ(ScrambleText("", "key"), "");
}

TEST_F(TextPrimitivesTest, UnscrambleIgnoresTrailingOddCharacter) {
  const std::string strScrambled = ScrambleText("pass", "k3y");
  // Characters are read in pairs, so a ninth one after the four pairs of "pass" has no partner and
  // adds no byte.
  EXPECT_EQ(UnscrambleText(strScrambled + "c", "k3y"), "pass");
  EXPECT_EQ(UnscrambleText("c", "k3y"), "");
  EXPECT_EQ(UnscrambleText("", "k3y"), "");
}

TEST_F(TextPrimitivesTest, RoundTripOverRandomTextsAndKeys) {
  std::mt19937 rng(20240613);
  // Text bytes start at 1 because a zero would end the scrambled text early and break the size
  // check below.
  std::uniform_int_distribution<int> byteDist(1, 255);
  std::uniform_int_distribution<size_t> textLenDist(0, 64);
  // A key needs at least one byte, as its length is the divisor when the key position is computed.
  std::uniform_int_distribution<size_t> keyLenDist(1, 20);
  for (int nCase = 0; nCase < 5000; ++nCase) {
    std::string strText(textLenDist(rng), '\0');
    for (char& c : strText) c = static_cast<char>(byteDist(rng));
    std::string strKey(keyLenDist(rng), '\0');
    for (char& c : strKey) c = static_cast<char>(byteDist(rng));

    const std::string strScrambled = ScrambleText(strText, strKey);
    ASSERT_EQ(strScrambled.size(), 2 * strText.size()) << "case " << nCase;
    for (size_t i = 0; i < strText.size(); ++i) {
      // Parity is that of the key position, not of i: with a three-byte key, i = 2 and i = 3 give
      // positions 0 and 2, two even ones in a row.
      const size_t nKeyPos = strKey.size() - 1 - i % strKey.size();
      const char chFirst = strScrambled[2 * i];
      const char chSecond = strScrambled[2 * i + 1];
      if (nKeyPos % 2 == 0) {
        ASSERT_TRUE(IsHighNibbleChar(chFirst) && IsLowNibbleChar(chSecond)) << "case " << nCase;
      } else {
        ASSERT_TRUE(IsLowNibbleChar(chFirst) && IsHighNibbleChar(chSecond)) << "case " << nCase;
      }
    }
    ASSERT_EQ(UnscrambleText(strScrambled, strKey), strText) << "case " << nCase;
  }
}

TEST_F(TextPrimitivesTest, UrlEncodeTable) {
  const struct {
    std::string strIn;
    const char* pOut;
  } cases[] = {
      {"a b~*:@", "a+b%7e%2a%3a%40"},
      {"AZaz09.-_", "AZaz09.-_"},
      {"\x80\xd6\xff", "%80%d6%ff"},
      {"h86hh8h=", "h86hh8h%3d"},
      {":;<=>?@", "%3a%3b%3c%3d%3e%3f%40"},
      {std::string("a\0b", 3), "a%00b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pOut);
    EXPECT_EQ(UrlEncode(c.strIn), c.pOut);
    // Zeroed first so that the string comparison finds an end right after the encoded text.
    char buffer[64] = {};
    EXPECT_EQ(UrlEncode(c.strIn, buffer, sizeof(buffer)), std::string(c.pOut).size());
    EXPECT_STREQ(buffer, c.pOut);
  }
}

// An escape is written whole or not at all. With capacity 3, 'a' leaves two places, "%3a" needs
// three, and encoding ends there although the later 'b' would fit. With capacity 6 the text fills
// the buffer exactly, with no room kept for a terminator.
TEST_F(TextPrimitivesTest, UrlEncodeBufferStopsBeforeCharacterThatDoesNotFit) {
  const struct {
    size_t nCapacity;
    const char* pOut;
  } cases[] = {
      {0, ""},     {1, "a"},     {2, "a"},      {3, "a"},
      {4, "a%3a"}, {5, "a%3ab"}, {6, "a%3ab+"}, {64, "a%3ab+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nCapacity);
    char buffer[80];
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    // Bytes past the capacity must stay untouched.
    std::fill(buffer + c.nCapacity, std::end(buffer), '#');
    const size_t nWritten = UrlEncode("a:b ", buffer, c.nCapacity);
    EXPECT_EQ(std::string(buffer, nWritten), c.pOut);
    for (size_t i = nWritten; i < c.nCapacity; ++i) EXPECT_EQ(buffer[i], '\0') << i;
    for (size_t i = c.nCapacity; i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], '#') << i;
  }
}

// Digits are collected and other characters skipped; a minus counts just as the very first
// character, so "1-2" gives 12. Overflow wraps modulo 2^64.
TEST_F(TextPrimitivesTest, ParseInt64Table) {
  const struct {
    const char* pIn;
    int64_t nOut;
  } cases[] = {
      {"12a3", 123},
      {"1-2", 12},
      {"-5", -5},
      {"", 0},
      {"-", 0},
      {"abc", 0},
      {"00123", 123},
      {"-0", 0},
      {"+5", 5},
      {"--5", -5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", INT64_MIN},  // wraps
      {"18446744073709551615", -1},        // wraps
      {"18446744073709551616", 0},         // 2^64 wraps to 0
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInt64(c.pIn), c.nOut) << '"' << c.pIn << '"';
}

// The three integer rules side by side: the protocol's digit collector, C's
// atol, and the stored clock offset.
TEST_F(TextPrimitivesTest, IntegerParsersTable) {
  // ParseInt64 reads past the 'x' in "  -42x7" and misses the minus behind the blanks. The other
  // two skip leading blanks, take a sign and stop at the first non-digit; one then clamps to the
  // 64-bit limits, the other keeps the low 32 bits as a signed number, so 4294967291 becomes -5.
  const struct {
    const char* pIn;
    int64_t nInt64;
    int64_t nSaturating;
    int32_t nTimeDiff;
  } cases[] = {
      {"123", 123, 123, 123},
      {"  -42x7", 427, -42, -42},
      {"\t+5", 5, 5, 5},
      {"12a3", 123, 12, 12},
      {"x9", 9, 0, 0},
      {"", 0, 0, 0},
      {"-", 0, 0, 0},
      {"4294967295", 4294967295, 4294967295, -1},
      {"4294967291", 4294967291, 4294967291, -5},
      {"4294967296", 4294967296, 4294967296, 0},
      {"-1", -1, -1, -1},
      {"9223372036854775808", INT64_MIN, INT64_MAX, 0},
      {"-9223372036854775809", INT64_MAX, INT64_MIN, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pIn);
    EXPECT_EQ(ParseInt64(c.pIn), c.nInt64);
    EXPECT_EQ(ParseSaturatingDecimal(c.pIn), c.nSaturating);
    EXPECT_EQ(ParseStoredTimeDiff(c.pIn), c.nTimeDiff);
  }
}

TEST_F(TextPrimitivesTest, ParseDottedAddressTable) {
  const struct {
    const char* pIn;
    uint32_t dwOut;
  } cases[] = {
      {"1.2.3.4", 0x04030201u},
      {"10.0.0.1", 0x0100000Au},
      {"192.168.1.1/", 0x0101A8C0u},
      {"abc", 0},
      {"", 0},
      {"1.2.3", 0},
      {"1.2", 0},
      {"1.2.3.4.5", 0},
      {"42", 42},
      {"999", 999},
      {"1234", 0},
      {"1234.1.1.1", 0},
      {"1.2.3.4444", 0},
      {"1.2.3.256", 0x00030201u},  // 256 << 24 leaves the 32 bits
      {"1.2.999.4", 0x07E70201u},  // 999 spills into the top byte
      {"1..3.4", 0x04030001u},
      {"...", 0},
      {"0.0.0.0", 0},
      {" 1.2.3.4 ", 0x04030201u},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDottedAddress(c.pIn), c.dwOut) << '"' << c.pIn << '"';
}

// An empty text passes, so a caller that needs a number must test for emptiness itself.
TEST_F(TextPrimitivesTest, IsAllDigitsTable) {
  const struct {
    const char* pIn;
    bool bOut;
  } cases[] = {
      {"", true},    {"123", true},   {"0", true},       {"12 3", false},
      {"-1", false}, {"\xb2", false}, {"12\xff", false}, {"1a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAllDigits(c.pIn), c.bOut) << '"' << c.pIn << '"';
}

TEST_F(TextPrimitivesTest, IsPlainDottedAddressTable) {
  const struct {
    const char* pIn;
    bool bOut;
  } cases[] = {
      {"10.0.0.1", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"192.168.100.9", true},
      {"1.2.3.4@elsewhere", false},
      {" 1.2.3.4", false},
      {"1.2.3.4 ", false},
      {"01.2.3.4", false},
      {"1.2.3.00", false},
      {"1.2.3", false},
      {"1.2.3.4.", false},
      {"1.2.3.4.5", false},
      {"256.1.1.1", false},
      {"1.2.3.1000", false},
      {"1234.1.1.1", false},
      {"", false},
      {"1.2.3.4/", false},
      {"a.b.c.d", false},
      {"1..3.4", false},
      {"-1.2.3.4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainDottedAddress(c.pIn), c.bOut) << '"' << c.pIn << '"';
}

}  // namespace
