#pragma once

#include "portal/login_context.h"

class CClientDlg;

// The login thread's way into the session record: its status line, its
// message boxes, and the values it hands back. The record's writes of a
// login are all here; what the window must show is posted to it.
class CLoginMediator : public ILoginContext {
 public:
  void ReportProgress(ELoginProgress progress) override;
  void ShowFailure(const std::string& strText) override;
  void CommitServerIp(const std::string& strServerIp) override;
  void CommitTimeDiff(int32_t nTimeDiff) override;
  void ShowNotice(const std::string& strText) override;
  void CommitLastDay(const std::string& strDay) override;
  bool CommitSession(const CLoginResult& result) override;
  void ReportOnline() override;
  void RequestClientUpdate() override;

 private:
  friend class CClientDlg;
  explicit CLoginMediator(CClientDlg& dlg) : m_dlg(dlg) {}

  CClientDlg& m_dlg;
};
