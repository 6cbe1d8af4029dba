#pragma once

#include "web/web_context.h"

// The online status page: opens it for the current session; with no server
// address or no session it does nothing and says nothing.
void OpenOnlineStatus(IWebContext& context);

// Opens the self-service site for the current user in the browser.
void OpenSelfService(IWebContext& context);

// The client update: stores the program's folder as the download folder,
// opens the download of a newer client and closes the main window.
void OpenClientUpdate(IWebContext& context);
