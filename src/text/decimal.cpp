/*
 * Three parsers turn decimal text into integers and differ in what ends the number and what
 * happens when it is too large. None reports an error: text without digits gives 0.
 */
#include "text/decimal.h"

#include <limits>

#include "text/ascii.h"

namespace {

// Skips C white space and reads an optional sign; true for '-'.
bool TakeBlanksAndSign(std::string_view& strText) {
  while (!strText.empty() && IsCSpace(strText.front())) strText.remove_prefix(1);
  if (strText.empty() || (strText.front() != '+' && strText.front() != '-')) return false;
  const bool bNegative = strText.front() == '-';
  strText.remove_prefix(1);
  return bNegative;
}

}  // namespace

int64_t ParseInt64(std::string_view strText) {
  bool bNegative = false;
  if (!strText.empty() && strText.front() == '-') {
    bNegative = true;
    strText.remove_prefix(1);
  }
  // Unsigned arithmetic: the wrap-around is the defined behaviour here.
  uint64_t nValue = 0;
  for (char c : strText) {
    // Separators are passed over without ending the number: "1,234" gives 1234 and "12.5" gives
    // 125.
    if (IsDigit(c)) nValue = nValue * 10 + static_cast<uint64_t>(c - '0');
  }
  if (bNegative) nValue = 0 - nValue;
  return static_cast<int64_t>(nValue);
}

int64_t ParseSaturatingDecimal(std::string_view strText) {
  const bool bNegative = TakeBlanksAndSign(strText);
  constexpr uint64_t LIMIT = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t nValue = 0;
  bool bOverflow = false;
  for (size_t i = 0; i < strText.size() && IsDigit(strText[i]); ++i) {
    const unsigned nDigit = static_cast<unsigned>(strText[i] - '0');
    // Tested before multiplying, so nValue itself never wraps. With nValue at 922337203685477580,
    // a next digit 8 overflows a positive number (the bound is ...579) but not a negative one
    // (...580), whose magnitude may be one larger.
    if (nValue > (LIMIT + (bNegative ? 1 : 0) - nDigit) / 10) bOverflow = true;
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
  // Negation and cast both work modulo 2^32: "-100" and "4294967196" give the same -100.
  if (bNegative) dwValue = 0u - dwValue;
  return static_cast<int32_t>(dwValue);
}

bool IsAllDigits(std::string_view strText) {
  for (char c : strText) {
    if (!IsDigit(c)) return false;
  }
  return true;
}
