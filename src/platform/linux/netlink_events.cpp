/*
 * Subscribes to the kernel's rtnetlink multicast groups and condenses the waiting messages into
 * one CNetworkChanges. The constructor picks the groups for the wanted kind of event and stores
 * the descriptor only once the subscription stands. Read then empties the socket's queue, passing
 * each message to Summarize, which sets a flag or appends a link or neighbour entry.
 */
#include "platform/linux/netlink_events.h"

#include <arpa/inet.h>
#include <errno.h>
#include <libmnl/libmnl.h>
#include <linux/filter.h>
#include <linux/if.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <iterator>

namespace {

// Lets only IPv4's neighbour changes through (IPv6's come and go with its
// routers' reachability, and wake nobody who follows ARP entries). The
// header's fields are in host order, which a half-word load reads as
// network order.
bool AttachIpv4NeighbourFilter(int nFd) {
  // Absolute loads count from the start of the netlink message: the type lies at byte 4, and the
  // family is the first byte after the 16-byte header.
  constexpr uint32_t TYPE = offsetof(nlmsghdr, nlmsg_type);
  constexpr uint32_t FAMILY = NLMSG_HDRLEN + offsetof(ndmsg, ndm_family);
  // Jump counts start at the following instruction. A new-neighbour match skips one, to the family
  // load; a delete match falls through to it; any other type skips three, to the final return 0,
  // which drops the message. The other return accepts it at full length. On a little-endian
  // machine type 28 is stored as 1c 00 and loaded as 0x1c00, which is what htons(28) gives.
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, TYPE),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, htons(RTM_NEWNEIGH), 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, htons(RTM_DELNEIGH), 0, 3),
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, FAMILY),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  const sock_fprog program = {static_cast<unsigned short>(std::size(code)), code};
  return setsockopt(nFd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

int OnNeighbourAttribute(const nlattr* pAttribute, void* pData) {
  auto* table = static_cast<const nlattr**>(pData);
  const int nType = mnl_attr_get_type(pAttribute);
  // Types above NDA_MAX, which a newer kernel may send, would fall outside the table.
  if (nType <= NDA_MAX) table[nType] = pAttribute;
  return MNL_CB_OK;
}

void SummarizeNeighbour(const nlmsghdr* pMessage, CNetworkChanges& changes) {
  // A message too short to hold an ndmsg is skipped before its fields are read.
  if (pMessage->nlmsg_len < mnl_nlmsg_size(sizeof(ndmsg))) return;
  const auto* pEntry = static_cast<const ndmsg*>(mnl_nlmsg_get_payload(pMessage));
  if (pEntry->ndm_family != AF_INET) return;
  const nlattr* table[NDA_MAX + 1] = {};
  mnl_attr_parse(pMessage, sizeof(ndmsg), OnNeighbourAttribute, table);
  // The destination must be present and exactly 32 bits before mnl_attr_get_u32 may read it.
  if (table[NDA_DST] == nullptr || mnl_attr_validate(table[NDA_DST], MNL_TYPE_U32) < 0) return;
  changes.neighbours.push_back({pEntry->ndm_ifindex, mnl_attr_get_u32(table[NDA_DST])});
}

void Summarize(const nlmsghdr* pMessage, CNetworkChanges& changes) {
  switch (pMessage->nlmsg_type) {
    case RTM_NEWLINK:
    case RTM_DELLINK: {
      const auto* pLink = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(pMessage));
      CNetworkChanges::CLinkChange link;
      link.nIfIndex = pLink->ifi_index;
      link.bRemoved = pMessage->nlmsg_type == RTM_DELLINK;
      // A removal message may still carry flags, so a removed link is reported as neither up nor
      // with carrier, whatever they say.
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
    case RTM_NEWRULE:
    case RTM_DELRULE:
    case RTM_NEWNEXTHOP:
    case RTM_DELNEXTHOP:
      changes.bRoutes = true;
      break;
    case RTM_NEWNEIGH:
    case RTM_DELNEIGH:
      SummarizeNeighbour(pMessage, changes);
      break;
    default:
      break;
  }
}

}  // namespace

CNetlinkEvents::CNetlinkEvents(EEvents events) {
  // Non-blocking mode is what lets Read stop with EAGAIN once the queue is empty.
  const int nFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (nFd < 0) return;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  switch (events) {
    case EEvents::Network:
      address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
      break;
    case EEvents::Routing:
      address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_RULE;
      break;
    case EEvents::Neighbours:
      address.nl_groups = RTMGRP_NEIGH;
      // The filter goes on before bind joins the group, so no unfiltered message can be queued
      // first.
      if (!AttachIpv4NeighbourFilter(nFd)) {
        close(nFd);
        return;
      }
      break;
  }
  if (bind(nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    close(nFd);
    return;
  }
  // Beyond the bind's 32 groups. A kernel that lacks it has no next-hop
  // objects to change either.
  if (events == EEvents::Routing) {
    const int nGroup = RTNLGRP_NEXTHOP;
    setsockopt(nFd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &nGroup, sizeof nGroup);
  }
  // Each failing path above closes the socket and leaves m_nFd at -1, which IsOpen reports as
  // false.
  m_nFd = nFd;
}

CNetlinkEvents::~CNetlinkEvents() {
  if (m_nFd >= 0) close(m_nFd);
}

// An object that failed to open gives an empty result, the same as when nothing changed; IsOpen
// tells the two apart.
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
        // The error is reported once and messages may still be queued behind it, so reading goes
        // on while bOverflow stays set.
        continue;
      }
      break;  // EAGAIN: nothing more waits
    }
    if (nRead == 0) break;
    const nlmsghdr* pMessage = reinterpret_cast<const nlmsghdr*>(buffer);
    int nLeft = static_cast<int>(nRead);
    // One datagram can hold several messages. mnl_nlmsg_next lowers nLeft as it advances, and
    // mnl_nlmsg_ok ends the loop when no complete message remains.
    for (; mnl_nlmsg_ok(pMessage, nLeft); pMessage = mnl_nlmsg_next(pMessage, &nLeft))
      Summarize(pMessage, changes);
  }
  return changes;
}
