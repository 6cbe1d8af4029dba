#pragma once

#include <string>
#include <string_view>

// The portal speaks code page 936 (GBK); the client holds UTF-8. Characters
// that have no place in the target are replaced ('?' towards CP936, U+FFFD
// towards UTF-8), never dropped silently and never a failure.
std::string Utf8ToCp936(std::string_view strUtf8);
std::string Cp936ToUtf8(std::string_view strCp936);
