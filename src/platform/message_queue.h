#pragma once

#include <cstdint>

// The receiver of everything the window thread dispatches.
class IWindowProc {
 public:
  virtual ~IWindowProc() = default;
  virtual intptr_t WindowProc(unsigned nMsg, uintptr_t wParam, intptr_t lParam) = 0;
  virtual void OnTimer(unsigned nIdEvent) = 0;
};

// The window thread's message queue and timers.
class IMessageQueue {
 public:
  virtual ~IMessageQueue() = default;

  // Queues the message and returns at once.
  virtual void Post(unsigned nMsg, uintptr_t wParam, intptr_t lParam) = 0;

  // Runs the message on the window thread and returns its result once it has
  // been handled; from the window thread itself this is a direct call. After
  // the queue has shut down it returns 0 without running anything, so a worker
  // never waits for a window that is gone.
  virtual intptr_t Send(unsigned nMsg, uintptr_t wParam, intptr_t lParam) = 0;

  // Starts the timer, or restarts it with the new period when it runs.
  virtual void SetTimer(unsigned nIdEvent, unsigned nElapseMs) = 0;
  virtual void KillTimer(unsigned nIdEvent) = 0;
};
