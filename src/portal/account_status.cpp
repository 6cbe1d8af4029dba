#include "portal/account_status.h"

#include <cinttypes>
#include <cstdio>

#include "shell/client_dlg.h"
#include "shell/resource_ids.h"

namespace {

constexpr int64_t kWarnFluxBelow = 10000000;
constexpr uint32_t kWarnSecondsBelow = 3600;
constexpr uint32_t kSecondsPerDay = 86400;

template <typename... Args>
std::string Format(const char* pszFormat, Args... args) {
  char szText[256] = {};
  std::snprintf(szText, sizeof szText, pszFormat, args...);
  return szText;
}

void Warn(CClientDlg& dlg, const std::string& strText) {
  dlg.Platform().queue.Send(WM_SHOW_MESSAGE, 2, reinterpret_cast<intptr_t>(strText.c_str()));
}

}  // namespace

std::string FluxText(int64_t nRemainFlux) {
  if (nRemainFlux <= 0) return "No Limit";
  if (nRemainFlux > 1000000) return Format("%fM", static_cast<double>(nRemainFlux) * 1e-6);
  if (nRemainFlux > 1000) return Format("%fK", static_cast<double>(nRemainFlux) * 0.001);
  return Format("%" PRId64 "B", nRemainFlux);
}

std::string CheckoutText(uint32_t tCheckout, const IClock& clock) {
  if (tCheckout == 0) return "Unknow";
  const CLocalDate date = clock.LocalDate(tCheckout);
  return Format("%04d-%02d-%02d", date.nYear, date.nMonth, date.nDay);
}

std::string RemainTimeText(uint32_t nRemainSeconds) {
  if (nRemainSeconds == 0) return "No limit";
  return Format("%u小时%u分%u秒", nRemainSeconds / 3600, nRemainSeconds % 3600 / 60,
                nRemainSeconds % 60);
}

uint32_t DaysToCheckout(uint32_t tCheckout, int64_t tNow) {
  return (tCheckout - static_cast<uint32_t>(tNow)) / kSecondsPerDay;
}

unsigned AccountStatusThreadProc(CClientDlg* pDlg) {
  CClientDlg& dlg = *pDlg;
  IWindow& window = dlg.Platform().window;
  const IClock& clock = dlg.Platform().clock;

  window.SetItemText(IDC_TRAFFIC, FluxText(dlg.m_nRemainFlux));
  if (dlg.m_nRemainFlux > 0 && dlg.m_nRemainFlux < kWarnFluxBelow)
    Warn(dlg, "Traffic can be less than 10M,Please Recharge.");

  window.SetItemText(IDC_CHECKOUT, CheckoutText(dlg.m_tCheckout, clock));
  if (dlg.m_tCheckout != 0) {
    const uint32_t nDays = DaysToCheckout(dlg.m_tCheckout, clock.Now());
    if (nDays >= 1 && nDays <= 3)
      Warn(dlg, Format("Your account will expire in %u days,Please Recharge.", nDays));
  }

  window.SetItemText(IDC_TIME, RemainTimeText(dlg.m_nRemainSeconds));
  if (dlg.m_nRemainSeconds != 0 && dlg.m_nRemainSeconds < kWarnSecondsBelow)
    Warn(dlg, "Time can be less than one hour,Please Recharge.");
  return 0;
}
