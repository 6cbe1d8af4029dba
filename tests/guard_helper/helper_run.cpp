/*
 * Runs a helper program as a child process, exchanges lines with it over one socket pair, and
 * sends a handmade DNS query from another network namespace. Start has to succeed before Send and
 * ReadLine have a peer. Finish then ends the input and collects the exit, while the destructor
 * kills and reaps a child that was never collected.
 */
#include "guard_helper/helper_run.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>

extern char** environ;

namespace {

// Only against a helper that hangs; no line is expected to take long.
constexpr int LINE_GUARD_MS = 30000;

}  // namespace

CHelperRun::~CHelperRun() {
  if (m_nSocket >= 0) close(m_nSocket);
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
}

bool CHelperRun::Start(const std::vector<std::string>& arguments) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose close-on-exec, so the helper keeps the pair only as descriptors 0
  // and 1.
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& strArgument : arguments)
    argv.push_back(const_cast<char*>(strArgument.c_str()));
  argv.push_back(nullptr);
  const int nError = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy left open, the helper's exit would not reach ReadLine as end of stream, and it
  // would sit out its whole guard time.
  close(ends[1]);
  m_nSocket = ends[0];
  if (nError != 0) m_pid = -1;
  return nError == 0;
}

bool CHelperRun::Send(const std::string& strLine) {
  const std::string strMessage = strLine + "\n";
  return send(m_nSocket, strMessage.data(), strMessage.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(strMessage.size());
}

// Bytes behind the newline stay buffered: "a\nb\n" arriving at once gives "a" now and "b" on the
// next call without a read. A timeout or error also gives "".
std::string CHelperRun::ReadLine() {
  while (m_strBuffered.find('\n') == std::string::npos) {
    pollfd readable = {m_nSocket, POLLIN, 0};
    char buffer[256];
    if (poll(&readable, 1, LINE_GUARD_MS) != 1) return "";
    const ssize_t nRead = recv(m_nSocket, buffer, sizeof buffer, 0);
    if (nRead <= 0) return "";
    m_strBuffered.append(buffer, static_cast<size_t>(nRead));
  }
  const size_t nEnd = m_strBuffered.find('\n');
  std::string strLine = m_strBuffered.substr(0, nEnd);
  m_strBuffered.erase(0, nEnd + 1);
  return strLine;
}

int CHelperRun::Finish() {
  shutdown(m_nSocket, SHUT_WR);
  int nStatus = -1;
  waitpid(m_pid, &nStatus, 0);
  // The reaped number may be reused by another process; -1 keeps the destructor from killing that
  // one.
  m_pid = -1;
  return nStatus;
}

bool SendNameQuery(const std::string& strFrom, uint32_t dwSelf, const std::string& strHostName) {
  std::string strQuery("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  std::istringstream labels(strHostName);
  // Each label follows its length byte: "ab.c" becomes 02 'a' 'b' 01 'c'.
  for (std::string strLabel; std::getline(labels, strLabel, '.');)
    strQuery += static_cast<char>(strLabel.size()) + strLabel;
  strQuery += std::string("\x00\x00\x01\x00\x01", 5);
  bool bSent = false;
  // A namespace is entered by one thread alone.
  std::thread([&] {
    const int nNamespace = open(("/run/netns/" + strFrom).c_str(), O_RDONLY | O_CLOEXEC);
    if (nNamespace < 0) return;
    const bool bEntered = setns(nNamespace, CLONE_NEWNET) == 0;
    close(nNamespace);
    if (!bEntered) return;
    // A socket belongs to the namespace its thread is in at creation, so this has to follow setns.
    const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self = {};
    self.sin_family = AF_INET;
    self.sin_port = htons(53);
    self.sin_addr.s_addr = dwSelf;
    bSent =
        sendto(nFd, strQuery.data(), strQuery.size(), 0, reinterpret_cast<const sockaddr*>(&self),
               sizeof self) == static_cast<ssize_t>(strQuery.size());
    close(nFd);
  }).join();
  return bSent;
}
