#pragma once

#include <cstdint>
#include <string>

#include "portal/portal_connection.h"

enum class LogoutResult {
  NoConnection,  // the connection to the portal could not be set up
  LoggedOut,     // the portal answered exactly "logout_ok"
  Refused,       // any other answer, a failed transfer included
};

// The deadline of the logout that ends the program: the end of a desktop
// session gives a process a few seconds, and a portal that does not answer
// within this will not answer at all.
constexpr long EXIT_LOGOUT_SECONDS = 3;

// The one logout request for session nUid at the portal strServerIp; blocks
// its caller for the exchange, at most nDeadlineSeconds.
LogoutResult SendLogout(const std::string& strServerIp, int64_t nUid,
                        long nDeadlineSeconds = CTimeouts{}.nDeadlineSeconds);
