#pragma once

#include "web/web_context.h"

// The online status page: opens it for the current session; with no server
// address or no session it does nothing and says nothing. Of the links that
// the page hands over, the browser gets the web addresses alone.
void OpenOnlineStatus(IWebContext& context);

// Opens the self-service site for the current user in the browser, without
// its link on any command line.
void OpenSelfService(IWebContext& context);

// The client update: stores the program's folder as the download folder,
// opens the download of a newer client and closes the main window.
void OpenClientUpdate(IWebContext& context);
