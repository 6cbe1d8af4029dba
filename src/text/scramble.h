#pragma once

#include <string>
#include <string_view>

// The portal's scrambling of a password or a MAC text under a key. It works
// on bytes: a multibyte character is treated as its bytes.

// Two characters per byte of strText (up to its first zero byte): the high
// nibble as 'c'..'r', the low nibble as '6'..'E', ordered by the parity of
// the key position, the key walked from its last byte. strKey is non-empty.
std::string ScrambleText(std::string_view strText, std::string_view strKey);
// The inverse of ScrambleText under the same key, read up to the first zero
// byte; a trailing odd character is ignored. Characters outside the
// alphabet are not rejected: they take the same 8-bit arithmetic.
std::string UnscrambleText(std::string_view strText, std::string_view strKey);
