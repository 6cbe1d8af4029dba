/*
 * Runs a body on a thread with its own network namespace, and runs shell commands, whose processes
 * inherit the namespace of the calling thread.
 */
#include "support/net/own_network_namespace.h"

#include <sched.h>

#include <cstdio>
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

std::string CommandOutput(const std::string& strCommand) {
  std::string strOutput;
  if (FILE* pPipe = popen(strCommand.c_str(), "r")) {
    char buffer[256];
    while (size_t nRead = fread(buffer, 1, sizeof buffer, pPipe)) strOutput.append(buffer, nRead);
    pclose(pPipe);
  }
  // For empty or all-blank output find_last_not_of gives npos, and npos + 1 is 0, so everything is
  // erased.
  strOutput.erase(strOutput.find_last_not_of(" \n") + 1);
  return strOutput;
}
