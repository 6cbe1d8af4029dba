#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The portal speaks code page 936 (GBK); the client holds UTF-8. Characters
// that have no place in the target are replaced ('?' towards CP936, U+FFFD
// towards UTF-8), never dropped silently and never a failure.
std::string Utf8ToCp936(std::string_view strUtf8);
std::string Cp936ToUtf8(std::string_view strCp936);

// The same decoding into a caller's area, without allocating: at most
// nCapacity - 1 bytes, cut at a character boundary, then a NUL. Returns the
// length written. Three bytes out per byte in always suffice.
size_t Cp936ToUtf8(std::string_view strCp936, char* pOut, size_t nCapacity);
