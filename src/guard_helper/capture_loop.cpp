#include "guard_helper/capture_loop.h"

#include <string>

#include "guards/share_filter.h"

bool RunCaptureLoop(CPacketRing& ring, const CClassifier& classifier,
                    const std::atomic<bool>& bStop, int nWakeFd,
                    const std::function<void(EShareFinding)>& fnReport) {
  const auto onPacket = [&](const unsigned char* pPacket, int nCaptured, int nLength,
                            bool bOutgoing) {
    const EShareFinding finding =
        ClassifyCaptured(classifier, pPacket, nCaptured, nLength,
                         bOutgoing ? EPacketDirection::Leaving : EPacketDirection::Arriving);
    if (finding != EShareFinding::None) fnReport(finding);
  };
  while (!bStop.load(std::memory_order_relaxed))
    if (!ring.Poll(-1, onPacket, nWakeFd)) return false;
  return true;
}

void RunFollowingCapture(CPacketRing& ring, const CClassifier& classifier, CCaptureTarget& target,
                         const std::function<void(EShareFinding)>& fnReport,
                         const std::function<void(int nIfIndex)>& fnOn) {
  int nBound = 0;    // where the ring receives, 0 when nowhere
  int nRefused = 0;  // a target that could not be bound, or whose ring failed
  int nReported = -1;
  for (CCaptureTarget::CState state = target.Take(); !state.bStop;) {
    if (state.nIfIndex != 0 && state.nIfIndex != nBound && state.nIfIndex != nRefused) {
      std::string strError;
      if (ring.Bind(state.nIfIndex, strError))
        nBound = state.nIfIndex;
      else
        nRefused = state.nIfIndex;
    }
    if (nBound != nReported) fnOn(nReported = nBound);
    if (nBound == 0) {
      state = target.WaitForChange();
      continue;
    }
    // The flow table and the verdict's inputs stay as they are across a
    // move: a neighbour's request seen on one card still counts on the next.
    if (!RunCaptureLoop(ring, classifier, target.Changed(), target.WakeFd(), fnReport)) {
      nRefused = nBound;
      nBound = 0;
    }
    state = target.Take();
  }
}
