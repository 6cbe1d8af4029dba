// quorvel-guard: the client's capture helper. It holds the two privileges
// that the client itself never gets (cap_net_raw and cap_net_admin, set on
// this file when it is installed): it captures the local network's packets
// and judges each one, and it pins the gateway's ARP entry when asked. It
// speaks only through its stdin and stdout, which the client holds, reports
// findings and results but never packets, and ends when its input ends.
// Started with more (as root), it keeps only those two; the thread that reads
// the packets holds none once its ring is open. It follows the network
// through rtnetlink's events: the capture moves to the default route's
// interface (or waits for one), and the gateway pin goes with its network.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "guard_helper/capture_loop.h"
#include "guard_helper/capture_target.h"
#include "guard_helper/guard_build_settings.h"
#include "guard_helper/guard_commands.h"
#include "guard_helper/guard_reporter.h"
#include "guard_helper/network_follower.h"
#include "guards/flow_table.h"
#include "guards/gateway_pinning.h"
#include "guards/guard_protocol.h"
#include "guards/local_addresses.h"
#include "guards/packet_classifier.h"
#include "guards/share_filter.h"
#include "platform/linux/capture_interface.h"
#include "platform/linux/gateway_arp_linux.h"
#include "platform/linux/netlink_events.h"
#include "platform/linux/network_capabilities_linux.h"
#include "platform/linux/network_info_linux.h"
#include "platform/linux/packet_ring.h"
#include "text/dotted_address.h"

// Configuring refuses a longer one; this holds the two together.
static_assert(sizeof(QUORVEL_SHARE_TOOL_HOST_NAME) - 1 <= SHARE_TOOL_NAME_MAX,
              "the sharing tool's host name is longer than the rules can match");

namespace {

// The network's events as the helper follows them: what a route lookup
// depends on, and the neighbour entries apart, whose flood (anyone on the
// link can make new ones) must never count as lost routing events.
struct CHelperEvents {
  CNetlinkEvents routing{CNetlinkEvents::EEvents::Routing};
  CNetlinkEvents neighbours{CNetlinkEvents::EEvents::Neighbours};
};

// Reads the client's lines until its end of the pipe closes, and the
// network's events as they come; sleeps in poll() between them. Events go
// first, so that a pin never trusts a route or an entry that has changed.
void ServeClient(CGuardCommands& commands, CHelperEvents& events, CLinuxGatewayArp& arp,
                 CNetworkFollower& follower) {
  CGuardLineSplitter splitter;
  char buffer[512];
  while (true) {
    pollfd ready[3] = {{STDIN_FILENO, POLLIN, 0},
                       {events.routing.Fd(), POLLIN, 0},
                       {events.neighbours.Fd(), POLLIN, 0}};
    if (poll(ready, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready[2].revents != 0) arp.OnNetworkChanges(events.neighbours.Read());
    if (ready[1].revents != 0) {
      const CNetworkChanges changes = events.routing.Read();
      arp.OnNetworkChanges(changes);
      follower.OnChanges(changes);
    }
    if (ready[0].revents == 0) continue;
    const ssize_t nRead = read(STDIN_FILENO, buffer, sizeof buffer);
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead <= 0) return;
    splitter.Feed(buffer, static_cast<size_t>(nRead),
                  [&](std::string_view strLine) { commands.OnLine(strLine); });
  }
}

// What the capture thread says as it lands on an interface.
std::string CaptureLine(int nIfIndex) {
  if (nIfIndex == 0) return FormatWaiting();
  const std::string strName = InterfaceName(nIfIndex);
  return FormatCapturing(strName.empty() ? "?" : strName);
}

}  // namespace

int main() {
  // A client that has gone shows as a failed write, not as a signal.
  signal(SIGPIPE, SIG_IGN);
  CGuardReporter reporter(STDOUT_FILENO);
  std::string strError;
  if (!KeepOnlyNetworkCapabilities(strError)) {
    reporter.Report(FormatFailed(strError));
    return 1;
  }

  // The rules need the local addresses from the first packet on; the client
  // sends its own list as soon as it has started us.
  CLinuxNetworkInfo network;
  GetLocalAddresses(network, g_localAddrs.data(), g_localAddrs.size());

  // Subscribed before the first look, so that no change falls between; the
  // pin keeps the kernel's route and entry from tick to tick until they
  // change.
  CHelperEvents events;
  if (!events.routing.IsOpen() || !events.neighbours.IsOpen()) {
    reporter.Report(FormatFailed("cannot follow the network's changes"));
    return 1;
  }
  // The ring is opened bound to no interface: that it opens at all shows
  // that the helper can capture, with or without a network yet. The capture
  // thread binds it, which needs no privilege.
  CPacketRing ring;
  if (!ring.Open(0, ShareCaptureFilter(DnsNamePattern(QUORVEL_SHARE_TOOL_HOST_NAME)), strError)) {
    reporter.Report(FormatFailed(strError));
    return 1;
  }
  CLinuxGatewayArp arp(std::chrono::milliseconds(1000),
                       CLinuxGatewayArp::EKernelAnswers::KeptUntilChanged);
  CGatewayPin pin(arp, QUORVEL_GATEWAY_PROBE_ADDRESS);
  CCaptureTarget target;
  if (target.WakeFd() < 0) {
    reporter.Report(FormatFailed("cannot make the capture's wake event"));
    return 1;
  }
  CNetworkFollower follower(network, target, pin, reporter);
  follower.Look();

  static CFlowTable flowTable;
  const CClassifier classifier{g_localAddrs, flowTable,
                               DnsNamePattern(QUORVEL_SHARE_TOOL_HOST_NAME),
                               ParseDottedAddress("127.0.0.1")};
  // "ready" comes from the capture thread once it holds nothing, and the
  // client's lines are served only after it.
  std::promise<bool> ready;
  std::future<bool> readyReported = ready.get_future();
  std::thread capture([&] {
    pthread_setname_np(pthread_self(), "capture");
    std::string strDropError;
    if (!DropThreadCapabilities(strDropError)) {
      reporter.Report(FormatFailed(strDropError));
      _exit(1);
    }
    const bool bReady = reporter.Report(FormatReady());
    ready.set_value(bReady);
    if (!bReady) return;
    RunFollowingCapture(
        ring, classifier, target,
        [&](EShareFinding finding) { reporter.Report(FormatFinding(finding)); },
        [&](int nIfIndex) { reporter.Report(CaptureLine(nIfIndex)); });
  });

  if (!readyReported.get()) {
    capture.join();
    return 0;
  }

  CGuardCommands commands(g_localAddrs, pin, reporter);
  ServeClient(commands, events, arp, follower);
  // The client is gone, and its session with it.
  pin.Unpin();
  target.Stop();
  capture.join();
  return 0;
}
