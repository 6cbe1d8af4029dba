/*
 * Scrambles and form-encodes byte strings and reads numbers and IPv4 addresses out of text.
 * ScrambleText and UnscrambleText have to agree on the key walk and on the order within each pair,
 * so both step with PreviousKeyPosition and test the same parity. The two UrlEncode forms share
 * ForEachEncoded and differ in the emit they pass. The number readers are not interchangeable: one
 * saturates on overflow, the others wrap at 64 or 32 bits, and ParseInt64 alone skips characters
 * that are not digits.
 */
#include "portal/text_primitives.h"

#include <array>
#include <limits>

namespace {

constexpr unsigned char HIGH_NIBBLE_BASE = 0x63;  // 'c'
constexpr unsigned char LOW_NIBBLE_BASE = 0x36;   // '6'
constexpr size_t MAX_PART_DIGITS = 3;
constexpr int DOTTED_PARTS = 4;

// The text up to its first zero byte, as a C string would read it.
std::string_view UpToZero(std::string_view strText) {
  // Without a zero byte find gives npos, and substr then keeps the whole text.
  return strText.substr(0, strText.find('\0'));
}

// The key is walked from its last byte towards its first, then again.
size_t PreviousKeyPosition(size_t nPos, size_t nKeyLen) {
  // Needs nKeyLen above zero. A three-byte key is used in the order 2, 1, 0, 2, 1, 0.
  return nPos == 0 ? nKeyLen - 1 : nPos - 1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips C white space and reads an optional sign; true for '-'.
bool TakeBlanksAndSign(std::string_view& strText) {
  while (!strText.empty() && IsCSpace(strText.front())) strText.remove_prefix(1);
  // False covers both '+' and no sign at all. One sign at most is taken, so "+-5" leaves "-5" and
  // the callers' digit loops read 0.
  if (strText.empty() || (strText.front() != '+' && strText.front() != '-')) return false;
  const bool bNegative = strText.front() == '-';
  strText.remove_prefix(1);
  return bNegative;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// Calls emit with the one or three characters that stand for each byte.
template <typename Emit>
void ForEachEncoded(std::string_view strText, Emit emit) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (char ch : strText) {
    // Where char is signed, a byte from 0x80 up would be negative and index HEX out of bounds.
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      const char out[1] = {ch};
      if (!emit(out, 1)) return;
    } else if (c == ' ') {
      if (!emit("+", 1)) return;
    } else {
      const char out[3] = {'%', HEX[c >> 4], HEX[c & 15]};
      if (!emit(out, 3)) return;
    }
  }
}

// atol of at most three decimal digits.
uint32_t DigitsValue(std::string_view strDigits) {
  uint32_t dwValue = 0;
  for (char c : strDigits) dwValue = dwValue * 10 + static_cast<uint32_t>(c - '0');
  return dwValue;
}

}  // namespace

std::string ScrambleText(std::string_view strText, std::string_view strKey) {
  const std::string_view strBytes = UpToZero(strText);
  std::string strOut;
  if (strKey.empty()) return strOut;  // outside the contract; never index an empty key
  strOut.reserve(strBytes.size() * 2);
  size_t nPos = strKey.size() - 1;
  for (char ch : strBytes) {
    const auto x = static_cast<unsigned char>(static_cast<unsigned char>(ch) ^
                                              static_cast<unsigned char>(strKey[nPos]));
    // Text "A" (0x41) under key "k1" starts with '1' (0x31): x is 0x70, the high nibble gives 'j',
    // the low one '6'. Position 1 is odd, so the output is "6j".
    const char chHigh = static_cast<char>(HIGH_NIBBLE_BASE + (x >> 4));
    const char chLow = static_cast<char>(LOW_NIBBLE_BASE + (x & 15));
    if (nPos % 2 == 0) {
      strOut += chHigh;
      strOut += chLow;
    } else {
      strOut += chLow;
      strOut += chHigh;
    }
    nPos = PreviousKeyPosition(nPos, strKey.size());
  }
  return strOut;
}

std::string UnscrambleText(std::string_view strText, std::string_view strKey) {
  const std::string_view strPairs = UpToZero(strText);
  std::string strOut;
  if (strKey.empty()) return strOut;
  strOut.reserve(strPairs.size() / 2);
  size_t nPos = strKey.size() - 1;
  // Comparing i + 1 keeps a lone last character from being read as a pair, and also holds for
  // empty text.
  for (size_t i = 0; i + 1 < strPairs.size(); i += 2) {
    const auto c1 = static_cast<unsigned char>(strPairs[i]);
    const auto c2 = static_cast<unsigned char>(strPairs[i + 1]);
    const unsigned char chHigh = nPos % 2 == 0 ? c1 : c2;
    const unsigned char chLow = nPos % 2 == 0 ? c2 : c1;
    // Characters outside the alphabet are not rejected: they take the same
    // 8-bit arithmetic.
    const auto nHigh = static_cast<unsigned char>((chHigh - 3) * 16);
    const auto nLow = static_cast<unsigned char>(chLow - LOW_NIBBLE_BASE);
    strOut += static_cast<char>((nHigh | nLow) ^ static_cast<unsigned char>(strKey[nPos]));
    nPos = PreviousKeyPosition(nPos, strKey.size());
  }
  return strOut;
}

std::string UrlEncode(std::string_view strText) {
  std::string strOut;
  strOut.reserve(strText.size());
  ForEachEncoded(strText, [&strOut](const char* pChars, size_t nLen) {
    strOut.append(pChars, nLen);
    return true;
  });
  return strOut;
}

size_t UrlEncode(std::string_view strText, char* pBuffer, size_t nCapacity) {
  size_t nWritten = 0;
  ForEachEncoded(strText, [&](const char* pChars, size_t nLen) {
    // nWritten never passes nCapacity, so the subtraction cannot wrap. Refusing the whole group
    // ends the walk and never splits a "%xx": "a/b" with capacity 3 writes just "a".
    if (nCapacity - nWritten < nLen) return false;
    for (size_t i = 0; i < nLen; ++i) pBuffer[nWritten++] = pChars[i];
    return true;
  });
  return nWritten;
}

int64_t ParseInt64(std::string_view strText) {
  bool bNegative = false;
  // The sign counts only as the very first character: " -5" gives 5, while "-1a2" gives -12.
  if (!strText.empty() && strText.front() == '-') {
    bNegative = true;
    strText.remove_prefix(1);
  }
  // Unsigned arithmetic: the wrap-around is the defined behaviour here.
  uint64_t nValue = 0;
  for (char c : strText) {
    if (IsDigit(c)) nValue = nValue * 10 + static_cast<uint64_t>(c - '0');
  }
  if (bNegative) nValue = 0 - nValue;
  return static_cast<int64_t>(nValue);
}

int64_t ParseSaturatingDecimal(std::string_view strText) {
  const bool bNegative = TakeBlanksAndSign(strText);
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t nValue = 0;
  bool bOverflow = false;
  for (size_t i = 0; i < strText.size() && IsDigit(strText[i]); ++i) {
    const unsigned nDigit = static_cast<unsigned>(strText[i] - '0');
    // Tests before multiplying, so nValue itself never wraps. The negative limit is one higher:
    // after 922337203685477580 a digit 8 overflows with a plus sign but is still accepted with a
    // minus. Once set, the flag stays and later digits change nothing.
    if (nValue > (kLimit + (bNegative ? 1 : 0) - nDigit) / 10) bOverflow = true;
    if (!bOverflow) nValue = nValue * 10 + nDigit;
  }
  if (bOverflow)
    return bNegative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return bNegative ? static_cast<int64_t>(0 - nValue) : static_cast<int64_t>(nValue);
}

int32_t ParseStoredTimeDiff(std::string_view strText) {
  const bool bNegative = TakeBlanksAndSign(strText);
  uint32_t dwValue = 0;
  for (size_t i = 0; i < strText.size() && IsDigit(strText[i]); ++i)
    dwValue = dwValue * 10u + static_cast<uint32_t>(strText[i] - '0');
  // Negation modulo 2^32 matches the wrapped digits: "-100" and "4294967196" both end as -100.
  if (bNegative) dwValue = 0u - dwValue;
  return static_cast<int32_t>(dwValue);
}

uint32_t ParseDottedAddress(std::string_view strText) {
  std::array<uint32_t, DOTTED_PARTS> parts{};
  std::array<char, MAX_PART_DIGITS> digits{};
  size_t nDigits = 0;
  int nDots = 0;
  for (char c : strText) {
    if (c == '.') {
      if (nDots == DOTTED_PARTS - 1) return 0;  // a fourth dot
      // An empty part counts as 0, since DigitsValue of no digits is 0.
      parts[nDots++] = DigitsValue({digits.data(), nDigits});
      nDigits = 0;
    } else if (IsDigit(c)) {
      // A part of four or more digits is no address part.
      if (nDigits == MAX_PART_DIGITS) return 0;
      digits[nDigits++] = c;
    }
  }
  const uint32_t dwLast = DigitsValue({digits.data(), nDigits});
  if (nDots == 0) return dwLast;
  if (nDots < DOTTED_PARTS - 1) return 0;
  // Parts above 255 spill into the next byte (and past the top, out of the
  // 32 bits) through the OR.
  return parts[0] | (parts[1] << 8) | (parts[2] << 16) | (dwLast << 24);
}

bool IsAllDigits(std::string_view strText) {
  for (char c : strText) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool IsPlainDottedAddress(std::string_view strText) {
  int nParts = 0;
  size_t i = 0;
  while (true) {
    const size_t nStart = i;
    unsigned nValue = 0;
    // Stops after three digits, so a fourth one meets the end or dot test below and fails there.
    while (i < strText.size() && IsDigit(strText[i]) && i - nStart < MAX_PART_DIGITS) {
      nValue = nValue * 10 + static_cast<unsigned>(strText[i] - '0');
      ++i;
    }
    const size_t nLen = i - nStart;
    // "0" alone passes, "01" does not.
    if (nLen == 0 || nValue > 255 || (nLen > 1 && strText[nStart] == '0')) return false;
    ++nParts;
    // The fourth part must end the text, so a trailing dot or blank is refused.
    if (nParts == DOTTED_PARTS) return i == strText.size();
    if (i == strText.size() || strText[i] != '.') return false;
    ++i;
  }
}
