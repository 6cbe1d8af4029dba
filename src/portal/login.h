#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "portal/login_context.h"

// One login attempt, on a worker thread started by OnLogin: discovery when
// no server is known, the form post with its clock correction, the reply's
// outcome, the daily notice and going online. Returns 0 on every path.
unsigned LoginThreadProc(CLoginInput input, ILoginContext& context, const IClock& clock);

// The key of the login form: the portal clock's minute count as the client
// estimates it, in decimal.
std::string LoginKey(int64_t tNow, int32_t nTimeDiff);
