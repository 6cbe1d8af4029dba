#pragma once

#include <functional>
#include <string>

// Runs fnBody on a thread of its own that has left for a new mount
// namespace in which /etc/hosts reads strHosts; the threads it starts
// resolve host names there too. False when the namespace cannot be made
// (not root).
bool WithHostsFile(const std::string& strHosts, const std::function<void()>& fnBody);
