/*
 * Both forms of UrlEncode share ForEachEncoded, which hands over one complete piece per input byte
 * and stops once the callback returns false. The string form takes every piece; the buffer form
 * refuses the first that does not fit.
 */
#include "text/url_encode.h"

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// Calls emit with the one or three characters that stand for each byte.
template <typename Emit>
void ForEachEncoded(std::string_view strText, Emit emit) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (char ch : strText) {
    // Unsigned before the shift: a negative char would index outside HEX.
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

}  // namespace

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
    // nWritten never exceeds nCapacity, so the subtraction cannot wrap. With capacity 3, "a/b"
    // writes "a" and stops, as "%2f" needs three bytes.
    if (nCapacity - nWritten < nLen) return false;
    for (size_t i = 0; i < nLen; ++i) pBuffer[nWritten++] = pChars[i];
    return true;
  });
  return nWritten;
}
