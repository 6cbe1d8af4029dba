#pragma once

#include <optional>
#include <string>

// The user's keyring: secrets by name. Every call returns promptly, with a
// failure where no keyring can be reached.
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
};
