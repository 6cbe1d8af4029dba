// ARP packets from the wire, as the gateway resolution reads them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/linux/arp_request_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 4) return 0;
  uint32_t dwSender;
  std::memcpy(&dwSender, pData, 4);
  std::array<unsigned char, 6> hardwareAddress;
  ParseArpReply(pData + 4, nSize - 4, dwSender, hardwareAddress);
  return 0;
}
