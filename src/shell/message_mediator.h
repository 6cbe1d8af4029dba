#pragma once

#include "messages/message_context.h"

class CClientDlg;

// The message listener's way into the session record: the server address
// it filters on, the popups it asks for, its start-up failures.
class CMessageMediator : public IMessageContext {
 public:
  bool IsServerAddress(std::string_view strDotted) override;
  void ShowMessage(int32_t nKind, const char* pszText) override;
  void ShowStartupFailure(const std::string& strText) override;

 private:
  friend class CClientDlg;
  explicit CMessageMediator(CClientDlg& dlg) : m_dlg(dlg) {}

  CClientDlg& m_dlg;
};
