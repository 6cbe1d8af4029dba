/*
 * Passes a function to the context's thread and blocks the caller until it has run or been
 * abandoned. m_mutex guards the shutdown flag, the waiting set and each call's state; m_changed
 * wakes callers to look at their state again.
 */
#include "platform/qt/gui_invoker.h"

#include <QThread>

CGuiInvoker::~CGuiInvoker() { Shutdown(); }

bool CGuiInvoker::OnContextThread() const { return QThread::currentThread() == m_context.thread(); }

bool CGuiInvoker::IsShutDown() const {
  std::lock_guard lock(m_mutex);
  return m_bShutDown;
}

bool CGuiInvoker::Call(const std::function<void()>& fn) {
  if (OnContextThread()) {
    fn();
    return true;
  }
  auto pCall = std::make_shared<CPendingCall>();
  pCall->pFn = &fn;
  {
    std::lock_guard lock(m_mutex);
    if (m_bShutDown) return false;
    m_waiting.insert(pCall);
  }
  // The lambda shares ownership of pCall, so the record still exists if Shutdown releases the
  // caller before this event is handled.
  QMetaObject::invokeMethod(
      &m_context, [this, pCall] { Run(pCall); }, Qt::QueuedConnection);
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] {
    return pCall->state == CPendingCall::State::Done ||
           pCall->state == CPendingCall::State::Abandoned;
  });
  return pCall->state == CPendingCall::State::Done;
}

void CGuiInvoker::Run(const std::shared_ptr<CPendingCall>& pCall) {
  {
    std::lock_guard lock(m_mutex);
    // An abandoned caller has gone on; its function may no longer exist.
    if (pCall->state != CPendingCall::State::Waiting) return;
    pCall->state = CPendingCall::State::Running;
    // Once out of the set, a running call can no longer be abandoned by Shutdown, so its caller
    // waits until fn has returned.
    m_waiting.erase(pCall);
  }
  (*pCall->pFn)();
  {
    std::lock_guard lock(m_mutex);
    pCall->state = CPendingCall::State::Done;
  }
  m_changed.notify_all();
}

void CGuiInvoker::Shutdown() {
  {
    std::lock_guard lock(m_mutex);
    m_bShutDown = true;
    for (const auto& pCall : m_waiting) pCall->state = CPendingCall::State::Abandoned;
    m_waiting.clear();
  }
  m_changed.notify_all();
}
