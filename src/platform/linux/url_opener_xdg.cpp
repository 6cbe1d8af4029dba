#include "platform/linux/url_opener_xdg.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>

#include "platform/linux/link_page.h"

extern char** environ;

namespace {

constexpr std::string_view PAGE_PREFIX = "quorvel-link-";
constexpr std::string_view PAGE_SUFFIX = ".html";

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

// Runs argv in this process, or tells the caller through nReport (close on
// exec, so a start that worked reads as its end) why it could not.
[[noreturn]] void Exec(char* const argv[], int nReport) {
  execve(argv[0], argv, environ);
  const int nError = errno;
  ssize_t nIgnored = write(nReport, &nError, sizeof nError);
  (void)nIgnored;
  _exit(127);
}

// Starts argv detached: the first child starts a second and ends at once,
// so the second belongs to init and the caller reaps only its short-lived
// child. The second starts the program, waits for it and writes its wait
// status into nStatus; with pszRemove it then lets nKeepSeconds pass and
// removes that file. Everything is made before the fork: in a process with
// threads only async-signal-safe calls may follow it. False when no child
// could be made or the program could not be run; the status then tells
// nothing more.
bool StartDetached(char* const argv[], const char* pszRemove, unsigned nKeepSeconds, int nStatus) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t nChild = fork();
  if (nChild < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (nChild == 0) {
    close(report[0]);
    setsid();
    if (fork() == 0) {
      // It outlives the caller, by a while with a page to remove: none of
      // the caller's sockets (the single-instance one among them) may stay
      // open in it. The report's end (3) is kept until the program has
      // started, the status's (4) until it has ended; both are moved out of
      // the way first, so neither lands on the other.
      const int nReportHigh = fcntl(report[1], F_DUPFD_CLOEXEC, 16);
      const int nStatusHigh = fcntl(nStatus, F_DUPFD_CLOEXEC, 16);
      if (nReportHigh < 0 || nStatusHigh < 0 || dup3(nReportHigh, 3, O_CLOEXEC) != 3 ||
          dup3(nStatusHigh, 4, O_CLOEXEC) != 4)
        _exit(127);
      if (close_range(5, ~0U, 0) != 0)
        for (int nFd = 5; nFd < 1024; ++nFd) close(nFd);
      // A caller that has gone reads no status: the write must not end
      // this process before the page is removed.
      signal(SIGPIPE, SIG_IGN);
      const pid_t nProgram = fork();
      if (nProgram == 0) Exec(argv, 3);
      close(3);
      int nWaitStatus = 1 << 8;  // as an exit status of 1: nothing was run
      if (nProgram > 0)
        while (waitpid(nProgram, &nWaitStatus, 0) < 0 && errno == EINTR) {
        }
      ssize_t nIgnored = write(4, &nWaitStatus, sizeof nWaitStatus);
      (void)nIgnored;
      close(4);
      if (pszRemove != nullptr) {
        for (unsigned nLeft = nKeepSeconds; nLeft > 0;) nLeft = sleep(nLeft);
        unlink(pszRemove);
      }
      _exit(0);
    }
    _exit(0);
  }
  close(report[1]);
  while (waitpid(nChild, nullptr, 0) < 0 && errno == EINTR) {
  }
  // Nothing comes once the program runs; its errno when it could not.
  int nError = 0;
  ssize_t nRead;
  while ((nRead = read(report[0], &nError, sizeof nError)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  return nRead == 0;
}

// The user's own runtime folder, else /tmp, where mkstemps still makes a
// file that only its owner can read and that no one else can slip in first.
std::string PageFolder() {
  const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
  if (pszRuntime != nullptr && pszRuntime[0] == '/') return pszRuntime;
  return "/tmp";
}

// Removes this user's pages in strFolder that are older than nKeepSeconds
// and a minute: their remover is gone.
void SweepStalePages(const std::string& strFolder, unsigned nKeepSeconds) {
  DIR* pDir = opendir(strFolder.c_str());
  if (pDir == nullptr) return;
  const time_t tOldest = time(nullptr) - static_cast<time_t>(nKeepSeconds) - 60;
  while (const dirent* pEntry = readdir(pDir)) {
    const std::string_view strName = pEntry->d_name;
    if (!strName.starts_with(PAGE_PREFIX) || !strName.ends_with(PAGE_SUFFIX)) continue;
    struct stat status {};
    if (fstatat(dirfd(pDir), pEntry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(status.st_mode) && status.st_uid == geteuid() && status.st_mtime < tOldest)
      unlinkat(dirfd(pDir), pEntry->d_name, 0);
  }
  closedir(pDir);
}

bool WriteAll(int nFd, const std::string& strText) {
  size_t nDone = 0;
  while (nDone < strText.size()) {
    const ssize_t nWritten = write(nFd, strText.data() + nDone, strText.size() - nDone);
    if (nWritten < 0 && errno == EINTR) continue;
    if (nWritten <= 0) return false;
    nDone += static_cast<size_t>(nWritten);
  }
  return true;
}

// A new page that leads to strUrl, readable by the user alone; its path,
// or "" when it could not be written.
std::string WritePage(const std::string& strFolder, const std::string& strUrl) {
  std::string strPath =
      strFolder + "/" + std::string(PAGE_PREFIX) + "XXXXXX" + std::string(PAGE_SUFFIX);
  const int nFd = mkstemps(strPath.data(), static_cast<int>(PAGE_SUFFIX.size()));
  if (nFd < 0) return "";
  const bool bWritten = fchmod(nFd, S_IRUSR | S_IWUSR) == 0 && WriteAll(nFd, LinkPage(strUrl));
  if (close(nFd) != 0 || !bWritten) {
    unlink(strPath.c_str());
    return "";
  }
  return strPath;
}

}  // namespace

CXdgUrlOpener::CXdgUrlOpener(std::string strProgram, unsigned nKeepPageSeconds)
    : m_strProgram(std::move(strProgram)),
      m_nKeepPageSeconds(nKeepPageSeconds),
      m_nWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_watcher([this] { WatchStatuses(); }) {}

CXdgUrlOpener::~CXdgUrlOpener() {
  {
    std::lock_guard lock(m_mutex);
    m_bStopping = true;
  }
  const uint64_t nOne = 1;
  ssize_t nIgnored = write(m_nWake, &nOne, sizeof nOne);
  (void)nIgnored;
  m_watcher.join();
  for (int nFd : m_newStatuses) close(nFd);
  if (m_nWake >= 0) close(m_nWake);
}

void CXdgUrlOpener::SetLateFailureHandler(std::function<void()> fnFailed) {
  std::lock_guard lock(m_mutex);
  m_fnFailed = std::move(fnFailed);
}

bool CXdgUrlOpener::Start(char* const argv[], const char* pszRemove, unsigned nKeepSeconds) {
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) return false;
  const bool bStarted = StartDetached(argv, pszRemove, nKeepSeconds, status[1]);
  close(status[1]);
  if (!bStarted || m_nWake < 0) {
    // A start that failed is reported by the caller, not once more here.
    close(status[0]);
    return bStarted;
  }
  {
    std::lock_guard lock(m_mutex);
    m_newStatuses.push_back(status[0]);
  }
  const uint64_t nOne = 1;
  ssize_t nIgnored = write(m_nWake, &nOne, sizeof nOne);
  (void)nIgnored;
  return true;
}

void CXdgUrlOpener::WatchStatuses() {
  if (m_nWake < 0) return;
  std::vector<pollfd> fds{{m_nWake, POLLIN, 0}};
  while (true) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      uint64_t nCount = 0;
      ssize_t nIgnored = read(m_nWake, &nCount, sizeof nCount);
      (void)nIgnored;
      std::lock_guard lock(m_mutex);
      if (m_bStopping) break;
      for (int nFd : std::exchange(m_newStatuses, {})) fds.push_back({nFd, POLLIN, 0});
    }
    for (size_t i = 1; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      int nWaitStatus = 0;
      ssize_t nRead;
      while ((nRead = read(fds[i].fd, &nWaitStatus, sizeof nWaitStatus)) < 0 && errno == EINTR) {
      }
      close(fds[i].fd);
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      // A waiter that went without a word (killed) tells nothing.
      if (nRead == sizeof nWaitStatus && WIFEXITED(nWaitStatus) && WEXITSTATUS(nWaitStatus) != 0) {
        std::lock_guard lock(m_mutex);
        if (m_fnFailed) m_fnFailed();
      }
    }
  }
  for (size_t i = 1; i < fds.size(); ++i) close(fds[i].fd);
}

bool CXdgUrlOpener::OpenUrl(const std::string& strUrl) {
  // A URL starting with '-' would read as an option.
  if (strUrl.empty() || strUrl.front() == '-') return false;
  std::string strProgram = FindOnPath(m_strProgram);
  if (strProgram.empty()) return false;
  std::string strArg = strUrl;
  char* argv[] = {strProgram.data(), strArg.data(), nullptr};
  return Start(argv, nullptr, 0);
}

bool CXdgUrlOpener::OpenSecretUrl(const std::string& strUrl) {
  if (strUrl.empty()) return false;
  std::string strProgram = FindOnPath(m_strProgram);
  if (strProgram.empty()) return false;
  const std::string strFolder = PageFolder();
  SweepStalePages(strFolder, m_nKeepPageSeconds);
  const std::string strPage = WritePage(strFolder, strUrl);
  if (strPage.empty()) return false;
  std::string strArg = FileUrl(strPage);
  char* argv[] = {strProgram.data(), strArg.data(), nullptr};
  if (Start(argv, strPage.c_str(), m_nKeepPageSeconds)) return true;
  unlink(strPage.c_str());
  return false;
}
