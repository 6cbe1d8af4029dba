/*
 * Start gives each piece of work its own thread, after joining those whose bDone flag is set;
 * JoinAll waits for the rest.
 */
#include "shell/worker_threads.h"

void CWorkerThreads::Start(std::function<void()> fnWork) {
  std::lock_guard lock(m_mutex);
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    if ((*it)->bDone) {
      (*it)->thread.join();
      it = m_workers.erase(it);
    } else {
      ++it;
    }
  }
  auto worker = std::make_unique<CWorker>();
  CWorker* pWorker = worker.get();
  pWorker->thread = std::thread([pWorker, fn = std::move(fnWork)] {
    fn();
    pWorker->bDone = true;
  });
  m_workers.push_back(std::move(worker));
}

void CWorkerThreads::JoinAll() {
  // Joining happens outside the lock, so work that itself calls Start cannot deadlock here.
  std::list<std::unique_ptr<CWorker>> workers;
  {
    std::lock_guard lock(m_mutex);
    workers.swap(m_workers);
  }
  for (auto& worker : workers) worker->thread.join();
}
