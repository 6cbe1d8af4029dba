#include "platform/linux/netlink_exchange.h"

#include <libmnl/libmnl.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace {

// rtnetlink's message types come in fours: new, delete, get, set.
constexpr uint16_t RTM_KIND_MASK = 3;
constexpr uint16_t RTM_KIND_GET = 2;

struct CAnswers {
  const CNetlinkHandler& fnHandle;
  bool bSingle = false;   // an answer that is not part of a multipart reply came
  bool bRefused = false;  // the kernel answered with an error: the request ended
};

int OnMessage(const nlmsghdr* pMessage, void* pData) {
  auto* pAnswers = static_cast<CAnswers*>(pData);
  if ((pMessage->nlmsg_flags & NLM_F_MULTI) == 0) pAnswers->bSingle = true;
  pAnswers->fnHandle(pMessage);
  return MNL_CB_OK;
}

int OnNothing(const nlmsghdr*, void*) { return MNL_CB_OK; }
int OnDone(const nlmsghdr*, void*) { return MNL_CB_STOP; }

// An acknowledgement, or the kernel's error: the last answer either way.
int OnError(const nlmsghdr* pMessage, void* pData) {
  if (pMessage->nlmsg_len < mnl_nlmsg_size(sizeof(nlmsgerr))) {
    errno = EBADMSG;
    return MNL_CB_ERROR;
  }
  const auto* pError = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(pMessage));
  if (pError->error == 0) return MNL_CB_STOP;
  static_cast<CAnswers*>(pData)->bRefused = true;
  errno = -pError->error;
  return MNL_CB_ERROR;
}

// The control messages by type; libmnl's own handling would not tell a
// refusal from a broken answer.
std::array<mnl_cb_t, NLMSG_MIN_TYPE> ControlHandlers() {
  std::array<mnl_cb_t, NLMSG_MIN_TYPE> handlers = {};
  handlers[NLMSG_NOOP] = handlers[NLMSG_OVERRUN] = OnNothing;
  handlers[NLMSG_DONE] = OnDone;
  handlers[NLMSG_ERROR] = OnError;
  return handlers;
}
const std::array<mnl_cb_t, NLMSG_MIN_TYPE> CONTROL = ControlHandlers();

}  // namespace

bool CNetlinkConnection::Open() {
  m_pSocket = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
  if (m_pSocket == nullptr) return false;
  if (mnl_socket_bind(m_pSocket, 0, MNL_SOCKET_AUTOPID) < 0) {
    Close();
    return false;
  }
  m_nPortId = mnl_socket_get_portid(m_pSocket);
  return true;
}

void CNetlinkConnection::Close() {
  if (m_pSocket != nullptr) mnl_socket_close(m_pSocket);
  m_pSocket = nullptr;
}

bool CNetlinkConnection::Exchange(nlmsghdr* pRequest, const CNetlinkHandler& fnHandle) {
  if (m_pSocket == nullptr && !Open()) return false;
  const bool bDump = (pRequest->nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
  const bool bGet = (pRequest->nlmsg_type & RTM_KIND_MASK) == RTM_KIND_GET;
  pRequest->nlmsg_flags |= NLM_F_REQUEST;
  if (!bDump && !bGet) pRequest->nlmsg_flags |= NLM_F_ACK;
  pRequest->nlmsg_seq = ++m_nSequence;
  if (mnl_socket_sendto(m_pSocket, pRequest, pRequest->nlmsg_len) < 0) {
    Close();
    return false;
  }
  // Large enough for any one message of a dump (libmnl's own advice).
  alignas(nlmsghdr) char buffer[8192];
  CAnswers answers{fnHandle};
  for (;;) {
    const ssize_t nRead = mnl_socket_recvfrom(m_pSocket, buffer, sizeof buffer);
    const int nResult =
        nRead < 0
            ? MNL_CB_ERROR
            : mnl_cb_run2(buffer, static_cast<size_t>(nRead), m_nSequence, m_nPortId, OnMessage,
                          &answers, const_cast<mnl_cb_t*>(CONTROL.data()), CONTROL.size());
    if (nResult == MNL_CB_ERROR) {
      // Only a refusal is known to leave nothing of the request behind.
      if (!answers.bRefused) Close();
      return false;
    }
    if (nResult == MNL_CB_STOP || (bGet && !bDump && answers.bSingle)) return true;
  }
}

bool NetlinkExchange(nlmsghdr* pRequest, const CNetlinkHandler& fnHandle) {
  CNetlinkConnection connection;
  return connection.Exchange(pRequest, fnHandle);
}
