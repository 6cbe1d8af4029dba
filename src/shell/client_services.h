#pragma once

#include "shell/session_services.h"

// The services as this build of the client has them: the account display.
// The sharing checks, the gateway pinning and the client update belong to
// subsystems that this build does not include yet; until they come, their
// calls do nothing.
class CClientServices : public ISessionServices {
 public:
  void AccountStatusThreadProc(CClientDlg& dlg) override;
  void RunShareChecks(CClientDlg& dlg) override;
  void PinGatewayArp(CClientDlg& dlg) override;
  void StartClientUpdate(CClientDlg& dlg) override;
};
