#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A neighbour that sent this machine a proxy request or a DNS query: both
// values exactly as they stand in the packet. Address 0 marks an empty
// entry; entries fill from the front.
struct CFlowEntry {
  uint16_t wPort = 0;
  uint32_t dwAddress = 0;
};

constexpr size_t FLOW_TABLE_ENTRIES = 255;
using CFlowTable = std::array<CFlowEntry, FLOW_TABLE_ENTRIES>;

void FlowTableClear(CFlowEntry* pTable, size_t nCount);
// Records the pair unless it is there already; a table full of other pairs
// is emptied and the pair becomes its first entry. Returns the pair's index.
int FlowTableAdd(CFlowEntry* pTable, uint32_t dwAddress, uint16_t wPort, size_t nCount);
// The index of the first entry holding the pair, -1 when none does.
int FlowTableFind(const CFlowEntry* pTable, uint32_t dwAddress, uint16_t wPort, size_t nCount);
