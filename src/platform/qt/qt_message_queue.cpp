/*
 * Delivers window messages and timer ticks to the attached procedure on the GUI thread. Post
 * queues a message and returns, Send waits for the procedure's result, and both meet in Dispatch,
 * which may pass WM_CLOSE on to the close handler.
 */
#include "platform/qt/qt_message_queue.h"

#include <algorithm>
#include <cstdint>

#include "platform/resource_ids.h"
#include "platform/window_messages.h"

CQtMessageQueue::CQtMessageQueue() = default;

CQtMessageQueue::~CQtMessageQueue() { Shutdown(); }

intptr_t CQtMessageQueue::Dispatch(unsigned nMsg, uintptr_t wParam, intptr_t lParam) {
  const intptr_t nResult = m_pProc ? m_pProc->WindowProc(nMsg, wParam, lParam) : 0;
  // The close box and Escape end the program unless the window keeps it.
  if (nMsg == WM_CLOSE && m_fnOnClose && !(wParam == CLOSE_FROM_WINDOW && nResult == CLOSE_KEPT))
    m_fnOnClose();
  return nResult;
}

void CQtMessageQueue::Post(unsigned nMsg, uintptr_t wParam, intptr_t lParam) {
  if (m_invoker.IsShutDown()) return;
  QMetaObject::invokeMethod(
      this,
      [this, nMsg, wParam, lParam] {
        // Asked again, since a message queued before Shutdown may come up after it.
        if (!m_invoker.IsShutDown()) Dispatch(nMsg, wParam, lParam);
      },
      Qt::QueuedConnection);
}

intptr_t CQtMessageQueue::Send(unsigned nMsg, uintptr_t wParam, intptr_t lParam) {
  if (m_invoker.IsShutDown()) return 0;
  intptr_t nResult = 0;
  if (!m_invoker.Call([&] { nResult = Dispatch(nMsg, wParam, lParam); })) return 0;
  return nResult;
}

void CQtMessageQueue::SetTimer(unsigned nIdEvent, unsigned nElapseMs) {
  m_invoker.Call([&] {
    if (m_invoker.IsShutDown()) return;
    auto& pTimer = m_timers[nIdEvent];
    if (!pTimer) {
      pTimer = std::make_unique<QTimer>();
      QObject::connect(pTimer.get(), &QTimer::timeout, this, [this, nIdEvent] {
        if (m_pProc) m_pProc->OnTimer(nIdEvent);
      });
    }
    // Starting a running timer restarts it with the new interval. The cap keeps 3000000000 from
    // turning negative as an int.
    pTimer->start(static_cast<int>(std::min(nElapseMs, unsigned{INT32_MAX})));
  });
}

void CQtMessageQueue::KillTimer(unsigned nIdEvent) {
  m_invoker.Call([&] {
    auto it = m_timers.find(nIdEvent);
    // Stopped but kept, so a tick may kill its own timer and the next SetTimer reuses it.
    if (it != m_timers.end()) it->second->stop();
  });
}

void CQtMessageQueue::Shutdown() {
  m_invoker.Shutdown();
  for (auto& [nId, pTimer] : m_timers) pTimer->stop();
}
