/*
 * Shows the app's messages as desktop notifications and reports back when one is activated or
 * fails. The caller's methods touch two flags under a mutex and hand the work to the bus thread,
 * which owns the text, ids and action state and talks to the server. An added text resends the
 * whole newest notification under its id. Server signals and a failed call change the same state
 * on that thread, so it needs no lock. The wrapper class at the end only creates, forwards to and
 * destroys this worker.
 */
#include "platform/linux/notifications_gdbus.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/glib_bus_thread.h"
#include "platform/log.h"

namespace {

constexpr const char* NOTIFICATIONS_NAME = "org.freedesktop.Notifications";
constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
constexpr const char* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";
constexpr const char* APP_NAME = "Quorvel";
constexpr const char* SUMMARY = "Quorvel";
// In the notification specification this key stands for a click on the notification itself, not
// for a button of its own.
constexpr const char* DEFAULT_ACTION = "default";
constexpr const char* DEFAULT_ACTION_LABEL = "Show Quorvel";
// Our notifications with the default action that the server may still
// report invoked; a server that never reports them closed costs no more.
constexpr size_t MAX_ACTION_IDS = 64;

}  // namespace

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again: "a<b" becomes "a&lt;b". Bytes of multi-byte UTF-8 characters cannot equal the three signs
// and pass unchanged.
std::string NotificationMarkup(const std::string& strText) {
  std::string strMarkup;
  strMarkup.reserve(strText.size());
  for (char ch : strText) {
    if (ch == '&')
      strMarkup += "&amp;";
    else if (ch == '<')
      strMarkup += "&lt;";
    else if (ch == '>')
      strMarkup += "&gt;";
    else
      strMarkup += ch;
  }
  return strMarkup;
}

// Private inheritance keeps the bus callbacks out of reach of the outer class. State shared by
// both threads is the two flags under the mutex; other members may be touched only in work given
// to m_bus and in callbacks.
class CGdbusNotifications::CLoop : private CGlibBusThread::IUser {
 public:
  explicit CLoop(INotificationEvents& events) : m_events(events) { m_bus.Start(*this); }
  // Stopped in the body, while the members that the thread uses still exist.
  ~CLoop() { m_bus.Stop(); }
  CLoop(const CLoop&) = delete;
  CLoop& operator=(const CLoop&) = delete;

  bool IsAvailable() {
    std::lock_guard lock(m_mutex);
    return m_bAvailable;
  }

  void Show(const std::string& strText, bool bDefaultAction) {
    {
      std::lock_guard lock(m_mutex);
      // Set here and not after the server's answer, so that an AddToNewest right after Show
      // already finds something to add to. A failed Notify takes it back.
      m_bNewestStanding = true;
    }
    // The text is captured by value, since the caller's string may be gone when the work runs.
    m_bus.Invoke([this, strText, bDefaultAction] {
      m_strNewestText = strText;
      m_bNewestAction = bDefaultAction;
      Notify(0);
    });
  }

  // False means that nothing was sent and the caller must show the text another way. True means
  // only that it was handed over; a later failure comes through OnNotificationFailed with the
  // whole text.
  bool AddToNewest(const std::string& strText, bool bDefaultAction) {
    {
      std::lock_guard lock(m_mutex);
      if (!m_bAvailable || !m_bNewestStanding) return false;
    }
    m_bus.Invoke([this, strText, bDefaultAction] {
      // "A" followed by "B" is sent as two lines in one body. An empty text adds no line but can
      // still bring the action.
      if (!strText.empty()) m_strNewestText += m_strNewestText.empty() ? strText : "\n" + strText;
      // Once given, the action stays for the notification's whole life, even when later additions
      // come without it.
      m_bNewestAction = m_bNewestAction || bDefaultAction;
      // The id is read when the work runs, not when it is queued, so it is the one that the
      // preceding Notify received. After a failure it is 0 and the text empty, so the addition
      // becomes a notification of its own.
      Notify(m_nNewestId);
    });
    return true;
  }

 private:
  void OnBusStarted(GDBusConnection* pBus, const std::string& strError) override {
    m_pBus = pBus;
    if (m_pBus == nullptr) {
      Log(LogCategory::Shell,
          "notifications: no session bus (" + strError + "); messages stay popups");
      return;
    }
    // Both signals are subscribed before the name is watched, so they are in place when a server
    // is first reported.
    m_nActionSubscription = g_dbus_connection_signal_subscribe(
        m_pBus, NOTIFICATIONS_NAME, NOTIFICATIONS_INTERFACE, "ActionInvoked", NOTIFICATIONS_PATH,
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &CLoop::OnActionInvoked, this, nullptr);
    m_nClosedSubscription = g_dbus_connection_signal_subscribe(
        m_pBus, NOTIFICATIONS_NAME, NOTIFICATIONS_INTERFACE, "NotificationClosed",
        NOTIFICATIONS_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &CLoop::OnNotificationClosed, this,
        nullptr);
    m_nWatch = g_bus_watch_name_on_connection(
        m_pBus, NOTIFICATIONS_NAME, G_BUS_NAME_WATCHER_FLAGS_AUTO_START, &CLoop::OnAppeared,
        &CLoop::OnVanished, this, nullptr);
  }

  void OnBusStopping(GDBusConnection* pBus) override {
    // Without a bus nothing was subscribed or watched, so there is nothing to undo.
    if (pBus == nullptr) return;
    g_bus_unwatch_name(m_nWatch);
    g_dbus_connection_signal_unsubscribe(pBus, m_nClosedSubscription);
    g_dbus_connection_signal_unsubscribe(pBus, m_nActionSubscription);
    m_pBus = nullptr;
  }

  // Shows the newest notification's text in place of nReplacesId (0: a new
  // one). The server's answer is awaited here, on the loop's thread, so
  // that a notification added to meanwhile replaces the one it was added
  // to.
  void Notify(uint32_t nReplacesId) {
    GError* pError = nullptr;
    GVariant* pReply = nullptr;
    if (m_pBus != nullptr) {
      // D-Bus strings must be valid UTF-8, so bad bytes are replaced before the text goes into the
      // message. Escaping comes after, on the repaired copy, which must be freed with g_free.
      gchar* pszValid = g_utf8_make_valid(m_strNewestText.c_str(), -1);
      const std::string strBody = m_bMarkup ? NotificationMarkup(pszValid) : pszValid;
      g_free(pszValid);
      GVariantBuilder actions;
      g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
      // The array is flat, a key followed by its label, so both strings must be added together.
      // Without the action it is sent empty.
      if (m_bNewestAction) {
        g_variant_builder_add(&actions, "s", DEFAULT_ACTION);
        g_variant_builder_add(&actions, "s", DEFAULT_ACTION_LABEL);
      }
      // Blocks the bus thread until the answer, the timeout or a cancellation. Signals for this
      // thread wait meanwhile, so one that closes the new notification is handled after its id is
      // stored. The null stands for empty hints, and -1 leaves the display time to the server.
      pReply = g_dbus_connection_call_sync(
          m_pBus, NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "Notify",
          g_variant_new("(susssasa{sv}i)", APP_NAME, nReplacesId, "", SUMMARY, strBody.c_str(),
                        &actions, nullptr, -1),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, NOTIFY_TIMEOUT_MS, m_bus.Cancellable(),
          &pError);
    }
    // Reached without a bus as well as after an error, a timeout or a cancellation.
    if (pReply == nullptr) {
      Log(LogCategory::Shell, "notifications: Notify failed (" + TakeErrorText(pError) +
                                  "); the message is shown in a popup");
      {
        // The lock ends with this block, before the event is reported, so the handler may call
        // back into this object without a deadlock.
        std::lock_guard lock(m_mutex);
        m_bNewestStanding = false;
      }
      m_nNewestId = 0;
      // Hands over everything gathered for this notification, earlier additions included, and
      // leaves the text empty for the next one. The action flag is cleared only after it was
      // passed on.
      m_events.OnNotificationFailed(std::exchange(m_strNewestText, {}), m_bNewestAction);
      m_bNewestAction = false;
      return;
    }
    g_variant_get(pReply, "(u)", &m_nNewestId);
    g_variant_unref(pReply);
    if (!m_bNewestAction) return;
    m_actionIds.insert(m_nNewestId);
    // The set is ordered by number, so the 65th id pushes out the smallest, which is the oldest
    // where the server counts upwards.
    if (m_actionIds.size() > MAX_ACTION_IDS) m_actionIds.erase(m_actionIds.begin());
  }

  void ReadCapabilities() {
    // Paired with CallEnded in the callback, which uses the loop even when the call was cancelled:
    // the loop must outlive the call.
    m_bus.CallStarted();
    g_dbus_connection_call(
        m_pBus, NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "GetCapabilities",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, NOTIFY_TIMEOUT_MS,
        m_bus.Cancellable(),
        [](GObject* pSource, GAsyncResult* pResult, gpointer pData) {
          auto& loop = *static_cast<CLoop*>(pData);
          // Comes before the early return, so that a failed call is counted off too.
          loop.m_bus.CallEnded();
          GVariant* pReply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(pSource), pResult, nullptr);
          if (pReply == nullptr) return;  // cancelled, or a server without them
          GVariantIter* pIter = nullptr;
          const gchar* pszCapability = nullptr;
          bool bMarkup = false;
          g_variant_get(pReply, "(as)", &pIter);
          // The string is borrowed from the reply and holds only for this round of the loop.
          while (g_variant_iter_loop(pIter, "&s", &pszCapability))
            if (std::string_view(pszCapability) == "body-markup") bMarkup = true;
          g_variant_iter_free(pIter);
          g_variant_unref(pReply);
          // Set only from a complete answer; after a failed call bodies stay escaped.
          loop.m_bMarkup = bMarkup;
        },
        this);
  }

  static void OnAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer pData) {
    auto& loop = *static_cast<CLoop*>(pData);
    Log(LogCategory::Shell, "notifications: a notification server is on the session bus");
    // Until the capabilities are known, bodies are escaped as for markup:
    // a server without markup then shows the entities, never tags.
    loop.m_bMarkup = true;
    loop.ReadCapabilities();
    std::lock_guard lock(loop.m_mutex);
    // Available before the capabilities are known: a notification shown in between is escaped.
    loop.m_bAvailable = true;
  }

  static void OnVanished(GDBusConnection*, const gchar*, gpointer pData) {
    auto& loop = *static_cast<CLoop*>(pData);
    // Ids belong to the server that gave them; a successor may give the same numbers to other
    // programs' notifications.
    loop.m_actionIds.clear();
    std::lock_guard lock(loop.m_mutex);
    loop.m_bAvailable = false;
    // The old id and text stay in place, but this flag keeps AddToNewest from using them until the
    // next Show.
    loop.m_bNewestStanding = false;
  }

  static void OnActionInvoked(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant* pParameters, gpointer pData) {
    auto& loop = *static_cast<CLoop*>(pData);
    // The signal's content comes from another process, and g_variant_get requires a value that
    // matches its format.
    if (!g_variant_is_of_type(pParameters, G_VARIANT_TYPE("(us)"))) return;
    uint32_t nId = 0;
    const gchar* pszAction = nullptr;
    g_variant_get(pParameters, "(u&s)", &nId, &pszAction);
    // Only our own notifications, shown with the action.
    if (std::string_view(pszAction) == DEFAULT_ACTION && loop.m_actionIds.contains(nId))
      loop.m_events.OnNotificationActivated();
  }

  static void OnNotificationClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant* pParameters, gpointer pData) {
    auto& loop = *static_cast<CLoop*>(pData);
    if (!g_variant_is_of_type(pParameters, G_VARIANT_TYPE("(uu)"))) return;
    uint32_t nId = 0;
    uint32_t nReason = 0;
    g_variant_get(pParameters, "(uu)", &nId, &nReason);
    // Does nothing for ids that are not ours or had no action.
    loop.m_actionIds.erase(nId);
    // When an older notification closes, the newest can still be added to.
    if (nId != loop.m_nNewestId) return;
    std::lock_guard lock(loop.m_mutex);
    loop.m_bNewestStanding = false;
  }

  // Called on the bus thread, so the handler must pass on whatever belongs to another one.
  INotificationEvents& m_events;
  std::mutex m_mutex;
  bool m_bAvailable = false;       // under the mutex
  bool m_bNewestStanding = false;  // under the mutex
  // The rest belongs to the bus thread.
  GDBusConnection* m_pBus = nullptr;
  guint m_nActionSubscription = 0;
  guint m_nClosedSubscription = 0;
  guint m_nWatch = 0;
  bool m_bMarkup = true;
  // 0 means none, which the server takes as a request for a new notification.
  uint32_t m_nNewestId = 0;
  // The whole text, unescaped, with everything added; each Notify sends it complete.
  std::string m_strNewestText;
  bool m_bNewestAction = false;
  std::set<uint32_t> m_actionIds;            // ours that carry the default action
  CGlibBusThread m_bus{G_BUS_TYPE_SESSION};  // last: its thread uses the others
};

CGdbusNotifications::CGdbusNotifications() = default;

CGdbusNotifications::~CGdbusNotifications() { Stop(); }

void CGdbusNotifications::Start(INotificationEvents& events) {
  // A second Start changes nothing, not even the events. The events object must live until Stop,
  // as the worker keeps a reference.
  if (!m_pLoop) m_pLoop = std::make_unique<CLoop>(events);
}

// Destroying the worker stops its bus; without one this does nothing, so Stop may be repeated.
void CGdbusNotifications::Stop() { m_pLoop.reset(); }

// m_pLoop has no lock of its own, so Start, Stop and the calls that forward to it must not run at
// the same time.
bool CGdbusNotifications::IsAvailable() { return m_pLoop && m_pLoop->IsAvailable(); }

void CGdbusNotifications::Show(const std::string& strText, bool bDefaultAction) {
  // Before Start or after Stop the text is dropped without a failure event.
  if (m_pLoop) m_pLoop->Show(strText, bDefaultAction);
}

bool CGdbusNotifications::AddToNewest(const std::string& strText, bool bDefaultAction) {
  return m_pLoop && m_pLoop->AddToNewest(strText, bDefaultAction);
}
