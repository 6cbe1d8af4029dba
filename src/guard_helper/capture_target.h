#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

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
  // True once Set or Stop changed something that the capture has not taken
  // yet: its loop's signal to look again.
  const std::atomic<bool>& Changed() const { return m_bChanged; }
  // The state now, taken.
  CState Take();
  // Blocks until something changes that the capture has not taken, then
  // takes it.
  CState WaitForChange();

 private:
  std::mutex m_mutex;
  std::condition_variable m_cvChanged;
  CState m_state;
  std::atomic<bool> m_bChanged{false};
};
