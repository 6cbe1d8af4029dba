#include "platform/linux/resume_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t SECOND = 1'000'000'000;

// One thing the detector hears, with the time slept so far as a test
// clock has it.
struct CEvent {
  enum EKind { SLEEP, WAKE, CHECK } eKind;
  int64_t nSleptNs;
};

std::vector<bool> Reports(int64_t nSleptAtStart, const std::vector<CEvent>& events) {
  CResumeDetector detector(nSleptAtStart);
  std::vector<bool> reports;
  for (const CEvent& event : events)
    reports.push_back(
        event.eKind == CEvent::CHECK
            ? detector.OnClockCheck(event.nSleptNs)
            : detector.OnPrepareForSleep(event.eKind == CEvent::SLEEP, event.nSleptNs));
  return reports;
}

TEST(ResumeDetectorTest, OneResumeIsReportedOnce) {
  using E = CEvent;
  const int64_t NEAR = RESUME_MIN_SLEPT_NS - 1;
  const struct {
    const char* pszCase;
    int64_t nStart;
    std::vector<CEvent> events;
    std::vector<bool> reports;
  } rows[] = {
      {"suspend announced both ways",
       0,
       {{E::CHECK, 0}, {E::SLEEP, 0}, {E::WAKE, 60 * SECOND}, {E::CHECK, 60 * SECOND}},
       {false, false, true, false}},
      {"the wake signal twice",
       0,
       {{E::SLEEP, 0}, {E::WAKE, 60 * SECOND}, {E::WAKE, 60 * SECOND}},
       {false, true, false}},
      {"only wake signals, twice, the clocks without a jump",
       5 * SECOND,
       {{E::WAKE, 5 * SECOND}, {E::WAKE, 5 * SECOND}, {E::CHECK, 5 * SECOND}},
       {true, false, false}},
      {"hibernation without a signal",
       5 * SECOND,
       {{E::CHECK, 5 * SECOND}, {E::CHECK, 3600 * SECOND}, {E::CHECK, 3600 * SECOND}},
       {false, true, false}},
      {"the check first, then a late wake signal",
       0,
       {{E::SLEEP, 0}, {E::CHECK, 90 * SECOND}, {E::WAKE, 90 * SECOND}, {E::WAKE, 90 * SECOND}},
       {false, true, false, false}},
      {"a jump just short of a sleep is none",
       0,
       {{E::CHECK, NEAR}, {E::CHECK, NEAR}},
       {false, false}},
      {"short sleeps add up to one",
       0,
       {{E::CHECK, NEAR}, {E::CHECK, 2 * NEAR}, {E::CHECK, 2 * NEAR + 1}},
       {false, true, false}},
      {"two sleeps, each with a wake signal only",
       0,
       {{E::WAKE, 30 * SECOND}, {E::WAKE, 30 * SECOND}, {E::WAKE, 90 * SECOND}},
       {true, false, true}},
      {"two sleeps, both announced, checks between",
       0,
       {{E::SLEEP, 0},
        {E::WAKE, 30 * SECOND},
        {E::CHECK, 30 * SECOND},
        {E::SLEEP, 30 * SECOND},
        {E::CHECK, 90 * SECOND},
        {E::WAKE, 90 * SECOND}},
       {false, true, false, false, true, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszCase);
    EXPECT_EQ(Reports(row.nStart, row.events), row.reports);
  }
}

TEST(ResumeDetectorTest, TheMachinesClocksShowNoSleepWhileAwake) {
  CResumeDetector detector(SleptNanoseconds());
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(detector.OnClockCheck(SleptNanoseconds()));
}

}  // namespace
