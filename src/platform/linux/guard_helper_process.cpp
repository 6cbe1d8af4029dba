/*
 * Starts a helper program as a child and exchanges text with it over a socket pair. Start, Send
 * and Stop hold the mutex throughout, while Receive takes it only to copy the descriptor and then
 * blocks without it, so Stop can get in and wake it. Stop leaves the descriptor open, so its
 * number cannot be reused under a reader; the destructor closes it, and readers must have returned
 * by then.
 */
#include "platform/linux/guard_helper_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/log.h"
#include "platform/program_path.h"

extern char** environ;

namespace {

// How long an ended pipe gives the helper to leave before it is killed.
constexpr auto EXIT_GRACE = std::chrono::seconds(2);

// Polls every 10 ms and reaps the child. True also covers a waitpid error other than EINTR, such
// as no such child being left to wait for; false means it still ran at the deadline.
bool WaitForExit(pid_t pid, std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const pid_t nDone = waitpid(pid, nullptr, WNOHANG);
    if (nDone == pid || (nDone < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

CGuardHelperProcess::CGuardHelperProcess(std::string strProgram)
    : m_strProgram(std::move(strProgram)) {}

CGuardHelperProcess::~CGuardHelperProcess() {
  Stop();
  if (m_nSocket >= 0) close(m_nSocket);
}

std::string CGuardHelperProcess::DefaultProgram() {
  const std::string strSelf = ProgramPath();
  // The slash is kept: "/opt/app/main" gives "/opt/app/quorvel-guard".
  const size_t nSlash = strSelf.rfind('/');
  if (nSlash == std::string::npos) return "quorvel-guard";
  return strSelf.substr(0, nSlash + 1) + "quorvel-guard";
}

bool CGuardHelperProcess::Start() {
  std::lock_guard lock(m_mutex);
  // A running helper counts as success. After Stop the socket is still set but the pid is not, so
  // a stopped object cannot be started again.
  if (m_pid > 0 || m_nSocket >= 0) return m_pid > 0;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry close-on-exec, so they survive into the helper while both
  // original descriptors close.
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(m_strProgram.c_str()), nullptr};
  pid_t pid = -1;
  const int nError = posix_spawn(&pid, m_strProgram.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy left open, Receive would not see the end of the stream when the helper exits.
  close(ends[1]);
  if (nError != 0) {
    close(ends[0]);
    Log(LogCategory::Guards,
        "capture helper " + m_strProgram + " cannot start: " + std::strerror(nError),
        LogLevel::Warning);
    return false;
  }
  m_pid = pid;
  m_nSocket = ends[0];
  return true;
}

bool CGuardHelperProcess::Send(std::string_view strLine) {
  std::string strMessage(strLine);
  strMessage += '\n';
  std::lock_guard lock(m_mutex);
  if (m_pid <= 0) return false;
  std::string_view strRest = strMessage;
  while (!strRest.empty()) {
    // A stream socket may take only part of the line, so the loop sends the rest. The lock is held
    // until the end, which keeps lines from several threads whole.
    const ssize_t nSent = send(m_nSocket, strRest.data(), strRest.size(), MSG_NOSIGNAL);
    if (nSent < 0 && errno == EINTR) continue;
    if (nSent <= 0) return false;
    strRest.remove_prefix(static_cast<size_t>(nSent));
  }
  return true;
}

size_t CGuardHelperProcess::Receive(char* pBuffer, size_t nSize) {
  int nSocket = -1;
  {
    std::lock_guard lock(m_mutex);
    nSocket = m_nSocket;
  }
  if (nSocket < 0) return 0;
  while (true) {
    const ssize_t nRead = recv(nSocket, pBuffer, nSize, 0);
    if (nRead < 0 && errno == EINTR) continue;
    // End of stream and a read error both give 0, as does a helper that was never started.
    return nRead > 0 ? static_cast<size_t>(nRead) : 0;
  }
}

void CGuardHelperProcess::Stop() {
  std::lock_guard lock(m_mutex);
  if (m_pid <= 0) return;
  // The helper ends when its input ends; one that does not is killed.
  shutdown(m_nSocket, SHUT_WR);
  if (!WaitForExit(m_pid, EXIT_GRACE)) {
    kill(m_pid, SIGKILL);
    WaitForExit(m_pid, EXIT_GRACE);
  }
  // With the pid cleared, a second Stop returns early and cannot signal an unrelated process that
  // got the same number.
  m_pid = -1;
  // Wakes a Receive under way; the descriptor itself goes with the object.
  shutdown(m_nSocket, SHUT_RDWR);
}
