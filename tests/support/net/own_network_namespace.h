#pragma once

#include <functional>
#include <string>

// Runs fnBody on a thread of its own that has left for a new network
// namespace; sockets it opens and commands it runs live there. False when
// the namespace cannot be made (not root).
bool InOwnNetworkNamespace(const std::function<void()>& fnBody);

bool RunCommand(const std::string& strCommand);
// What a command writes to its standard output, without trailing blanks and
// line ends.
std::string CommandOutput(const std::string& strCommand);
