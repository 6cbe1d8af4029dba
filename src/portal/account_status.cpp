/*
 * Turns account figures into display texts and low-balance warnings. The thread procedure takes
 * traffic, checkout and time in turn, showing each text before any warning about it. It works on
 * its own copy of the figures, but the view and the clock are references and must outlive the
 * thread.
 */
#include "portal/account_status.h"

#include <charconv>
#include <cstdio>

namespace {

constexpr int64_t WARN_FLUX_BELOW = 10000000;
constexpr uint32_t WARN_SECONDS_BELOW = 3600;
constexpr uint32_t SECONDS_PER_DAY = 86400;

template <typename... Args>
std::string Format(const char* pszFormat, Args... args) {
  char szText[256] = {};
  std::snprintf(szText, sizeof szText, pszFormat, args...);
  return szText;
}

// "%f" in the C locale whatever the process's locale: a desktop in
// de_DE would print a decimal comma.
std::string FixedText(double dValue) {
  char szText[64];
  const auto [pEnd, ec] =
      std::to_chars(szText, szText + sizeof szText, dValue, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(szText, pEnd) : std::string();
}

}  // namespace

std::string FluxText(int64_t nRemainFlux) {
  if (nRemainFlux <= 0) return "No Limit";
  // Strictly greater, so exactly 1000000 still reads 1000.000000K, while 2500000 reads 2.500000M.
  if (nRemainFlux > 1000000) return FixedText(static_cast<double>(nRemainFlux) * 1e-6) + "M";
  if (nRemainFlux > 1000) return FixedText(static_cast<double>(nRemainFlux) * 0.001) + "K";
  return std::to_string(nRemainFlux) + "B";
}

std::string CheckoutText(uint32_t tCheckout, const IClock& clock) {
  if (tCheckout == 0) return "Unknow";
  const CLocalDate date = clock.LocalDate(tCheckout);
  return Format("%04d-%02d-%02d", date.nYear, date.nMonth, date.nDay);
}

std::string RemainTimeText(uint32_t nRemainSeconds) {
  if (nRemainSeconds == 0) return "No limit";
  // For example, 3725 seconds give 1, 2 and 5.
  return Format("%u小时%u分%u秒", nRemainSeconds / 3600, nRemainSeconds % 3600 / 60,
                nRemainSeconds % 60);
}

uint32_t DaysToCheckout(uint32_t tCheckout, int64_t tNow) {
  // Partial days are dropped: 200000 seconds ahead give 2, while a checkout one second past wraps
  // to 4294967295 and gives 49710.
  return (tCheckout - static_cast<uint32_t>(tNow)) / SECONDS_PER_DAY;
}

unsigned AccountStatusThreadProc(CAccountFigures figures, IAccountView& view, const IClock& clock) {
  view.ShowTraffic(FluxText(figures.nRemainFlux));
  if (figures.nRemainFlux > 0 && figures.nRemainFlux < WARN_FLUX_BELOW)
    view.Warn("Traffic can be less than 10M,Please Recharge.");

  view.ShowCheckout(CheckoutText(figures.tCheckout, clock));
  if (figures.tCheckout != 0) {
    const uint32_t nDays = DaysToCheckout(figures.tCheckout, clock.Now());
    // The upper bound also keeps past dates quiet, since their wrapped count is far above 3; less
    // than a day left counts as 0.
    if (nDays >= 1 && nDays <= 3)
      view.Warn(Format("Your account will expire in %u days,Please Recharge.", nDays));
  }

  view.ShowTime(RemainTimeText(figures.nRemainSeconds));
  if (figures.nRemainSeconds != 0 && figures.nRemainSeconds < WARN_SECONDS_BELOW)
    view.Warn("Time can be less than one hour,Please Recharge.");
  return 0;
}
