#pragma once

#include "platform/message_queue.h"
#include "platform/window.h"
#include "portal/account_status.h"

// The account figures in the main window's "Status" group, the warnings as
// notice popups.
class CAccountView : public IAccountView {
 public:
  CAccountView(IWindow& window, IMessageQueue& queue) : m_window(window), m_queue(queue) {}

  void ShowTraffic(const std::string& strText) override;
  void ShowCheckout(const std::string& strText) override;
  void ShowTime(const std::string& strText) override;
  void Warn(const std::string& strText) override;

 private:
  IWindow& m_window;
  IMessageQueue& m_queue;
};
