#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Form encoding: letters, digits, '.', '-', '_' stay, ' ' becomes '+', every
// other byte "%xx" in lower-case hexadecimal. Bytes, not characters.
std::string UrlEncode(std::string_view strText);
// The buffer form: writes into pBuffer (zero-filled by the caller), at most
// nCapacity bytes, no terminator of its own; returns the bytes written.
// Output that would not fit is cut before the first character that does not.
size_t UrlEncode(std::string_view strText, char* pBuffer, size_t nCapacity);
