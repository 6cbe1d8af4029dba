// Whether the session names its bus: asked before anything loads libsecret.

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/secret_store_libsecret.h"

bool CLibsecretStore::SessionBusKnown() {
  if (const char* pszAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      pszAddress != nullptr && pszAddress[0] != '\0')
    return std::string_view(pszAddress).find("autolaunch:") == std::string_view::npos;
  const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
  if (pszRuntime == nullptr || pszRuntime[0] != '/') return false;
  struct stat st {};
  // stat follows links, so a link to a socket counts as well.
  return stat((std::string(pszRuntime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}
