#include "platform/linux/arp_request_linux.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_arp.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>

namespace {

// IPv4 over Ethernet: hardware type, protocol, the two address lengths, the
// operation, then sender and target, each hardware address then IPv4.
constexpr size_t ARP_LENGTH = 28;
constexpr size_t SENDER_HARDWARE = 8;
constexpr size_t SENDER_ADDRESS = 14;
constexpr size_t TARGET_HARDWARE = 18;
constexpr size_t TARGET_ADDRESS = 24;

uint16_t BigEndian16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

std::array<unsigned char, ARP_LENGTH> ArpRequest(const unsigned char* pOwnHardware,
                                                 uint32_t dwSender, uint32_t dwTarget) {
  std::array<unsigned char, ARP_LENGTH> packet = {0x00, ARPHRD_ETHER, 0x08,         0x00, ETH_ALEN,
                                                  4,    0x00,         ARPOP_REQUEST};
  std::memcpy(&packet[SENDER_HARDWARE], pOwnHardware, ETH_ALEN);
  std::memcpy(&packet[SENDER_ADDRESS], &dwSender, 4);
  std::memcpy(&packet[TARGET_ADDRESS], &dwTarget, 4);  // target hardware stays 0
  static_assert(TARGET_HARDWARE + ETH_ALEN == TARGET_ADDRESS);
  return packet;
}

// Only ARP replies addressed to this machine alone pass (the socket is one
// of SOCK_DGRAM, so the packet starts at the ARP header): what queues
// between two questions is what a drain has to read.
bool AttachReplyFilter(int nFd) {
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_PKTTYPE)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_HOST, 0, 3),
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARPOP_REPLY, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 64),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  const sock_fprog program = {static_cast<unsigned short>(std::size(code)), code};
  return setsockopt(nFd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

// Drops whatever the socket queued before our request went out.
void DrainQueued(int nFd) {
  unsigned char packet[64];
  while (recv(nFd, packet, sizeof packet, MSG_DONTWAIT) >= 0) {
  }
}

bool IsUnicast(const unsigned char* pHardware) {
  // The group bit of the first byte marks multicast, broadcast included.
  static const unsigned char ZERO[ETH_ALEN] = {};
  return (pHardware[0] & 0x01) == 0 && std::memcmp(pHardware, ZERO, ETH_ALEN) != 0;
}

}  // namespace

bool ParseArpReply(const unsigned char* pPacket, size_t nLength, const CArpQuestion& question,
                   std::array<unsigned char, 6>& hardwareAddress) {
  if (nLength < ARP_LENGTH) return false;
  if (BigEndian16(pPacket) != ARPHRD_ETHER || BigEndian16(pPacket + 2) != ETH_P_IP ||
      pPacket[4] != ETH_ALEN || pPacket[5] != 4 || BigEndian16(pPacket + 6) != ARPOP_REPLY)
    return false;
  if (std::memcmp(pPacket + SENDER_ADDRESS, &question.dwTarget, 4) != 0 ||
      std::memcmp(pPacket + TARGET_ADDRESS, &question.dwOwnAddress, 4) != 0 ||
      std::memcmp(pPacket + TARGET_HARDWARE, question.ownHardware.data(), ETH_ALEN) != 0 ||
      !IsUnicast(pPacket + SENDER_HARDWARE))
    return false;
  std::copy_n(pPacket + SENDER_HARDWARE, ETH_ALEN, hardwareAddress.begin());
  return true;
}

bool CArpAsker::OpenOn(uint32_t nIfIndex, std::chrono::milliseconds wait) {
  Close();
  // No protocol until bound, so no other link's packets queue up meanwhile.
  m_nFd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_nFd < 0) return false;
  m_nIfIndex = nIfIndex;
  m_wait = wait;
  const auto seconds = std::chrono::floor<std::chrono::seconds>(wait);
  const timeval timeout = {static_cast<time_t>(seconds.count()),
                           static_cast<suseconds_t>((wait - seconds).count() * 1000)};
  m_link = {};
  m_link.sll_family = AF_PACKET;
  m_link.sll_protocol = htons(ETH_P_ARP);
  m_link.sll_ifindex = static_cast<int>(nIfIndex);
  // The bound name carries the link's type and current hardware address.
  socklen_t nNameLength = sizeof m_link;
  if (!AttachReplyFilter(m_nFd) ||
      setsockopt(m_nFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
      bind(m_nFd, reinterpret_cast<const sockaddr*>(&m_link), sizeof m_link) != 0 ||
      getsockname(m_nFd, reinterpret_cast<sockaddr*>(&m_link), &nNameLength) != 0 ||
      m_link.sll_hatype != ARPHRD_ETHER || m_link.sll_halen != ETH_ALEN) {
    Close();
    return false;
  }
  return true;
}

void CArpAsker::Close() {
  if (m_nFd >= 0) close(m_nFd);
  m_nFd = -1;
  m_nIfIndex = 0;
}

EArpAnswer CArpAsker::Ask(uint32_t nIfIndex, uint32_t dwSender, uint32_t dwTarget,
                          std::chrono::milliseconds wait,
                          std::array<unsigned char, 6>& hardwareAddress) {
  if ((BoundLink() != nIfIndex || m_wait != wait) && !OpenOn(nIfIndex, wait))
    return EArpAnswer::None;
  CArpQuestion question;
  question.dwTarget = dwTarget;
  question.dwOwnAddress = dwSender;
  std::copy_n(m_link.sll_addr, ETH_ALEN, question.ownHardware.begin());
  const EArpAnswer answer = Listen(question, wait, hardwareAddress);
  if (answer != EArpAnswer::Answered) Close();
  return answer;
}

EArpAnswer CArpAsker::Listen(const CArpQuestion& question, std::chrono::milliseconds wait,
                             std::array<unsigned char, 6>& hardwareAddress) {
  using std::chrono::steady_clock;
  const auto request = ArpRequest(m_link.sll_addr, question.dwOwnAddress, question.dwTarget);
  sockaddr_ll broadcast = m_link;
  std::memset(broadcast.sll_addr, 0xFF, ETH_ALEN);
  DrainQueued(m_nFd);
  if (sendto(m_nFd, request.data(), request.size(), 0,
             reinterpret_cast<const sockaddr*>(&broadcast), sizeof broadcast) < 0)
    return EArpAnswer::None;

  // The whole window is heard out: a second, different answer shows that
  // someone else answers for the gateway too. The first packet is waited for
  // in the receive itself (the socket's time-out is the whole wait), any
  // later ones in poll.
  const auto deadline = steady_clock::now() + wait;
  std::optional<std::array<unsigned char, 6>> first;
  for (bool bBlocking = true;; bBlocking = false) {
    const auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
    if (remaining.count() <= 0) break;
    if (!bBlocking) {
      pollfd readable = {m_nFd, POLLIN, 0};
      const int nReady = poll(&readable, 1, static_cast<int>(remaining.count()));
      if (nReady < 0 && errno != EINTR) break;
      if (nReady <= 0) continue;
    }
    // Packet sockets bound to one protocol never see this machine's own
    // frames, so each packet here came in from the wire.
    unsigned char packet[64];
    sockaddr_ll from = {};
    socklen_t nFromLength = sizeof from;
    const ssize_t nRead = recvfrom(m_nFd, packet, sizeof packet, bBlocking ? 0 : MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &nFromLength);
    if (nRead < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      break;
    }
    std::array<unsigned char, 6> answer;
    if (from.sll_pkttype != PACKET_HOST ||
        !ParseArpReply(packet, static_cast<size_t>(nRead), question, answer))
      continue;
    if (first && answer != *first) return EArpAnswer::Conflicting;
    first = answer;
  }
  if (!first) return EArpAnswer::None;
  hardwareAddress = *first;
  return EArpAnswer::Answered;
}
