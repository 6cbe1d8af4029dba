#pragma once

#include <chrono>

// How long a test helper waits for another thread before it gives up. Long
// enough for a loaded CI machine, short enough that a broken test fails
// instead of hanging.
inline constexpr std::chrono::milliseconds DEFAULT_TEST_WAIT{10000};
