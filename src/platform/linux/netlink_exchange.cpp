#include "platform/linux/netlink_exchange.h"

#include <libmnl/libmnl.h>
#include <sys/socket.h>

#include <memory>

namespace {

struct CSocketCloser {
  void operator()(mnl_socket* pSocket) const { mnl_socket_close(pSocket); }
};
using CNetlinkSocket = std::unique_ptr<mnl_socket, CSocketCloser>;

int OnMessage(const nlmsghdr* pMessage, void* pData) {
  (*static_cast<const CNetlinkHandler*>(pData))(pMessage);
  return MNL_CB_OK;
}

}  // namespace

bool NetlinkExchange(nlmsghdr* pRequest, const CNetlinkHandler& fnHandle) {
  CNetlinkSocket socket(mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC));
  if (!socket || mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) return false;
  pRequest->nlmsg_flags |= NLM_F_REQUEST;
  if ((pRequest->nlmsg_flags & NLM_F_DUMP) != NLM_F_DUMP) pRequest->nlmsg_flags |= NLM_F_ACK;
  pRequest->nlmsg_seq = 1;  // the socket's only request
  if (mnl_socket_sendto(socket.get(), pRequest, pRequest->nlmsg_len) < 0) return false;
  const unsigned nPortId = mnl_socket_get_portid(socket.get());
  // Large enough for any one message of a dump (libmnl's own advice).
  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    const ssize_t nRead = mnl_socket_recvfrom(socket.get(), buffer, sizeof buffer);
    if (nRead < 0) return false;
    const int nResult = mnl_cb_run(buffer, static_cast<size_t>(nRead), pRequest->nlmsg_seq, nPortId,
                                   OnMessage, const_cast<CNetlinkHandler*>(&fnHandle));
    if (nResult == MNL_CB_ERROR) return false;
    if (nResult == MNL_CB_STOP) return true;
  }
}
