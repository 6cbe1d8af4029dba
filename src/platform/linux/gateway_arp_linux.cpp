/*
 * Finds the next hop towards a probe address, asks for its hardware address over ARP, and writes
 * or removes a permanent neighbour entry for it. Route and neighbour requests are built as
 * rtnetlink messages and go through one shared connection, whose replies are parsed into tables
 * indexed by attribute type. With KeptUntilChanged, the last route and the last entry seen in
 * place are remembered, and later calls answer from them without asking the kernel. That holds
 * only while OnNetworkChanges is fed the kernel's events, since it is what drops the remembered
 * answers.
 */
#include "platform/linux/gateway_arp_linux.h"

#include <libmnl/libmnl.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>

namespace {

// Files each attribute under its type number, so the caller can look it up and finds nullptr for
// an absent one. Types above RTA_MAX, which a newer kernel may send, are skipped because the table
// ends there.
int OnRouteAttribute(const nlattr* pAttribute, void* pData) {
  auto* table = static_cast<const nlattr**>(pData);
  const int nType = mnl_attr_get_type(pAttribute);
  if (nType <= RTA_MAX) table[nType] = pAttribute;
  return MNL_CB_OK;
}

int OnNeighbourAttribute(const nlattr* pAttribute, void* pData) {
  auto* table = static_cast<const nlattr**>(pData);
  const int nType = mnl_attr_get_type(pAttribute);
  if (nType <= NDA_MAX) table[nType] = pAttribute;
  return MNL_CB_OK;
}

// Leaves dwValue untouched when the attribute is absent or not four bytes long; callers rely on
// this for their defaults. Addresses pass through without any change of byte order.
bool ReadU32(const nlattr* pAttribute, uint32_t& dwValue) {
  if (pAttribute == nullptr || mnl_attr_validate(pAttribute, MNL_TYPE_U32) < 0) return false;
  dwValue = mnl_attr_get_u32(pAttribute);
  return true;
}

using CRoute = CLinuxGatewayArp::CRoute;

// The route that the kernel itself takes towards dwDestination (as
// "ip route get" asks for it); only a unicast route through a link counts.
bool LookUpRoute(CNetlinkConnection& netlink, uint32_t dwDestination, CRoute& route) {
  alignas(nlmsghdr) char request[MNL_NLMSG_HDRLEN + MNL_ALIGN(sizeof(rtmsg)) + 64] = {};
  nlmsghdr* pRequest = mnl_nlmsg_put_header(request);
  pRequest->nlmsg_type = RTM_GETROUTE;
  auto* pHeader = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(pRequest, sizeof(rtmsg)));
  pHeader->rtm_family = AF_INET;
  // All 32 bits of the address count: the lookup is for one host, not for a subnet.
  pHeader->rtm_dst_len = 32;
  mnl_attr_put_u32(pRequest, RTA_DST, dwDestination);

  bool bFound = false;
  const bool bAnswered = netlink.Exchange(pRequest, [&](const nlmsghdr* pMessage) {
    if (pMessage->nlmsg_type != RTM_NEWROUTE) return;
    const auto* pRoute = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(pMessage));
    if (pRoute->rtm_family != AF_INET || pRoute->rtm_type != RTN_UNICAST) return;
    const nlattr* table[RTA_MAX + 1] = {};
    mnl_attr_parse(pMessage, sizeof(rtmsg), OnRouteAttribute, table);
    // A next hop given as an IPv6 address has no ARP entry.
    if (table[RTA_VIA] != nullptr) return;
    CRoute found;
    if (!ReadU32(table[RTA_OIF], found.nIfIndex)) return;
    // A route without a gateway reaches the destination directly on the link, so the destination
    // is itself the next hop to ask for by ARP.
    if (!ReadU32(table[RTA_GATEWAY], found.dwNextHop)) found.dwNextHop = dwDestination;
    // The result may be ignored: without a preferred source, dwSource keeps its initial 0.
    ReadU32(table[RTA_PREFSRC], found.dwSource);
    route = found;
    bFound = true;
  });
  return bAnswered && bFound;
}

// One change of the IPv4 neighbour entry of dwAddress on nIfIndex;
// pHardwareAddress (6 bytes) or nullptr when the change names none.
bool ChangeNeighbour(CNetlinkConnection& netlink, uint16_t nType, uint16_t nFlags, uint16_t nState,
                     uint32_t nIfIndex, uint32_t dwAddress, const unsigned char* pHardwareAddress) {
  alignas(nlmsghdr) char request[MNL_NLMSG_HDRLEN + MNL_ALIGN(sizeof(ndmsg)) + 64] = {};
  nlmsghdr* pRequest = mnl_nlmsg_put_header(request);
  pRequest->nlmsg_type = nType;
  pRequest->nlmsg_flags = nFlags;
  auto* pHeader = static_cast<ndmsg*>(mnl_nlmsg_put_extra_header(pRequest, sizeof(ndmsg)));
  pHeader->ndm_family = AF_INET;
  pHeader->ndm_ifindex = static_cast<int>(nIfIndex);
  pHeader->ndm_state = nState;
  mnl_attr_put_u32(pRequest, NDA_DST, dwAddress);
  // Takes 4 bytes of header and 6 of address, padded to 12; with the 8 of NDA_DST that is 20 of
  // the 64 bytes reserved for attributes.
  if (pHardwareAddress != nullptr) mnl_attr_put(pRequest, NDA_LLADDR, 6, pHardwareAddress);
  return netlink.Exchange(pRequest, [](const nlmsghdr*) {});
}

// The neighbour entry of dwAddress on nIfIndex as the kernel holds it.
struct CNeighbour {
  uint16_t nState = 0;
  // Tells an entry without a usable address, such as one still being resolved, from one whose
  // address really is all zeros.
  bool bHasHardwareAddress = false;
  std::array<unsigned char, 6> hardwareAddress{};
};

bool ReadNeighbour(CNetlinkConnection& netlink, uint32_t nIfIndex, uint32_t dwAddress,
                   CNeighbour& neighbour) {
  alignas(nlmsghdr) char request[MNL_NLMSG_HDRLEN + MNL_ALIGN(sizeof(ndmsg)) + 64] = {};
  nlmsghdr* pRequest = mnl_nlmsg_put_header(request);
  pRequest->nlmsg_type = RTM_GETNEIGH;
  auto* pHeader = static_cast<ndmsg*>(mnl_nlmsg_put_extra_header(pRequest, sizeof(ndmsg)));
  pHeader->ndm_family = AF_INET;
  pHeader->ndm_ifindex = static_cast<int>(nIfIndex);
  mnl_attr_put_u32(pRequest, NDA_DST, dwAddress);
  bool bFound = false;
  const bool bAnswered = netlink.Exchange(pRequest, [&](const nlmsghdr* pMessage) {
    if (pMessage->nlmsg_type != RTM_NEWNEIGH) return;
    const auto* pEntry = static_cast<const ndmsg*>(mnl_nlmsg_get_payload(pMessage));
    // Replies about other links or, further down, other addresses are passed over, so only the
    // exact entry asked for can set bFound.
    if (pEntry->ndm_family != AF_INET || pEntry->ndm_ifindex != static_cast<int>(nIfIndex)) return;
    const nlattr* table[NDA_MAX + 1] = {};
    mnl_attr_parse(pMessage, sizeof(ndmsg), OnNeighbourAttribute, table);
    uint32_t dwDestination = 0;
    if (!ReadU32(table[NDA_DST], dwDestination) || dwDestination != dwAddress) return;
    neighbour.nState = pEntry->ndm_state;
    if (const nlattr* pAddress = table[NDA_LLADDR];
        pAddress != nullptr && mnl_attr_get_payload_len(pAddress) == 6) {
      const auto* pBytes = static_cast<const unsigned char*>(mnl_attr_get_payload(pAddress));
      std::copy_n(pBytes, 6, neighbour.hardwareAddress.begin());
      neighbour.bHasHardwareAddress = true;
    }
    bFound = true;
  });
  return bAnswered && bFound;
}

// The entry as a pin writes it: permanent, with hardwareAddress.
bool IsPinnedAs(const CNeighbour& neighbour, const std::array<unsigned char, 6>& hardwareAddress) {
  // The state must be exactly permanent: an entry that the kernel learned by itself does not count
  // as pinned, even with the same hardware address.
  return neighbour.nState == NUD_PERMANENT && neighbour.bHasHardwareAddress &&
         neighbour.hardwareAddress == hardwareAddress;
}

}  // namespace

// Keeps one route at a time, so a different probe replaces it. An empty m_dwKeptProbe equals no
// probe, and with AskedEachTime it stays empty, so each call asks the kernel. Failed lookups are
// not kept.
bool CLinuxGatewayArp::FindRoute(uint32_t dwProbe, CRoute& route) {
  if (m_dwKeptProbe == dwProbe) {
    route = m_keptRoute;
    return true;
  }
  if (!LookUpRoute(m_netlink, dwProbe, route)) return false;
  if (m_answers == EKernelAnswers::KeptUntilChanged) {
    m_dwKeptProbe = dwProbe;
    m_keptRoute = route;
  }
  return true;
}

int CLinuxGatewayArp::FindGateway(uint32_t dwProbe, uint32_t& nIfIndex, uint32_t& dwNextHop) {
  CRoute route;
  if (!FindRoute(dwProbe, route)) return -1;
  nIfIndex = route.nIfIndex;
  dwNextHop = route.dwNextHop;
  return 0;
}

// Returns 0 when answered, -1 without a route, -2 when no ARP answer came and -3 when answers
// conflict. After -2 and -3 the link and next hop are already filled in, but hardwareAddress is
// written only on 0.
int CLinuxGatewayArp::ResolveGateway(uint32_t dwProbe, uint32_t& nIfIndex, uint32_t& dwNextHop,
                                     std::array<unsigned char, 6>& hardwareAddress) {
  CRoute route;
  if (!FindRoute(dwProbe, route)) return -1;
  nIfIndex = route.nIfIndex;
  dwNextHop = route.dwNextHop;
  std::array<unsigned char, 6> answer;
  switch (m_asker.Ask(route.nIfIndex, route.dwSource, route.dwNextHop, m_arpWait, answer)) {
    case EArpAnswer::Answered:
      hardwareAddress = answer;
      return 0;
    case EArpAnswer::None:
      return -2;
    case EArpAnswer::Conflicting:
      return -3;
  }
  return -2;
}

int CLinuxGatewayArp::PinArpEntry(uint32_t nIfIndex, uint32_t dwAddress,
                                  const std::array<unsigned char, 6>& hardwareAddress) {
  // Deleting and writing the same entry again would leave it as it is.
  const CHeldEntry entry{nIfIndex, dwAddress, hardwareAddress};
  // An empty m_keptEntry never matches, so without a remembered entry the kernel is read.
  if (m_keptEntry == entry) return 0;
  if (CNeighbour neighbour; ReadNeighbour(m_netlink, nIfIndex, dwAddress, neighbour) &&
                            IsPinnedAs(neighbour, hardwareAddress)) {
    // Remembered only once the kernel has shown it, not after the writes below: the call after a
    // write reads the entry back first.
    if (m_answers == EKernelAnswers::KeptUntilChanged) m_keptEntry = entry;
    return 0;
  }
  // What this writes comes back as events, after which the entry is read
  // again before it is trusted.
  if (!ChangeNeighbour(m_netlink, RTM_DELNEIGH, 0, 0, nIfIndex, dwAddress, nullptr)) return -1;
  // Replace rather than fail if traffic has made a new entry since the delete.
  if (!ChangeNeighbour(m_netlink, RTM_NEWNEIGH, NLM_F_CREATE | NLM_F_REPLACE, NUD_PERMANENT,
                       nIfIndex, dwAddress, hardwareAddress.data()))
    return -1;
  return 0;
}

int CLinuxGatewayArp::UnpinArpEntry(uint32_t nIfIndex, uint32_t dwAddress,
                                    const std::array<unsigned char, 6>& hardwareAddress) {
  // Forgotten before anything can fail, so a later pin has to look at the kernel again.
  m_keptEntry.reset();
  CNeighbour neighbour;
  // Deletes only an entry that still is this very pin; one that has since been changed or removed
  // is left alone and gives -1.
  if (!ReadNeighbour(m_netlink, nIfIndex, dwAddress, neighbour) ||
      !IsPinnedAs(neighbour, hardwareAddress))
    return -1;
  return ChangeNeighbour(m_netlink, RTM_DELNEIGH, 0, 0, nIfIndex, dwAddress, nullptr) ? 0 : -1;
}

// Clearing m_dwKeptProbe is enough to retire m_keptRoute, which is read only when the probe
// matches.
void CLinuxGatewayArp::Release() {
  m_asker.Close();
  m_netlink.Close();
  m_dwKeptProbe.reset();
  m_keptEntry.reset();
}

void CLinuxGatewayArp::OnNetworkChanges(const CNetworkChanges& changes) {
  // A route lookup depends on every link, address, route, rule and next hop,
  // and with fib_multipath_use_neigh on the next hops' neighbour entries.
  if (changes.Any() || !changes.neighbours.empty()) m_dwKeptProbe.reset();
  if (!m_keptEntry) return;
  const int nIfIndex = static_cast<int>(m_keptEntry->nIfIndex);
  // Taking a link down makes the kernel drop its neighbour entries, so a change of the link alone
  // puts the kept entry in doubt.
  const bool bLinkChanged = std::any_of(
      changes.links.begin(), changes.links.end(),
      [&](const CNetworkChanges::CLinkChange& link) { return link.nIfIndex == nIfIndex; });
  // Both link and address must match: with an entry kept on link 3, a change of another address on
  // link 3 drops the kept route above but not the entry.
  const bool bEntryChanged = std::any_of(changes.neighbours.begin(), changes.neighbours.end(),
                                         [&](const CNetworkChanges::CNeighbourChange& neighbour) {
                                           return neighbour.nIfIndex == nIfIndex &&
                                                  neighbour.dwAddress == m_keptEntry->dwAddress;
                                         });
  // After an overflow the lost events may have concerned this entry, so it is dropped without a
  // match.
  if (changes.bOverflow || bLinkChanged || bEntryChanged) m_keptEntry.reset();
}
