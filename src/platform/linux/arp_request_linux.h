#pragma once

#include <linux/if_packet.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

// What an ARP reply must answer: our own request for dwTarget's hardware
// address, sent from ownHardware and dwOwnAddress (which may be 0).
// Addresses as in packets.
struct CArpQuestion {
  uint32_t dwTarget = 0;
  uint32_t dwOwnAddress = 0;
  std::array<unsigned char, 6> ownHardware{};
};

// Reads an ARP packet (the payload after the Ethernet header, nLength
// bytes): true when it is a reply for IPv4 over Ethernet from
// question.dwTarget to the asker (target hardware and protocol address
// both the asker's) whose sender hardware address is unicast: not zero,
// not broadcast, not multicast. That address goes to hardwareAddress.
bool ParseArpReply(const unsigned char* pPacket, size_t nLength, const CArpQuestion& question,
                   std::array<unsigned char, 6>& hardwareAddress);

enum class EArpAnswer {
  Answered,    // one hardware address, however often it came
  None,        // no acceptable reply within the wait
  Conflicting  // acceptable replies with different addresses: trust none
};

// Asks a link for a host's hardware address with ARP requests of our own,
// on a packet socket that it keeps from one question to the next while they
// go to the same link (a kernel filter lets only replies addressed to this
// machine queue on it meanwhile). The replies queue in a ring of frames
// shared with the kernel, so that reading them costs no system call: a
// question is the request and one sleep to the end of its wait. Needs
// CAP_NET_RAW to open it.
class CArpAsker {
 public:
  CArpAsker() = default;
  ~CArpAsker() { Close(); }
  CArpAsker(const CArpAsker&) = delete;
  CArpAsker& operator=(const CArpAsker&) = delete;

  // Asks the link nIfIndex for dwTarget's hardware address (sender: the
  // link's own address and dwSender, which may be 0) and listens for the
  // whole wait. Only replies that arrive after the request, in frames
  // addressed to this link alone, and that answer it (ParseArpReply) count.
  // The answer comes from the wire, never from the neighbour cache. None too
  // when the link does not speak ARP over Ethernet or the request cannot be
  // sent; Conflicting too when the ring ran over during the wait, since a
  // reply that was lost may have disagreed. Any question without one answer
  // closes the socket, so that the next reads the link (and its own
  // address) afresh.
  EArpAnswer Ask(uint32_t nIfIndex, uint32_t dwSender, uint32_t dwTarget,
                 std::chrono::milliseconds wait, std::array<unsigned char, 6>& hardwareAddress);
  void Close();
  // The link that the kept socket is bound to, 0 for none.
  uint32_t BoundLink() const { return m_nFd >= 0 ? m_nIfIndex : 0; }

 private:
  // One frame of the ring as the kernel filled it.
  struct CFrame {
    const unsigned char* pPacket;  // from the ARP header on
    size_t nLength;
    unsigned char nPacketType;  // PACKET_HOST and so on
  };

  bool OpenOn(uint32_t nIfIndex);
  // What the ring holds after the wait, as an answer to question.
  EArpAnswer Judge(const CArpQuestion& question, std::array<unsigned char, 6>& hardwareAddress);
  // Hands every frame that the kernel has filled to fnFrame, in order, and
  // gives it back. False when frames may have been lost: the kernel marked
  // a drop, or a whole ring's worth had queued; the kernel's drop count is
  // then cleared, so that the next walk reports only drops after this one.
  template <typename FrameHandler>
  bool TakeFrames(FrameHandler fnFrame);

  int m_nFd = -1;
  uint32_t m_nIfIndex = 0;
  sockaddr_ll m_link{};              // the bound name: the link's type and own address
  unsigned char* m_pRing = nullptr;  // mapped, MAP_FAILED never kept
  size_t m_nNextFrame = 0;           // the frame the kernel fills next
};
