#pragma once

#include <cstdint>

// A suspend grows the difference between CLOCK_BOOTTIME and CLOCK_MONOTONIC
// by the time slept.
inline constexpr int64_t RESUME_MIN_SLEPT_NS = 3'000'000'000;

// Tells one resume from logind's PrepareForSleep signals, which may come
// twice or not at all after a hibernation, and from the growth of the time
// slept, checked now and then. Each call gets the time slept so far (the
// clocks' difference, in nanoseconds) and answers whether a resume is to be
// reported now; one resume is reported once.
class CResumeDetector {
 public:
  explicit CResumeDetector(int64_t nSleptNs) : m_nSleptNs(nSleptNs) {}

  // PrepareForSleep(bStart).
  bool OnPrepareForSleep(bool bStart, int64_t nSleptNs);
  // The periodic check.
  bool OnClockCheck(int64_t nSleptNs);

 private:
  // Takes the time slept as reported; true when it grew enough to be a
  // sleep of its own.
  bool TakeSlept(int64_t nSleptNs);

  int64_t m_nSleptNs;
  // Set once the last sleep's resume was reported; cleared by the next sleep.
  bool m_bReported = false;
};

// The time this machine has slept since it booted, in nanoseconds.
int64_t SleptNanoseconds();
