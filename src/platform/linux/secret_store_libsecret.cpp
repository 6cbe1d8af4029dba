/*
 * Stores, looks up and clears secrets through libsecret's blocking calls, one at a time under
 * m_mutex. Each of these calls first runs Connect, which a watchdog thread holds to the time-out,
 * and then does its own work in a second step without a deadline. BeginStep publishes the step's
 * cancellable under m_stepMutex, a separate lock, so that Cancel can reach a call that blocks
 * while it holds m_mutex. Cancel is final: m_bCancelled is not reset, and no later step begins.
 */
#include "platform/linux/secret_store_libsecret.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <thread>

namespace {

constexpr const char* SECRET_LABEL = "Quorvel saved password";
constexpr const char* SETTING_ATTRIBUTE = "setting";

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    // The zeroed rest of the attributes matters: libsecret ends the list at the first null name.
    SecretSchema s{};
    s.name = "org.quorvel.Client";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {SETTING_ATTRIBUTE, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Cancels pCancellable unless the caller finishes before the time-out.
class CDeadline {
 public:
  CDeadline(std::chrono::milliseconds timeout, GCancellable* pCancellable)
      : m_watchdog([this, timeout, pCancellable] {
          std::unique_lock lock(m_mutex);
          // The predicate covers a caller that finishes before this thread begins to wait: m_bDone
          // is already set, wait_for returns true at once and nothing is cancelled.
          if (!m_cvDone.wait_for(lock, timeout, [this] { return m_bDone; }))
            g_cancellable_cancel(pCancellable);
        }) {}
  ~CDeadline() {
    {
      std::lock_guard lock(m_mutex);
      m_bDone = true;
    }
    m_cvDone.notify_one();
    // After the join the watchdog can no longer touch pCancellable, so Connect may release it as
    // soon as the deadline's scope ends.
    m_watchdog.join();
  }
  CDeadline(const CDeadline&) = delete;
  CDeadline& operator=(const CDeadline&) = delete;

 private:
  std::mutex m_mutex;
  std::condition_variable m_cvDone;
  bool m_bDone = false;
  std::thread m_watchdog;  // last: starts once the rest is there
};

}  // namespace

CLibsecretStore::CLibsecretStore(std::chrono::milliseconds connectTimeout)
    : m_connectTimeout(connectTimeout) {}

_GCancellable* CLibsecretStore::BeginStep() {
  std::lock_guard lock(m_stepMutex);
  if (m_bCancelled) return nullptr;
  m_pStep = g_cancellable_new();
  return m_pStep;
}

void CLibsecretStore::EndStep(_GCancellable* pCancellable) {
  {
    std::lock_guard lock(m_stepMutex);
    // Cleared under the lock before the reference is dropped; otherwise Cancel could reach an
    // object already freed.
    m_pStep = nullptr;
  }
  g_object_unref(pCancellable);
}

void CLibsecretStore::Cancel() {
  std::lock_guard lock(m_stepMutex);
  m_bCancelled = true;
  if (m_pStep != nullptr) g_cancellable_cancel(m_pStep);
}

bool CLibsecretStore::Connect() {
  if (!SessionBusKnown()) return false;
  GCancellable* pCancellable = BeginStep();
  if (pCancellable == nullptr) return false;
  SecretService* pService = nullptr;
  {
    const CDeadline deadline(m_connectTimeout, pCancellable);
    GError* pError = nullptr;
    // The library keeps this connection for the calls that follow.
    pService = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, pCancellable, &pError);
    if (pError != nullptr) g_error_free(pError);
  }
  EndStep(pCancellable);
  if (pService == nullptr) return false;
  g_object_unref(pService);
  return true;
}

bool CLibsecretStore::Store(const std::string& strName, const std::string& strSecret) {
  std::lock_guard lock(m_mutex);
  if (!Connect()) return false;
  GCancellable* pCancellable = BeginStep();
  // Cancel may have come between the end of Connect and this step, so a null is possible here too.
  if (pCancellable == nullptr) return false;
  SecretValue* pValue =
      secret_value_new(strSecret.data(), static_cast<gssize>(strSecret.size()), "text/plain");
  GError* pError = nullptr;
  const gboolean bStored = secret_password_store_binary_sync(
      Schema(), SECRET_COLLECTION_DEFAULT, SECRET_LABEL, pValue, pCancellable, &pError,
      SETTING_ATTRIBUTE, strName.c_str(), nullptr);
  if (pError != nullptr) g_error_free(pError);
  secret_value_unref(pValue);
  EndStep(pCancellable);
  return bStored == TRUE;
}

std::optional<std::string> CLibsecretStore::Lookup(const std::string& strName) {
  std::lock_guard lock(m_mutex);
  if (!Connect()) return std::nullopt;
  GCancellable* pCancellable = BeginStep();
  if (pCancellable == nullptr) return std::nullopt;
  GError* pError = nullptr;
  SecretValue* pValue = secret_password_lookup_binary_sync(
      Schema(), pCancellable, &pError, SETTING_ATTRIBUTE, strName.c_str(), nullptr);
  if (pError != nullptr) g_error_free(pError);
  EndStep(pCancellable);
  // No match, a failure and a cancelled step all give no value, and the caller cannot tell them
  // apart. A stored empty secret does give a value and comes back as an empty string.
  if (pValue == nullptr) return std::nullopt;
  gsize nLength = 0;
  const gchar* pData = secret_value_get(pValue, &nLength);
  std::string strSecret(pData != nullptr ? pData : "", pData != nullptr ? nLength : 0);
  secret_value_unref(pValue);
  return strSecret;
}

bool CLibsecretStore::Clear(const std::string& strName) {
  std::lock_guard lock(m_mutex);
  if (!Connect()) return false;
  GCancellable* pCancellable = BeginStep();
  if (pCancellable == nullptr) return false;
  GError* pError = nullptr;
  // False without an error means nothing matched: nothing is left either.
  secret_password_clear_sync(Schema(), pCancellable, &pError, SETTING_ATTRIBUTE, strName.c_str(),
                             nullptr);
  EndStep(pCancellable);
  if (pError == nullptr) return true;
  g_error_free(pError);
  return false;
}
