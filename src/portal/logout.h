#pragma once

#include <cstdint>
#include <string>

enum class LogoutResult {
  NoConnection,  // the connection to the portal could not be set up
  LoggedOut,     // the portal answered exactly "logout_ok"
  Refused,       // any other answer, a failed transfer included
};

// The one logout request for session nUid at the portal strServerIp; blocks
// its caller for the exchange.
LogoutResult SendLogout(const std::string& strServerIp, int64_t nUid);
