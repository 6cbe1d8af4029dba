#pragma once

#include <string_view>

// Whether a link that the status page hands over may go to the browser: an
// "http://" or "https://" address (scheme in any case) with a host part,
// and no blank, control byte or byte beyond ASCII, which a link the web
// engine has encoded never holds.
bool IsBrowserLink(std::string_view strUrl);
