/*
 * Works out over D-Bus whether this process has a tray item on display. The watcher's signals and
 * changes of its owner all lead to Refresh, which asks for the watcher's properties;
 * OnWatcherAnswer then asks the bus for the process behind each listed item, and OnOwnerPid
 * gathers the replies. SetShown ends each path that reaches a result. The chain is asynchronous,
 * so every step carries the number of the refresh that began it.
 */
#include "platform/qt/status_notifier_watch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <utility>

namespace {

const QString WATCHER_SERVICE = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WATCHER_PATH = QStringLiteral("/StatusNotifierWatcher");
const QString WATCHER_INTERFACE = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString DBUS_SERVICE = QStringLiteral("org.freedesktop.DBus");
const QString DBUS_PATH = QStringLiteral("/org/freedesktop/DBus");
const QString PROPERTIES_INTERFACE = QStringLiteral("org.freedesktop.DBus.Properties");

// An item is named "BUSNAME/PATH", or by its bus name alone.
QString ItemBusName(const QString& strItem) { return strItem.section(QLatin1Char('/'), 0, 0); }

}  // namespace

CStatusNotifierWatch::CStatusNotifierWatch(QObject* pParent) : QObject(pParent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus nothing is connected, and the state stays at its initial false.
  if (!bus.isConnected()) return;
  auto* pOwner =
      new QDBusServiceWatcher(WATCHER_SERVICE, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
  // Covers the watcher's exit as well: the query then fails, and the failure clears the state.
  connect(pOwner, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { Refresh(); });
  for (const char* pSignal : {"StatusNotifierItemRegistered", "StatusNotifierItemUnregistered"})
    bus.connect(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE, QLatin1String(pSignal), this,
                SLOT(Refresh()));
  for (const char* pSignal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
    bus.connect(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE, QLatin1String(pSignal), this,
                SLOT(Refresh()));
  // Signals tell only of later changes, so the state at construction has to be asked for.
  Refresh();
}

bool CStatusNotifierWatch::IsHostPresent() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The connection test comes first because interface() is null on a bus that is not connected.
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(WATCHER_SERVICE)) return false;
  QDBusInterface watcher(WATCHER_SERVICE, WATCHER_PATH, WATCHER_INTERFACE, bus);
  return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

void CStatusNotifierWatch::Refresh() {
  // The lambda below keeps this copy, while the member moves on with each new refresh.
  const unsigned nGeneration = ++m_nGeneration;
  QDBusMessage getAll =
      QDBusMessage::createMethodCall(WATCHER_SERVICE, WATCHER_PATH, PROPERTIES_INTERFACE, "GetAll");
  getAll << WATCHER_INTERFACE;
  auto* pCall = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(getAll), this);
  connect(pCall, &QDBusPendingCallWatcher::finished, this,
          [this, nGeneration](QDBusPendingCallWatcher* pDone) {
            pDone->deleteLater();
            const QDBusPendingReply<QVariantMap> reply = *pDone;
            if (reply.isError()) {
              // An error, such as no watcher on the bus, counts as no host.
              OnWatcherAnswer(false, {}, nGeneration);
              return;
            }
            const QVariantMap props = reply.value();
            OnWatcherAnswer(
                props.value(QStringLiteral("IsStatusNotifierHostRegistered")).toBool(),
                props.value(QStringLiteral("RegisteredStatusNotifierItems")).toStringList(),
                nGeneration);
          });
}

void CStatusNotifierWatch::OnWatcherAnswer(bool bHost, const QStringList& items,
                                           unsigned nGeneration) {
  // If refresh 5 starts before the answer to refresh 4 arrives, 4 != 5 drops that answer here.
  if (nGeneration != m_nGeneration) return;
  if (!bHost || items.isEmpty()) {
    SetShown(false);
    return;
  }
  // Qt's tray registers its item under a connection of its own, so the item
  // is known for this process's by the process that owns its bus name.
  m_nOwnersAsked = int(items.size());
  // The count is set before the first question goes out, and each item takes exactly one off it,
  // duplicates included.
  for (const QString& strItem : items) {
    QDBusMessage ask = QDBusMessage::createMethodCall(DBUS_SERVICE, DBUS_PATH, DBUS_SERVICE,
                                                      "GetConnectionUnixProcessID");
    // For an item ":1.52/StatusNotifierItem" the bus is asked about ":1.52".
    ask << ItemBusName(strItem);
    auto* pCall = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask), this);
    connect(pCall, &QDBusPendingCallWatcher::finished, this,
            [this, nGeneration](QDBusPendingCallWatcher* pDone) {
              pDone->deleteLater();
              const QDBusPendingReply<unsigned> reply = *pDone;
              // An error, for instance when the item's owner has just left the bus, is reported as
              // not ours rather than skipped; otherwise the count would never reach zero.
              OnOwnerPid(!reply.isError() && reply.value() == QCoreApplication::applicationPid(),
                         nGeneration);
            });
  }
}

void CStatusNotifierWatch::OnOwnerPid(bool bOwn, unsigned nGeneration) {
  // Zero means this refresh is already decided. With three items answering no, yes, no, the count
  // goes 3, 2, 0 and the third answer is ignored.
  if (nGeneration != m_nGeneration || m_nOwnersAsked == 0) return;
  --m_nOwnersAsked;
  if (bOwn) {
    m_nOwnersAsked = 0;
    SetShown(true);
  } else if (m_nOwnersAsked == 0) {
    // Only the last answer can settle on false, since an earlier no leaves other items open.
    SetShown(false);
  }
}

void CStatusNotifierWatch::SetShown(bool bShown) {
  // The member holds the new value before the signal goes out, so a slot that calls IsShown() sees
  // it; an unchanged state emits nothing.
  if (std::exchange(m_bShown, bShown) != bShown) emit ShownChanged(bShown);
}
