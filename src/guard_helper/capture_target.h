#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/linux/wake_event.h"

// Where the capture should be: the interface of the default route, set by
// the thread that follows the network, taken by the capture thread.
class CCaptureTarget {
 public:
  struct CState {
    int nIfIndex = 0;  // 0: there is no default route
    bool bStop = false;
  };

  // A new interface (0 for none); the same one again changes nothing.
  void Set(int nIfIndex);
  // The capture ends.
  void Stop();
  // True once Set or Stop changed something that the capture has
  // not taken yet: its loop's signal to look again. WakeFd() is readable
  // from then until the next Take, so a poll() that waits on it ends.
  const std::atomic<bool>& Changed() const { return m_bChanged; }
  int WakeFd() const { return m_wake.Fd(); }
  // The state now, taken.
  CState Take();
  // Blocks until something changes that the capture has not taken, then
  // takes it.
  CState WaitForChange();

 private:
  void MarkChanged();

  std::mutex m_mutex;
  std::condition_variable m_cvChanged;
  CState m_state;
  std::atomic<bool> m_bChanged{false};
  CWakeEvent m_wake;
};
