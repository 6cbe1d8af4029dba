// The codec never fails on arbitrary bytes: towards UTF-8 the output is
// always valid UTF-8, towards GBK always decodable GBK; ASCII passes as is.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace {

void Check(bool bHolds) {
  if (!bHolds) std::abort();
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t nLen;
    uint32_t nCode;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      nLen = 2;
      nCode = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      nLen = 3;
      nCode = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      nLen = 4;
      nCode = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i < nLen) return false;
    for (size_t k = 1; k < nLen; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      nCode = (nCode << 6) | (cc & 0x3F);
    }
    const uint32_t nMin = nLen == 2 ? 0x80 : nLen == 3 ? 0x800 : 0x10000;
    if (nCode < nMin || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF)) return false;
    i += nLen;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string_view strInput(reinterpret_cast<const char*>(pData), nSize);
  const std::string strFromGbk = Cp936ToUtf8(strInput);
  Check(IsValidUtf8(strFromGbk));

  // Into a fixed area: the same text, cut at a character boundary, with its
  // NUL, for every size of area; three bytes out per byte in always fit.
  static char szArea[3 * 4096 + 1];
  for (size_t nCapacity : {size_t{1}, size_t{2}, size_t{7}, nSize + 1, 3 * nSize + 1}) {
    if (nCapacity > sizeof(szArea) || nCapacity < 1) continue;
    const size_t nLength = Cp936ToUtf8(strInput, szArea, nCapacity);
    Check(nLength < nCapacity && szArea[nLength] == '\0');
    const std::string_view strArea(szArea, nLength);
    Check(strFromGbk.compare(0, nLength, strArea) == 0 && IsValidUtf8(strArea));
    Check(nLength == strFromGbk.size() ||
          (nLength + 4 > nCapacity - 1 &&
           (static_cast<unsigned char>(strFromGbk[nLength]) & 0xC0) != 0x80));
    if (nCapacity == 3 * nSize + 1) Check(nLength == strFromGbk.size());
  }

  // Each sequence becomes at most as many GBK bytes (or one '?'), and what
  // comes out is GBK that decodes without a single replacement.
  const std::string strToGbk = Utf8ToCp936(strInput);
  Check(strToGbk.size() <= nSize);
  Check(Cp936ToUtf8(strToGbk).find("\xEF\xBF\xBD") == std::string::npos);

  bool bAscii = true;
  for (char c : strInput) bAscii = bAscii && static_cast<unsigned char>(c) < 0x80;
  if (bAscii) Check(strFromGbk == strInput && strToGbk == strInput);
  return 0;
}
