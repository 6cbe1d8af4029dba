#include "guards/flow_table.h"

namespace {

constexpr size_t SLOT_MASK = FLOW_TABLE_SLOTS - 1;

// Where a pair's probe starts: the address and the port mixed, so that the
// ports of one neighbour and the neighbours of one /24 spread over the
// slots. Taken from the product's top bits, which every input bit reaches.
size_t HomeSlot(uint32_t dwAddress, uint16_t wPort) {
  const uint32_t dwMixed = (dwAddress ^ static_cast<uint32_t>(wPort) * 0x9E3779B1u) * 0x85EBCA6Bu;
  return dwMixed >> (32 - FLOW_TABLE_SLOT_BITS);
}

}  // namespace

void FlowTableClear(CFlowTable& table) {
  table.slots.fill(CFlowEntry{});
  table.nCount = 0;
}

int FlowTableFind(const CFlowTable& table, uint32_t dwAddress, uint16_t wPort) {
  if (dwAddress == 0) return -1;
  // A free slot ends the probe: entries are never removed one by one.
  for (size_t nSlot = HomeSlot(dwAddress, wPort);; nSlot = (nSlot + 1) & SLOT_MASK) {
    const CFlowEntry& entry = table.slots[nSlot];
    if (entry.dwAddress == 0) return -1;
    if (entry.dwAddress == dwAddress && entry.wPort == wPort) return static_cast<int>(nSlot);
  }
}

int FlowTableAdd(CFlowTable& table, uint32_t dwAddress, uint16_t wPort) {
  if (dwAddress == 0) return -1;
  if (const int nFound = FlowTableFind(table, dwAddress, wPort); nFound >= 0) return nFound;
  if (table.nCount == FLOW_TABLE_ENTRIES) FlowTableClear(table);
  size_t nSlot = HomeSlot(dwAddress, wPort);
  while (table.slots[nSlot].dwAddress != 0) nSlot = (nSlot + 1) & SLOT_MASK;
  table.slots[nSlot] = {wPort, dwAddress};
  ++table.nCount;
  return static_cast<int>(nSlot);
}
