#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

// A clock that stands still until the test moves it. Its local time zone is
// UTC, so the local date follows from the time set.
class CTestClock : public IClock {
 public:
  explicit CTestClock(int64_t tNow = 0) : m_tNow(tNow) {}

  int64_t Now() const override { return m_tNow.load(); }
  CLocalDate LocalDate(int64_t t) const override;

  void SetNow(int64_t tNow) { m_tNow.store(tNow); }
  void Advance(int64_t nSeconds) { m_tNow.fetch_add(nSeconds); }

 private:
  std::atomic<int64_t> m_tNow;
};
