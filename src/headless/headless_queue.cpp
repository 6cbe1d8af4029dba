/*
 * Funnels work from many threads onto one loop thread. Messages and invoked calls become shared
 * CCall records in one first-in, first-out queue, and Run takes them off the front and runs them
 * with the mutex released, so a handler may post, set timers or shut down. A caller on another
 * thread blocks until its record is Done or Dropped. On the loop thread Send and Invoke run
 * directly, because waiting there would block the thread that has to do the work.
 */
#include "headless/headless_queue.h"

#include <algorithm>
#include <utility>

#include "platform/window_messages.h"

// One queued piece of work; a send's or an invoke's caller waits on it.
struct CHeadlessMessageQueue::CCall {
  enum class EState { Queued, Running, Done, Dropped };
  std::function<void()> fnRun;
  // Set before the call is queued; Run signals m_callsDone only for calls that have it.
  bool bWaited = false;
  EState state = EState::Queued;
};

CHeadlessMessageQueue::CHeadlessMessageQueue() : m_loopThread(std::this_thread::get_id()) {}

CHeadlessMessageQueue::~CHeadlessMessageQueue() { Shutdown(); }

intptr_t CHeadlessMessageQueue::Dispatch(unsigned nMsg, uintptr_t wParam, intptr_t lParam) {
  const intptr_t nResult = m_pProc ? m_pProc->WindowProc(nMsg, wParam, lParam) : 0;
  if (nMsg == WM_CLOSE && m_fnOnClose) m_fnOnClose();
  return nResult;
}

void CHeadlessMessageQueue::Post(unsigned nMsg, uintptr_t wParam, intptr_t lParam) {
  auto pCall = std::make_shared<CCall>();
  pCall->fnRun = [this, nMsg, wParam, lParam] { Dispatch(nMsg, wParam, lParam); };
  std::lock_guard lock(m_mutex);
  if (m_bShutDown) return;
  m_calls.push_back(std::move(pCall));
  m_wake.notify_one();
}

intptr_t CHeadlessMessageQueue::Send(unsigned nMsg, uintptr_t wParam, intptr_t lParam) {
  if (OnLoopThread()) {
    {
      // The lock covers only the check: the handler may call back into the queue, and std::mutex
      // cannot be locked twice by one thread.
      std::lock_guard lock(m_mutex);
      if (m_bShutDown) return 0;
    }
    return Dispatch(nMsg, wParam, lParam);
  }
  intptr_t nResult = 0;
  auto pCall = std::make_shared<CCall>();
  pCall->fnRun = [this, &nResult, nMsg, wParam, lParam] {
    nResult = Dispatch(nMsg, wParam, lParam);
  };
  return RunAndWait(pCall) ? nResult : 0;
}

bool CHeadlessMessageQueue::Invoke(const std::function<void()>& fnCall) {
  if (OnLoopThread()) {
    {
      std::lock_guard lock(m_mutex);
      if (m_bShutDown) return false;
    }
    fnCall();
    return true;
  }
  auto pCall = std::make_shared<CCall>();
  pCall->fnRun = fnCall;
  return RunAndWait(pCall);
}

bool CHeadlessMessageQueue::RunAndWait(const std::shared_ptr<CCall>& pCall) {
  pCall->bWaited = true;
  std::unique_lock lock(m_mutex);
  if (m_bShutDown) return false;
  m_calls.push_back(pCall);
  m_wake.notify_one();
  // The caller's values that the call uses live on its stack: it returns
  // only once the call has run or will never run.
  m_callsDone.wait(lock, [&] {
    // notify_all wakes every sender, so each checks the state of its own call.
    return pCall->state == CCall::EState::Done || pCall->state == CCall::EState::Dropped;
  });
  return pCall->state == CCall::EState::Done;
}

void CHeadlessMessageQueue::SetTimer(unsigned nIdEvent, unsigned nElapseMs) {
  const std::chrono::milliseconds period{nElapseMs};
  std::lock_guard lock(m_mutex);
  if (m_bShutDown) return;
  // Setting an id again replaces its entry; the new generation makes a pass that had already
  // collected the old one skip it.
  m_timers[nIdEvent] = {period, std::chrono::steady_clock::now() + period, m_nNextGeneration++};
  m_wake.notify_one();
}

void CHeadlessMessageQueue::KillTimer(unsigned nIdEvent) {
  std::lock_guard lock(m_mutex);
  m_timers.erase(nIdEvent);
}

void CHeadlessMessageQueue::FireDueTimers(std::unique_lock<std::mutex>& lock) {
  const auto now = std::chrono::steady_clock::now();
  // Collected first, because handlers run unlocked and may change m_timers, which could invalidate
  // an iterator kept across the call.
  std::vector<std::pair<unsigned, uint64_t>> due;
  for (const auto& [nId, timer] : m_timers)
    if (timer.due <= now) due.emplace_back(nId, timer.nGeneration);
  for (const auto& [nId, nGeneration] : due) {
    // An earlier handler may have killed or set it again meanwhile.
    auto it = m_timers.find(nId);
    if (m_bShutDown || it == m_timers.end() || it->second.nGeneration != nGeneration) continue;
    // Counts from the due time, not from now, so small delays do not add up: due 1000, period 100
    // and now 1030 give 1100, not 1130.
    it->second.due = std::max(it->second.due + it->second.period, now);
    lock.unlock();
    if (m_pProc) m_pProc->OnTimer(nId);
    lock.lock();
  }
}

void CHeadlessMessageQueue::Run() {
  std::unique_lock lock(m_mutex);
  while (!m_bShutDown) {
    // Calls go before timers: timers are looked at only when no call is queued.
    if (!m_calls.empty()) {
      std::shared_ptr<CCall> pCall = std::move(m_calls.front());
      m_calls.pop_front();
      pCall->state = CCall::EState::Running;
      lock.unlock();
      pCall->fnRun();
      lock.lock();
      pCall->state = CCall::EState::Done;
      if (pCall->bWaited) m_callsDone.notify_all();
      continue;
    }
    FireDueTimers(lock);
    // The handlers ran unlocked and may have queued a call or shut down while nobody waited on
    // m_wake; waiting now would miss that.
    if (m_bShutDown || !m_calls.empty()) continue;
    if (m_timers.empty()) {
      m_wake.wait(lock);
    } else {
      // The due time is copied, since the timer may be erased during the wait.
      const auto next = std::min_element(m_timers.begin(), m_timers.end(), [](auto& a, auto& b) {
                          return a.second.due < b.second.due;
                        })->second.due;
      m_wake.wait_until(lock, next);
    }
  }
}

void CHeadlessMessageQueue::Shutdown() {
  std::lock_guard lock(m_mutex);
  m_bShutDown = true;
  // A call already running has left the queue, so it still ends as Done and its sender gets the
  // result.
  for (const std::shared_ptr<CCall>& pCall : m_calls) pCall->state = CCall::EState::Dropped;
  m_calls.clear();
  m_timers.clear();
  m_wake.notify_all();
  m_callsDone.notify_all();
}
