#include "platform/linux/resume_detector.h"

#include <time.h>

bool CResumeDetector::TakeSlept(int64_t nSleptNs) {
  const bool bSlept = nSleptNs - m_nSleptNs >= RESUME_MIN_SLEPT_NS;
  if (bSlept || nSleptNs < m_nSleptNs) m_nSleptNs = nSleptNs;
  return bSlept;
}

bool CResumeDetector::OnPrepareForSleep(bool bStart, int64_t nSleptNs) {
  const bool bSlept = TakeSlept(nSleptNs);
  if (bStart) {
    // A sleep that the check saw but logind never announced is over now.
    m_bReported = false;
    return false;
  }
  if (bSlept) m_bReported = false;
  if (m_bReported) return false;
  m_bReported = true;
  m_nSleptNs = nSleptNs;
  return true;
}

bool CResumeDetector::OnClockCheck(int64_t nSleptNs) {
  if (!TakeSlept(nSleptNs)) return false;
  m_bReported = true;
  return true;
}

namespace {

int64_t Nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

int64_t SleptNanoseconds() {
  // The boot time first: time passing between the two reads then makes the
  // difference smaller, never a sleep that did not happen.
  const int64_t nBoot = Nanoseconds(CLOCK_BOOTTIME);
  return nBoot - Nanoseconds(CLOCK_MONOTONIC);
}
