/*
 * Empties and fills the open-addressed table; insertion does not look for duplicates, so the
 * caller must have searched for the pair first.
 */
#include "guards/flow_table.h"

void FlowTableClear(CFlowTable& table) {
  table.slots.fill(CFlowEntry{});
  table.nCount = 0;
}

int FlowTableInsert(CFlowTable& table, uint32_t dwAddress, uint16_t wPort) {
  if (table.nCount == FLOW_TABLE_ENTRIES) FlowTableClear(table);
  // The mask wraps the probe from slot 511 to slot 0.
  size_t nSlot = FlowTableHomeSlot(dwAddress, wPort);
  while (table.slots[nSlot].dwAddress != 0) nSlot = (nSlot + 1) & (FLOW_TABLE_SLOTS - 1);
  table.slots[nSlot] = {wPort, dwAddress};
  ++table.nCount;
  return static_cast<int>(nSlot);
}
