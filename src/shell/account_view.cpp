/*
 * Writes each account figure unchanged into its own window item, while warnings go through the
 * message queue and leave those items as they are.
 */
#include "shell/account_view.h"

#include "platform/resource_ids.h"
#include "shell/show_message.h"

void CAccountView::ShowTraffic(const std::string& strText) {
  m_window.SetItemText(IDC_TRAFFIC, strText);
}

void CAccountView::ShowCheckout(const std::string& strText) {
  m_window.SetItemText(IDC_CHECKOUT, strText);
}

void CAccountView::ShowTime(const std::string& strText) { m_window.SetItemText(IDC_TIME, strText); }

void CAccountView::Warn(const std::string& strText) {
  SendShowMessage(m_queue, 2, strText.c_str());
}
