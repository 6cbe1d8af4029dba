#include "platform/linux/netlink_events.h"

#include <errno.h>
#include <libmnl/libmnl.h>
#include <linux/if.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void Summarize(const nlmsghdr* pMessage, CNetworkChanges& changes) {
  switch (pMessage->nlmsg_type) {
    case RTM_NEWLINK:
    case RTM_DELLINK: {
      const auto* pLink = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(pMessage));
      CNetworkChanges::CLinkChange link;
      link.nIfIndex = pLink->ifi_index;
      link.bRemoved = pMessage->nlmsg_type == RTM_DELLINK;
      link.bUp = !link.bRemoved && (pLink->ifi_flags & IFF_UP) != 0;
      link.bCarrier = !link.bRemoved && (pLink->ifi_flags & IFF_LOWER_UP) != 0;
      changes.links.push_back(link);
      break;
    }
    case RTM_NEWADDR:
    case RTM_DELADDR:
      changes.bAddresses = true;
      break;
    case RTM_NEWROUTE:
    case RTM_DELROUTE:
      changes.bRoutes = true;
      break;
    default:
      break;
  }
}

}  // namespace

CNetlinkEvents::CNetlinkEvents() {
  const int nFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (nFd < 0) return;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
  if (bind(nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    close(nFd);
    return;
  }
  m_nFd = nFd;
}

CNetlinkEvents::~CNetlinkEvents() {
  if (m_nFd >= 0) close(m_nFd);
}

CNetworkChanges CNetlinkEvents::Read() {
  CNetworkChanges changes;
  if (m_nFd < 0) return changes;
  // Large enough for any one event message (libmnl's own advice).
  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    const ssize_t nRead = recv(m_nFd, buffer, sizeof buffer, 0);
    if (nRead < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOBUFS) {  // the kernel's queue ran over: events were lost
        changes.bOverflow = true;
        continue;
      }
      break;  // EAGAIN: nothing more waits
    }
    if (nRead == 0) break;
    const nlmsghdr* pMessage = reinterpret_cast<const nlmsghdr*>(buffer);
    int nLeft = static_cast<int>(nRead);
    for (; mnl_nlmsg_ok(pMessage, nLeft); pMessage = mnl_nlmsg_next(pMessage, &nLeft))
      Summarize(pMessage, changes);
  }
  return changes;
}
