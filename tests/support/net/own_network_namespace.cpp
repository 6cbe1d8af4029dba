#include "support/net/own_network_namespace.h"

#include <sched.h>

#include <cstdlib>
#include <thread>

bool InOwnNetworkNamespace(const std::function<void()>& fnBody) {
  bool bEntered = false;
  std::thread thread([&] {
    if (unshare(CLONE_NEWNET) != 0) return;
    bEntered = true;
    fnBody();
  });
  thread.join();
  return bEntered;
}

bool RunCommand(const std::string& strCommand) { return std::system(strCommand.c_str()) == 0; }
