#pragma once

#include <cstdint>
#include <string>

class CClientDlg;
class IClock;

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
unsigned AccountStatusThreadProc(CClientDlg* pDlg);
