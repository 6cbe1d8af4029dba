/*
 * Checks a status answer and renders it as a JSON object or as text lines. Both renderers call
 * IsWellFormed first, which is what lets them dereference the state and lets StatusJson insert the
 * numbers as they stand. Text values pass through JsonString, which walks them one UTF-8 sequence
 * at a time, or through Printable. The field tables fix the order of the output; the text form
 * leaves the number fields out.
 */
#include "headless/status_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view STATES[] = {"offline", "logging-in", "online", "waiting-for-network"};
constexpr std::string_view TEXT_FIELDS[] = {"server", "user", "traffic", "time", "checkout"};
constexpr std::string_view NUMBER_FIELDS[] = {"remain_flux", "remain_seconds", "checkout_time"};

bool IsWholeDecimal(std::string_view strText) {
  if (strText.starts_with('-')) strText.remove_prefix(1);
  // JSON has no leading zeros.
  if (strText.size() > 1 && strText[0] == '0') return false;
  // Refuses an empty text and a lone "-". The limit of 19 digits, counted without the sign, is the
  // length of the largest int64_t.
  return !strText.empty() && strText.size() <= 19 &&
         std::all_of(strText.begin(), strText.end(),
                     [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool IsWellFormed(const CControlAnswer& answer) {
  const std::string* pState = answer.Field("state");
  if (pState == nullptr || answer.Field("server") == nullptr || answer.Field("user") == nullptr ||
      std::find(std::begin(STATES), std::end(STATES), *pState) == std::end(STATES))
    return false;
  return std::all_of(std::begin(NUMBER_FIELDS), std::end(NUMBER_FIELDS), [&](std::string_view n) {
    const std::string* pValue = answer.Field(n);
    // A missing number is fine, but one that is present must parse, since it goes into the JSON
    // unquoted.
    return pValue == nullptr || IsWholeDecimal(*pValue);
  });
}

// The length of the valid UTF-8 sequence at the start of strText; 0 when
// it starts none.
size_t ValidSequence(std::string_view strText) {
  // Needs a text that is not empty; JsonString's loop sees to that.
  const auto c0 = static_cast<unsigned char>(strText[0]);
  if (c0 < 0x80) return 1;
  size_t nSize = 0;
  unsigned char cLow = 0x80, cHigh = 0xBF;
  // C0 and C1 could only start overlong forms, so two-byte sequences begin at C2.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    nSize = 2;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    nSize = 3;
    // The second byte's range is narrowed to refuse overlong forms after E0 and surrogates after
    // ED; below, F0 and F4 likewise keep the value within U+10000 to U+10FFFF.
    if (c0 == 0xE0) cLow = 0xA0;
    if (c0 == 0xED) cHigh = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    nSize = 4;
    if (c0 == 0xF0) cLow = 0x90;
    if (c0 == 0xF4) cHigh = 0x8F;
  } else {
    return 0;
  }
  if (strText.size() < nSize) return 0;
  for (size_t i = 1; i < nSize; ++i) {
    const auto c = static_cast<unsigned char>(strText[i]);
    // Only the second byte has the narrowed range: E0 80 80 fails here because 80 is below A0.
    if (c < (i == 1 ? cLow : 0x80) || c > (i == 1 ? cHigh : 0xBF)) return 0;
  }
  return nSize;
}

std::string JsonString(std::string_view strText) {
  std::string strJson = "\"";
  while (!strText.empty()) {
    const size_t nSize = ValidSequence(strText);
    if (nSize == 0) {
      strJson += "\xEF\xBF\xBD";
      // Skips a single byte, so a valid character right after a broken one survives: E4 BD 41
      // gives two replacements and then "A".
      strText.remove_prefix(1);
      continue;
    }
    const char ch = strText[0];
    if (ch == '"' || ch == '\\') {
      strJson += '\\';
      strJson += ch;
    } else if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) {
      char szEscape[8];
      std::snprintf(szEscape, sizeof szEscape, "\\u%04x", static_cast<unsigned char>(ch));
      strJson += szEscape;
    } else {
      strJson.append(strText.substr(0, nSize));
    }
    strText.remove_prefix(nSize);
  }
  return strJson + "\"";
}

std::string Printable(std::string_view strText) {
  std::string strOut(strText);
  // Bytes from 0x80 up stay, so UTF-8 text survives, while a line break becomes '?' and cannot
  // start a line of its own.
  for (char& ch : strOut)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  return strOut;
}

}  // namespace

std::optional<std::string> StatusJson(const CControlAnswer& answer) {
  if (!IsWellFormed(answer)) return std::nullopt;
  std::string strJson = "{\"state\":" + JsonString(*answer.Field("state"));
  for (std::string_view strName : TEXT_FIELDS)
    if (const std::string* pValue = answer.Field(strName))
      strJson += ",\"" + std::string(strName) + "\":" + JsonString(*pValue);
  for (std::string_view strName : NUMBER_FIELDS)
    if (const std::string* pValue = answer.Field(strName))
      strJson += ",\"" + std::string(strName) + "\":" + *pValue;
  const std::string* pFailure = answer.Field("last_failure");
  strJson += ",\"last_failure\":" + (pFailure ? JsonString(*pFailure) : std::string("null"));
  return strJson + "}";
}

std::optional<std::string> StatusText(const CControlAnswer& answer) {
  if (!IsWellFormed(answer)) return std::nullopt;
  // The state needs no Printable, as it equals one of STATES.
  std::string strText = "state: " + *answer.Field("state") + "\n";
  for (std::string_view strName : TEXT_FIELDS)
    if (const std::string* pValue = answer.Field(strName))
      strText += std::string(strName) + ": " + Printable(*pValue) + "\n";
  if (const std::string* pFailure = answer.Field("last_failure"))
    strText += "last failure: " + Printable(*pFailure) + "\n";
  return strText;
}
