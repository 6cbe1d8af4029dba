#pragma once

#include <string>

// A process's capabilities cut to the network's two, as a capture tool that
// may be started with more should do: cap_net_raw (packet sockets) and
// cap_net_admin (neighbour entries). Linux keeps credentials per thread and
// a new thread inherits its creator's, so the process-wide limit comes
// before any thread is started; both calls change the calling thread alone.

// Keeps of the effective and permitted sets only the two (those of them
// that it holds; a missing one shows later as the failure of what needs
// it), empties the inheritable and ambient sets, shrinks the bounding set
// to the two while CAP_SETPCAP allows it (as root; an ordinary user with
// file capabilities has no CAP_SETPCAP and no more than the two anyway),
// and sets no-new-privs, so that no exec can grant more. False with a
// reason when a step fails.
bool KeepOnlyNetworkCapabilities(std::string& strError);

// The calling thread gives up every capability it holds; the others keep
// theirs. False with a reason when it cannot.
bool DropThreadCapabilities(std::string& strError);

// For a process that only starts the capture helper, such as a service
// given the two as ambient capabilities: it holds none effective itself,
// and of the permitted and inheritable sets keeps only the two, so that the
// ambient set (which the helper inherits over exec) keeps them too. Before
// any thread. False with a reason when a step fails.
bool KeepNetworkCapabilitiesForHelper(std::string& strError);
