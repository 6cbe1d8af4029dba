#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "platform/message_queue.h"
#include "platform/qt/gui_invoker.h"

// The window thread's queue on Qt's event loop: create it on the GUI thread.
// Messages and timer ticks go to the attached IWindowProc there. WM_CLOSE,
// after the window procedure has seen it, goes on to the close handler: the
// platform's default processing of a close, which the application fills in
// (destroy routine, shutdown, quit), unless it came from the close box or
// Escape (CLOSE_FROM_WINDOW) and the procedure kept it (CLOSE_KEPT).
class CQtMessageQueue : public QObject, public IMessageQueue {
 public:
  CQtMessageQueue();
  ~CQtMessageQueue() override;

  void Attach(IWindowProc& proc) { m_pProc = &proc; }
  void SetCloseHandler(std::function<void()> fnOnClose) { m_fnOnClose = std::move(fnOnClose); }

  void Post(unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
  intptr_t Send(unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
  void SetTimer(unsigned nIdEvent, unsigned nElapseMs) override;
  void KillTimer(unsigned nIdEvent) override;

  // Stops the timers; afterwards posts are dropped and sends return 0 at
  // once, also those waiting at that moment. Call on the GUI thread before
  // joining workers that may still post or send.
  void Shutdown();

 private:
  intptr_t Dispatch(unsigned nMsg, uintptr_t wParam, intptr_t lParam);

  IWindowProc* m_pProc = nullptr;
  std::function<void()> m_fnOnClose;
  std::map<unsigned, std::unique_ptr<QTimer>> m_timers;
  CGuiInvoker m_invoker{*this};
};
