#pragma once

#include <cstdint>
#include <string_view>

// Dotted IPv4 text to the packet-order value (first part in the lowest
// byte); a text without dots gives its decimal value; 0 = not an address.
// Characters other than digits and dots are skipped; a part of more than
// three digits gives 0; a part above 255 spills into the next byte.
uint32_t ParseDottedAddress(std::string_view strText);

// Strictly "a.b.c.d" with each part 0..255 in decimal without leading zeros
// and nothing else around it. Used where a host text from outside input
// must name a plain address and nothing more.
bool IsPlainDottedAddress(std::string_view strText);
