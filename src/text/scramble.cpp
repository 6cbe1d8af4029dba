#include "text/scramble.h"

namespace {

constexpr unsigned char HIGH_NIBBLE_BASE = 0x63;  // 'c'
constexpr unsigned char LOW_NIBBLE_BASE = 0x36;   // '6'

// The text up to its first zero byte, as a C string would read it.
std::string_view UpToZero(std::string_view strText) {
  return strText.substr(0, strText.find('\0'));
}

// The key is walked from its last byte towards its first, then again.
size_t PreviousKeyPosition(size_t nPos, size_t nKeyLen) {
  return nPos == 0 ? nKeyLen - 1 : nPos - 1;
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
