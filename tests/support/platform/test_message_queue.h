#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/message_queue.h"
#include "support/platform/test_wait.h"

enum class Delivery {
  Posted,
  Sent,        // from another thread, which waited
  SentDirect,  // from the window thread itself: a direct call
  Timer,       // wParam is the timer id
};

struct CDispatchRecord {
  unsigned nMsg;
  uintptr_t wParam;
  intptr_t lParam;
  Delivery delivery;
};

// A message queue with its own window thread, and timers that run on virtual
// time that only the test moves (AdvanceTime), so a 180-second period costs
// nothing.
//
// The window thread takes sent messages before posted ones, as Windows does;
// posted messages, timer ticks and RunOnWindowThread calls share one queue
// in FIFO order. Messages that arrive while no receiver is attached are
// dropped (a send returns 0). After Shutdown posts are dropped and sends
// return 0 at once; senders still waiting are released with 0.
//
// Attach, AdvanceTime, RunOnWindowThread, WaitIdle and Shutdown are meant
// for the test's own thread; from the window thread AdvanceTime and
// RunOnWindowThread run their work directly.
class CTestMessageQueue : public IMessageQueue {
 public:
  // The message number of a timer tick in the dispatch log (WM_TIMER).
  static constexpr unsigned TIMER_MESSAGE = 0x0113;
  // Shorter periods are raised to this, as Windows does.
  static constexpr unsigned MINIMUM_PERIOD_MS = 10;

  CTestMessageQueue();
  ~CTestMessageQueue() override;
  CTestMessageQueue(const CTestMessageQueue&) = delete;
  CTestMessageQueue& operator=(const CTestMessageQueue&) = delete;

  void Post(unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
  intptr_t Send(unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
  void SetTimer(unsigned nIdEvent, unsigned nElapseMs) override;
  void KillTimer(unsigned nIdEvent) override;

  void Attach(IWindowProc& proc);

  // Moves virtual time on by nMs, firing every timer that falls due on the
  // way: in due order (timers due at the same moment in the order they were
  // scheduled), a periodic timer as often as its period fits, each tick
  // handled on the window thread before the next is considered, so a handler
  // that kills or restarts a timer changes what follows. False when a tick
  // was not handled within timeout or the queue is shut down; virtual time
  // then stays at that tick.
  bool AdvanceTime(uint64_t nMs, std::chrono::milliseconds timeout = DEFAULT_TEST_WAIT);
  uint64_t VirtualTimeMs() const;

  // Timer id -> period in ms, for the timers running now.
  std::map<unsigned, unsigned> RunningTimers() const;
  bool IsTimerRunning(unsigned nIdEvent) const;

  // Runs fn on the window thread behind what is queued, and waits for it.
  // False on time-out (fn is then dropped if it has not started) or after
  // Shutdown.
  bool RunOnWindowThread(std::function<void()> fn,
                         std::chrono::milliseconds timeout = DEFAULT_TEST_WAIT);

  // True once nothing is queued and nothing is being handled. Workers may
  // still post later.
  bool WaitIdle(std::chrono::milliseconds timeout = DEFAULT_TEST_WAIT) const;

  // Messages, ticks and calls waiting to be handled.
  size_t QueuedCount() const;

  // Every message handled so far, in the order the window thread took them.
  std::vector<CDispatchRecord> DispatchLog() const;

  // Stops the window thread after the message it is handling and joins it.
  void Shutdown();

 private:
  enum class PendingState { Queued, Running, Done, Cancelled };

  // What a waiting caller learns about its item.
  struct CPending {
    PendingState state = PendingState::Queued;
    intptr_t nResult = 0;
  };

  struct CItem {
    Delivery delivery;
    unsigned nMsg = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::function<void()> fn;  // set for RunOnWindowThread calls
    std::shared_ptr<CPending> pending;
  };

  struct CTimer {
    unsigned nPeriodMs;
    uint64_t nDueMs;
    uint64_t nSeq;  // breaks ties between timers due at the same moment
  };

  void WindowThreadMain();
  bool IsWindowThread() const { return std::this_thread::get_id() == m_idWindowThread; }
  // Queues the item and waits until the window thread has handled it; no
  // timeout waits as long as it takes (until Shutdown at the latest). On the
  // window thread itself the item runs at once.
  bool QueueAndWait(CItem item, std::optional<std::chrono::milliseconds> timeout,
                    intptr_t& nResult);
  // Runs one item on the window thread, without m_mutex held.
  intptr_t RunItem(CItem& item);
  void Complete(CPending* pPending, PendingState state, intptr_t nResult);

  mutable std::mutex m_mutex;
  std::condition_variable m_cvWork;          // the window thread waits for items
  mutable std::condition_variable m_cvDone;  // callers wait for their items
  std::deque<CItem> m_sent;
  std::deque<CItem> m_posted;
  bool m_bBusy = false;
  bool m_bShutdown = false;
  IWindowProc* m_pProc = nullptr;

  std::map<unsigned, CTimer> m_timers;
  uint64_t m_nNowMs = 0;
  uint64_t m_nNextSeq = 0;

  std::vector<CDispatchRecord> m_log;

  std::thread m_thread;
  std::thread::id m_idWindowThread;
};
