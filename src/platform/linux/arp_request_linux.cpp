#include "platform/linux/arp_request_linux.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_arp.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <thread>

namespace {

// The ring: one block of frames, each a frame header, the sender's address
// and, from an offset that the kernel aligns, the ARP packet (for a
// SOCK_DGRAM socket no link header comes before it). 128 bytes leave room
// for 48 of it; a reply has 28. A ring's worth is about what the socket's
// default receive buffer held of such replies.
constexpr unsigned RING_FRAME_SIZE = 128;
constexpr unsigned RING_FRAMES = 256;
constexpr size_t RING_BYTES = size_t{RING_FRAME_SIZE} * RING_FRAMES;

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
// between two questions is what the next one sets aside unread.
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

bool CArpAsker::OpenOn(uint32_t nIfIndex) {
  Close();
  // No protocol until bound, so no other link's packets queue up meanwhile.
  m_nFd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_nFd < 0) return false;
  m_nIfIndex = nIfIndex;
  m_link = {};
  m_link.sll_family = AF_PACKET;
  m_link.sll_protocol = htons(ETH_P_ARP);
  m_link.sll_ifindex = static_cast<int>(nIfIndex);
  const int nVersion = TPACKET_V2;
  tpacket_req ring = {};
  ring.tp_block_size = RING_BYTES;
  ring.tp_block_nr = 1;
  ring.tp_frame_size = RING_FRAME_SIZE;
  ring.tp_frame_nr = RING_FRAMES;
  // The bound name carries the link's type and current hardware address.
  socklen_t nNameLength = sizeof m_link;
  if (!AttachReplyFilter(m_nFd) ||
      setsockopt(m_nFd, SOL_PACKET, PACKET_VERSION, &nVersion, sizeof nVersion) != 0 ||
      setsockopt(m_nFd, SOL_PACKET, PACKET_RX_RING, &ring, sizeof ring) != 0) {
    Close();
    return false;
  }
  void* pRing = mmap(nullptr, RING_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, m_nFd, 0);
  if (pRing == MAP_FAILED) {
    Close();
    return false;
  }
  m_pRing = static_cast<unsigned char*>(pRing);
  m_nNextFrame = 0;
  if (bind(m_nFd, reinterpret_cast<const sockaddr*>(&m_link), sizeof m_link) != 0 ||
      getsockname(m_nFd, reinterpret_cast<sockaddr*>(&m_link), &nNameLength) != 0 ||
      m_link.sll_hatype != ARPHRD_ETHER || m_link.sll_halen != ETH_ALEN) {
    Close();
    return false;
  }
  return true;
}

void CArpAsker::Close() {
  if (m_pRing != nullptr) munmap(m_pRing, RING_BYTES);
  m_pRing = nullptr;
  if (m_nFd >= 0) close(m_nFd);
  m_nFd = -1;
  m_nIfIndex = 0;
}

template <typename FrameHandler>
bool CArpAsker::TakeFrames(FrameHandler fnFrame) {
  bool bWhole = true;
  unsigned nTaken = 0;
  for (; nTaken < RING_FRAMES; ++nTaken) {
    auto* pHeader = reinterpret_cast<tpacket2_hdr*>(m_pRing + m_nNextFrame * RING_FRAME_SIZE);
    const uint32_t nStatus = __atomic_load_n(&pHeader->tp_status, __ATOMIC_ACQUIRE);
    if ((nStatus & TP_STATUS_USER) == 0) break;
    if ((nStatus & TP_STATUS_LOSING) != 0) bWhole = false;
    const auto* pFrame = reinterpret_cast<const unsigned char*>(pHeader);
    const auto* pFrom =
        reinterpret_cast<const sockaddr_ll*>(pFrame + TPACKET_ALIGN(sizeof(tpacket2_hdr)));
    if (pHeader->tp_net + size_t{pHeader->tp_snaplen} <= RING_FRAME_SIZE)
      fnFrame(CFrame{pFrame + pHeader->tp_net, pHeader->tp_snaplen, pFrom->sll_pkttype});
    __atomic_store_n(&pHeader->tp_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
    m_nNextFrame = (m_nNextFrame + 1) % RING_FRAMES;
  }
  // A full ring drops what comes without marking anything; a flood that
  // refills it as fast as it is read ends the walk here too.
  if (nTaken == RING_FRAMES) bWhole = false;
  if (!bWhole) {
    // Reading the statistics clears them, and with them the mark.
    tpacket_stats statistics;
    socklen_t nLength = sizeof statistics;
    getsockopt(m_nFd, SOL_PACKET, PACKET_STATISTICS, &statistics, &nLength);
  }
  return bWhole;
}

EArpAnswer CArpAsker::Ask(uint32_t nIfIndex, uint32_t dwSender, uint32_t dwTarget,
                          std::chrono::milliseconds wait,
                          std::array<unsigned char, 6>& hardwareAddress) {
  if (BoundLink() != nIfIndex && !OpenOn(nIfIndex)) return EArpAnswer::None;
  CArpQuestion question;
  question.dwTarget = dwTarget;
  question.dwOwnAddress = dwSender;
  std::copy_n(m_link.sll_addr, ETH_ALEN, question.ownHardware.begin());
  const auto request = ArpRequest(m_link.sll_addr, question.dwOwnAddress, question.dwTarget);
  sockaddr_ll broadcast = m_link;
  std::memset(broadcast.sll_addr, 0xFF, ETH_ALEN);

  // What queued before the request is no answer to it.
  TakeFrames([](const CFrame&) {});
  EArpAnswer answer = EArpAnswer::None;
  if (sendto(m_nFd, request.data(), request.size(), 0,
             reinterpret_cast<const sockaddr*>(&broadcast), sizeof broadcast) >= 0) {
    // The whole wait is heard out: a second, different answer shows that
    // someone else answers for the gateway too. The replies wait in the
    // ring meanwhile.
    std::this_thread::sleep_for(wait);
    answer = Judge(question, hardwareAddress);
  }
  if (answer != EArpAnswer::Answered) Close();
  return answer;
}

EArpAnswer CArpAsker::Judge(const CArpQuestion& question,
                            std::array<unsigned char, 6>& hardwareAddress) {
  std::optional<std::array<unsigned char, 6>> first;
  bool bDisagree = false;
  // Packet sockets bound to one protocol never see this machine's own
  // frames, so each packet here came in from the wire.
  const bool bWhole = TakeFrames([&](const CFrame& frame) {
    std::array<unsigned char, 6> answer;
    if (frame.nPacketType != PACKET_HOST ||
        !ParseArpReply(frame.pPacket, frame.nLength, question, answer))
      return;
    if (first && answer != *first) bDisagree = true;
    first = answer;
  });
  if (!bWhole || bDisagree) return EArpAnswer::Conflicting;
  if (!first) return EArpAnswer::None;
  hardwareAddress = *first;
  return EArpAnswer::Answered;
}
