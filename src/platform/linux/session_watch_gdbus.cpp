/*
 * Watches the system bus for resumes from sleep and for lost connectivity, and passes both on to
 * an ISessionWatchEvents. The work runs on the thread of a CGlibBusThread: logind's signals and a
 * periodic clock check feed one CResumeDetector, while NetworkManager's property changes and the
 * results of its checks meet in TakeConnectivity, which reports only a turn of the state. A resume
 * also asks NetworkManager for a new check. The outer class creates and drops the loop and hands
 * requests for a check over to it.
 */
#include "platform/linux/session_watch_gdbus.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/glib_bus_thread.h"
#include "platform/linux/resume_detector.h"
#include "platform/log.h"

namespace {

constexpr const char* NM_NAME = "org.freedesktop.NetworkManager";
constexpr const char* NM_PATH = "/org/freedesktop/NetworkManager";
constexpr const char* NM_INTERFACE = "org.freedesktop.NetworkManager";
constexpr const char* LOGIND_NAME = "org.freedesktop.login1";
constexpr const char* LOGIND_PATH = "/org/freedesktop/login1";
constexpr const char* LOGIND_MANAGER = "org.freedesktop.login1.Manager";
constexpr const char* PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties";

// NetworkManager's connectivity states that mean the portal wants a login
// again, or that the Internet is out of reach.
constexpr uint32_t NM_CONNECTIVITY_PORTAL = 2;
constexpr uint32_t NM_CONNECTIVITY_LIMITED = 3;

}  // namespace

class CGdbusSessionWatch::CLoop : private CGlibBusThread::IUser {
 public:
  explicit CLoop(ISessionWatchEvents& events) : m_events(events) {
    m_bus.Start(*this);
    // Waits for the subscriptions, so that a signal sent after the constructor is not missed. When
    // the time runs out the constructor returns all the same, and listening begins later.
    std::unique_lock lock(m_listeningMutex);
    m_listeningChanged.wait_for(lock, std::chrono::milliseconds(SESSION_WATCH_START_WAIT_MS),
                                [this] { return m_bListening; });
  }
  // The bus thread is stopped before any member goes, since its callbacks use them.
  ~CLoop() { m_bus.Stop(); }
  CLoop(const CLoop&) = delete;
  CLoop& operator=(const CLoop&) = delete;

  void RequestCheck() {
    // Moved to the bus thread, because m_bNmPresent, m_bStopping and m_nConnectivity are used
    // there without a lock.
    m_bus.Invoke([this] { CheckConnectivity(); });
  }

 private:
  void OnBusStarted(GDBusConnection* pBus, const std::string& strError) override {
    m_pBus = pBus;
    if (m_pBus != nullptr)
      Listen();
    else
      Log(LogCategory::Shell,
          "session watch: no system bus (" + strError + "); resumes are found by the clock alone");
    {
      std::lock_guard lock(m_listeningMutex);
      // Set without a bus too, or the constructor would wait out its full time for nothing.
      m_bListening = true;
    }
    m_listeningChanged.notify_all();
    m_pTick = g_timeout_source_new_seconds(RESUME_CHECK_SECONDS);
    g_source_set_callback(
        m_pTick,
        [](gpointer pData) -> gboolean {
          auto& loop = *static_cast<CLoop*>(pData);
          if (loop.m_resume.OnClockCheck(SleptNanoseconds())) loop.Resumed("the time slept grew");
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    // In the bus thread's context the tick and logind's signal take turns, so m_resume needs no
    // lock.
    g_source_attach(m_pTick, m_bus.Context());
  }

  void OnBusStopping(GDBusConnection* pBus) override {
    g_source_destroy(m_pTick);
    g_source_unref(m_pTick);
    // From here on CheckConnectivity starts no call, and a reply that still comes in is released
    // without reaching its fnReply.
    m_bStopping = true;
    // Without a bus Listen did not run, so there is nothing to unsubscribe.
    if (pBus == nullptr) return;
    g_bus_unwatch_name(m_nNmWatch);
    g_dbus_connection_signal_unsubscribe(pBus, m_nNmSubscription);
    g_dbus_connection_signal_unsubscribe(pBus, m_nSleepSubscription);
  }

  void Listen() {
    m_nSleepSubscription = g_dbus_connection_signal_subscribe(
        m_pBus, LOGIND_NAME, LOGIND_MANAGER, "PrepareForSleep", LOGIND_PATH, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &CLoop::OnPrepareForSleep, this, nullptr);
    m_nNmSubscription = g_dbus_connection_signal_subscribe(
        m_pBus, NM_NAME, PROPERTIES_INTERFACE, "PropertiesChanged", NM_PATH, NM_INTERFACE,
        G_DBUS_SIGNAL_FLAGS_NONE, &CLoop::OnNmPropertiesChanged, this, nullptr);
    // GLib also calls one of the two handlers for the state it finds at the start, so a
    // NetworkManager that is already running gets its connectivity read without a change of owner.
    m_nNmWatch =
        g_bus_watch_name_on_connection(m_pBus, NM_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &CLoop::OnNmAppeared, &CLoop::OnNmVanished, this, nullptr);
    // One round trip: the bus has our match rules once it answers, and a
    // check asked for at once finds NetworkManager known.
    GVariant* pOwner = g_dbus_connection_call_sync(
        m_pBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", NM_NAME), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, m_bus.Cancellable(), nullptr);
    // If the question fails, m_bNmPresent stays false until OnNmAppeared sets it.
    if (pOwner != nullptr) {
      gboolean bOwned = FALSE;
      g_variant_get(pOwner, "(b)", &bOwned);
      m_bNmPresent = bOwned != FALSE;
      g_variant_unref(pOwner);
    }
  }

  // One method call to NetworkManager; its reply goes to fnReply (with
  // nullptr on failure) unless the watch is stopping.
  void CallNm(const char* pszInterface, const char* pszMethod, GVariant* pParameters,
              const GVariantType* pReplyType, void (*fnReply)(CLoop&, GVariant*)) {
    struct CCall {
      CLoop* pLoop;
      void (*fnReply)(CLoop&, GVariant*);
      std::string strMethod;
    };
    // The callback below makes the matching CallEnded and deletes the CCall. GIO runs it for a
    // failed or cancelled call as well, so neither is left out.
    m_bus.CallStarted();
    // The flag keeps the call from launching a NetworkManager that is not running. A reply that
    // does not fit pReplyType arrives as an error, so fnReply may unpack what it gets without
    // checking its outer type.
    g_dbus_connection_call(
        m_pBus, NM_NAME, NM_PATH, pszInterface, pszMethod, pParameters, pReplyType,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, m_bus.Cancellable(),
        [](GObject* pSource, GAsyncResult* pResult, gpointer pData) {
          auto* pCall = static_cast<CCall*>(pData);
          CLoop& loop = *pCall->pLoop;
          GError* pError = nullptr;
          GVariant* pReply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(pSource), pResult, &pError);
          loop.m_bus.CallEnded();
          if (!loop.m_bStopping) {
            if (pReply == nullptr)
              Log(LogCategory::Shell, "session watch: NetworkManager's " + pCall->strMethod +
                                          " failed: " + TakeErrorText(pError));
            pCall->fnReply(loop, pReply);
          }
          g_clear_error(&pError);
          if (pReply != nullptr) g_variant_unref(pReply);
          delete pCall;
        },
        new CCall{this, fnReply, pszMethod});
  }

  void ReadConnectivity() {
    CallNm(PROPERTIES_INTERFACE, "Get", g_variant_new("(ss)", NM_INTERFACE, "Connectivity"),
           G_VARIANT_TYPE("(v)"), [](CLoop& loop, GVariant* pReply) {
             if (pReply == nullptr) return;
             // Should a property change or a check have set m_nConnectivity while this call was
             // under way, that state stays and the reading is dropped.
             GVariant* pValue = nullptr;
             g_variant_get(pReply, "(v)", &pValue);
             // What the state was when we looked: a reading, not a turn.
             if (g_variant_is_of_type(pValue, G_VARIANT_TYPE_UINT32) && !loop.m_nConnectivity)
               loop.m_nConnectivity = g_variant_get_uint32(pValue);
             g_variant_unref(pValue);
           });
  }

  void CheckConnectivity() {
    // A request without a NetworkManager is dropped, not kept until one appears.
    if (!m_bNmPresent || m_bStopping) return;
    Log(LogCategory::Shell, "session watch: asking NetworkManager to check connectivity");
    CallNm(NM_INTERFACE, "CheckConnectivity", nullptr, G_VARIANT_TYPE("(u)"),
           [](CLoop& loop, GVariant* pReply) {
             if (pReply == nullptr) return;
             uint32_t nState = 0;
             g_variant_get(pReply, "(u)", &nState);
             loop.TakeConnectivity(nState);
           });
  }

  // A state that the check has just found.
  void TakeConnectivity(uint32_t nState) {
    // The check's reply and the property signal can bring the same state; the second finds it
    // unchanged and is silent. With 4 known, 2 is reported, another 2 is not, and a following 3 is
    // reported again. An empty m_nConnectivity differs from every state, so a first finding of 2
    // counts as a turn.
    const bool bTurned = m_nConnectivity != nState;
    m_nConnectivity = nState;
    if (!bTurned) return;
    Log(LogCategory::Shell,
        "session watch: NetworkManager's connectivity is " + std::to_string(nState));
    if (nState == NM_CONNECTIVITY_PORTAL || nState == NM_CONNECTIVITY_LIMITED)
      m_events.OnConnectivityLost();
  }

  void Resumed(const std::string& strHow) {
    Log(LogCategory::Shell, "session watch: resumed from sleep (" + strHow + ")");
    // The resume is told before the check is asked for, so a loss that this check finds comes
    // after it.
    m_events.OnResumed();
    CheckConnectivity();
  }

  static void OnNmAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer pData) {
    auto& loop = *static_cast<CLoop*>(pData);
    loop.m_bNmPresent = true;
    loop.ReadConnectivity();
  }

  static void OnNmVanished(GDBusConnection*, const gchar*, gpointer pData) {
    auto& loop = *static_cast<CLoop*>(pData);
    loop.m_bNmPresent = false;
    // ReadConnectivity fills only an empty state, so the old one must go for the next
    // NetworkManager's reading to be taken.
    loop.m_nConnectivity.reset();
  }

  static void OnNmPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar*, GVariant* pParameters, gpointer pData) {
    auto& loop = *static_cast<CLoop*>(pData);
    // The shape is checked first because unpacking a variant of another type is a programming
    // error in GLib.
    if (!g_variant_is_of_type(pParameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariant* pChanged = g_variant_get_child_value(pParameters, 1);
    uint32_t nState = 0;
    // The lookup fails when Connectivity is not among the changed properties or is no uint32; the
    // signal is then ignored.
    if (g_variant_lookup(pChanged, "Connectivity", "u", &nState)) loop.TakeConnectivity(nState);
    g_variant_unref(pChanged);
  }

  static void OnPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant* pParameters, gpointer pData) {
    auto& loop = *static_cast<CLoop*>(pData);
    if (!g_variant_is_of_type(pParameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean bStart = FALSE;
    g_variant_get(pParameters, "(b)", &bStart);
    // The tick and this signal share m_resume, so whichever comes first reports the resume. If the
    // tick has already taken a growth of 10 s, the signal finds a growth of about 0 and
    // m_bReported set, and gives false.
    if (loop.m_resume.OnPrepareForSleep(bStart != FALSE, SleptNanoseconds()))
      loop.Resumed("logind");
  }

  // Must outlive the loop; its methods are called on the bus thread.
  ISessionWatchEvents& m_events;
  std::mutex m_listeningMutex;
  std::condition_variable m_listeningChanged;
  bool m_bListening = false;  // under the mutex
  // The rest belongs to the bus thread.
  GDBusConnection* m_pBus = nullptr;
  GSource* m_pTick = nullptr;
  guint m_nSleepSubscription = 0;
  guint m_nNmSubscription = 0;
  guint m_nNmWatch = 0;
  bool m_bNmPresent = false;
  bool m_bStopping = false;
  std::optional<uint32_t> m_nConnectivity;
  // Starts from the time slept so far, so sleeps before the watch began are not taken for a
  // resume.
  CResumeDetector m_resume{SleptNanoseconds()};
  CGlibBusThread m_bus{G_BUS_TYPE_SYSTEM};  // last: its thread uses the others
};

CGdbusSessionWatch::CGdbusSessionWatch() = default;

CGdbusSessionWatch::~CGdbusSessionWatch() { Stop(); }

void CGdbusSessionWatch::Start(ISessionWatchEvents& events) {
  // A second Start while the loop exists changes nothing: the first receiver of events stays until
  // Stop.
  if (!m_pLoop) m_pLoop = std::make_unique<CLoop>(events);
}

void CGdbusSessionWatch::Stop() { m_pLoop.reset(); }

void CGdbusSessionWatch::RequestConnectivityCheck() {
  if (m_pLoop) m_pLoop->RequestCheck();
}
