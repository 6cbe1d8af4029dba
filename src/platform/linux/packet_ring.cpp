#include "platform/linux/packet_ring.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <system_error>
#include <utility>
#include <vector>

static_assert(sizeof(CFilterInstruction) == sizeof(sock_filter));
static_assert(offsetof(CFilterInstruction, code) == offsetof(sock_filter, code));
static_assert(offsetof(CFilterInstruction, jt) == offsetof(sock_filter, jt));
static_assert(offsetof(CFilterInstruction, jf) == offsetof(sock_filter, jf));
static_assert(offsetof(CFilterInstruction, k) == offsetof(sock_filter, k));

namespace {

// 2 MiB, the room that tcpdump -B 2048 gets, in blocks of 128 KiB: only
// what the filter passes is queued, each with 96 bytes of the kernel's
// headers before what the filter keeps of it (24 to 64 bytes, 16-aligned),
// so a block holds 800 to 1,000 packets under a flood.
constexpr unsigned BLOCK_SIZE = 1u << 17;
constexpr unsigned BLOCK_COUNT = 16;
// Each wake-up costs the capture about as much as reading a few thousand
// packets, so during a flood it does not wait for every block: after a
// block that was handed over full it sleeps for as long as the kernel takes
// to fill this many and a half, then reads them all at once. The kernel
// drops a packet when the block a quarter of the ring ahead of the one that
// it fills is still ours, so the wait leaves that quarter free even when
// the flood grows by a quarter meanwhile (beside the block being filled).
constexpr unsigned FLOOD_BATCH_BLOCKS = 8;
static_assert((2 * FLOOD_BATCH_BLOCKS + 1) * 5 / 8 + 1 <= BLOCK_COUNT - BLOCK_COUNT / 4);
constexpr unsigned FRAME_SIZE = 2048;  // only sizes the ring's frame count under V3

std::string Reason(const char* pszWhat) {
  return std::string(pszWhat) + ": " + std::error_code(errno, std::system_category()).message();
}

std::atomic_ref<uint32_t> StatusOf(tpacket_block_desc& block) {
  return std::atomic_ref<uint32_t>(block.hdr.bh1.block_status);
}

}  // namespace

CPacketRing::~CPacketRing() { Close(); }

void CPacketRing::Close() {
  if (m_pRing != nullptr) munmap(m_pRing, m_nRingSize);
  if (m_nFd >= 0) close(m_nFd);
  if (m_nLinkFd >= 0) close(m_nLinkFd);
  m_pRing = nullptr;
  m_nFd = -1;
  m_nLinkFd = -1;
  m_nIfIndex = 0;
  m_nBlock = 0;
  m_statistics = {};
  m_nFloodWaitUs = 0;
}

bool CPacketRing::Open(int nIfIndex, std::span<const CFilterInstruction> filter,
                       std::string& strError) {
  Close();
  // Protocol 0 receives nothing until the bind, so no packet is queued
  // before the filter is in place.
  m_nFd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_nFd < 0) {
    strError = Reason("cannot open a packet socket");
    return false;
  }

  // Bound to every protocol, since only such a socket sees the packets that
  // the interface sends; the filter first drops all but IPv4.
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_PROTOCOL)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IP, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  for (const CFilterInstruction& instruction : filter)
    program.push_back({instruction.code, instruction.jt, instruction.jf, instruction.k});
  if (program.size() > BPF_MAXINSNS) {
    errno = E2BIG;
    strError = Reason("cannot attach the filter");
    Close();
    return false;
  }
  const sock_fprog fprog = {static_cast<unsigned short>(program.size()), program.data()};
  if (setsockopt(m_nFd, SOL_SOCKET, SO_ATTACH_FILTER, &fprog, sizeof fprog) != 0) {
    strError = Reason("cannot attach the filter");
    Close();
    return false;
  }

  const int nVersion = TPACKET_V3;
  tpacket_req3 request = {};
  request.tp_block_size = BLOCK_SIZE;
  request.tp_block_nr = BLOCK_COUNT;
  request.tp_frame_size = FRAME_SIZE;
  request.tp_frame_nr = BLOCK_SIZE / FRAME_SIZE * BLOCK_COUNT;
  request.tp_retire_blk_tov = BLOCK_TIMEOUT_MS;
  if (setsockopt(m_nFd, SOL_PACKET, PACKET_VERSION, &nVersion, sizeof nVersion) != 0 ||
      setsockopt(m_nFd, SOL_PACKET, PACKET_RX_RING, &request, sizeof request) != 0) {
    strError = Reason("cannot set up the receive ring");
    Close();
    return false;
  }
  const size_t nRingSize = static_cast<size_t>(BLOCK_SIZE) * BLOCK_COUNT;
  void* pRing = mmap(nullptr, nRingSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_nFd, 0);
  if (pRing == MAP_FAILED) {
    strError = Reason("cannot map the receive ring");
    Close();
    return false;
  }
  m_pRing = static_cast<unsigned char*>(pRing);
  m_nRingSize = nRingSize;
  // An interface that goes away while it is down tells the socket nothing
  // more, and the first error of one that goes while up may be read before
  // the socket is unbound: the link's removal is the word that counts.
  m_nLinkFd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  sockaddr_nl links = {};
  links.nl_family = AF_NETLINK;
  links.nl_groups = RTMGRP_LINK;
  if (m_nLinkFd < 0 ||
      bind(m_nLinkFd, reinterpret_cast<const sockaddr*>(&links), sizeof links) != 0) {
    strError = Reason("cannot follow the interfaces");
    Close();
    return false;
  }
  if (nIfIndex != 0 && !Bind(nIfIndex, strError)) {
    Close();
    return false;
  }
  return true;
}

bool CPacketRing::Bind(int nIfIndex, std::string& strError) {
  // A packet socket may be bound again without any privilege; a bind that
  // fails leaves it where it was.
  sockaddr_ll address = {};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(ETH_P_ALL);
  address.sll_ifindex = nIfIndex;
  if (m_nFd < 0 || bind(m_nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    strError = Reason("cannot bind to the interface");
    return false;
  }
  m_nIfIndex = nIfIndex;
  return true;
}

tpacket_block_desc& CPacketRing::BlockAt(size_t nBlock) {
  return *reinterpret_cast<tpacket_block_desc*>(m_pRing + nBlock * BLOCK_SIZE);
}

bool CPacketRing::WaitForBlocks(int nTimeoutMs, int nWakeFd) {
  if (m_pRing == nullptr) return false;
  if (const long nWaitUs = std::exchange(m_nFloodWaitUs, 0); nWaitUs > 0) {
    // Blocks fill meanwhile without waking anybody; a wake or a link event
    // ends the wait early, and is then seen by the poll below.
    pollfd others[2] = {{m_nLinkFd, POLLIN, 0}, {nWakeFd, POLLIN, 0}};
    const long nCapUs = nTimeoutMs >= 0 ? 1000L * nTimeoutMs : nWaitUs;
    const timespec wait = {0, 1000 * std::min(nWaitUs, nCapUs)};
    if (ppoll(others, nWakeFd >= 0 ? 2 : 1, &wait, nullptr) < 0 && errno != EINTR) return false;
  }
  if ((StatusOf(BlockAt(m_nBlock)).load(std::memory_order_acquire) & TP_STATUS_USER) != 0)
    return true;
  pollfd descriptors[3] = {{m_nFd, POLLIN, 0}, {m_nLinkFd, POLLIN, 0}, {nWakeFd, POLLIN, 0}};
  const int nReady = poll(descriptors, nWakeFd >= 0 ? 3 : 2, nTimeoutMs);
  if (nReady < 0) return errno == EINTR;
  if ((descriptors[0].revents | descriptors[1].revents) & POLLNVAL) return false;
  // Asked only when the interface went down (the socket's error) or some
  // link changed, never while nothing happens.
  bool bLook = (descriptors[0].revents & POLLERR) != 0;
  if (descriptors[1].revents != 0) {
    DrainLinkEvents();
    bLook = true;
  }
  return !bLook || StillBound();
}

const unsigned char* CPacketRing::NextBlock(CBlockWalk& walk) {
  if (tpacket_block_desc* pDone = std::exchange(walk.pBlock, nullptr); pDone != nullptr) {
    // Closed because it was full, not because its time ran out. The second
    // half of a block tells its rate: the first packet may have come long
    // before the flood.
    walk.bNewestFull =
        (StatusOf(*pDone).load(std::memory_order_relaxed) & TP_STATUS_BLK_TMO) == 0 &&
        walk.nPackets > 1;
    if (walk.bNewestFull) {
      const tpacket_bd_ts& last = pDone->hdr.bh1.ts_last_pkt;
      const long nHalfUs = (static_cast<long>(last.ts_sec) - walk.middle.tv_sec) * 1000000 +
                           (static_cast<long>(last.ts_nsec) - walk.middle.tv_nsec) / 1000;
      if (nHalfUs > 0 && (walk.nFillUs == 0 || 2 * nHalfUs < walk.nFillUs))
        walk.nFillUs = 2 * nHalfUs;
    }
    StatusOf(*pDone).store(TP_STATUS_KERNEL, std::memory_order_release);
    m_nBlock = (m_nBlock + 1) % BLOCK_COUNT;
  }
  tpacket_block_desc& block = BlockAt(m_nBlock);
  if (walk.nRead == BLOCK_COUNT ||
      (StatusOf(block).load(std::memory_order_acquire) & TP_STATUS_USER) == 0) {
    if (walk.bNewestFull && walk.nFillUs > 0)
      m_nFloodWaitUs =
          std::min<long>((2 * FLOOD_BATCH_BLOCKS + 1) * walk.nFillUs / 2, 1000L * BLOCK_TIMEOUT_MS);
    return nullptr;
  }
  ++walk.nRead;
  walk.pBlock = &block;
  // Read once: the call for each packet would have it read again each time.
  walk.nPackets = block.hdr.bh1.num_pkts;
  walk.middle = {};
  return reinterpret_cast<const unsigned char*>(&block) + block.hdr.bh1.offset_to_first_pkt;
}

void CPacketRing::DrainLinkEvents() {
  // What changed does not matter, only whether the ring's interface is
  // still there; a full queue (ENOBUFS) says the same.
  char buffer[8192];
  while (true) {
    const ssize_t nRead = recv(m_nLinkFd, buffer, sizeof buffer, 0);
    if (nRead < 0 && errno != ENOBUFS && errno != EINTR) return;
  }
}

bool CPacketRing::StillBound() {
  // An interface that goes down reports an error (read here, which clears
  // it) and resumes when it comes up; one that goes away leaves the socket
  // bound to no interface, for good, and reports nothing more when it was
  // down already.
  if (m_nFd < 0) return false;
  int nError = 0;
  socklen_t nErrorSize = sizeof nError;
  getsockopt(m_nFd, SOL_SOCKET, SO_ERROR, &nError, &nErrorSize);
  sockaddr_ll address = {};
  socklen_t nAddressSize = sizeof address;
  return getsockname(m_nFd, reinterpret_cast<sockaddr*>(&address), &nAddressSize) == 0 &&
         address.sll_ifindex == m_nIfIndex;
}

CRingStatistics CPacketRing::Statistics() {
  // The kernel's counts start again at each reading; its packets include
  // the drops.
  tpacket_stats_v3 counts = {};
  socklen_t nSize = sizeof counts;
  if (m_nFd >= 0 && getsockopt(m_nFd, SOL_PACKET, PACKET_STATISTICS, &counts, &nSize) == 0) {
    m_statistics.nPackets += counts.tp_packets;
    m_statistics.nDrops += counts.tp_drops;
  }
  return m_statistics;
}
