#include "portal/logout.h"

#include <string>

#include "portal/portal_connection.h"
#include "shell/client_dlg.h"

LogoutResult SendLogout(CClientDlg& dlg) {
  CPortalConnection connection(dlg.GetServerIp());
  if (!connection.Connect()) return LogoutResult::NoConnection;
  std::string strReply;
  connection.PostForm("/cgi-bin/do_logout", "uid=" + std::to_string(dlg.m_nUid.load()), strReply);
  connection.CloseConnection();
  return strReply == "logout_ok" ? LogoutResult::LoggedOut : LogoutResult::Refused;
}
