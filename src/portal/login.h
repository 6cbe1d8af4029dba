#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "portal/login_context.h"

class CLoginCancel;

// One login attempt, on a worker thread started by OnLogin: discovery when
// no server is known, the form post with its clock correction, the reply's
// outcome, the daily notice and going online. A cancel ends it without a
// session: one that the portal created meanwhile is logged out. Returns 0
// on every path.
unsigned LoginThreadProc(CLoginInput input, ILoginContext& context, const IClock& clock,
                         CLoginCancel& cancel);

// The status line's text for a login's progress.
const char* LoginProgressText(ELoginProgress progress);

// What a first login would otherwise load on its way: the HTTP library and
// the code page converter. Run once at start-up, off the window thread; a
// login that comes earlier waits for it.
void PrepareLogin();

// The key of the login form: the portal clock's minute count as the client
// estimates it, in decimal.
std::string LoginKey(int64_t tNow, int32_t nTimeDiff);
