/*
 * Checks the ordering, shutdown and virtual-time rules of CTestMessageQueue and the message box
 * answers of CTestWindow. The queue tests share a fixture whose receiver forwards to replaceable
 * hooks, and whose two promises can hold the window thread inside a handler until the test lets it
 * go. What was handled is read from the dispatch log; the timer fixture collects its ticks in a
 * list of its own. Hooks run on the window thread, so tests set them before they queue work and
 * read the results after waiting for it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "support/platform/test_message_queue.h"
#include "support/platform/test_window.h"

namespace {

using namespace std::chrono_literals;

// Hands every message and tick to hooks the test sets.
class CHookedProc : public IWindowProc {
 public:
  // Both hooks start out callable, because calling an empty std::function throws.
  std::function<intptr_t(unsigned, uintptr_t)> onMessage = [](unsigned, uintptr_t) {
    return intptr_t{0};
  };
  std::function<void(unsigned)> onTimer = [](unsigned) {};

  intptr_t WindowProc(unsigned nMsg, uintptr_t wParam, intptr_t) override {
    return onMessage(nMsg, wParam);
  }
  void OnTimer(unsigned nIdEvent) override { onTimer(nIdEvent); }
};

// Polls a condition that no notification covers; bounded so a test never hangs.
bool Eventually(const std::function<bool()>& bDone) {
  // The steady clock keeps the limit right even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + DEFAULT_TEST_WAIT;
  while (!bDone()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Reduces the log to what the tests compare. Calls made through RunOnWindowThread leave no record,
// so they do not show up here.
std::vector<std::pair<unsigned, Delivery>> Handled(const CTestMessageQueue& queue) {
  std::vector<std::pair<unsigned, Delivery>> handled;
  for (const CDispatchRecord& record : queue.DispatchLog())
    handled.emplace_back(record.nMsg, record.delivery);
  return handled;
}

class TestMessageQueueTest : public ::testing::Test {
 protected:
  TestMessageQueueTest() { m_queue.Attach(m_proc); }

  // Makes message nMsg hold the window thread until Release(); Started()
  // tells when it has begun.
  void BlockOn(unsigned nBlockingMsg) {
    m_proc.onMessage = [this, nBlockingMsg](unsigned nMsg, uintptr_t) {
      if (nMsg == nBlockingMsg) {
        // A promise can be set only once, so a test may let the blocking message through a single
        // time; Started() likewise works once, as it takes the future.
        m_started.set_value();
        // Bounded, so that a test that fails before Release() does not leave the queue's
        // destructor joining a stuck thread.
        m_release.get_future().wait_for(DEFAULT_TEST_WAIT);
      }
      // Ten times the message number, so a sender can tell whose result it got: message 4 returns
      // 40.
      return intptr_t{nMsg * 10};
    };
  }
  bool Started() {
    return m_started.get_future().wait_for(DEFAULT_TEST_WAIT) == std::future_status::ready;
  }
  void Release() { m_release.set_value(); }

  CHookedProc m_proc;  // outlives the queue's thread
  CTestMessageQueue m_queue;
  std::promise<void> m_started;
  std::promise<void> m_release;
};

TEST_F(TestMessageQueueTest, SentMessagesOvertakePostedOnes) {
  BlockOn(1);
  m_queue.Post(1, 0, 0);
  // Message 1 must hold the window thread before 2 and 3 are posted, or they could be handled
  // before 4 is sent.
  ASSERT_TRUE(Started());
  m_queue.Post(2, 0, 0);
  m_queue.Post(3, 0, 0);
  intptr_t nSendResult = -1;
  std::thread worker([&] { nSendResult = m_queue.Send(4, 0, 0); });
  // Posted 2 and 3 and the sent 4 make three; message 1 is being handled and no longer counts.
  // Releasing sooner could let 2 run before 4 has arrived.
  EXPECT_TRUE(Eventually([&] { return m_queue.QueuedCount() == 3; }));
  Release();
  worker.join();
  ASSERT_TRUE(m_queue.WaitIdle());

  EXPECT_EQ(nSendResult, 40);
  EXPECT_EQ(Handled(m_queue), (std::vector<std::pair<unsigned, Delivery>>{{1, Delivery::Posted},
                                                                          {4, Delivery::Sent},
                                                                          {2, Delivery::Posted},
                                                                          {3, Delivery::Posted}}));
}

TEST_F(TestMessageQueueTest, SendFromTheWindowThreadIsADirectCall) {
  std::thread::id idHandler;
  m_proc.onMessage = [&](unsigned nMsg, uintptr_t wParam) {
    idHandler = std::this_thread::get_id();
    return static_cast<intptr_t>(nMsg + wParam);
  };
  std::thread::id idCaller;
  intptr_t nResult = 0;
  ASSERT_TRUE(m_queue.RunOnWindowThread([&] {
    idCaller = std::this_thread::get_id();
    // Post queues even on the window thread, so 6 is handled after 5 although it is asked for
    // first.
    m_queue.Post(6, 0, 0);
    nResult = m_queue.Send(5, 2, 0);  // would wait for itself forever if it were queued
  }));
  ASSERT_TRUE(m_queue.WaitIdle());

  EXPECT_EQ(nResult, 7);
  EXPECT_EQ(idHandler, idCaller);
  EXPECT_EQ(Handled(m_queue), (std::vector<std::pair<unsigned, Delivery>>{{5, Delivery::SentDirect},
                                                                          {6, Delivery::Posted}}));
}

TEST_F(TestMessageQueueTest, AfterShutdownNothingRunsAndSendReturnsZero) {
  m_queue.Shutdown();
  // Post drops the message, and the two waiting calls below return before anything is queued.
  m_queue.Post(1, 0, 0);
  EXPECT_EQ(m_queue.Send(2, 0, 0), 0);
  EXPECT_FALSE(m_queue.RunOnWindowThread([] {}));
  EXPECT_TRUE(m_queue.DispatchLog().empty());
}

TEST_F(TestMessageQueueTest, ShutdownReleasesAWaitingSender) {
  m_proc.onMessage = [&](unsigned nMsg, uintptr_t) {
    if (nMsg == 1) {
      m_started.set_value();
      // Shuts down only when message 2 is in the queue. Earlier, Send would be turned away on
      // entry and the release of a waiting sender would go untested.
      EXPECT_TRUE(Eventually([&] { return m_queue.QueuedCount() == 1; }));
      m_queue.Shutdown();
    }
    return intptr_t{99};
  };
  m_queue.Post(1, 0, 0);
  ASSERT_TRUE(Started());
  intptr_t nSendResult = -1;
  std::thread worker([&] { nSendResult = m_queue.Send(2, 0, 0); });
  worker.join();
  // The Shutdown inside the handler could not join its own thread; this one does.
  m_queue.Shutdown();

  // The cancelled item gives 0, not the 99 the hook would have returned.
  EXPECT_EQ(nSendResult, 0);
  EXPECT_EQ(Handled(m_queue), (std::vector<std::pair<unsigned, Delivery>>{{1, Delivery::Posted}}));
}

TEST_F(TestMessageQueueTest, MessagesPostedWhileHandlingComeAfterWhatWasQueued) {
  m_proc.onMessage = [&](unsigned nMsg, uintptr_t) {
    // By now 3 is already queued, so 2 lands behind it and the order is 1, 3, 2.
    if (nMsg == 1) m_queue.Post(2, 0, 0);
    return intptr_t{0};
  };
  m_proc.onTimer = [&](unsigned) { m_queue.Post(9, 0, 0); };
  // Queued together while the window thread is busy, so 3 waits behind 1.
  ASSERT_TRUE(m_queue.RunOnWindowThread([&] {
    m_queue.Post(1, 0, 0);
    m_queue.Post(3, 0, 0);
  }));
  ASSERT_TRUE(m_queue.WaitIdle());
  m_queue.SetTimer(7, 10000);
  // Ticks come at 10000 and 20000. The first one's handler has queued its 9 before AdvanceTime
  // queues the second tick, hence T, 9, T, 9.
  ASSERT_TRUE(m_queue.AdvanceTime(20000));
  // AdvanceTime waits for the ticks only; the last 9 may still be queued when it returns.
  ASSERT_TRUE(m_queue.WaitIdle());

  const unsigned T = CTestMessageQueue::TIMER_MESSAGE;
  EXPECT_EQ(Handled(m_queue), (std::vector<std::pair<unsigned, Delivery>>{{1, Delivery::Posted},
                                                                          {3, Delivery::Posted},
                                                                          {2, Delivery::Posted},
                                                                          {T, Delivery::Timer},
                                                                          {9, Delivery::Posted},
                                                                          {T, Delivery::Timer},
                                                                          {9, Delivery::Posted}}));
}

class TestTimerTest : public TestMessageQueueTest {
 protected:
  TestTimerTest() {
    // Virtual time stands at the tick's due time while the handler runs, as AdvanceTime waits for
    // it, so each pair holds the exact moment of firing.
    m_proc.onTimer = [this](unsigned nId) { m_ticks.emplace_back(m_queue.VirtualTimeMs(), nId); };
  }
  std::vector<std::pair<uint64_t, unsigned>> m_ticks;  // (virtual ms, timer id)
};

TEST_F(TestTimerTest, PeriodicTimersFireInDueOrderAsOftenAsTheyFit) {
  m_queue.SetTimer(1, 180000);
  m_queue.SetTimer(2, 10000);
  ASSERT_TRUE(m_queue.AdvanceTime(180000));

  std::vector<std::pair<uint64_t, unsigned>> expected;
  // Timer 2 fires alone 17 times, from 10000 to 170000.
  for (uint64_t nMs = 10000; nMs < 180000; nMs += 10000) expected.emplace_back(nMs, 2);
  // Both fall due at 180000; the one scheduled earlier goes first.
  expected.emplace_back(180000, 1);
  // Timer 2 drew a new sequence number at each of those 17 ticks and holds 18 by now, while timer
  // 1 still has its first, 0.
  expected.emplace_back(180000, 2);
  EXPECT_EQ(m_ticks, expected);
  EXPECT_EQ(m_queue.VirtualTimeMs(), 180000u);
  EXPECT_EQ(m_queue.RunningTimers(), (std::map<unsigned, unsigned>{{1, 180000}, {2, 10000}}));
}

TEST_F(TestTimerTest, RestartCountsTheNewPeriodFromNow) {
  m_queue.SetTimer(3, 10000);
  ASSERT_TRUE(m_queue.AdvanceTime(6000));
  m_queue.SetTimer(3, 5000);
  // The restart at 6000 moves the due time from 10000 to 11000. This stops at 10999, one short of
  // it; the next advance ends at 16999 and takes in 11000 and 16000.
  ASSERT_TRUE(m_queue.AdvanceTime(4999));
  EXPECT_TRUE(m_ticks.empty());
  ASSERT_TRUE(m_queue.AdvanceTime(6000));

  EXPECT_EQ(m_ticks, (std::vector<std::pair<uint64_t, unsigned>>{{11000, 3}, {16000, 3}}));
  EXPECT_EQ(m_queue.RunningTimers(), (std::map<unsigned, unsigned>{{3, 5000}}));
}

TEST_F(TestTimerTest, KillTimerStopsEvenTheRepeatsOfTheSameAdvance) {
  m_proc.onTimer = [this](unsigned nId) {
    m_ticks.emplace_back(m_queue.VirtualTimeMs(), nId);
    // The timer is already rescheduled for 20000 when its handler runs, so this removes the repeat
    // that the same AdvanceTime would have fired.
    if (nId == 4) m_queue.KillTimer(4);
  };
  m_queue.SetTimer(4, 10000);
  m_queue.SetTimer(5, 10000);
  ASSERT_TRUE(m_queue.AdvanceTime(20000));
  m_queue.KillTimer(5);
  // With both timers gone, time moves on without a tick and m_ticks keeps its three entries.
  ASSERT_TRUE(m_queue.AdvanceTime(100000));

  EXPECT_EQ(m_ticks,
            (std::vector<std::pair<uint64_t, unsigned>>{{10000, 4}, {10000, 5}, {20000, 5}}));
  EXPECT_FALSE(m_queue.IsTimerRunning(4));
  EXPECT_TRUE(m_queue.RunningTimers().empty());
}

using TestWindowTest = ::testing::Test;

TEST_F(TestWindowTest, WaitsForMessageBoxesShownByAWorker) {
  CTestWindow window;
  // One answer for three boxes: the first takes it, and the test expects No from the second and Ok
  // from the third, which has only that button.
  window.QueueAnswer(MessageBoxAnswer::Yes);
  std::vector<MessageBoxAnswer> answers;
  std::thread worker([&] {
    answers.push_back(
        window.MessageBox("a", "Notes", MessageBoxButtons::YesNo, MessageBoxIcon::Question));
    answers.push_back(
        window.MessageBox("b", "Notes", MessageBoxButtons::YesNo, MessageBoxIcon::Question));
    answers.push_back(
        window.MessageBox("c", "Login Failed", MessageBoxButtons::Ok, MessageBoxIcon::Error));
  });
  ASSERT_TRUE(window.WaitForMessageBoxes(3));
  // The worker fills answers without a lock, so it has to end before the test reads them.
  worker.join();

  // A fourth box never comes, so this wait runs its full time; 20 ms keeps the test short.
  EXPECT_FALSE(window.WaitForMessageBoxes(4, 20ms));
  EXPECT_EQ(answers, (std::vector<MessageBoxAnswer>{MessageBoxAnswer::Yes, MessageBoxAnswer::No,
                                                    MessageBoxAnswer::Ok}));
  const std::vector<CMessageBoxRecord> boxes = window.MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].strText, "c");
  EXPECT_EQ(boxes[2].strCaption, "Login Failed");
  EXPECT_EQ(boxes[2].icon, MessageBoxIcon::Error);
}

}  // namespace
