#pragma once

// A flag that a poll() can wait on beside other descriptors (an eventfd):
// set from any thread, or from a signal handler, and readable until it is
// cleared.
class CWakeEvent {
 public:
  CWakeEvent();
  ~CWakeEvent();
  CWakeEvent(const CWakeEvent&) = delete;
  CWakeEvent& operator=(const CWakeEvent&) = delete;

  // -1 when no eventfd could be made.
  int Fd() const { return m_nFd; }
  // Async-signal-safe.
  void Set() const;
  void Clear() const;

 private:
  int m_nFd = -1;
};
