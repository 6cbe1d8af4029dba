#include "shell/account_view.h"

#include "platform/resource_ids.h"
#include "platform/window_messages.h"

void CAccountView::ShowTraffic(const std::string& strText) {
  m_window.SetItemText(IDC_TRAFFIC, strText);
}

void CAccountView::ShowCheckout(const std::string& strText) {
  m_window.SetItemText(IDC_CHECKOUT, strText);
}

void CAccountView::ShowTime(const std::string& strText) { m_window.SetItemText(IDC_TIME, strText); }

void CAccountView::Warn(const std::string& strText) {
  // Sent: the text lives only for the call.
  m_queue.Send(WM_SHOW_MESSAGE, 2, reinterpret_cast<intptr_t>(strText.c_str()));
}
