#include "platform/linux/arp_request_linux.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using ArpRequestLinuxTest = ::testing::Test;

// 192.168.1.1 at 00:1a:2b:3c:4d:5e answers 192.168.1.2 at 02:00:00:00:00:02.
std::vector<unsigned char> Reply() {
  return {0x00, 0x01, 0x08, 0x00, 6,    4,    0x00, 0x02, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E,
          192,  168,  1,    1,    0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 192,  168,  1,    2};
}

TEST(ArpRequestLinuxTest, OnlyTheSendersReplyForIpv4OverEthernetCounts) {
  constexpr uint32_t SENDER = 0x0101A8C0;
  const struct {
    const char* pszName;
    size_t nOffset;  // the byte changed, or past the end for none
    unsigned char cValue;
    size_t nLength;
    uint32_t dwSender;
    bool bExpected;
  } cases[] = {
      {"the reply", 99, 0, 28, SENDER, true},
      {"with the padding of a short frame", 99, 0, 46, SENDER, true},
      {"one byte short", 99, 0, 27, SENDER, false},
      {"another sender", 99, 0, 28, 0x0501A8C0, false},
      {"a request", 7, 1, 28, SENDER, false},
      {"not Ethernet", 1, 6, 28, SENDER, false},
      {"not IPv4", 3, 0xDD, 28, SENDER, false},
      {"another hardware address length", 4, 8, 28, SENDER, false},
      {"another protocol address length", 5, 16, 28, SENDER, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::vector<unsigned char> packet = Reply();
    packet.resize(46, 0);  // a minimum Ethernet frame's payload
    if (c.nOffset < packet.size()) packet[c.nOffset] = c.cValue;
    std::array<unsigned char, 6> address = {};
    EXPECT_EQ(ParseArpReply(packet.data(), c.nLength, c.dwSender, address), c.bExpected);
    const std::array<unsigned char, 6> UNTOUCHED = {};
    const std::array<unsigned char, 6> ANSWER = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(address, c.bExpected ? ANSWER : UNTOUCHED);
  }
}

}  // namespace
