#pragma once

#include "portal/login_context.h"

class CClientDlg;

// The login thread's way into the session record: its status line, its
// message boxes, and the values it hands back. The record's writes of a
// login are all here.
class CLoginMediator : public ILoginContext {
 public:
  explicit CLoginMediator(CClientDlg& dlg) : m_dlg(dlg) {}

  void ShowStatus(const std::string& strText) override;
  void EnableLogin(bool bEnabled) override;
  void ShowFailure(const std::string& strText) override;
  void CommitServerIp(const std::string& strServerIp) override;
  void CommitTimeDiff(int32_t nTimeDiff) override;
  std::string FetchNotice() override;
  void ShowNotice(const std::string& strText) override;
  void CommitLastDay(const std::string& strDay) override;
  bool CommitSession(const CLoginResult& result) override;
  void GoOnline() override;
  void StartClientUpdate() override;

 private:
  CClientDlg& m_dlg;
};
