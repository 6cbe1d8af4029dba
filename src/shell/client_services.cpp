/*
 * Hands the account status work to the portal's free function of the same name; the rest are
 * empty.
 */
#include "shell/client_services.h"

#include "portal/account_status.h"

void CClientServices::AccountStatusThreadProc(CClientDlg& dlg) { ::AccountStatusThreadProc(&dlg); }

void CClientServices::RunShareChecks(CClientDlg& /*dlg*/) {}

void CClientServices::PinGatewayArp(CClientDlg& /*dlg*/) {}

void CClientServices::StartClientUpdate(CClientDlg& /*dlg*/) {}
