/*
 * Checks ParseArpReply byte by byte: each case starts from one well-formed reply, overwrites a run
 * of its bytes, and passes the result with a length and a question to the parser. Both the
 * returned verdict and the output address are compared, so a refused packet must also leave the
 * address as it was.
 */
#include "platform/linux/arp_request_linux.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using ArpRequestLinuxTest = ::testing::Test;

// 192.168.1.1 at 00:1a:2b:3c:4d:5e answers 192.168.1.2 at 02:00:00:00:00:02.
std::vector<unsigned char> Reply() {
  // Offsets the cases rely on: the operation's low byte is 7, the sender's hardware address starts
  // at 8, the target's hardware address at 18 and its protocol address at 24.
  return {0x00, 0x01, 0x08, 0x00, 6,    4,    0x00, 0x02, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E,
          192,  168,  1,    1,    0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 192,  168,  1,    2};
}

TEST(ArpRequestLinuxTest, OnlyAUnicastReplyOfTheAskedHostToTheAskerCounts) {
  // Network byte order read as a little-endian integer: C0 A8 01 01 in memory is 192.168.1.1.
  constexpr uint32_t SENDER = 0x0101A8C0;
  const struct {
    const char* pszName;
    size_t nOffset;  // the first byte changed, or past the end for none
    unsigned char cValue;
    size_t nLength;
    uint32_t dwSender;
    bool bExpected;
    size_t nCount = 1;  // bytes from nOffset on that get cValue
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
      {"to another card", 23, 0x03, 28, SENDER, false},
      {"to the broadcast address", 18, 0xFF, 28, SENDER, false, 6},
      {"to another address", 27, 3, 28, SENDER, false},
      {"gratuitous, to the sender itself", 27, 1, 28, SENDER, false},
      {"from the zero address", 8, 0x00, 28, SENDER, false, 6},
      {"from the broadcast address", 8, 0xFF, 28, SENDER, false, 6},
      {"from a multicast address", 8, 0x01, 28, SENDER, false},
      {"from a locally administered address", 8, 0x02, 28, SENDER, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::vector<unsigned char> packet = Reply();
    // The buffer keeps 46 bytes in each case, so in the 27-byte case the missing byte is still
    // there and the length argument alone must cause the refusal.
    packet.resize(46, 0);  // a minimum Ethernet frame's payload
    for (size_t i = c.nOffset; i < c.nOffset + c.nCount && i < packet.size(); ++i)
      packet[i] = c.cValue;
    const CArpQuestion question{c.dwSender, 0x0201A8C0, {0x02, 0x00, 0x00, 0x00, 0x00, 0x02}};
    std::array<unsigned char, 6> address = {};
    EXPECT_EQ(ParseArpReply(packet.data(), c.nLength, question, address), c.bExpected);
    const std::array<unsigned char, 6> UNTOUCHED = {};
    std::array<unsigned char, 6> answer = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // Offset 8 is the sender's first hardware byte, so the accepted locally administered case must
    // return 02:1A:2B:3C:4D:5E.
    if (c.nOffset == 8) answer[0] = c.cValue;
    EXPECT_EQ(address, c.bExpected ? answer : UNTOUCHED);
  }
}

}  // namespace
