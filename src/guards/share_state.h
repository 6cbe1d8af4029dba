#pragma once

#include <cstdint>

// The sharing verdict: 2 and above end the session at the next
// enforcement tick.
constexpr int32_t SHARE_NONE = 0;
constexpr int32_t SHARE_SUSPECT = 1;  // one query for the sharing tool's host name
constexpr int32_t SHARE_DNS_RELAY = 2;
constexpr int32_t SHARE_HTTP_PROXY = 3;
constexpr int32_t SHARE_ADDRESS_MISMATCH = 4;
constexpr int32_t SHARE_HOMESHARE = 5;
constexpr int32_t SHARE_SYGATE = 6;
constexpr int32_t SHARE_SOCKS_PROXY = 7;
