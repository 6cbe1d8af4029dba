/*
 * Drives a CHeadlessMessageQueue with a recording window procedure and checks what ran, in which
 * order and on which thread. A test attaches the procedure, hands in work from a worker or up
 * front, and calls Run on its own thread, which so becomes the loop thread. Run blocks until a
 * handler calls Shutdown, mostly through a posted WM_END, and what is still queued by then is
 * dropped. The final checks read the plain recorded vectors after Run has returned and the workers
 * are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "headless/headless_queue.h"
#include "platform/window_messages.h"

namespace {

using HeadlessQueueTest = ::testing::Test;

constexpr unsigned WM_TEST = WM_USER + 1;
constexpr unsigned WM_END = WM_USER + 2;

// Records what it gets and on which thread; WM_END shuts the queue down.
class CRecordingProc : public IWindowProc {
 public:
  explicit CRecordingProc(CHeadlessMessageQueue& queue) : m_queue(queue) {}

  intptr_t WindowProc(unsigned nMsg, uintptr_t wParam, intptr_t lParam) override {
    // Or-ed in, so that one call on a wrong thread stays recorded whatever calls follow.
    m_bOffLoop |= std::this_thread::get_id() != m_loop;
    if (nMsg == WM_END) m_queue.Shutdown();
    // Recorded before the hook below runs, so a hook can tell from m_messages.size() which WM_TEST
    // it is in.
    if (nMsg == WM_TEST) m_messages.push_back(static_cast<int>(wParam));
    if (m_fnOnMessage) m_fnOnMessage(nMsg);
    // Derived from lParam, so a sender can tell a handled message from a dropped one: 21 comes
    // back as 42, a dropped send as 0.
    return lParam * 2;
  }
  void OnTimer(unsigned nIdEvent) override {
    m_bOffLoop |= std::this_thread::get_id() != m_loop;
    m_timers.push_back(nIdEvent);
    if (m_fnOnTimer) m_fnOnTimer(nIdEvent);
  }

  CHeadlessMessageQueue& m_queue;
  // Taken at construction, so the object has to be built on the thread that later calls Run.
  const std::thread::id m_loop = std::this_thread::get_id();
  std::vector<int> m_messages;
  std::vector<unsigned> m_timers;
  bool m_bOffLoop = false;
  std::function<void(unsigned)> m_fnOnMessage;
  std::function<void(unsigned)> m_fnOnTimer;
};

TEST(HeadlessQueueTest, PostsFromAWorkerRunInOrderOnTheLoopThread) {
  CHeadlessMessageQueue queue;
  CRecordingProc proc(queue);
  queue.Attach(proc);
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) queue.Post(WM_TEST, static_cast<uintptr_t>(i), 0);
    // Posted last by the same worker, so all 100 messages are ahead of the shutdown; if it
    // overtook any, the size check would fail.
    queue.Post(WM_END, 0, 0);
  });
  queue.Run();
  worker.join();
  ASSERT_EQ(proc.m_messages.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(proc.m_messages[static_cast<size_t>(i)], i);
  EXPECT_FALSE(proc.m_bOffLoop);
}

TEST(HeadlessQueueTest, SendWaitsForTheResultAndIsADirectCallOnTheLoopThread) {
  CHeadlessMessageQueue queue;
  CRecordingProc proc(queue);
  queue.Attach(proc);
  intptr_t nWorkerResult = 0;
  intptr_t nNestedResult = 0;
  proc.m_fnOnMessage = [&](unsigned nMsg) {
    // A send from within a handler must not wait for the loop it blocks.
    if (nMsg == WM_TEST && proc.m_messages.size() == 1) nNestedResult = queue.Send(WM_TEST, 2, 5);
  };
  std::thread worker([&] {
    nWorkerResult = queue.Send(WM_TEST, 1, 21);
    queue.Post(WM_END, 0, 0);
  });
  queue.Run();
  worker.join();
  EXPECT_EQ(nWorkerResult, 42);
  EXPECT_EQ(nNestedResult, 10);
  EXPECT_EQ(proc.m_messages, (std::vector<int>{1, 2}));
  EXPECT_FALSE(proc.m_bOffLoop);
}

TEST(HeadlessQueueTest, InvokeRunsOnTheLoopThread) {
  CHeadlessMessageQueue queue;
  CRecordingProc proc(queue);
  queue.Attach(proc);
  std::thread::id ranOn;
  bool bRan = false;
  std::thread worker([&] {
    bRan = queue.Invoke([&] { ranOn = std::this_thread::get_id(); });
    queue.Post(WM_END, 0, 0);
  });
  queue.Run();
  worker.join();
  EXPECT_TRUE(bRan);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(HeadlessQueueTest, AfterShutdownNothingRunsAndSendsReturnZero) {
  CHeadlessMessageQueue queue;
  CRecordingProc proc(queue);
  queue.Attach(proc);
  // A worker's send that waits when the queue shuts down comes back with 0,
  // whether it was queued by then or not; the loop never ran.
  std::atomic<intptr_t> nWaiting{-1};
  // nWaiting starts at -1, so a 0 has to come from Send itself; a handled message would have given
  // 42.
  std::thread worker([&] { nWaiting = queue.Send(WM_TEST, 1, 21); });
  queue.Shutdown();
  worker.join();
  EXPECT_EQ(nWaiting, 0);

  queue.Post(WM_TEST, 2, 0);
  EXPECT_EQ(queue.Send(WM_TEST, 3, 21), 0);
  bool bRan = false;
  EXPECT_FALSE(queue.Invoke([&] { bRan = true; }));
  // From another thread Send cannot be a direct call, so the join also shows that it does not wait
  // for a loop that has ended.
  std::thread lateWorker([&] { nWaiting = queue.Send(WM_TEST, 4, 21); });
  lateWorker.join();
  EXPECT_EQ(nWaiting, 0);
  queue.SetTimer(1, 0);
  queue.Run();  // returns at once
  EXPECT_FALSE(bRan);
  EXPECT_TRUE(proc.m_messages.empty());
  EXPECT_TRUE(proc.m_timers.empty());
}

TEST(HeadlessQueueTest, WmCloseRunsTheCloseHandlerAfterTheWindow) {
  CHeadlessMessageQueue queue;
  CRecordingProc proc(queue);
  queue.Attach(proc);
  std::vector<std::string> order;
  proc.m_fnOnMessage = [&](unsigned nMsg) {
    if (nMsg == WM_CLOSE) order.push_back("window");
  };
  // The shutdown comes from here and not from WM_END, so Run returns only if WM_CLOSE reaches this
  // handler.
  queue.SetCloseHandler([&] {
    order.push_back("close handler");
    queue.Shutdown();
  });
  queue.Post(WM_CLOSE, 0, 0);
  queue.Post(WM_TEST, 1, 0);  // after the end: dropped
  queue.Run();
  EXPECT_EQ(order, (std::vector<std::string>{"window", "close handler"}));
  EXPECT_TRUE(proc.m_messages.empty());
}

TEST(HeadlessQueueTest, TimersRepeatUntilKilledAndAKilledTimerNeverFires) {
  CHeadlessMessageQueue queue;
  CRecordingProc proc(queue);
  queue.Attach(proc);
  int nFirst = 0;
  proc.m_fnOnTimer = [&](unsigned nIdEvent) {
    // The && lets only timer 1 raise nFirst, and the next condition sees the raised count: the
    // first tick kills timer 2, the third kills timer 1 and ends the loop. With equal periods
    // timer 2 may be due already when it is killed, and must still stay silent.
    if (nIdEvent == 1 && ++nFirst == 1) queue.KillTimer(2);  // before it is ever handled
    if (nIdEvent == 1 && nFirst == 3) {
      queue.KillTimer(1);
      queue.Post(WM_END, 0, 0);
    }
  };
  queue.SetTimer(1, 1);
  queue.SetTimer(2, 1);
  // Restarted with a period that never comes within the test, then killed.
  queue.SetTimer(3, 1);
  // Setting an id again has to replace its period; if the 1 stayed in force, a 3 could show up in
  // m_timers.
  queue.SetTimer(3, 3600000);
  queue.SetTimer(4, 3600000);
  queue.KillTimer(4);
  queue.Run();
  EXPECT_EQ(proc.m_timers, (std::vector<unsigned>{1, 1, 1}));
  EXPECT_FALSE(proc.m_bOffLoop);
}

}  // namespace
