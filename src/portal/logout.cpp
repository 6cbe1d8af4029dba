#include "portal/logout.h"

#include "platform/log.h"
#include "portal/portal_connection.h"

// Posts one logout request over a connection of its own and reduces the portal's answer to a
// result.
LogoutResult SendLogout(const std::string& strServerIp, int64_t nUid, long nDeadlineSeconds) {
  CPortalConnection connection(strServerIp);
  connection.SetDeadline(nDeadlineSeconds);
  if (!connection.Connect()) {
    Log(LogCategory::Portal, "logout: cannot connect to the portal at " + strServerIp,
        LogLevel::Warning);
    return LogoutResult::NoConnection;
  }
  std::string strReply;
  connection.PostForm("/cgi-bin/do_logout", "uid=" + std::to_string(nUid), strReply);
  connection.CloseConnection();
  // PostForm's return value can be ignored: a failed transfer leaves the error text in strReply,
  // which never equals logout_ok.
  const bool bLoggedOut = strReply == "logout_ok";
  Log(LogCategory::Portal, bLoggedOut ? "logout: logged out" : "logout: refused by the portal",
      bLoggedOut ? LogLevel::Info : LogLevel::Warning);
  return bLoggedOut ? LogoutResult::LoggedOut : LogoutResult::Refused;
}
