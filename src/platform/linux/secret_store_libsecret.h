#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "platform/secret_store.h"

struct _GCancellable;

// Secrets in the desktop's keyring through the Secret Service (libsecret),
// under the schema "org.quorvel.Client" with the attribute "setting" = name,
// in the default collection. Reaching the service is cut off after
// connectTimeout, so a missing or stalled service (a bus that never
// answers, a service that does not start) fails the call; once the service
// has answered, a call waits for the user's answer to a prompt it raises.
class CLibsecretStore : public ISecretStore {
 public:
  explicit CLibsecretStore(std::chrono::milliseconds connectTimeout = std::chrono::seconds(5));

  // True when the session names its bus (DBUS_SESSION_BUS_ADDRESS, or the
  // socket $XDG_RUNTIME_DIR/bus). Without one every call fails at once:
  // the library would otherwise launch a bus and a keyring daemon of its own
  // that outlive the client.
  static bool SessionBusKnown();

  bool Store(const std::string& strName, const std::string& strSecret) override;
  std::optional<std::string> Lookup(const std::string& strName) override;
  bool Clear(const std::string& strName) override;
  void Cancel() override;

 private:
  // Connects to the service within the time-out; true when it answered.
  bool Connect();
  // A cancellable for one step of a call, cancelled by Cancel(); null
  // once Cancel() has run. EndStep releases it.
  _GCancellable* BeginStep();
  void EndStep(_GCancellable* pCancellable);

  const std::chrono::milliseconds m_connectTimeout;
  std::mutex m_mutex;  // one keyring call at a time
  std::mutex m_stepMutex;
  _GCancellable* m_pStep = nullptr;  // the step under way, under m_stepMutex
  bool m_bCancelled = false;         // under m_stepMutex
};
