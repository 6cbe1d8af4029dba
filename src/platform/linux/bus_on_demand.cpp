/*
 * Three wrappers forward their calls to objects made by factory functions of one shared module.
 * The keyring makes its object on the first Store, Lookup or Clear, the other two in Start. Where
 * no object exists, a call returns a failure value or does nothing, so callers need no case of
 * their own for it. The keyring guards its state with a mutex and the watch publishes an atomic
 * pointer, so that calls can come from other threads.
 */
#include "platform/linux/bus_on_demand.h"

#include <dlfcn.h>

#include <string>

#include "platform/linux/bus_module_entries.h"
#include "platform/linux/loaded_object_pages.h"
#include "platform/program_path.h"

namespace {

// The module's handle, loaded once from whichever thread asks first and
// kept to the end of the process: GLib's types cannot be unloaded. What
// the loader and the libraries' initialisers read of the module and the
// libraries it brings is not read again, and leaves the resident set.
void* BusModule() {
  // A failed load is remembered too: P_MODULE then stays null and no later call tries the files
  // again.
  static void* const P_MODULE = [] {
    // Listed before dlopen, so that the release afterwards can tell what was there already from
    // what this load brought in.
    const CLoadedObjects earlier = ListLoadedObjects();
    const std::string strProgram = ProgramPath();
    const std::string strBinDir = strProgram.substr(0, strProgram.rfind('/') + 1);
    for (const std::string& strDir : {strBinDir, strBinDir + QUORVEL_MODULE_DIR_FROM_BIN "/"}) {
      if (void* pModule = dlopen((strDir + "libquorvel-bus.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {
        ReleaseReadOnlyPages(earlier);
        return pModule;
      }
    }
    const char* pszError = dlerror();
    Log(LogCategory::Settings,
        std::string("the keyring, the session watch and the notifications cannot be loaded: ") +
            (pszError ? pszError : ""),
        LogLevel::Warning);
    return static_cast<void*>(nullptr);
  }();
  return P_MODULE;
}

template <typename FnMake>
FnMake Maker(const char* pszName) {
  void* pModule = BusModule();
  return pModule ? reinterpret_cast<FnMake>(dlsym(pModule, pszName)) : nullptr;
}

}  // namespace

ISecretStore* COnDemandSecretStore::Loaded() {
  std::lock_guard lock(m_mutex);
  if (!m_bTried && !m_bCancelled) {
    m_bTried = true;
    if (const auto fnMake = Maker<FnMakeSecretStore>("QuorvelMakeSecretStore"))
      m_pStore.reset(fnMake(&m_logSink));
  }
  // The caller uses the pointer after the lock is gone, so that Cancel can get in while a call is
  // under way; it stays valid because m_pStore is not replaced once made.
  return m_bCancelled ? nullptr : m_pStore.get();
}

bool COnDemandSecretStore::Store(const std::string& strName, const std::string& strSecret) {
  ISecretStore* pStore = Loaded();
  return pStore != nullptr && pStore->Store(strName, strSecret);
}

std::optional<std::string> COnDemandSecretStore::Lookup(const std::string& strName) {
  ISecretStore* pStore = Loaded();
  return pStore ? pStore->Lookup(strName) : std::nullopt;
}

bool COnDemandSecretStore::Clear(const std::string& strName) {
  ISecretStore* pStore = Loaded();
  return pStore != nullptr && pStore->Clear(strName);
}

void COnDemandSecretStore::Cancel() {
  // Shares the mutex with Loaded: a caller there either has its store already, which is cancelled
  // here, or sees the flag and gets null.
  std::lock_guard lock(m_mutex);
  m_bCancelled = true;
  if (m_pStore) m_pStore->Cancel();
}

void COnDemandSessionWatch::Start(ISessionWatchEvents& events) {
  if (!m_pOwned) {
    if (const auto fnMake = Maker<FnMakeSessionWatch>("QuorvelMakeSessionWatch"))
      m_pOwned.reset(fnMake(&m_logSink));
    // Set only once the object is complete, since RequestConnectivityCheck reads it without a
    // lock; Stop leaves it set.
    m_pWatch = m_pOwned.get();
  }
  if (m_pOwned) m_pOwned->Start(events);
}

void COnDemandSessionWatch::Stop() {
  if (m_pOwned) m_pOwned->Stop();
}

void COnDemandSessionWatch::RequestConnectivityCheck() {
  if (ISessionWatch* pWatch = m_pWatch.load()) pWatch->RequestConnectivityCheck();
}

void COnDemandNotifications::Start(INotificationEvents& events) {
  if (!m_pNotifications) {
    if (const auto fnMake = Maker<FnMakeNotifications>("QuorvelMakeNotifications"))
      m_pNotifications.reset(fnMake(&m_logSink));
  }
  if (m_pNotifications) m_pNotifications->Start(events);
}

void COnDemandNotifications::Stop() {
  if (m_pNotifications) m_pNotifications->Stop();
}

bool COnDemandNotifications::IsAvailable() {
  return m_pNotifications && m_pNotifications->IsAvailable();
}

void COnDemandNotifications::Show(const std::string& strText, bool bDefaultAction) {
  if (m_pNotifications) m_pNotifications->Show(strText, bDefaultAction);
}

bool COnDemandNotifications::AddToNewest(const std::string& strText, bool bDefaultAction) {
  return m_pNotifications && m_pNotifications->AddToNewest(strText, bDefaultAction);
}
