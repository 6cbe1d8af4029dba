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

void FlowTableClear(CFlowTable& table);
// Records the pair unless it is there already; a table that holds
// FLOW_TABLE_ENTRIES other pairs is emptied first, and the pair is then its
// only one. Address 0 is nobody's and is never recorded. Returns the pair's
// slot, -1 for address 0.
int FlowTableAdd(CFlowTable& table, uint32_t dwAddress, uint16_t wPort);
// The slot holding the pair, -1 when none does.
int FlowTableFind(const CFlowTable& table, uint32_t dwAddress, uint16_t wPort);
