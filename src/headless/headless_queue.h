#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/message_queue.h"

// The window thread's queue without a window: the thread that makes it runs
// Run(), which dispatches posted and sent messages, timers and invoked
// calls one at a time until Shutdown. Timers fire on the steady clock; a
// timer that fell behind fires once, not once per missed period.
class CHeadlessMessageQueue : public IMessageQueue {
 public:
  CHeadlessMessageQueue();
  ~CHeadlessMessageQueue() override;
  CHeadlessMessageQueue(const CHeadlessMessageQueue&) = delete;
  CHeadlessMessageQueue& operator=(const CHeadlessMessageQueue&) = delete;

  // The receiver of the messages and timers; before Run.
  void Attach(IWindowProc& proc) { m_pProc = &proc; }
  // Runs after WM_CLOSE has been dispatched, on the loop thread: the
  // destroy routine, which ends with Shutdown.
  void SetCloseHandler(std::function<void()> fnOnClose) { m_fnOnClose = std::move(fnOnClose); }

  void Post(unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
  intptr_t Send(unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
  void SetTimer(unsigned nIdEvent, unsigned nElapseMs) override;
  void KillTimer(unsigned nIdEvent) override;

  // Runs fnCall on the loop thread and returns once it has run, true; from
  // the loop thread a direct call. False, without running it, once the
  // queue has shut down.
  bool Invoke(const std::function<void()>& fnCall);

  // Dispatches until Shutdown; from the thread that made the queue.
  void Run();
  // Ends Run and drops what waits: later posts are dropped, sends and
  // invokes return at once without running. A send that is being handled
  // is waited for. From any thread.
  void Shutdown();

 private:
  struct CCall;
  struct CTimer {
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point due;
    uint64_t nGeneration;  // changes whenever the timer is set again or killed
  };

  bool OnLoopThread() const { return std::this_thread::get_id() == m_loopThread; }
  intptr_t Dispatch(unsigned nMsg, uintptr_t wParam, intptr_t lParam);
  // Queues the call and waits for it; false when the queue shut down first.
  bool RunAndWait(const std::shared_ptr<CCall>& pCall);
  // Fires the timers due now; the lock is held on entry and on return.
  void FireDueTimers(std::unique_lock<std::mutex>& lock);

  const std::thread::id m_loopThread;
  IWindowProc* m_pProc = nullptr;
  std::function<void()> m_fnOnClose;

  std::mutex m_mutex;
  std::condition_variable m_wake;       // the loop: work or a sooner timer
  std::condition_variable m_callsDone;  // the senders: their call has run
  std::deque<std::shared_ptr<CCall>> m_calls;
  std::map<unsigned, CTimer> m_timers;
  uint64_t m_nNextGeneration = 1;
  bool m_bShutDown = false;
};
