#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "platform/secret_store.h"

// Secrets in the desktop's keyring through the Secret Service (libsecret),
// under the schema "org.quorvel.Client" with the attribute "setting" = name,
// in the default collection. Each call is cut off after nTimeout, so a
// missing or stalled service (no session bus, a service that never
// answers) fails the call instead of holding the caller.
class CLibsecretStore : public ISecretStore {
 public:
  explicit CLibsecretStore(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  bool Store(const std::string& strName, const std::string& strSecret) override;
  std::optional<std::string> Lookup(const std::string& strName) override;
  bool Clear(const std::string& strName) override;

 private:
  const std::chrono::milliseconds m_timeout;
  std::mutex m_mutex;  // one keyring call at a time
};
