#include "guards/flow_table.h"

void FlowTableClear(CFlowEntry* pTable, size_t nCount) {
  for (size_t i = 0; i < nCount; ++i) pTable[i] = CFlowEntry{};
}

int FlowTableAdd(CFlowEntry* pTable, uint32_t dwAddress, uint16_t wPort, size_t nCount) {
  for (size_t i = 0; i < nCount; ++i) {
    CFlowEntry& entry = pTable[i];
    if (entry.dwAddress == dwAddress && entry.wPort == wPort) return static_cast<int>(i);
    if (entry.dwAddress == 0) {
      entry = {wPort, dwAddress};
      return static_cast<int>(i);
    }
  }
  if (nCount == 0) return -1;
  FlowTableClear(pTable, nCount);
  pTable[0] = {wPort, dwAddress};
  return 0;
}

int FlowTableFind(const CFlowEntry* pTable, uint32_t dwAddress, uint16_t wPort, size_t nCount) {
  for (size_t i = 0; i < nCount; ++i)
    if (pTable[i].dwAddress == dwAddress && pTable[i].wPort == wPort) return static_cast<int>(i);
  return -1;
}
