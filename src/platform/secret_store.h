#pragma once

#include <optional>
#include <string>

// The user's keyring: secrets by name. A call may wait as long as the user
// takes to answer the keyring's own prompt (unlock, or create a keyring), so
// calls belong on a worker thread; a keyring that cannot be reached fails
// them promptly.
class ISecretStore {
 public:
  virtual ~ISecretStore() = default;
  // True when the keyring now holds strSecret under strName.
  virtual bool Store(const std::string& strName, const std::string& strSecret) = 0;
  // The secret under strName; nullopt when there is none or the keyring
  // cannot be reached.
  virtual std::optional<std::string> Lookup(const std::string& strName) = 0;
  // True when the keyring holds nothing under strName any more (removed, or
  // nothing was there); false when that cannot be made sure.
  virtual bool Clear(const std::string& strName) = 0;
  // Cuts off the call under way and fails every later one at once, so the
  // client can end while a prompt is open. From any thread.
  virtual void Cancel() = 0;
};
