#pragma once

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

// Runs calls on the thread of a QObject (the GUI thread) for callers on any
// thread, and waits for them. Unlike a blocking queued connection it can be
// shut down: from then on, and for calls still waiting at that moment, Call
// returns false at once without running anything, so a worker never waits for
// a window that is going away while the GUI thread waits for the worker.
// Destroy it only once no caller from another thread is left.
class CGuiInvoker {
 public:
  explicit CGuiInvoker(QObject& context) : m_context(context) {}
  ~CGuiInvoker();
  CGuiInvoker(const CGuiInvoker&) = delete;
  CGuiInvoker& operator=(const CGuiInvoker&) = delete;

  // True once fn has run on the context's thread; on that thread a direct
  // call (which runs even after shutdown: the widgets are still there).
  bool Call(const std::function<void()>& fn);

  // Call from the context's thread.
  void Shutdown();
  bool IsShutDown() const;
  bool OnContextThread() const;

 private:
  struct CPendingCall {
    enum class State { Waiting, Running, Done, Abandoned };
    const std::function<void()>* pFn = nullptr;
    State state = State::Waiting;
  };
  void Run(const std::shared_ptr<CPendingCall>& pCall);

  QObject& m_context;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::set<std::shared_ptr<CPendingCall>> m_waiting;
  bool m_bShutDown = false;
};
