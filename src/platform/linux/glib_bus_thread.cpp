/*
 * Start runs Main on a new thread, which connects, reports the result to the user, runs the loop
 * until Stop ends it, waits for pending calls and closes the connection. Other threads reach the
 * bus thread through Invoke, which queues work on the private context. The loop runs even when
 * connecting failed, so jobs are still served and Stop works the same way without a bus.
 */
#include "platform/linux/glib_bus_thread.h"

#include <utility>

std::string TakeErrorText(GError*& pError) {
  // The text is copied before g_clear_error frees the message and sets the caller's pointer to
  // null.
  std::string strText = pError != nullptr ? pError->message : "unknown error";
  g_clear_error(&pError);
  return strText;
}

CGlibBusThread::CGlibBusThread(GBusType busType)
    : m_busType(busType),
      m_pContext(g_main_context_new()),
      m_pLoop(g_main_loop_new(m_pContext, FALSE)),
      m_pCancel(g_cancellable_new()) {}

CGlibBusThread::~CGlibBusThread() {
  // The thread uses all three objects until it is joined, so they are released only afterwards.
  Stop();
  g_object_unref(m_pCancel);
  g_main_loop_unref(m_pLoop);
  g_main_context_unref(m_pContext);
}

void CGlibBusThread::Start(IUser& user) {
  if (!m_thread.joinable()) m_thread = std::thread([this, &user] { Main(user); });
}

void CGlibBusThread::Stop() {
  if (!m_thread.joinable()) return;
  // Through the context, so a quit before the loop runs is not lost; the
  // cancel ends a connection attempt or a call that a hung bus holds up.
  Invoke([this] { g_main_loop_quit(m_pLoop); });
  g_cancellable_cancel(m_pCancel);
  m_thread.join();
}

void CGlibBusThread::Invoke(std::function<void()> job) {
  using Job = std::function<void()>;
  // Called on the bus thread, this runs the job at once instead of queueing it. The heap copy
  // lives until GLib calls the destroy function.
  g_main_context_invoke_full(
      m_pContext, G_PRIORITY_DEFAULT,
      [](gpointer pData) -> gboolean {
        (*static_cast<Job*>(pData))();
        return G_SOURCE_REMOVE;
      },
      new Job(std::move(job)), [](gpointer pData) { delete static_cast<Job*>(pData); });
}

GDBusConnection* CGlibBusThread::Connect(std::string& strError) {
  GError* pError = nullptr;
  gchar* pszAddress = g_dbus_address_get_for_bus_sync(m_busType, m_pCancel, &pError);
  GDBusConnection* pBus = nullptr;
  if (pszAddress != nullptr)
    pBus = g_dbus_connection_new_for_address_sync(
        pszAddress,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, m_pCancel, &pError);
  g_free(pszAddress);
  if (pBus == nullptr) {
    strError = TakeErrorText(pError);
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(pBus, FALSE);
  return pBus;
}

void CGlibBusThread::Main(IUser& user) {
  // As the thread's default, this context receives the callbacks of GIO calls and subscriptions
  // made here.
  g_main_context_push_thread_default(m_pContext);
  std::string strError;
  GDBusConnection* pBus = Connect(strError);
  user.OnBusStarted(pBus, strError);
  g_main_loop_run(m_pLoop);
  user.OnBusStopping(pBus);
  if (pBus != nullptr) {
    // Calls still on their way end as cancelled, on this context.
    g_cancellable_cancel(m_pCancel);
    while (m_nCallsPending > 0) g_main_context_iteration(m_pContext, TRUE);
    // No cancellable is passed: m_pCancel is already cancelled and would make the close fail.
    g_dbus_connection_close_sync(pBus, nullptr, nullptr);
    g_object_unref(pBus);
  }
  g_main_context_pop_thread_default(m_pContext);
}
