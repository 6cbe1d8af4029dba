#pragma once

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

// Asks the link nIfIndex for dwTarget's hardware address with an ARP
// request of our own (sender: the link's own address and dwSender, which
// may be 0) and listens for the whole wait. Only replies that arrive after
// the request, in frames addressed to this link alone, and that answer it
// (ParseArpReply) count. The answer comes from the wire, never from the
// neighbour cache. None too when the link does not speak ARP over Ethernet
// or the request cannot be sent. Needs CAP_NET_RAW.
EArpAnswer RequestHardwareAddress(uint32_t nIfIndex, uint32_t dwSender, uint32_t dwTarget,
                                  std::chrono::milliseconds wait,
                                  std::array<unsigned char, 6>& hardwareAddress);
