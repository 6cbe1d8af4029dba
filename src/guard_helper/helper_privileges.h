#pragma once

#include <linux/capability.h>

#include <cstdint>
#include <string>

// The helper's capabilities, cut to what it uses, as a capture tool that may
// be started with more should do. Linux keeps credentials per thread and a
// new thread inherits its creator's, so the process-wide limit comes before
// any thread is started; capset here changes the calling thread alone.

// cap_net_raw (the ring, the ARP request) and cap_net_admin (the neighbour
// entry), as a mask of capability numbers.
constexpr uint64_t HELPER_CAPABILITIES = 1ull << CAP_NET_RAW | 1ull << CAP_NET_ADMIN;

// Keeps of the effective and permitted sets only HELPER_CAPABILITIES (those
// of them that it holds; a missing one shows later as the failure of what
// needs it), empties the inheritable and ambient sets, shrinks the bounding
// set to HELPER_CAPABILITIES while CAP_SETPCAP allows it (as root; an
// ordinary user with file capabilities has no CAP_SETPCAP and no more than
// the two anyway), and sets no-new-privs, so that no exec can grant more.
// False with a reason when a step fails.
bool LimitHelperPrivileges(std::string& strError);

// The calling thread gives up every capability it holds; the others keep
// theirs. False with a reason when it cannot.
bool DropThreadCapabilities(std::string& strError);
