// The keyring, the session watch and the desktop's notifications, built as a
// module of their own: libsecret, GIO and what they bring are loaded only
// when the client first asks the keyring, starts the watch or the
// notifications (bus_on_demand.h), after its window shows.

#include "platform/linux/bus_module_entries.h"
#include "platform/linux/notifications_gdbus.h"
#include "platform/linux/secret_store_libsecret.h"
#include "platform/linux/session_watch_gdbus.h"
#include "platform/log.h"

extern "C" __attribute__((visibility("default"))) ISecretStore* QuorvelMakeSecretStore(
    ILogSink* pLogSink) {
  // The module has a log slot of its own; its lines go where the client's go.
  SetLogSink(pLogSink);
  return new CLibsecretStore();
}

extern "C" __attribute__((visibility("default"))) ISessionWatch* QuorvelMakeSessionWatch(
    ILogSink* pLogSink) {
  SetLogSink(pLogSink);
  return new CGdbusSessionWatch();
}

extern "C" __attribute__((visibility("default"))) INotifications* QuorvelMakeNotifications(
    ILogSink* pLogSink) {
  SetLogSink(pLogSink);
  return new CGdbusNotifications();
}
