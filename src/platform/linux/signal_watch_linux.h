#pragma once

#include <functional>
#include <thread>

// SIGTERM, SIGINT and SIGHUP as events on a thread of their own (signalfd), so the
// handler may do anything, such as queue the end of the run.
class CSignalWatch {
 public:
  // Blocks the three signals in the calling thread, and so in every thread it
  // starts afterwards: call it first in main, before any thread.
  static void BlockEndSignals();

  CSignalWatch() = default;
  ~CSignalWatch();
  CSignalWatch(const CSignalWatch&) = delete;
  CSignalWatch& operator=(const CSignalWatch&) = delete;

  // fnOnSignal gets the signal's number, on the watch's thread. False when
  // the signals cannot be watched.
  bool Start(std::function<void(int)> fnOnSignal);
  void Stop();

 private:
  int m_nSignalFd = -1;
  int m_nStopFd = -1;
  std::thread m_thread;
};
