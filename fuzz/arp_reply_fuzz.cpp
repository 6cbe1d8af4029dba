// ARP packets from the wire, as the gateway resolution reads them, against
// any question.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/linux/arp_request_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  CArpQuestion question;
  constexpr size_t QUESTION_SIZE = 4 + 4 + 6;
  if (nSize < QUESTION_SIZE) return 0;
  std::memcpy(&question.dwTarget, pData, 4);
  std::memcpy(&question.dwOwnAddress, pData + 4, 4);
  std::memcpy(question.ownHardware.data(), pData + 8, 6);
  std::array<unsigned char, 6> hardwareAddress = {};
  // An accepted answer is never a group address nor zero.
  if (ParseArpReply(pData + QUESTION_SIZE, nSize - QUESTION_SIZE, question, hardwareAddress) &&
      ((hardwareAddress[0] & 1) != 0 || hardwareAddress == std::array<unsigned char, 6>{}))
    std::abort();
  return 0;
}
