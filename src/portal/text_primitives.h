#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Byte-string primitives of the portal protocol. They work on bytes: a
// multibyte character is treated as its bytes. None of them keeps state.

// Two characters per byte of strText (up to its first zero byte): the high
// nibble as 'c'..'r', the low nibble as '6'..'E', ordered by the parity of
// the key position, the key walked from its last byte. strKey is non-empty.
std::string ScrambleText(std::string_view strText, std::string_view strKey);
// The inverse of ScrambleText under the same key, read up to the first zero
// byte; a trailing odd character is ignored. Characters outside the
// alphabet are not rejected: they take the same 8-bit arithmetic.
std::string UnscrambleText(std::string_view strText, std::string_view strKey);

// Form encoding: letters, digits, '.', '-', '_' stay, ' ' becomes '+', every
// other byte "%xx" in lower-case hexadecimal.
std::string UrlEncode(std::string_view strText);
// The buffer form: writes into pBuffer (zero-filled by the caller), at most
// nCapacity bytes, no terminator of its own; returns the bytes written.
// Output that would not fit is cut before the first character that does not.
size_t UrlEncode(std::string_view strText, char* pBuffer, size_t nCapacity);

// Optional leading '-', then every digit in turn; other characters skipped,
// no overflow check (64-bit wrap-around).
int64_t ParseInt64(std::string_view strText);

// C's atol: leading white space, an optional sign, then digits up to the
// first other character; out-of-range values saturate as strtol's do.
int64_t ParseSaturatingDecimal(std::string_view strText);

// The stored clock offset: as ParseSaturatingDecimal, but the arithmetic
// wraps modulo 2^32, so the unsigned text of a negative offset reads back as
// that negative value.
int32_t ParseStoredTimeDiff(std::string_view strText);

// Dotted IPv4 text to the packet-order value (first part in the lowest
// byte); a text without dots gives its decimal value; 0 = not an address.
// Characters other than digits and dots are skipped; a part of more than
// three digits gives 0; a part above 255 spills into the next byte.
uint32_t ParseDottedAddress(std::string_view strText);

// True when every byte is '0'..'9'; the empty text counts as all digits.
bool IsAllDigits(std::string_view strText);

// Strictly "a.b.c.d" with each part 0..255 in decimal without leading zeros
// and nothing else around it. Used where a host text from outside input
// must name a plain address and nothing more.
bool IsPlainDottedAddress(std::string_view strText);
