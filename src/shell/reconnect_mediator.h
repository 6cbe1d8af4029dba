#pragma once

#include <string>

#include "shell/reconnect_policy.h"

class CClientDlg;

// The automatic login's view of the client: its state, the network, the
// Login command without its warning box, the status line and the tray tip.
// Window thread only.
class CReconnectMediator : public IReconnectHost {
 public:
  bool IsOnline() const override;
  bool IsExchangeRunning() const override;
  bool IsNetworkUp() override;
  bool StartLogin() override;
  void ShowStatus(const std::string& strText) override;
  void ShowOfflineTip(const std::string& strTip) override;

 private:
  friend class CClientDlg;
  explicit CReconnectMediator(CClientDlg& dlg) : m_dlg(dlg) {}

  CClientDlg& m_dlg;
};
