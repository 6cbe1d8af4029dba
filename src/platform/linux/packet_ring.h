#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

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
    using CFunction = std::remove_reference_t<F>;
    return PollBlocks(
        nTimeoutMs, nWakeFd,
        [](void* pContext, const unsigned char* pPacket, int nCaptured, int nLength,
           bool bOutgoing) {
          (*static_cast<CFunction*>(pContext))(pPacket, nCaptured, nLength, bOutgoing);
        },
        const_cast<std::remove_const_t<CFunction>*>(&fnPacket));
  }

  CRingStatistics Statistics();

 private:
  using FPacket = void (*)(void* pContext, const unsigned char* pPacket, int nCaptured, int nLength,
                           bool bOutgoing);
  bool PollBlocks(int nTimeoutMs, int nWakeFd, FPacket fnPacket, void* pContext);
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
