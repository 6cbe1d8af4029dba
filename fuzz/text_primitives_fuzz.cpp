// Properties of the byte-string primitives over arbitrary input. The first
// byte picks a key length; the key is cut from the input, the rest is text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/decimal.h"
#include "text/dotted_address.h"
#include "text/scramble.h"
#include "text/url_encode.h"

namespace {

void Check(bool bHolds) {
  if (!bHolds) std::abort();
}

bool InAlphabet(char c) { return (c >= 'c' && c <= 'r') || (c >= '6' && c <= 'E'); }

// The value of a text that IsPlainDottedAddress accepted.
uint32_t PlainAddressValue(std::string_view strText) {
  uint32_t dwValue = 0;
  uint32_t dwPart = 0;
  int nShift = 0;
  for (char c : strText) {
    if (c == '.') {
      dwValue |= dwPart << nShift;
      nShift += 8;
      dwPart = 0;
    } else {
      dwPart = dwPart * 10 + static_cast<uint32_t>(c - '0');
    }
  }
  return dwValue | (dwPart << nShift);
}

void CheckScramble(std::string_view strText, std::string_view strKey) {
  const std::string_view strBytes = strText.substr(0, strText.find('\0'));
  const std::string strScrambled = ScrambleText(strText, strKey);
  Check(strScrambled.size() == 2 * strBytes.size());
  for (char c : strScrambled) Check(InAlphabet(c));
  Check(UnscrambleText(strScrambled, strKey) == strBytes);
  // Any text at all unscrambles without trouble, to half its length or less.
  Check(UnscrambleText(strText, strKey).size() <= strText.size() / 2);
}

void CheckUrlEncode(std::string_view strText) {
  const std::string strEncoded = UrlEncode(strText);
  Check(strEncoded.size() >= strText.size() && strEncoded.size() <= 3 * strText.size());
  // The buffer form agrees, and stops cleanly at any capacity.
  std::vector<char> buffer(strEncoded.size() + 1, '\0');
  Check(UrlEncode(strText, buffer.data(), buffer.size()) == strEncoded.size());
  Check(std::string_view(buffer.data(), strEncoded.size()) == strEncoded);
  const size_t nCapacity = strText.size() % (strEncoded.size() + 1);
  std::vector<char> shortBuffer(nCapacity, '\0');
  const size_t nWritten = UrlEncode(strText, shortBuffer.data(), nCapacity);
  Check(nWritten <= nCapacity && nCapacity - nWritten < 3);
  Check(std::string_view(shortBuffer.data(), nWritten) ==
        std::string_view(strEncoded).substr(0, nWritten));
}

void CheckParsers(std::string_view strText) {
  const uint32_t dwAddr = ParseDottedAddress(strText);
  if (IsPlainDottedAddress(strText)) Check(dwAddr == PlainAddressValue(strText));
  if (IsAllDigits(strText) && !strText.empty() && strText.size() <= 18)
    Check(ParseInt64(strText) == std::strtoll(std::string(strText).c_str(), nullptr, 10));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string_view strInput(reinterpret_cast<const char*>(pData), nSize);
  CheckUrlEncode(strInput);
  CheckParsers(strInput);
  if (nSize < 2) return 0;

  // A key of 1..20 bytes without zero bytes (keys are C strings).
  const size_t nKeyLen = 1 + static_cast<size_t>(pData[0]) % 20;
  std::string strKey(strInput.substr(1, nKeyLen));
  for (char& c : strKey) {
    if (c == '\0') c = 'k';
  }
  const std::string_view strText = strInput.substr(std::min(nSize, 1 + nKeyLen));
  CheckScramble(strText, strKey);
  return 0;
}
