/*
 * Fills and searches the address list slot by slot, so a search that runs during a refill can meet
 * a list just cleared or partly filled.
 */
#include "guards/local_addresses.h"

CLocalAddressList g_localAddrs{};

void GetLocalAddresses(INetworkInfo& network, std::atomic<uint32_t>* pList, size_t nCapacity) {
  for (size_t i = 0; i < nCapacity; ++i) pList[i] = 0;
  size_t nNext = 0;
  for (uint32_t dwAddress : network.ReadLocalAddresses()) {
    if (nNext == nCapacity) break;
    // nNext moves only when an address is stored, so skipped zeros leave no gaps.
    if (dwAddress != 0) pList[nNext++] = dwAddress;
  }
}

int IsInList(uint32_t dwValue, const std::atomic<uint32_t>* pList, size_t nCount) {
  for (size_t i = 0; i < nCount; ++i)
    if (pList[i] == dwValue) return 1;
  return 0;
}
