#pragma once

#include <cstdint>
#include <string_view>

// Decimal numbers as the portal and the settings file write them.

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

// True when every byte is '0'..'9'; the empty text counts as all digits.
bool IsAllDigits(std::string_view strText);
