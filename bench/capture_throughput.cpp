// The helper's capture as it runs: the ring on the capture interface with
// the capture's filter, every packet through the rules, until SIGINT or
// SIGTERM. Then one line of figures: packets that passed the filter, those
// lost, findings, and the CPU time the process used (user and system).
// capture_throughput.sh runs it beside tcpdump during a flood.
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "guard_helper/capture_loop.h"
#include "guards/local_addresses.h"
#include "guards/share_filter.h"
#include "platform/linux/capture_interface.h"
#include "platform/linux/network_info_linux.h"
#include "platform/linux/wake_event.h"

namespace {

std::atomic<bool> g_bStop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
const CWakeEvent* g_pStopEvent = nullptr;

void OnSignal(int) {
  g_bStop = true;
  g_pStopEvent->Set();
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

int main() {
  int nIfIndex = 0;
  if (!FindCaptureInterface(nIfIndex)) {
    std::fprintf(stderr, "capture-throughput: no interface with a non-loopback address\n");
    return 1;
  }
  const std::string strNamePattern = DnsNamePattern("www.homeshare.test");
  CPacketRing ring;
  std::string strError;
  if (!ring.Open(nIfIndex, ShareCaptureFilter(strNamePattern), strError)) {
    std::fprintf(stderr, "capture-throughput: %s\n", strError.c_str());
    return 1;
  }
  CLinuxNetworkInfo network;
  GetLocalAddresses(network, g_localAddrs.data(), g_localAddrs.size());
  CFlowTable table{};
  const CClassifier classifier{g_localAddrs, table, strNamePattern, 0x0100007F};

  const CWakeEvent stopEvent;
  g_pStopEvent = &stopEvent;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::fprintf(stderr, "capture-throughput: capturing\n");
  unsigned long nFindings = 0;
  const bool bRan = RunCaptureLoop(ring, classifier, g_bStop, stopEvent.Fd(),
                                   [&](EShareFinding) { ++nFindings; });
  const CRingStatistics statistics = ring.Statistics();
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("packets=%llu drops=%llu findings=%lu cpu=%.3f\n",
              static_cast<unsigned long long>(statistics.nPackets),
              static_cast<unsigned long long>(statistics.nDrops), nFindings,
              Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
  return bRan ? 0 : 1;
}
