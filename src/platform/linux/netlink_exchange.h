#pragma once

#include <linux/netlink.h>

#include <cstdint>
#include <functional>

struct mnl_socket;

// One rtnetlink request and its answers.
using CNetlinkHandler = std::function<void(const nlmsghdr*)>;

// An rtnetlink socket kept for a run of requests, opened by the first and
// closed by Close or by any request that fails, so that no answer of a
// failed request is left behind for the next.
class CNetlinkConnection {
 public:
  CNetlinkConnection() = default;
  ~CNetlinkConnection() { Close(); }
  CNetlinkConnection(const CNetlinkConnection&) = delete;
  CNetlinkConnection& operator=(const CNetlinkConnection&) = delete;

  // Sends pRequest (type, flags and payload set by the caller; NLM_F_REQUEST
  // is added, and NLM_F_ACK unless it is a dump or a get, whose own answer
  // ends it) and hands every answer to fnHandle until the dump ends, the
  // kernel acknowledges or the one answer of a get has come. False when the
  // kernel cannot be asked or reports an error.
  bool Exchange(nlmsghdr* pRequest, const CNetlinkHandler& fnHandle);
  void Close();
  bool IsOpen() const { return m_pSocket != nullptr; }

 private:
  bool Open();

  mnl_socket* m_pSocket = nullptr;
  unsigned m_nPortId = 0;
  uint32_t m_nSequence = 0;
};

// CNetlinkConnection::Exchange on a socket of its own.
bool NetlinkExchange(nlmsghdr* pRequest, const CNetlinkHandler& fnHandle);
