#pragma once

// Character classes of the C locale, on single bytes, for the parsers here.

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
