/*
 * Sends a session id as one UDP datagram and waits for no answer; a rejected address or unopened
 * socket ends it earlier.
 */
#include "portal/heartbeat.h"

#include "text/dotted_address.h"

std::array<unsigned char, 8> HeartbeatDatagram(int64_t nUid) {
  std::array<unsigned char, 8> datagram{};
  const auto nBits = static_cast<uint64_t>(nUid);
  // Shifts make the byte order independent of the host: id 258 gives 2, 1, then six zeros.
  for (size_t i = 0; i < datagram.size(); ++i)
    datagram[i] = static_cast<unsigned char>(nBits >> (8 * i));
  return datagram;
}

unsigned HeartbeatThreadProc(const std::string& strServerIp, int64_t nUid, IUdpSockets& udp) {
  // Only a plain dotted address is a destination; a host name gives none.
  if (!IsPlainDottedAddress(strServerIp)) return 0;
  std::unique_ptr<IUdpSocket> socket = udp.Open();
  if (!socket) return 0;
  const auto datagram = HeartbeatDatagram(nUid);
  socket->SendTo(ParseDottedAddress(strServerIp), HEARTBEAT_PORT, datagram.data(), datagram.size());
  return 0;
}
