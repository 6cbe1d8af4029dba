#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One worker thread that runs jobs one after the other, in the order given,
// so work that must keep its order (the keyring's, and the settings written
// after it) leaves the window thread without being reordered. The thread
// starts with the first job; destruction runs what is queued, then joins.
class CSerialWorker {
 public:
  CSerialWorker() = default;
  CSerialWorker(const CSerialWorker&) = delete;
  CSerialWorker& operator=(const CSerialWorker&) = delete;
  ~CSerialWorker();

  void Run(std::function<void()> fnJob);
  // Returns once every job given so far has run.
  void WaitIdle();
  // The same, giving up after timeout; true when idle.
  bool WaitIdleFor(std::chrono::milliseconds timeout);

 private:
  void ThreadMain();

  std::mutex m_mutex;
  std::condition_variable m_cvWork;
  std::condition_variable m_cvIdle;
  std::deque<std::function<void()>> m_jobs;
  bool m_bBusy = false;
  bool m_bStopping = false;
  std::thread m_thread;
};
