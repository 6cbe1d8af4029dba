#pragma once

#include <string>

// Why the client believes that its session has ended without a logout of
// its own. Posted to the window as WM_SESSION_LOST's wParam.
enum class ESessionLoss {
  Link,          // the card under the session lost its carrier or its address
  Connectivity,  // the system's connectivity check found a portal or no Internet
  Resume,        // the machine slept; the portal will have dropped the session
};

// The words for the log and the status line.
std::string SessionLossText(ESessionLoss loss);
