#pragma once

#include <atomic>
#include <functional>
#include <mutex>

// The one decision that ends a login attempt: the user's cancel (window
// thread) or the attempt's own conclusion (login thread: its box, or going
// online), whichever comes first. The exchange under way registers a waker,
// so that a cancel reaches a transfer that waits on the network at once.
class CLoginCancel {
 public:
  // True when the attempt was still under way: it now ends without a
  // session. False when it had concluded already, and its end follows.
  bool Cancel();
  bool IsCancelled() const { return m_state.load() == EState::Cancelled; }
  // From here on the attempt's outcome is shown; false when it was
  // cancelled first.
  bool Conclude();

  // The transfer under way; Cancel runs fnWake (from its own thread). An
  // empty function unhooks it, after which it is no longer called.
  void SetWaker(std::function<void()> fnWake);

 private:
  enum class EState { Running, Cancelled, Concluded };
  std::atomic<EState> m_state{EState::Running};
  std::mutex m_wakerMutex;
  std::function<void()> m_fnWake;  // under m_wakerMutex
};
