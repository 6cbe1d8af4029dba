#pragma once

#include <optional>
#include <string>
#include <string_view>

// A link of the form "app:" followed by a command is for the client, not for
// the view. The scheme is compared without regard to ASCII case, on its bytes.
// Returns the command (the text after "app:"), or nullopt for any other link.
std::optional<std::string> AppLinkCommand(std::string_view strUrl);
