#include "text/dotted_address.h"

#include <array>
#include <cstddef>

#include "text/ascii.h"

namespace {

constexpr size_t MAX_PART_DIGITS = 3;
constexpr int DOTTED_PARTS = 4;

// atol of at most three decimal digits.
uint32_t DigitsValue(std::string_view strDigits) {
  uint32_t dwValue = 0;
  for (char c : strDigits) dwValue = dwValue * 10 + static_cast<uint32_t>(c - '0');
  return dwValue;
}

}  // namespace

uint32_t ParseDottedAddress(std::string_view strText) {
  std::array<uint32_t, DOTTED_PARTS> parts{};
  std::array<char, MAX_PART_DIGITS> digits{};
  size_t nDigits = 0;
  int nDots = 0;
  for (char c : strText) {
    if (c == '.') {
      if (nDots == DOTTED_PARTS - 1) return 0;  // a fourth dot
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

bool IsPlainDottedAddress(std::string_view strText) {
  int nParts = 0;
  size_t i = 0;
  while (true) {
    const size_t nStart = i;
    unsigned nValue = 0;
    while (i < strText.size() && IsDigit(strText[i]) && i - nStart < MAX_PART_DIGITS) {
      nValue = nValue * 10 + static_cast<unsigned>(strText[i] - '0');
      ++i;
    }
    const size_t nLen = i - nStart;
    if (nLen == 0 || nValue > 255 || (nLen > 1 && strText[nStart] == '0')) return false;
    ++nParts;
    if (nParts == DOTTED_PARTS) return i == strText.size();
    if (i == strText.size() || strText[i] != '.') return false;
    ++i;
  }
}
