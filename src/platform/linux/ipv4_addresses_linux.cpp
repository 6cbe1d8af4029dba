/*
 * Asks the kernel for a dump of its IPv4 addresses and turns each answer into one list entry.
 * NetlinkExchange calls the lambda for each message, and the lambda has OnAttribute pick out the
 * two attributes it needs. Those pointers lead into the received message, so they are read before
 * the lambda returns.
 */
#include "platform/linux/ipv4_addresses_linux.h"

#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include "platform/linux/netlink_exchange.h"

namespace {

// An address's local and peer attributes, each only when it is 32 bits.
struct CAddressAttributes {
  const nlattr* pLocal = nullptr;
  const nlattr* pAddress = nullptr;
};

int OnAttribute(const nlattr* pAttribute, void* pData) {
  auto* pAttributes = static_cast<CAddressAttributes*>(pData);
  // An attribute of another size is passed over, and parsing goes on with the next.
  if (mnl_attr_validate(pAttribute, MNL_TYPE_U32) < 0) return MNL_CB_OK;
  if (mnl_attr_get_type(pAttribute) == IFA_LOCAL) pAttributes->pLocal = pAttribute;
  if (mnl_attr_get_type(pAttribute) == IFA_ADDRESS) pAttributes->pAddress = pAttribute;
  return MNL_CB_OK;
}

}  // namespace

bool ReadIpv4Addresses(std::vector<CIpv4Address>& addresses) {
  // Entries are added as answers arrive, so after a false result the list may be partial.
  addresses.clear();
  alignas(nlmsghdr) char buffer[256];
  nlmsghdr* pRequest = mnl_nlmsg_put_header(buffer);
  pRequest->nlmsg_type = RTM_GETADDR;
  pRequest->nlmsg_flags = NLM_F_DUMP;
  auto* pHeader = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(pRequest, sizeof(ifaddrmsg)));
  pHeader->ifa_family = AF_INET;
  return NetlinkExchange(pRequest, [&](const nlmsghdr* pMessage) {
    const auto* pAddress = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(pMessage));
    if (pMessage->nlmsg_type != RTM_NEWADDR || pAddress->ifa_family != AF_INET) return;
    CAddressAttributes attributes;
    mnl_attr_parse(pMessage, sizeof(ifaddrmsg), OnAttribute, &attributes);
    const nlattr* pLocal = attributes.pLocal ? attributes.pLocal : attributes.pAddress;
    if (pLocal != nullptr)
      addresses.push_back({static_cast<int>(pAddress->ifa_index), mnl_attr_get_u32(pLocal)});
  });
}
