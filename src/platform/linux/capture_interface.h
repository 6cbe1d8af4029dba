#pragma once

#include <string>

// An interface to capture on without asking the routes: the one of the
// first local IPv4 address outside 127/8 in the kernel's order (the adapter
// whose address the machine's own name would give). False when there is
// none. The helper itself follows the default route instead.
bool FindCaptureInterface(int& nIfIndex);

// The interface's name, "" when there is no such interface.
std::string InterfaceName(int nIfIndex);
