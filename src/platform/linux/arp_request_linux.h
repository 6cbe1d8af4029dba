#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

// Reads an ARP packet (the payload after the Ethernet header, nLength
// bytes): true when it is a reply for IPv4 over Ethernet whose sender is
// dwSender, with that sender's hardware address. Addresses as in packets.
bool ParseArpReply(const unsigned char* pPacket, size_t nLength, uint32_t dwSender,
                   std::array<unsigned char, 6>& hardwareAddress);

// Asks the link nIfIndex for dwTarget's hardware address with an ARP
// request of our own (sender: the link's own address and dwSender, which
// may be 0) and waits up to wait for dwTarget's reply. The answer comes
// from the wire, never from the neighbour cache. False when the link does
// not speak ARP over Ethernet, the request cannot be sent or no reply
// comes in time. Needs CAP_NET_RAW.
bool RequestHardwareAddress(uint32_t nIfIndex, uint32_t dwSender, uint32_t dwTarget,
                            std::chrono::milliseconds wait,
                            std::array<unsigned char, 6>& hardwareAddress);
