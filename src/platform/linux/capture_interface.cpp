#include "platform/linux/capture_interface.h"

#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstdint>

#include "platform/linux/netlink_exchange.h"

namespace {

// The search over the dump: the first address found wins.
struct CSearch {
  int nIfIndex = 0;
};

// An address's local and peer attributes; the local one is what this end
// holds.
struct CAddressAttributes {
  const nlattr* pLocal = nullptr;
  const nlattr* pAddress = nullptr;
};

int OnAttribute(const nlattr* pAttribute, void* pData) {
  auto* pAttributes = static_cast<CAddressAttributes*>(pData);
  if (mnl_attr_validate(pAttribute, MNL_TYPE_U32) < 0) return MNL_CB_OK;
  if (mnl_attr_get_type(pAttribute) == IFA_LOCAL) pAttributes->pLocal = pAttribute;
  if (mnl_attr_get_type(pAttribute) == IFA_ADDRESS) pAttributes->pAddress = pAttribute;
  return MNL_CB_OK;
}

void OnAddress(const nlmsghdr* pMessage, CSearch& search) {
  const auto* pAddress = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(pMessage));
  if (pMessage->nlmsg_type != RTM_NEWADDR || pAddress->ifa_family != AF_INET ||
      search.nIfIndex != 0)
    return;
  CAddressAttributes attributes;
  mnl_attr_parse(pMessage, sizeof(ifaddrmsg), OnAttribute, &attributes);
  const nlattr* pLocal = attributes.pLocal ? attributes.pLocal : attributes.pAddress;
  if (pLocal == nullptr) return;
  // The first octet stands in the lowest byte.
  const uint32_t dwAddress = mnl_attr_get_u32(pLocal);
  if ((dwAddress & 0xFF) != 127) search.nIfIndex = static_cast<int>(pAddress->ifa_index);
}

}  // namespace

bool FindCaptureInterface(int& nIfIndex) {
  alignas(nlmsghdr) char buffer[256];
  nlmsghdr* pRequest = mnl_nlmsg_put_header(buffer);
  pRequest->nlmsg_type = RTM_GETADDR;
  pRequest->nlmsg_flags = NLM_F_DUMP;
  auto* pHeader = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(pRequest, sizeof(ifaddrmsg)));
  pHeader->ifa_family = AF_INET;
  CSearch search;
  if (!NetlinkExchange(pRequest, [&](const nlmsghdr* pMessage) { OnAddress(pMessage, search); }))
    return false;
  if (search.nIfIndex == 0) return false;
  nIfIndex = search.nIfIndex;
  return true;
}
