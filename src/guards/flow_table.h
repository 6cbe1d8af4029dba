#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A neighbour that sent this machine a proxy request or a DNS query: both
// values exactly as they stand in the packet. Address 0 marks an empty
// slot.
struct CFlowEntry {
  uint16_t wPort = 0;
  uint32_t dwAddress = 0;
};

// The neighbours remembered: at most FLOW_TABLE_ENTRIES distinct pairs, each
// once, open-addressed in twice as many slots, so that a lookup probes a few
// slots instead of scanning every entry.
constexpr size_t FLOW_TABLE_ENTRIES = 255;
constexpr size_t FLOW_TABLE_SLOT_BITS = 9;
constexpr size_t FLOW_TABLE_SLOTS = size_t{1} << FLOW_TABLE_SLOT_BITS;
static_assert(FLOW_TABLE_SLOTS > 2 * FLOW_TABLE_ENTRIES, "a probe must always reach a free slot");

struct CFlowTable {
  std::array<CFlowEntry, FLOW_TABLE_SLOTS> slots{};
  size_t nCount = 0;
};

// Where a pair's probe starts: the address and the port mixed, so that the
// ports of one neighbour and the neighbours of one /24 spread over the
// slots. Taken from the product's top bits, which every input bit reaches.
inline size_t FlowTableHomeSlot(uint32_t dwAddress, uint16_t wPort) {
  const uint32_t dwMixed = (dwAddress ^ static_cast<uint32_t>(wPort) * 0x9E3779B1u) * 0x85EBCA6Bu;
  return dwMixed >> (32 - FLOW_TABLE_SLOT_BITS);
}

void FlowTableClear(CFlowTable& table);

// The slot holding the pair, -1 when none does. Inline: the capture asks for
// every packet that a finding could follow.
inline int FlowTableFind(const CFlowTable& table, uint32_t dwAddress, uint16_t wPort) {
  if (dwAddress == 0) return -1;
  // A free slot ends the probe: entries are never removed one by one.
  for (size_t nSlot = FlowTableHomeSlot(dwAddress, wPort);;
       nSlot = (nSlot + 1) & (FLOW_TABLE_SLOTS - 1)) {
    const CFlowEntry& entry = table.slots[nSlot];
    if (entry.dwAddress == 0) return -1;
    if (entry.dwAddress == dwAddress && entry.wPort == wPort) return static_cast<int>(nSlot);
  }
}

// Records a pair that FlowTableFind does not find (address 0 excepted); a
// table that holds FLOW_TABLE_ENTRIES pairs is emptied first, and the pair
// is then its only one. Returns the pair's slot.
int FlowTableInsert(CFlowTable& table, uint32_t dwAddress, uint16_t wPort);

// Records the pair unless it is there already, as FlowTableInsert. Address 0
// is nobody's and is never recorded. Returns the pair's slot, -1 for
// address 0. Inline, so that a pair seen again costs one lookup.
inline int FlowTableAdd(CFlowTable& table, uint32_t dwAddress, uint16_t wPort) {
  if (dwAddress == 0) return -1;
  if (const int nFound = FlowTableFind(table, dwAddress, wPort); nFound >= 0) return nFound;
  return FlowTableInsert(table, dwAddress, wPort);
}
