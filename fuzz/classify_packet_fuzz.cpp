// The capture helper's path for every packet that anyone on the local
// network can put on the wire: cut to the capture's snap length, told to
// have arrived or left, judged against a flow table that the run fills.
// Nothing is read past the captured bytes and the verdict keeps to its
// codes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "guards/packet_classifier.h"
#include "guards/share_filter.h"
#include "guards/share_state.h"

namespace {

constexpr uint32_t SELF = 0x0302010A;  // 10.1.2.3

struct CState {
  CState() {
    for (auto& slot : localAddrs) slot = 0;
    localAddrs[0] = SELF;
  }
  CLocalAddressList localAddrs;
  CFlowTable table{};
  std::atomic<int32_t> nShareState{SHARE_NONE};
  CClassifier classifier{localAddrs, table, DnsNamePattern(SHARE_TOOL_HOST_NAME), 0x0100007F};
};

}  // namespace

// The first byte's lowest bit is the way the packet went, the rest is the
// packet as the wire had it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static CState state;
  if (nSize == 0) return 0;
  const EPacketDirection direction =
      (pData[0] & 1) != 0 ? EPacketDirection::Leaving : EPacketDirection::Arriving;
  const int nLength = static_cast<int>(std::min<size_t>(nSize - 1, 65535));
  const int nCaptured = std::min(nLength, SHARE_CAPTURE_SNAP);
  // The captured bytes alone, in a buffer of their own: a read past them
  // shows.
  const std::vector<unsigned char> captured(pData + 1, pData + 1 + nCaptured);
  ApplyShareFinding(state.nShareState, ClassifyCaptured(state.classifier, captured.data(),
                                                        nCaptured, nLength, direction));
  const int32_t nVerdict = state.nShareState;
  if (nVerdict < SHARE_NONE || nVerdict > SHARE_SOCKS_PROXY || nVerdict == SHARE_ADDRESS_MISMATCH ||
      nVerdict == SHARE_SYGATE)
    std::abort();
  // Each remembered pair in one slot, where a lookup finds it, and no more
  // of them than the table holds.
  size_t nUsed = 0;
  for (size_t i = 0; i < FLOW_TABLE_SLOTS; ++i) {
    const CFlowEntry& entry = state.table.slots[i];
    if (entry.dwAddress == 0) continue;
    ++nUsed;
    if (FlowTableFind(state.table, entry.dwAddress, entry.wPort) != static_cast<int>(i))
      std::abort();
  }
  if (nUsed != state.table.nCount || nUsed > FLOW_TABLE_ENTRIES) std::abort();
  return 0;
}
