#pragma once

class CClientDlg;

enum class LogoutResult {
  NoConnection,  // the connection to the portal could not be set up
  LoggedOut,     // the portal answered exactly "logout_ok"
  Refused,       // any other answer, a failed transfer included
};

// The one logout request for the session in pDlg->m_nUid; blocks its caller
// for the exchange.
LogoutResult SendLogout(CClientDlg& dlg);
