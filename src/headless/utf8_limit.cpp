/*
 * Cuts a text by stepping over whole characters: one byte, then the continuation bytes after it.
 */
#include "headless/utf8_limit.h"

#include <cstddef>

namespace {

bool IsContinuation(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) == 0x80; }

}  // namespace

std::string CutToCharacters(std::string_view strText, int nMaxChars) {
  size_t nEnd = 0;
  // A limit of zero or less gives an empty text.
  for (int nChars = 0; nChars < nMaxChars && nEnd < strText.size(); ++nChars) {
    ++nEnd;
    while (nEnd < strText.size() && IsContinuation(strText[nEnd])) ++nEnd;
  }
  return std::string(strText.substr(0, nEnd));
}
