#include "platform/linux/url_opener_xdg.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace {

// The program as execvp would find it, looked up before the fork.
std::string FindOnPath(const std::string& strProgram) {
  if (strProgram.find('/') != std::string::npos) return strProgram;
  const char* pszPath = std::getenv("PATH");
  std::string_view strPath = pszPath != nullptr ? pszPath : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t nColon = strPath.find(':');
    std::string strDir(strPath.substr(0, nColon));
    if (strDir.empty()) strDir = ".";
    const std::string strCandidate = strDir + "/" + strProgram;
    if (access(strCandidate.c_str(), X_OK) == 0) return strCandidate;
    if (nColon == std::string_view::npos) return "";
    strPath.remove_prefix(nColon + 1);
  }
}

}  // namespace

void CXdgUrlOpener::OpenUrl(const std::string& strUrl) {
  // A URL starting with '-' would read as an option.
  if (strUrl.empty() || strUrl.front() == '-') return;
  std::string strProgram = FindOnPath(m_strProgram);
  if (strProgram.empty()) return;
  std::string strArg = strUrl;
  char* argv[] = {strProgram.data(), strArg.data(), nullptr};
  // Everything is made before the fork: in a process with threads only
  // async-signal-safe calls may follow it. The first child starts the opener
  // and ends at once, so the opener belongs to init and the client reaps only
  // its short-lived child.
  const pid_t nChild = fork();
  if (nChild < 0) return;
  if (nChild == 0) {
    setsid();
    if (fork() == 0) {
      execve(argv[0], argv, environ);
      _exit(127);
    }
    _exit(0);
  }
  while (waitpid(nChild, nullptr, 0) < 0 && errno == EINTR) {
  }
}
