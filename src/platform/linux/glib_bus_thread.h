#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <thread>

// A private connection to one D-Bus bus, served by a GLib main loop on a
// thread and main context of its own, so that no caller's thread ever waits
// for the bus and a bus that goes away never ends the process (the shared
// connection would). Only .cpp files include this header: Qt's keywords
// clash with GLib's names.
class CGlibBusThread {
 public:
  // Called on the bus thread.
  class IUser {
   public:
    // Once, after the connection attempt: pBus is nullptr when it failed,
    // with strError saying why.
    virtual void OnBusStarted(GDBusConnection* pBus, const std::string& strError) = 0;
    // Once, when the loop has ended and before the connection (if any)
    // closes: the user drops its subscriptions and watches here.
    virtual void OnBusStopping(GDBusConnection* pBus) = 0;

   protected:
    ~IUser() = default;
  };

  explicit CGlibBusThread(GBusType busType);
  ~CGlibBusThread();
  CGlibBusThread(const CGlibBusThread&) = delete;
  CGlibBusThread& operator=(const CGlibBusThread&) = delete;

  // Starts the thread; user must outlive Stop().
  void Start(IUser& user);
  // Ends the loop, cancels what the bus holds up, and joins the thread.
  void Stop();

  // Runs job on the bus thread, in the order given; a job given before the
  // loop runs is kept until it does.
  void Invoke(std::function<void()> job);

  GMainContext* Context() const { return m_pContext; }
  // Cancelled when the thread stops: calls made with it end then.
  GCancellable* Cancellable() const { return m_pCancel; }

  // Asynchronous calls still on their way; the close waits for their
  // callbacks, which run on this context. Bus thread only.
  void CallStarted() { ++m_nCallsPending; }
  void CallEnded() { --m_nCallsPending; }

 private:
  void Main(IUser& user);
  GDBusConnection* Connect(std::string& strError);

  const GBusType m_busType;
  GMainContext* m_pContext;
  GMainLoop* m_pLoop;
  GCancellable* m_pCancel;
  int m_nCallsPending = 0;  // bus thread only
  std::thread m_thread;
};

// pError's message (or a stand-in when there is none); frees pError.
std::string TakeErrorText(GError*& pError);
