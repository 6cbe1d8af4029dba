/*
 * Checks the conversion between UTF-8 and code page 936 in both directions, with whole strings and
 * into a buffer of fixed size. Tables pair input with expected output, and a trace names the case
 * that failed. Broken input is replaced, not refused: by a question mark towards GBK and by U+FFFD
 * towards UTF-8.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using TextCodecTest = ::testing::Test;

// Two characters: six bytes in UTF-8, four in GBK. The capacities in the fixed-size test count on
// these lengths.
const std::string CHINESE_UTF8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::string CHINESE_GBK = "\xD6\xD0\xCE\xC4";
const std::string REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

struct CodecCase {
  std::string strIn;
  std::string strOut;
};

TEST_F(TextCodecTest, ValidTextConvertsBothWays) {
  const CodecCase cases[] = {
      {CHINESE_UTF8, CHINESE_GBK},
      {"user01 \t~!@#", "user01 \t~!@#"},
      {"a" + CHINESE_UTF8 + "b", "a" + CHINESE_GBK + "b"},
      {"", ""},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(c.strIn);
    EXPECT_EQ(Utf8ToCp936(c.strIn), c.strOut);
    EXPECT_EQ(Cp936ToUtf8(c.strOut), c.strIn);
  }
}

TEST_F(TextCodecTest, BadUtf8BecomesOneQuestionMarkPerSequence) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\xFFb" would
  // be one oversized escape. E4 B8 starts a valid character and gives one mark; ED cannot be
  // followed by A0, so those three bytes give one each.
  const CodecCase cases[] = {
      {std::string("a\xFF") + "b", "a?b"},
      {"\xE4\xB8", "?"},                      // cut off at the end
      {std::string("\xE4\xB8") + "a", "?a"},  // cut off in the middle
      {"\xC0\xAF", "??"},                     // overlong: no valid lead
      {"\xED\xA0\x80", "???"},                // surrogate
      {"\x80\x80", "??"},                     // stray continuation bytes
      {"\xF0\x9F\x98\x80", "?"},              // valid, but GBK has no emoji
      {std::string("x\xF0\x9F\x98\x80") + "y" + CHINESE_UTF8, "x?y" + CHINESE_GBK},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(c.strIn);
    EXPECT_EQ(Utf8ToCp936(c.strIn), c.strOut);
  }
}

TEST_F(TextCodecTest, BadGbkBecomesOneReplacementPerSequence) {
  // D6 is a lead byte but 7F is no trail byte, so only D6 is replaced and 7F is kept.
  const CodecCase cases[] = {
      {"a\x81", "a" + REPLACEMENT},    // lone lead byte at the end
      {"\x81 b", REPLACEMENT + " b"},  // bad trail: the ASCII byte survives
      {"\xD6\x7F", REPLACEMENT + "\x7F"},
      {"\xFF", REPLACEMENT},
      {"\xFF" + CHINESE_GBK, REPLACEMENT + CHINESE_UTF8},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(c.strIn);
    EXPECT_EQ(Cp936ToUtf8(c.strIn), c.strOut);
  }
}

TEST_F(TextCodecTest, LongInputConvertsWhole) {
  std::string strUtf8, strGbk;
  // Each round adds 7 bytes of UTF-8 and 5 of GBK, 35000 and 25000 in the end.
  for (int i = 0; i < 5000; ++i) {
    strUtf8 += CHINESE_UTF8 + "x";
    strGbk += CHINESE_GBK + "x";
  }
  EXPECT_EQ(Utf8ToCp936(strUtf8), strGbk);
  EXPECT_EQ(Cp936ToUtf8(strGbk), strUtf8);
}

TEST_F(TextCodecTest, DecodingIntoAnAreaCutsAtACharacterAndEndsWithNul) {
  // The capacity includes the closing NUL. Of 7 bytes 6 hold text, room for two replacements of 3
  // bytes; a third needs capacity 10.
  const struct {
    std::string strIn;
    size_t nCapacity;
    std::string strOut;
  } CASES[] = {
      {CHINESE_GBK, 7, CHINESE_UTF8},
      {CHINESE_GBK, 6, "\xE4\xB8\xAD"},  // the second character would need a sixth byte
      {CHINESE_GBK, 3, ""},
      {"ab" + CHINESE_GBK, 4, "ab"},
      {"\xFF\xFF\xFF", 7, REPLACEMENT + REPLACEMENT},
      {"\xFF\xFF\xFF", 10, REPLACEMENT + REPLACEMENT + REPLACEMENT},
      {"", 1, ""},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(testing::PrintToString(c.strIn) + " into " + std::to_string(c.nCapacity));
    std::string strArea(c.nCapacity + 1, 'Z');  // one byte more, which must stay untouched
    const size_t nLength = Cp936ToUtf8(c.strIn, strArea.data(), c.nCapacity);
    EXPECT_EQ(strArea.substr(0, nLength), c.strOut);
    EXPECT_EQ(strArea[nLength], '\0');
    EXPECT_EQ(strArea.back(), 'Z');
  }
}

TEST_F(TextCodecTest, ThreadsConvertIndependently) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so no element moves. Each thread counts in its own element,
  // and the counts are read after the joins.
  std::vector<int> failures(4, 0);
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 500; ++i) {
        if (Utf8ToCp936("a\xE4\xB8" + CHINESE_UTF8) != "a?" + CHINESE_GBK) ++failures[t];
        if (Cp936ToUtf8(CHINESE_GBK + "\x81") != CHINESE_UTF8 + REPLACEMENT) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int nFailures : failures) EXPECT_EQ(nFailures, 0);
}

}  // namespace
