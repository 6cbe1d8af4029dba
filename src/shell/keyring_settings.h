#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/secret_store.h"
#include "platform/settings_store.h"

// A saved password as the keyring gave it back.
struct CKeyringPassword {
  std::string strText;
  bool bScrambled;  // an entry of earlier builds, which kept the scrambled form
};

// The settings with the saved password kept in the user's keyring. The
// keyring holds the password itself, and the file then holds "" for "pass";
// where there is no keyring, or it refuses, the file holds the scrambled
// form as before. Each call writes its group of values to the file in one
// replacement, after the keyring has answered, so the file tells where the
// password went. The calls may wait for the keyring's prompts: with a
// keyring they belong on a worker thread.
class CKeyringSettingsStore {
 public:
  // pSecrets is null when the session has no keyring.
  CKeyringSettingsStore(ISettingsStore& file, ISecretStore* pSecrets);

  bool HasKeyring() const { return m_pSecrets != nullptr; }

  // Saves strPassword and writes group, whose "pass" is set to "" or to
  // strFileForm by where the password went. Falling back to the file clears
  // the keyring's older entries, so they cannot shadow it.
  bool WriteWithPassword(std::vector<CSettingValue> group, const std::string& strPassword,
                         const std::string& strFileForm);
  // Removes the saved password from the keyring, when bClearKeyring, and
  // writes group.
  bool WriteWithoutPassword(const std::vector<CSettingValue>& group, bool bClearKeyring);
  // The keyring's saved password; nullopt when it has none or is not there.
  std::optional<CKeyringPassword> LookupPassword();

 private:
  bool ClearKeyring();
  void ReportFallback(const char* pszWhy);

  ISettingsStore& m_file;
  ISecretStore* const m_pSecrets;
  std::atomic<bool> m_bFallbackReported{false};
};
