#include "platform/linux/secret_store_libsecret.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <thread>

namespace {

constexpr const char* SECRET_LABEL = "Quorvel saved password";
constexpr const char* SETTING_ATTRIBUTE = "setting";

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.quorvel.Client";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {SETTING_ATTRIBUTE, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Runs fnCall(cancellable) and cancels it once the timeout has passed. The
// library's blocking calls wait on D-Bus for as long as a service takes to
// start or answer; the cancellation makes them return at the deadline.
template <class F>
auto CallWithDeadline(std::chrono::milliseconds timeout, F fnCall) {
  GCancellable* pCancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable cvDone;
  bool bDone = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!cvDone.wait_for(lock, timeout, [&] { return bDone; })) g_cancellable_cancel(pCancellable);
  });
  auto result = fnCall(pCancellable);
  {
    std::lock_guard lock(mutex);
    bDone = true;
  }
  cvDone.notify_one();
  watchdog.join();
  g_object_unref(pCancellable);
  return result;
}

}  // namespace

CLibsecretStore::CLibsecretStore(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

bool CLibsecretStore::Store(const std::string& strName, const std::string& strSecret) {
  std::lock_guard lock(m_mutex);
  SecretValue* pValue =
      secret_value_new(strSecret.data(), static_cast<gssize>(strSecret.size()), "text/plain");
  const bool bStored = CallWithDeadline(m_timeout, [&](GCancellable* pCancellable) {
    GError* pError = nullptr;
    const gboolean bOk = secret_password_store_binary_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, SECRET_LABEL, pValue, pCancellable, &pError,
        SETTING_ATTRIBUTE, strName.c_str(), nullptr);
    if (pError != nullptr) g_error_free(pError);
    return bOk == TRUE;
  });
  secret_value_unref(pValue);
  return bStored;
}

std::optional<std::string> CLibsecretStore::Lookup(const std::string& strName) {
  std::lock_guard lock(m_mutex);
  return CallWithDeadline(m_timeout, [&](GCancellable* pCancellable) -> std::optional<std::string> {
    GError* pError = nullptr;
    SecretValue* pValue = secret_password_lookup_binary_sync(
        Schema(), pCancellable, &pError, SETTING_ATTRIBUTE, strName.c_str(), nullptr);
    if (pError != nullptr) g_error_free(pError);
    if (pValue == nullptr) return std::nullopt;
    gsize nLength = 0;
    const gchar* pData = secret_value_get(pValue, &nLength);
    std::string strSecret(pData != nullptr ? pData : "", pData != nullptr ? nLength : 0);
    secret_value_unref(pValue);
    return strSecret;
  });
}

bool CLibsecretStore::Clear(const std::string& strName) {
  std::lock_guard lock(m_mutex);
  return CallWithDeadline(m_timeout, [&](GCancellable* pCancellable) {
    GError* pError = nullptr;
    // False without an error means nothing matched: nothing is left either.
    secret_password_clear_sync(Schema(), pCancellable, &pError, SETTING_ATTRIBUTE, strName.c_str(),
                               nullptr);
    if (pError == nullptr) return true;
    g_error_free(pError);
    return false;
  });
}
