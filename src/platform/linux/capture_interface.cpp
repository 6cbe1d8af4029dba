#include "platform/linux/capture_interface.h"

#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstdint>
#include <ctime>
#include <memory>

namespace {

struct CSocketCloser {
  void operator()(mnl_socket* pSocket) const { mnl_socket_close(pSocket); }
};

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

int OnAddress(const nlmsghdr* pMessage, void* pData) {
  auto* pSearch = static_cast<CSearch*>(pData);
  const auto* pAddress = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(pMessage));
  if (pMessage->nlmsg_type != RTM_NEWADDR || pAddress->ifa_family != AF_INET ||
      pSearch->nIfIndex != 0)
    return MNL_CB_OK;
  CAddressAttributes attributes;
  mnl_attr_parse(pMessage, sizeof(ifaddrmsg), OnAttribute, &attributes);
  const nlattr* pLocal = attributes.pLocal ? attributes.pLocal : attributes.pAddress;
  if (pLocal == nullptr) return MNL_CB_OK;
  // The first octet stands in the lowest byte.
  const uint32_t dwAddress = mnl_attr_get_u32(pLocal);
  if ((dwAddress & 0xFF) != 127) pSearch->nIfIndex = static_cast<int>(pAddress->ifa_index);
  return MNL_CB_OK;
}

}  // namespace

bool FindCaptureInterface(int& nIfIndex) {
  std::unique_ptr<mnl_socket, CSocketCloser> socket(mnl_socket_open(NETLINK_ROUTE));
  if (!socket || mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) return false;
  alignas(nlmsghdr) char buffer[8192];
  nlmsghdr* pRequest = mnl_nlmsg_put_header(buffer);
  pRequest->nlmsg_type = RTM_GETADDR;
  pRequest->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  const auto nSeq = static_cast<unsigned>(std::time(nullptr));
  pRequest->nlmsg_seq = nSeq;
  auto* pHeader = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(pRequest, sizeof(ifaddrmsg)));
  pHeader->ifa_family = AF_INET;
  if (mnl_socket_sendto(socket.get(), pRequest, pRequest->nlmsg_len) < 0) return false;
  const unsigned nPortId = mnl_socket_get_portid(socket.get());
  CSearch search;
  for (;;) {
    const ssize_t nRead = mnl_socket_recvfrom(socket.get(), buffer, sizeof buffer);
    if (nRead < 0) return false;
    const int nResult =
        mnl_cb_run(buffer, static_cast<size_t>(nRead), nSeq, nPortId, OnAddress, &search);
    if (nResult == MNL_CB_ERROR) return false;
    if (nResult == MNL_CB_STOP) break;
  }
  if (search.nIfIndex == 0) return false;
  nIfIndex = search.nIfIndex;
  return true;
}
