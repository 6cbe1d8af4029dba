#include "guard_helper/capture_loop.h"

#include "guards/share_filter.h"

bool RunCaptureLoop(CPacketRing& ring, const CClassifier& classifier,
                    const std::atomic<bool>& bStop,
                    const std::function<void(EShareFinding)>& fnReport) {
  const auto onPacket = [&](const unsigned char* pPacket, int nCaptured, int nLength,
                            bool bOutgoing) {
    const EShareFinding finding =
        ClassifyCaptured(classifier, pPacket, nCaptured, nLength,
                         bOutgoing ? EPacketDirection::Leaving : EPacketDirection::Arriving);
    if (finding != EShareFinding::None) fnReport(finding);
  };
  while (!bStop.load(std::memory_order_relaxed))
    if (!ring.Poll(CPacketRing::BLOCK_TIMEOUT_MS, onPacket)) return false;
  return true;
}
