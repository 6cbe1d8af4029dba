#pragma once

#include "guards/guard_context.h"

class CClientDlg;

// The network guards' way into the session record: the verdict, the client
// address and the close that a capture failure leads to.
class CGuardMediator : public IGuardContext {
 public:
  std::atomic<int32_t>& ShareVerdict() override;
  uint32_t ClientAddress() override;
  void ReportCaptureFailure() override;

 private:
  friend class CClientDlg;
  explicit CGuardMediator(CClientDlg& dlg) : m_dlg(dlg) {}

  CClientDlg& m_dlg;
};
