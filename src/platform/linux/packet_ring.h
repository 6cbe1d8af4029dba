#pragma once

#include <linux/if_packet.h>
#include <sys/socket.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/packet_filter.h"

// Counts since the ring was opened: packets that passed the filter, and
// those of them lost because the ring was full.
struct CRingStatistics {
  uint64_t nPackets = 0;
  uint64_t nDrops = 0;
};

// The IPv4 packets of one interface, both directions, from their IPv4 header
// on, through a memory-mapped TPACKET_V3 ring. The filter runs in the kernel
// before anything is queued, so what it drops costs no copy and no wake-up.
class CPacketRing {
 public:
  // A block that holds any packets is handed over at the latest this long
  // after it was opened, so a packet waits no longer than that, and during
  // a flood no longer than twice that. An empty block is never handed over:
  // an idle ring wakes nobody.
  static constexpr int BLOCK_TIMEOUT_MS = 250;

  CPacketRing() = default;
  CPacketRing(const CPacketRing&) = delete;
  CPacketRing& operator=(const CPacketRing&) = delete;
  ~CPacketRing();

  // False with a short reason in strError when the socket, the filter, the
  // ring, the subscription to the kernel's link events or the binding to the
  // interface fails (without CAP_NET_RAW: the socket). The filter sees only IPv4 packets. With
  // nIfIndex 0 the ring is bound to no interface and receives nothing until Bind.
  bool Open(int nIfIndex, std::span<const CFilterInstruction> filter, std::string& strError);
  // Moves the open ring to the interface nIfIndex, with its filter and
  // whatever it holds; needs no privilege. False with a reason when the
  // interface cannot be bound (it is gone); the ring then stays as it was.
  bool Bind(int nIfIndex, std::string& strError);

  // Waits up to nTimeoutMs (-1: for as long as it takes) for packets, or
  // until the descriptor nWakeFd (-1: none) is readable, and hands each
  // packet that is ready to fnPacket(const unsigned char* pPacket, int
  // nCaptured, int nLength, bool bOutgoing): nCaptured bytes at pPacket of a
  // packet nLength bytes long, bOutgoing when the kernel says that this
  // machine sent it (every other packet arrived, whatever its addresses
  // say). The bytes stay valid only during the call. False when the ring
  // cannot go on (the interface is gone); a timeout or a wake is no failure.
  template <typename F>
  bool Poll(int nTimeoutMs, F&& fnPacket, int nWakeFd = -1) {
    if (!WaitForBlocks(nTimeoutMs, nWakeFd)) return false;
    // Walked here, in the caller's code, so that the call for each packet
    // is a direct one that the compiler may fold in.
    CBlockWalk walk;
    while (const unsigned char* pFrame = NextBlock(walk)) {
      const uint32_t nPackets = walk.nPackets;
      for (uint32_t nPacket = 0; nPacket < nPackets; ++nPacket) {
        const auto* pHeader = reinterpret_cast<const tpacket3_hdr*>(pFrame);
        if (nPacket == nPackets / 2) walk.middle = {pHeader->tp_sec, pHeader->tp_nsec};
        // The kernel writes the packet's link-level address after the header.
        const auto* pLink =
            reinterpret_cast<const sockaddr_ll*>(pFrame + TPACKET_ALIGN(sizeof(tpacket3_hdr)));
        fnPacket(pFrame + pHeader->tp_mac, static_cast<int>(pHeader->tp_snaplen),
                 static_cast<int>(pHeader->tp_len), pLink->sll_pkttype == PACKET_OUTGOING);
        pFrame += pHeader->tp_next_offset;
      }
    }
    return true;
  }

  CRingStatistics Statistics();

 private:
  // One round over the ready blocks: the block being read, how many of
  // them were read, and what they tell of a flood.
  struct CBlockWalk {
    tpacket_block_desc* pBlock = nullptr;
    uint32_t nPackets = 0;
    timespec middle = {};  // when the block's middle packet came
    unsigned nRead = 0;
    long nFillUs = 0;  // the shortest time a full block took to fill, 0: none full
    bool bNewestFull = false;
  };
  // Sleeps until a block is ready, the wake descriptor is readable or the
  // time is up; false when the ring cannot go on.
  bool WaitForBlocks(int nTimeoutMs, int nWakeFd);
  // Hands the block being read back to the kernel, then returns the first
  // packet of the next ready block, or nullptr after one round or at the
  // first block that is not ready, so a flood cannot hold the caller.
  const unsigned char* NextBlock(CBlockWalk& walk);
  tpacket_block_desc& BlockAt(size_t nBlock);
  void DrainLinkEvents();
  bool StillBound();
  void Close();

  int m_nFd = -1;
  int m_nLinkFd = -1;  // the kernel's link events
  int m_nIfIndex = 0;
  unsigned char* m_pRing = nullptr;
  size_t m_nRingSize = 0;
  size_t m_nBlock = 0;  // the next block to read
  CRingStatistics m_statistics;
  long m_nFloodWaitUs = 0;  // how long the next poll lets blocks fill first
};
