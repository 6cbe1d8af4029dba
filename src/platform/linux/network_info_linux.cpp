/*
 * Answers questions about routes, links and addresses by asking the kernel anew; the class itself
 * holds no state. The rtnetlink queries go through Request, which hands each answer to a lambda;
 * the lambda sorts the attributes into a table with AttributesOf and copies what it needs into the
 * caller's rows. The permanent address takes another way, an ioctl on a short-lived socket, keyed
 * by the link name that ReadAdapterList gives out. Route destinations and masks stay in packet
 * byte order.
 */
#include "platform/linux/network_info_linux.h"

#include <libmnl/libmnl.h>
#include <linux/ethtool.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/ipv4_addresses_linux.h"
#include "platform/linux/netlink_exchange.h"

namespace {

// Sends one rtnetlink request (a dump unless bDump is false) with its
// family header, and hands every answer to fnHandle. False when the kernel
// cannot be asked or reports an error.
bool Request(uint16_t nType, bool bDump, const void* pHeader, size_t nHeaderSize,
             const CNetlinkHandler& fnHandle) {
  alignas(nlmsghdr) char buffer[256];
  nlmsghdr* pRequest = mnl_nlmsg_put_header(buffer);
  pRequest->nlmsg_type = nType;
  pRequest->nlmsg_flags = bDump ? NLM_F_DUMP : 0;
  // The extra header is reserved inside the buffer and counted in the message length, so the
  // buffer must hold both headers; an rtmsg or ifinfomsg leaves plenty of room.
  std::memcpy(mnl_nlmsg_put_extra_header(pRequest, nHeaderSize), pHeader, nHeaderSize);
  return NetlinkExchange(pRequest, fnHandle);
}

// The attributes of a message by type, the known ones validated.
struct CAttributes {
  static constexpr int MAX = 64;
  // A null entry means that the message lacks the attribute. The pointers lead into the message
  // itself, so the table must not outlive the handler call.
  const nlattr* table[MAX] = {};
};

int OnAttribute(const nlattr* pAttribute, void* pData) {
  auto* pAttributes = static_cast<CAttributes*>(pData);
  const int nType = mnl_attr_get_type(pAttribute);
  // Types beyond the table are skipped, not refused, so a newer kernel's additions do no harm. Of
  // a repeated type the last one stays.
  if (nType >= 0 && nType < CAttributes::MAX) pAttributes->table[nType] = pAttribute;
  return MNL_CB_OK;
}

CAttributes AttributesOf(const nlmsghdr* pMessage, size_t nHeaderSize) {
  CAttributes attributes;
  // The attributes start after the family header, so nHeaderSize must be that of the struct which
  // this message type carries; a wrong size would read header bytes as attributes.
  mnl_attr_parse(pMessage, static_cast<unsigned>(nHeaderSize), OnAttribute, &attributes);
  return attributes;
}

uint32_t U32Of(const nlattr* pAttribute, uint32_t dwDefault = 0) {
  // A payload shorter than four bytes counts as missing. The value is taken as it lies in the
  // message, so an address keeps its packet byte order.
  if (pAttribute == nullptr || mnl_attr_validate(pAttribute, MNL_TYPE_U32) < 0) return dwDefault;
  return mnl_attr_get_u32(pAttribute);
}

// The IPv4 mask of a prefix length, as in packets.
uint32_t MaskOf(unsigned nPrefixLength) {
  // Handled apart because shifting a 32-bit value by 32 is undefined.
  if (nPrefixLength == 0) return 0;
  // For /24 the shift is by 8 and gives 0xFFFFFF00; swapped on a little-endian host, the bytes in
  // memory read FF FF FF 00.
  const uint32_t dwHostOrder = nPrefixLength >= 32 ? 0xFFFFFFFFu : ~0u << (32 - nPrefixLength);
  return __builtin_bswap32(dwHostOrder);
}

// The description of a link: its name, with a mark after it that no name
// can hold, so one name never reads as the leading part of another.
std::string DescriptionOf(const std::string& strName) { return strName + " network interface"; }

// Owns copies of the name and address, so it stays valid after the message buffer is reused.
struct CLink {
  int nIndex = 0;
  std::string strName;
  std::vector<unsigned char> address;
};

CLink LinkOf(const nlmsghdr* pMessage) {
  CLink link;
  const auto* pInfo = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(pMessage));
  link.nIndex = pInfo->ifi_index;
  const CAttributes attributes = AttributesOf(pMessage, sizeof(ifinfomsg));
  if (const nlattr* pName = attributes.table[IFLA_IFNAME];
      pName && mnl_attr_validate(pName, MNL_TYPE_NUL_STRING) >= 0)
    link.strName = mnl_attr_get_str(pName);
  if (const nlattr* pAddress = attributes.table[IFLA_ADDRESS]) {
    const auto* pBytes = static_cast<const unsigned char*>(mnl_attr_get_payload(pAddress));
    // Cut to eight bytes: a 6-byte Ethernet address stays whole, a 20-byte InfiniBand one keeps
    // its first eight.
    link.address.assign(pBytes, pBytes + std::min<size_t>(mnl_attr_get_payload_len(pAddress), 8));
  }
  return link;
}

// The route's output interface; a multipath route names none of its own,
// and its first next hop stands for it.
int OutputInterfaceOf(const CAttributes& attributes) {
  if (attributes.table[RTA_OIF]) return static_cast<int>(U32Of(attributes.table[RTA_OIF]));
  const nlattr* pPaths = attributes.table[RTA_MULTIPATH];
  // 0 stands for no interface; kernel indexes start at 1. The size is checked before the payload
  // is read as a next hop.
  if (!pPaths || mnl_attr_get_payload_len(pPaths) < sizeof(rtnexthop)) return 0;
  const auto* pFirst = static_cast<const rtnexthop*>(mnl_attr_get_payload(pPaths));
  // The length covers the struct and its nested attributes, so a smaller one marks a malformed
  // entry.
  return pFirst->rtnh_len >= sizeof(rtnexthop) ? pFirst->rtnh_ifindex : 0;
}

}  // namespace

// Appends to rows without clearing them; after -1 they may hold the routes read before the error.
int CLinuxNetworkInfo::ReadForwardTable(std::vector<CRouteRow>& rows) {
  rtmsg header = {};
  header.rtm_family = AF_INET;
  const bool bRead = Request(RTM_GETROUTE, true, &header, sizeof header, [&](const nlmsghdr* pMsg) {
    if (pMsg->nlmsg_type != RTM_NEWROUTE) return;
    const auto* pRoute = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(pMsg));
    const CAttributes attributes = AttributesOf(pMsg, sizeof(rtmsg));
    // The header's table field has eight bits, so a table number above 255 comes whole only in the
    // attribute; the field is the fallback.
    const uint32_t dwTable = U32Of(attributes.table[RTA_TABLE], pRoute->rtm_table);
    if (pRoute->rtm_family != AF_INET || dwTable != RT_TABLE_MAIN ||
        pRoute->rtm_type != RTN_UNICAST)
      return;
    CRouteRow row;
    // A default route carries no destination attribute: it becomes destination 0 with mask 0. A
    // missing priority likewise reads as metric 0.
    row.dwDestination = U32Of(attributes.table[RTA_DST]);
    row.dwMask = MaskOf(pRoute->rtm_dst_len);
    row.nIfIndex = OutputInterfaceOf(attributes);
    row.dwMetric = U32Of(attributes.table[RTA_PRIORITY]);
    rows.push_back(row);
  });
  return bRead ? 0 : -1;
}

bool CLinuxNetworkInfo::ReadInterface(int nIfIndex, CInterfaceRow& row) {
  ifinfomsg header = {};
  header.ifi_family = AF_UNSPEC;
  header.ifi_index = nIfIndex;
  // Tells an answer without the wanted link from a good one; row is written only when the link was
  // found.
  bool bFound = false;
  const bool bRead = Request(RTM_GETLINK, false, &header, sizeof header, [&](const nlmsghdr* pMsg) {
    if (pMsg->nlmsg_type != RTM_NEWLINK) return;
    const CLink link = LinkOf(pMsg);
    if (link.nIndex != nIfIndex) return;
    row.physicalAddress = link.address;
    row.strDescription = DescriptionOf(link.strName);
    bFound = true;
  });
  return bRead && bFound;
}

bool CLinuxNetworkInfo::ReadAdapterList(std::vector<CAdapterEntry>& adapters) {
  ifinfomsg header = {};
  header.ifi_family = AF_UNSPEC;
  return Request(RTM_GETLINK, true, &header, sizeof header, [&](const nlmsghdr* pMsg) {
    if (pMsg->nlmsg_type != RTM_NEWLINK) return;
    const CLink link = LinkOf(pMsg);
    // The second value is the bare link name, in the form that QueryPermanentAddress takes.
    if (!link.strName.empty()) adapters.push_back({DescriptionOf(link.strName), link.strName});
  });
}

bool CLinuxNetworkInfo::QueryPermanentAddress(const std::string& strServiceName,
                                              std::array<unsigned char, 6>& address) {
  // The name and its terminator must fit ifr_name: with an IFNAMSIZ of 16, at most 15 characters.
  if (strServiceName.empty() || strServiceName.size() >= IFNAMSIZ) return false;
  const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (nFd < 0) return false;
  // The kernel writes up to its largest hardware address after the header.
  constexpr size_t MAX_ADDRESS_LENGTH = 32;
  alignas(
      ethtool_perm_addr) unsigned char buffer[sizeof(ethtool_perm_addr) + MAX_ADDRESS_LENGTH] = {};
  auto* pRequest = reinterpret_cast<ethtool_perm_addr*>(buffer);
  pRequest->cmd = ETHTOOL_GPERMADDR;
  // Goes in as the room after the header and comes back as the length of the address, which is why
  // it is compared again after the call.
  pRequest->size = MAX_ADDRESS_LENGTH;
  // Zeroed first, so the name copied without its terminator still ends in one.
  ifreq request = {};
  std::memcpy(request.ifr_name, strServiceName.c_str(), strServiceName.size());
  request.ifr_data = reinterpret_cast<char*>(buffer);
  const bool bRead = ioctl(nFd, SIOCETHTOOL, &request) == 0 && pRequest->size >= address.size();
  close(nFd);
  if (!bRead) return false;
  // Only the first six bytes are taken of a longer address. They are written before the zero test,
  // so address may have changed although the result is false.
  std::memcpy(address.data(), buffer + sizeof(ethtool_perm_addr), address.size());
  // Virtual devices report an all-zero address: they keep none.
  for (unsigned char c : address)
    if (c != 0) return true;
  return false;
}

std::vector<uint32_t> CLinuxNetworkInfo::ReadLocalAddresses() {
  std::vector<CIpv4Address> addresses;
  ReadIpv4Addresses(addresses);
  std::vector<uint32_t> values;
  // One value for each entry, in the order read; duplicates stay.
  for (const CIpv4Address& address : addresses) values.push_back(address.dwAddress);
  return values;
}
