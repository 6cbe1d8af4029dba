/*
 * Checks how the message queue delivers posts, sends, timer ticks and close requests to a
 * recording window procedure. The test thread is the window thread: what is posted, or sent from a
 * worker, gets through while that thread processes events, which the waits do. After a shutdown
 * sends return 0, and posts and timers have no effect.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <thread>

#include "gui_test_support.h"
#include "platform/qt/qt_message_queue.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "shell/timers.h"

namespace {

// The recorder is declared before the queue and so outlives it.
class MessageQueueTest : public ::testing::Test {
 protected:
  MessageQueueTest() { m_queue.Attach(m_proc); }

  CRecordingProc m_proc;
  CQtMessageQueue m_queue;
};

TEST_F(MessageQueueTest, PostReturnsAtOnceAndDispatchesInOrderLater) {
  m_queue.Post(WM_SESSION_STATE, 1, 0);
  m_queue.Post(WM_TRAY_NOTIFY, 128, WM_LBUTTONDOWN);
  // Still empty, because nothing is dispatched until this thread processes events.
  EXPECT_TRUE(m_proc.Messages().empty());
  ASSERT_TRUE(WaitUntil([&] { return m_proc.Messages().size() == 2; }));
  const auto messages = m_proc.Messages();
  EXPECT_EQ(messages[0].nMsg, WM_SESSION_STATE);
  EXPECT_EQ(messages[0].wParam, 1u);
  EXPECT_EQ(messages[1].nMsg, WM_TRAY_NOTIFY);
  EXPECT_EQ(messages[1].lParam, WM_LBUTTONDOWN);
}

TEST_F(MessageQueueTest, SendOnTheWindowThreadIsADirectCall) {
  m_proc.m_nResult = 42;
  // No events are processed here, so the result can only come from a direct call; waiting for a
  // queued one would never end.
  EXPECT_EQ(m_queue.Send(WM_SHOW_MESSAGE, 2, 0), 42);
  EXPECT_EQ(m_proc.Messages().size(), 1u);
}

TEST_F(MessageQueueTest, SendFromAWorkerWaitsForTheWindowThread) {
  m_proc.m_nResult = 7;
  // The message carries the address of this text, which stays valid because the sender waits for
  // the answer.
  const char szText[] = "notice";
  std::atomic<bool> bReturned = false;
  intptr_t nResult = 0;
  std::thread worker([&] {
    nResult = m_queue.Send(WM_SHOW_MESSAGE, 2, reinterpret_cast<intptr_t>(szText));
    bReturned = true;
  });
  // Processes events so that the worker's send can be answered. The join then precedes the
  // assertion, which would otherwise leave the test with a joinable thread.
  const bool bDone = WaitUntil([&] { return bReturned.load(); });
  worker.join();
  ASSERT_TRUE(bDone);
  EXPECT_EQ(nResult, 7);
  ASSERT_EQ(m_proc.Messages().size(), 1u);
  EXPECT_EQ(m_proc.Messages()[0].lParam, reinterpret_cast<intptr_t>(szText));
}

TEST_F(MessageQueueTest, AfterShutdownSendsReturnZeroAndPostsAreDropped) {
  m_proc.m_nResult = 7;
  m_queue.Post(WM_SESSION_STATE, 0, 0);  // queued before, dispatched after: dropped too
  std::atomic<bool> bSending = false;
  // Starts as -1, apart from both the recorder's 7 and the 0 given after a shutdown.
  intptr_t nWaiting = -1;
  // This worker's send is (most likely) waiting when the queue shuts down,
  // since the window thread does not process events meanwhile.
  std::thread waiting([&] {
    bSending = true;
    nWaiting = m_queue.Send(WM_SHOW_MESSAGE, 2, 0);
  });
  while (!bSending) std::this_thread::yield();
  m_queue.Shutdown();
  // Returns without any events being processed, because the shutdown lets go of a send that is
  // waiting.
  waiting.join();
  intptr_t nLate = -1;
  std::thread late([&] {
    nLate = m_queue.Send(WM_SHOW_MESSAGE, 2, 0);
    m_queue.Post(WM_SESSION_STATE, 1, 0);
  });
  late.join();
  EXPECT_EQ(nWaiting, 0);
  EXPECT_EQ(nLate, 0);
  EXPECT_EQ(m_queue.Send(WM_SHOW_MESSAGE, 2, 0), 0);
  // Gives leftover events their chance to arrive, so that an empty record means they were dropped.
  QTest::qWait(50);
  EXPECT_TRUE(m_proc.Messages().empty());
}

TEST_F(MessageQueueTest, TimersTickByIdRestartWithANewPeriodAndStop) {
  // This period is an hour, so the two ticks awaited below can only come from the later setting of
  // 10 ms.
  m_queue.SetTimer(TIMER_ARP, 3600 * 1000);
  m_queue.SetTimer(TIMER_POPUP_TAIL, 10);
  // Setting a running timer again restarts it with the new period.
  m_queue.SetTimer(TIMER_ARP, 10);
  ASSERT_TRUE(WaitUntil([&] {
    const auto ticks = m_proc.Ticks();
    return std::count(ticks.begin(), ticks.end(), TIMER_ARP) >= 2 &&
           std::count(ticks.begin(), ticks.end(), TIMER_POPUP_TAIL) >= 1;
  }));
  std::atomic<bool> bKilledThere = false;
  std::thread worker([&] {
    m_queue.KillTimer(TIMER_ARP);
    bKilledThere = true;
  });
  // Events keep running while the worker stops the timer, so a call that needs the window thread
  // can finish.
  const bool bKilled = WaitUntil([&] { return bKilledThere.load(); });
  worker.join();
  ASSERT_TRUE(bKilled);
  m_queue.KillTimer(TIMER_POPUP_TAIL);
  m_queue.KillTimer(TIMER_HEARTBEAT);  // never started: nothing happens
  const size_t nTicks = m_proc.Ticks().size();
  // Ten periods of 10 ms: a timer still running would raise the count.
  QTest::qWait(100);
  EXPECT_EQ(m_proc.Ticks().size(), nTicks);
}

TEST_F(MessageQueueTest, ShutdownStopsTimers) {
  m_queue.SetTimer(TIMER_ENFORCE, 10);
  // The timer must have ticked once, or its silence after the shutdown would prove nothing.
  ASSERT_TRUE(WaitUntil([&] { return !m_proc.Ticks().empty(); }));
  m_queue.Shutdown();
  m_queue.SetTimer(TIMER_HEARTBEAT, 10);
  const size_t nTicks = m_proc.Ticks().size();
  QTest::qWait(100);
  EXPECT_EQ(m_proc.Ticks().size(), nTicks);
}

TEST_F(MessageQueueTest, CloseGoesToTheWindowProcedureThenTheCloseHandler) {
  std::vector<std::string> order;
  // The handler notes how many messages the procedure had received by then. "after 1" shows that
  // the procedure saw WM_CLOSE first.
  m_queue.SetCloseHandler(
      [&] { order.push_back("close handler after " + std::to_string(m_proc.Messages().size())); });
  m_queue.Post(WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return !order.empty(); }));
  EXPECT_EQ(order, std::vector<std::string>{"close handler after 1"});
  EXPECT_EQ(m_proc.Messages()[0].nMsg, WM_CLOSE);
  m_queue.Post(WM_COMMAND, IDC_LOGIN, 0);
  ASSERT_TRUE(m_proc.WaitForMessage(WM_COMMAND));
  // A message other than WM_CLOSE does not call the handler.
  EXPECT_EQ(order.size(), 1u);
}

TEST_F(MessageQueueTest, OnlyACloseFromTheWindowThatTheProcedureKeepsReachesNoCloseHandler) {
  struct CRow {
    uintptr_t wParam;
    intptr_t nAnswer;
    bool bHandled;
  };
  // All four pairs of origin and answer are tried. The handler is left out for just one: a close
  // from the window that the procedure answers with CLOSE_KEPT. With wParam 0 that answer changes
  // nothing.
  for (const CRow& row :
       {CRow{CLOSE_FROM_WINDOW, CLOSE_KEPT, false}, CRow{CLOSE_FROM_WINDOW, 0, true},
        CRow{0, CLOSE_KEPT, true}, CRow{0, 0, true}}) {
    SCOPED_TRACE(std::to_string(row.wParam) + " " + std::to_string(row.nAnswer));
    int nHandled = 0;
    // Set anew in each round, since it refers to the counter of that round.
    m_queue.SetCloseHandler([&] { ++nHandled; });
    m_proc.m_nResult = row.nAnswer;
    m_queue.Send(WM_CLOSE, row.wParam, 0);
    EXPECT_EQ(nHandled, row.bHandled ? 1 : 0);
  }
}

}  // namespace
