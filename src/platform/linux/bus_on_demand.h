#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/log.h"
#include "platform/notifications.h"
#include "platform/secret_store.h"
#include "platform/session_watch.h"

// The keyring (CLibsecretStore), the session watch (CGdbusSessionWatch) and
// the desktop's notifications (CGdbusNotifications) of the bus module,
// which is loaded on the first call that needs one of them:
// a client that links these instead starts without libsecret and GIO. The
// module lies beside the binary (the build tree) or in the program's
// library folder (an install). Without the module the keyring fails every
// call and the watch hears nothing; both say so in the log.
class COnDemandSecretStore : public ISecretStore {
 public:
  explicit COnDemandSecretStore(ILogSink& logSink) : m_logSink(logSink) {}

  bool Store(const std::string& strName, const std::string& strSecret) override;
  std::optional<std::string> Lookup(const std::string& strName) override;
  bool Clear(const std::string& strName) override;
  void Cancel() override;

 private:
  // The module's store, made on first use; null once cancelled or without
  // the module.
  ISecretStore* Loaded();

  ILogSink& m_logSink;
  std::mutex m_mutex;
  std::unique_ptr<ISecretStore> m_pStore;  // under m_mutex until made
  bool m_bTried = false;                   // under m_mutex
  bool m_bCancelled = false;               // under m_mutex
};

class COnDemandSessionWatch : public ISessionWatch {
 public:
  explicit COnDemandSessionWatch(ILogSink& logSink) : m_logSink(logSink) {}

  void Start(ISessionWatchEvents& events) override;
  void Stop() override;
  void RequestConnectivityCheck() override;

 private:
  ILogSink& m_logSink;
  std::unique_ptr<ISessionWatch> m_pOwned;        // window thread
  std::atomic<ISessionWatch*> m_pWatch{nullptr};  // from any thread
};

// Loaded by Start, which the client calls only once the user has chosen
// notifications; until then, and without the module, none is available.
// Window thread only.
class COnDemandNotifications : public INotifications {
 public:
  explicit COnDemandNotifications(ILogSink& logSink) : m_logSink(logSink) {}

  void Start(INotificationEvents& events) override;
  void Stop() override;
  bool IsAvailable() override;
  void Show(const std::string& strText, bool bDefaultAction) override;
  bool AddToNewest(const std::string& strText, bool bDefaultAction) override;

 private:
  ILogSink& m_logSink;
  std::unique_ptr<INotifications> m_pNotifications;
};
