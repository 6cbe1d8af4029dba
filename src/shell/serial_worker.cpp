/*
 * Runs queued jobs on a thread started on demand. Run and the destructor change the shared state
 * under one mutex and wake the thread through m_cvWork; the thread tells waiters through m_cvIdle
 * when the queue has run dry.
 */
#include "shell/serial_worker.h"

CSerialWorker::~CSerialWorker() {
  {
    std::lock_guard lock(m_mutex);
    m_bStopping = true;
  }
  m_cvWork.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void CSerialWorker::Run(std::function<void()> fnJob) {
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(fnJob));
    if (!m_thread.joinable()) m_thread = std::thread([this] { ThreadMain(); });
  }
  m_cvWork.notify_one();
}

void CSerialWorker::WaitIdle() {
  std::unique_lock lock(m_mutex);
  m_cvIdle.wait(lock, [this] { return m_jobs.empty() && !m_bBusy; });
}

bool CSerialWorker::WaitIdleFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_cvIdle.wait_for(lock, timeout, [this] { return m_jobs.empty() && !m_bBusy; });
}

void CSerialWorker::ThreadMain() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_cvWork.wait(lock, [this] { return !m_jobs.empty() || m_bStopping; });
    if (m_jobs.empty()) return;  // stopping, and nothing is left to do
    std::function<void()> fnJob = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_bBusy = true;
    // Unlocked while the job runs, so a job may itself call Run; m_bBusy keeps waiters from taking
    // the empty queue for idle.
    lock.unlock();
    fnJob();
    lock.lock();
    m_bBusy = false;
    if (m_jobs.empty()) m_cvIdle.notify_all();
  }
}
