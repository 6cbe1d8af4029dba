/*
 * Runs one window thread that takes items from two deques, sent ones first, and hands them to the
 * attached IWindowProc. Callers that need an outcome go through QueueAndWait, which shares a
 * CPending with the window thread; Complete fills it in and wakes them through m_cvDone.
 * AdvanceTime turns each due timer into such an item and waits for it before it looks for the
 * next. m_mutex guards the queues, timers, log and flags, and is released while a handler runs, so
 * that handlers can call back into the queue.
 */
#include "support/platform/test_message_queue.h"

#include <algorithm>
#include <utility>

CTestMessageQueue::CTestMessageQueue() {
  // The window thread starts by taking m_mutex, so it sees the id set here.
  std::lock_guard lock(m_mutex);
  m_thread = std::thread([this] { WindowThreadMain(); });
  m_idWindowThread = m_thread.get_id();
}

CTestMessageQueue::~CTestMessageQueue() {
  Shutdown();
  if (m_thread.joinable()) m_thread.join();
}

void CTestMessageQueue::Post(unsigned nMsg, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard lock(m_mutex);
  if (m_bShutdown) return;
  m_posted.push_back({Delivery::Posted, nMsg, wParam, lParam, nullptr, nullptr});
  m_cvWork.notify_one();
}

intptr_t CTestMessageQueue::Send(unsigned nMsg, uintptr_t wParam, intptr_t lParam) {
  intptr_t nResult = 0;
  QueueAndWait({Delivery::Sent, nMsg, wParam, lParam, nullptr, nullptr}, std::nullopt, nResult);
  return nResult;
}

void CTestMessageQueue::SetTimer(unsigned nIdEvent, unsigned nElapseMs) {
  std::lock_guard lock(m_mutex);
  const unsigned nPeriodMs = std::max(nElapseMs, MINIMUM_PERIOD_MS);
  // Setting a running timer replaces its entry: the period counts from now, and the new sequence
  // number puts it behind timers already scheduled for the same moment.
  m_timers[nIdEvent] = {nPeriodMs, m_nNowMs + nPeriodMs, m_nNextSeq++};
}

void CTestMessageQueue::KillTimer(unsigned nIdEvent) {
  std::lock_guard lock(m_mutex);
  m_timers.erase(nIdEvent);
}

void CTestMessageQueue::Attach(IWindowProc& proc) {
  std::lock_guard lock(m_mutex);
  // Only the address is kept, so the receiver must live as long as the window thread may dispatch
  // to it.
  m_pProc = &proc;
}

bool CTestMessageQueue::AdvanceTime(uint64_t nMs, std::chrono::milliseconds timeout) {
  uint64_t nTargetMs;
  {
    std::lock_guard lock(m_mutex);
    // Fixed before the loop, because m_nNowMs moves with every tick.
    nTargetMs = m_nNowMs + nMs;
  }
  for (;;) {
    unsigned nId;
    {
      std::lock_guard lock(m_mutex);
      auto next = m_timers.end();
      for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.nDueMs > nTargetMs) continue;
        // The earliest due time wins, then the lowest sequence number.
        if (next == m_timers.end() || std::pair(it->second.nDueMs, it->second.nSeq) <
                                          std::pair(next->second.nDueMs, next->second.nSeq))
          next = it;
      }
      if (next == m_timers.end()) {
        m_nNowMs = nTargetMs;
        return true;
      }
      // Rescheduled before the tick runs, so that a handler's own SetTimer
      // or KillTimer has the last word.
      m_nNowMs = next->second.nDueMs;
      next->second.nDueMs += next->second.nPeriodMs;
      // The repeat counts as newly scheduled, so it goes behind timers already waiting for that
      // later moment.
      next->second.nSeq = m_nNextSeq++;
      nId = next->first;
    }
    intptr_t nResult;
    if (!QueueAndWait({Delivery::Timer, TIMER_MESSAGE, nId, 0, nullptr, nullptr}, timeout, nResult))
      return false;
  }
}

uint64_t CTestMessageQueue::VirtualTimeMs() const {
  std::lock_guard lock(m_mutex);
  return m_nNowMs;
}

std::map<unsigned, unsigned> CTestMessageQueue::RunningTimers() const {
  std::lock_guard lock(m_mutex);
  std::map<unsigned, unsigned> periods;
  for (const auto& [nId, timer] : m_timers) periods[nId] = timer.nPeriodMs;
  return periods;
}

bool CTestMessageQueue::IsTimerRunning(unsigned nIdEvent) const {
  std::lock_guard lock(m_mutex);
  return m_timers.count(nIdEvent) != 0;
}

bool CTestMessageQueue::RunOnWindowThread(std::function<void()> fn,
                                          std::chrono::milliseconds timeout) {
  intptr_t nResult;
  // Posted only picks the queue here: RunItem looks at fn first, so the call is neither logged nor
  // passed to the receiver.
  return QueueAndWait({Delivery::Posted, 0, 0, 0, std::move(fn), nullptr}, timeout, nResult);
}

bool CTestMessageQueue::WaitIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // m_bBusy covers the item that has left its queue but is still being handled.
  return m_cvDone.wait_for(lock, timeout,
                           [&] { return m_sent.empty() && m_posted.empty() && !m_bBusy; });
}

size_t CTestMessageQueue::QueuedCount() const {
  std::lock_guard lock(m_mutex);
  return m_sent.size() + m_posted.size();
}

std::vector<CDispatchRecord> CTestMessageQueue::DispatchLog() const {
  std::lock_guard lock(m_mutex);
  return m_log;
}

void CTestMessageQueue::Shutdown() {
  {
    std::lock_guard lock(m_mutex);
    m_bShutdown = true;
  }
  m_cvWork.notify_all();
  // A handler that shuts the queue down cannot join its own thread; the
  // destructor does.
  if (m_thread.joinable() && !IsWindowThread()) m_thread.join();
}

void CTestMessageQueue::WindowThreadMain() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_cvWork.wait(lock, [&] { return m_bShutdown || !m_sent.empty() || !m_posted.empty(); });
    // Checked before the queues, so what is still queued at shutdown is cancelled below and not
    // run.
    if (m_bShutdown) break;
    std::deque<CItem>& queue = m_sent.empty() ? m_posted : m_sent;
    CItem item = std::move(queue.front());
    queue.pop_front();
    // item shares ownership, so this pointer stays valid even when the caller has timed out and
    // gone.
    CPending* pPending = item.pending.get();
    if (pPending && pPending->state == PendingState::Cancelled) {
      // The caller left at its time-out. The nullptr call only wakes WaitIdle, as dropping this
      // item may have emptied the queues.
      Complete(nullptr, PendingState::Cancelled, 0);
      continue;
    }
    // From here on a time-out can no longer withdraw the item: the caller gets false, but the item
    // runs to its end.
    if (pPending) pPending->state = PendingState::Running;
    m_bBusy = true;
    lock.unlock();
    const intptr_t nResult = RunItem(item);
    item.fn = nullptr;  // what it captured goes before the lock is taken again
    lock.lock();
    m_bBusy = false;
    Complete(pPending, PendingState::Done, nResult);
  }
  // Release everyone still waiting; nothing more runs.
  for (std::deque<CItem>* pQueue : {&m_sent, &m_posted}) {
    for (CItem& item : *pQueue) Complete(item.pending.get(), PendingState::Cancelled, 0);
    pQueue->clear();
  }
}

bool CTestMessageQueue::QueueAndWait(CItem item, std::optional<std::chrono::milliseconds> timeout,
                                     intptr_t& nResult) {
  // Waiting here would block the one thread that can handle the item, so it runs now, ahead of
  // what is queued and with no time-out.
  if (IsWindowThread()) {
    if (item.delivery == Delivery::Sent) item.delivery = Delivery::SentDirect;
    nResult = RunItem(item);
    return true;
  }
  auto pending = std::make_shared<CPending>();
  // Shared, because a caller that times out returns while the item may still be queued or running.
  item.pending = pending;
  std::unique_lock lock(m_mutex);
  nResult = 0;
  if (m_bShutdown) return false;
  (item.delivery == Delivery::Sent ? m_sent : m_posted).push_back(std::move(item));
  m_cvWork.notify_one();
  auto finished = [&] {
    return pending->state == PendingState::Done || pending->state == PendingState::Cancelled;
  };
  if (!timeout) {
    m_cvDone.wait(lock, finished);
  } else if (!m_cvDone.wait_for(lock, *timeout, finished)) {
    // Not started yet: drop it, so it cannot run after the caller gave up.
    if (pending->state == PendingState::Queued) pending->state = PendingState::Cancelled;
    return false;
  }
  nResult = pending->nResult;
  return pending->state == PendingState::Done;
}

intptr_t CTestMessageQueue::RunItem(CItem& item) {
  if (item.fn) {
    item.fn();
    return 0;
  }
  IWindowProc* pProc;
  {
    std::lock_guard lock(m_mutex);
    // Copied out so that the handler runs without m_mutex, which is not recursive: a Post or
    // SetTimer from the handler would otherwise deadlock.
    pProc = m_pProc;
    if (!pProc) return 0;
    // A killed timer's tick that is still queued is dropped, as KillTimer
    // removes pending WM_TIMER messages.
    if (item.delivery == Delivery::Timer && m_timers.count(static_cast<unsigned>(item.wParam)) == 0)
      return 0;
    m_log.push_back({item.nMsg, item.wParam, item.lParam, item.delivery});
  }
  if (item.delivery == Delivery::Timer) {
    pProc->OnTimer(static_cast<unsigned>(item.wParam));
    return 0;
  }
  return pProc->WindowProc(item.nMsg, item.wParam, item.lParam);
}

// Call with m_mutex held, since waiters read the state under it. It wakes all of them, because
// callers of QueueAndWait and WaitIdle share m_cvDone and each checks its own condition.
void CTestMessageQueue::Complete(CPending* pPending, PendingState state, intptr_t nResult) {
  if (pPending) {
    pPending->state = state;
    pPending->nResult = nResult;
  }
  m_cvDone.notify_all();
}
