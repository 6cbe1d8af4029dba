#pragma once

#include <linux/netlink.h>

#include <functional>

// One rtnetlink request and its answers.
using CNetlinkHandler = std::function<void(const nlmsghdr*)>;

// Sends pRequest (type, flags and payload set by the caller; NLM_F_REQUEST
// is added, and NLM_F_ACK unless it is a dump) on a socket of its own, and
// hands every answer to fnHandle until the dump ends or the kernel
// acknowledges. False when the kernel cannot be asked or reports an error.
bool NetlinkExchange(nlmsghdr* pRequest, const CNetlinkHandler& fnHandle);
