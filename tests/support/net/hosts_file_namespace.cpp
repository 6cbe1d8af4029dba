/*
 * Bind-mounts a temporary file over /etc/hosts in the mount namespace of one short-lived thread,
 * runs the body there, then removes the file.
 */
#include "support/net/hosts_file_namespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

bool WithHostsFile(const std::string& strHosts, const std::function<void()>& fnBody) {
  char szPath[] = "/tmp/quorvel-hosts-XXXXXX";
  const int nFd = mkstemp(szPath);
  if (nFd < 0) return false;
  close(nFd);
  std::ofstream(szPath) << strHosts;
  bool bEntered = false;
  // unshare moves only the calling thread, so the caller itself keeps the mounts it had.
  std::thread thread([&] {
    // Private first, so the bind below never reaches the machine's own tree.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(szPath, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
      return;
    bEntered = true;
    fnBody();
  });
  thread.join();
  unlink(szPath);
  return bEntered;
}
