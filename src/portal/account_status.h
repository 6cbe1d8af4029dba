#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

// The account figures that the login reported, copied from the session
// record when it goes online.
struct CAccountFigures {
  int64_t nRemainFlux = 0;      // 0 or less = no traffic limit
  uint32_t tCheckout = 0;       // 0 = no date reported
  uint32_t nRemainSeconds = 0;  // 0 = no time limit
};

// Where the figures are shown: the three texts of the "Status" group and
// the warning popups. Each call returns once the window has done it.
class IAccountView {
 public:
  virtual ~IAccountView() = default;
  virtual void ShowTraffic(const std::string& strText) = 0;
  virtual void ShowCheckout(const std::string& strText) = 0;
  virtual void ShowTime(const std::string& strText) = 0;
  // A notice popup; returns once it is up.
  virtual void Warn(const std::string& strText) = 0;
};

// The account figures as the window shows them.
std::string FluxText(int64_t nRemainFlux);
std::string CheckoutText(uint32_t tCheckout, const IClock& clock);
std::string RemainTimeText(uint32_t nRemainSeconds);

// Whole days left until the checkout, in the unsigned arithmetic that makes
// a date in the past a huge number.
uint32_t DaysToCheckout(uint32_t tCheckout, int64_t tNow);

// Fills the three account texts once after going online and warns, in the
// order traffic, checkout, time, about whatever runs low. Runs on a worker
// thread of its own; returns 0.
unsigned AccountStatusThreadProc(CAccountFigures figures, IAccountView& view, const IClock& clock);
