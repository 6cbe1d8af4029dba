// Every packet that anyone on the local network can put on the wire,
// judged against a flow table that the run fills: nothing is read past the
// captured bytes and the verdict keeps to its codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "guards/packet_classifier.h"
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
  CClassifier classifier{localAddrs, table.data(), DnsNamePattern("www.homeshare.test"),
                         0x0100007F};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static CState state;
  ApplyShareFinding(
      state.nShareState,
      ClassifyPacket(state.classifier, pData, static_cast<int>(nSize > 65535 ? 65535 : nSize)));
  const int32_t nVerdict = state.nShareState;
  if (nVerdict < SHARE_NONE || nVerdict > SHARE_SOCKS_PROXY || nVerdict == SHARE_ADDRESS_MISMATCH ||
      nVerdict == SHARE_SYGATE)
    std::abort();
  // Empty entries stay behind the filled ones.
  bool bEmptySeen = false;
  for (const CFlowEntry& entry : state.table) {
    if (entry.dwAddress == 0)
      bEmptySeen = true;
    else if (bEmptySeen)
      std::abort();
  }
  return 0;
}
