#include "portal/logout.h"

#include "portal/portal_connection.h"

LogoutResult SendLogout(const std::string& strServerIp, int64_t nUid, long nDeadlineSeconds) {
  CPortalConnection connection(strServerIp);
  connection.SetDeadline(nDeadlineSeconds);
  if (!connection.Connect()) return LogoutResult::NoConnection;
  std::string strReply;
  connection.PostForm("/cgi-bin/do_logout", "uid=" + std::to_string(nUid), strReply);
  connection.CloseConnection();
  return strReply == "logout_ok" ? LogoutResult::LoggedOut : LogoutResult::Refused;
}
