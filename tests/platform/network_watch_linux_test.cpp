// The network watch on the kernel of a network namespace of the test's own:
// what the kernel announces reaches the window thread as posted messages.

#include "platform/linux/network_watch_linux.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "support/net/own_network_namespace.h"
#include "support/platform/test_message_queue.h"
#include "support/platform/test_wait.h"

namespace {

constexpr unsigned WM_NEWS = 0x0400 + 50;

// The window's side: each message takes the news, as the client does.
class CNewsWindow : public IWindowProc {
 public:
  explicit CNewsWindow(INetworkWatch& watch) : m_watch(watch) {}

  intptr_t WindowProc(unsigned nMsg, uintptr_t, intptr_t) override {
    if (nMsg != WM_NEWS) return 0;
    const CNetworkNews news = m_watch.TakeNews();
    std::lock_guard lock(m_mutex);
    ++m_nMessages;
    m_sum.bAddressesOrRoutes |= news.bAddressesOrRoutes;
    m_sum.links.insert(m_sum.links.end(), news.links.begin(), news.links.end());
    m_changed.notify_all();
    return 0;
  }
  void OnTimer(unsigned) override {}

  // Waits until fnSeen holds for the news so far (then forgets them).
  bool Await(const std::function<bool(const CNetworkNews&)>& fnSeen) {
    std::unique_lock lock(m_mutex);
    const bool bSeen = m_changed.wait_for(lock, DEFAULT_TEST_WAIT, [&] { return fnSeen(m_sum); });
    m_sum = {};
    return bSeen;
  }
  int Messages() {
    std::lock_guard lock(m_mutex);
    return m_nMessages;
  }

 private:
  INetworkWatch& m_watch;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  CNetworkNews m_sum;
  int m_nMessages = 0;
};

std::function<bool(const CNetworkNews&)> LinkIs(int nIfIndex, bool bRemoved, bool bCarrier) {
  return [=](const CNetworkNews& news) {
    return std::any_of(news.links.begin(), news.links.end(), [&](const auto& link) {
      return link.nIfIndex == nIfIndex && link.bRemoved == bRemoved && link.bCarrier == bCarrier;
    });
  };
}

bool AddressesOrRoutes(const CNetworkNews& news) { return news.bAddressesOrRoutes; }

TEST(NetworkWatchLinuxTest, TheKernelsNewsReachTheWindowAndStopIsFinal) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  const bool bEntered = InOwnNetworkNamespace([] {
    CTestMessageQueue queue;
    CLinuxNetworkWatch watch;
    CNewsWindow window(watch);
    queue.Attach(window);
    ASSERT_TRUE(watch.Start(queue, WM_NEWS));

    ASSERT_TRUE(RunCommand("ip link add qw0 type veth peer name qw1"));
    const int nIndex = static_cast<int>(if_nametoindex("qw0"));
    const struct {
      const char* pszCommand;
      std::function<bool(const CNetworkNews&)> fnSeen;
    } steps[] = {
        {"ip link set qw0 up", LinkIs(nIndex, false, false)},
        {"ip link set qw1 up", LinkIs(nIndex, false, true)},
        {"ip address add 10.77.0.1/24 dev qw0", AddressesOrRoutes},
        {"ip route add default via 10.77.0.2 dev qw0", AddressesOrRoutes},
        {"ip link set qw1 down", LinkIs(nIndex, false, false)},
        {"ip route del default", AddressesOrRoutes},
        {"ip link del qw0", LinkIs(nIndex, true, false)},
    };
    for (const auto& step : steps) {
      ASSERT_TRUE(RunCommand(step.pszCommand)) << step.pszCommand;
      EXPECT_TRUE(window.Await(step.fnSeen)) << "no news after: " << step.pszCommand;
    }
    // Every message was posted, none sent: the watch never waits for the window.
    for (const CDispatchRecord& record : queue.DispatchLog())
      EXPECT_EQ(record.delivery, Delivery::Posted);

    // Stop returns with its thread joined, and the kernel's news after it
    // post nothing.
    watch.Stop();
    ASSERT_TRUE(queue.WaitIdle());
    const int nBefore = window.Messages();
    ASSERT_TRUE(RunCommand("ip link add qw2 type veth peer name qw3"));
    ASSERT_TRUE(RunCommand("ip link set qw2 up"));
    ASSERT_TRUE(queue.WaitIdle());
    EXPECT_EQ(window.Messages(), nBefore);
    EXPECT_EQ(queue.QueuedCount(), 0u);
    queue.Shutdown();
  });
  ASSERT_TRUE(bEntered);
}

}  // namespace
