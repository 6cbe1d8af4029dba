#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// Worker threads that the session record starts and must outlive: finished
// ones are reaped at the next start, the rest are joined on destruction.
class CWorkerThreads {
 public:
  CWorkerThreads() = default;
  CWorkerThreads(const CWorkerThreads&) = delete;
  CWorkerThreads& operator=(const CWorkerThreads&) = delete;
  ~CWorkerThreads() { JoinAll(); }

  void Start(std::function<void()> fnWork);
  void JoinAll();

 private:
  struct CWorker {
    std::thread thread;
    std::atomic<bool> bDone{false};
  };
  std::mutex m_mutex;
  std::list<std::unique_ptr<CWorker>> m_workers;
};
