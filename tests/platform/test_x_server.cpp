#include "test_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Generous: a loaded CI machine may take long to start a server.
constexpr auto START_BOUND = std::chrono::seconds(30);

bool OnPath(const std::string& strTool) {
  return std::system(("command -v " + strTool + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts argv[0] from PATH with its output discarded; descriptor 3 is
// nDisplayFd when that is not -1. -1 when it cannot be started.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& environment,
            int nDisplayFd = -1) {
  std::vector<char*> argv;
  for (auto& strArg : args) argv.push_back(strArg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy = environment;
  std::vector<char*> envp;
  for (auto& strVar : envCopy) envp.push_back(strVar.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (nDisplayFd != -1) posix_spawn_file_actions_adddup2(&actions, nDisplayFd, 3);
  pid_t nPid = -1;
  if (posix_spawnp(&nPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) nPid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return nPid;
}

void End(pid_t& nPid) {
  if (nPid <= 0) return;
  kill(nPid, SIGTERM);
  waitpid(nPid, nullptr, 0);
  nPid = -1;
}

// The display number that Xvfb writes once it takes connections.
int ReadDisplayNumber(int nFd) {
  std::string strText;
  const auto deadline = std::chrono::steady_clock::now() + START_BOUND;
  while (strText.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd waitFor{nFd, POLLIN, 0};
    if (poll(&waitFor, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t nRead = read(nFd, buffer, sizeof buffer);
    if (nRead <= 0) return -1;
    strText.append(buffer, static_cast<size_t>(nRead));
  }
  return strText.find('\n') == std::string::npos ? -1 : std::atoi(strText.c_str());
}

template <class T>
using CReply = std::unique_ptr<T, decltype(&std::free)>;

bool IsListed(xcb_connection_t* pConnection, xcb_window_t root, xcb_atom_t clientList,
              xcb_window_t window) {
  CReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(
          pConnection, xcb_get_property(pConnection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096),
          nullptr),
      &std::free);
  if (!reply || reply->type != XCB_ATOM_WINDOW) return false;
  const auto* pWindows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
  const int nCount = xcb_get_property_value_length(reply.get()) / 4;
  return std::find(pWindows, pWindows + nCount, window) != pWindows + nCount;
}

// Openbox announces itself before it handles map requests, and drops those
// that come in between; so a probe window is mapped again and again until
// openbox lists it.
bool ManagesWindows(const std::string& strDisplayName,
                    std::chrono::steady_clock::time_point deadline) {
  xcb_connection_t* pConnection = xcb_connect(strDisplayName.c_str(), nullptr);
  bool bManaged = false;
  if (!xcb_connection_has_error(pConnection)) {
    const char NAME[] = "_NET_CLIENT_LIST";
    CReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(pConnection, xcb_intern_atom(pConnection, 0, sizeof NAME - 1, NAME),
                              nullptr),
        &std::free);
    const xcb_screen_t& screen = *xcb_setup_roots_iterator(xcb_get_setup(pConnection)).data;
    const xcb_window_t probe = xcb_generate_id(pConnection);
    xcb_create_window(pConnection, XCB_COPY_FROM_PARENT, probe, screen.root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen.root_visual, 0, nullptr);
    for (int nRound = 0; atom && !bManaged && std::chrono::steady_clock::now() < deadline;
         ++nRound) {
      if (nRound % 10 == 0) xcb_map_window(pConnection, probe);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      bManaged = IsListed(pConnection, screen.root, atom->atom, probe);
    }
    // Gone from the list before the connection ends: the next client may
    // get the same window ids, and a stale entry would pass for its window.
    xcb_destroy_window(pConnection, probe);
    while (atom && IsListed(pConnection, screen.root, atom->atom, probe) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  xcb_disconnect(pConnection);
  return bManaged;
}

}  // namespace

CTestXServer::~CTestXServer() { Stop(); }

bool CTestXServer::ToolsInstalled() { return OnPath("Xvfb") && OnPath("openbox"); }

int CTestXServer::UnusedDisplay() {
  int nDisplay = 1000 + getpid() % 1000;
  while (access(("/tmp/.X" + std::to_string(nDisplay) + "-lock").c_str(), F_OK) == 0) ++nDisplay;
  return nDisplay;
}

bool CTestXServer::Start(int nDisplay) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  std::vector<std::string> args{"Xvfb"};
  if (nDisplay >= 0) args.push_back(":" + std::to_string(nDisplay));
  args.insert(args.end(),
              {"-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"});
  std::vector<std::string> environment;
  for (char** ppVar = environ; *ppVar != nullptr; ++ppVar) environment.emplace_back(*ppVar);
  m_nServerPid = Spawn(args, environment, fds[1]);
  close(fds[1]);
  m_nDisplay = m_nServerPid > 0 ? ReadDisplayNumber(fds[0]) : -1;
  close(fds[0]);
  if (m_nDisplay < 0) End(m_nServerPid);
  return m_nDisplay >= 0;
}

bool CTestXServer::StartWindowManager() {
  std::vector<std::string> environment;
  for (char** ppVar = environ; *ppVar != nullptr; ++ppVar)
    if (std::strncmp(*ppVar, "DISPLAY=", 8) != 0) environment.emplace_back(*ppVar);
  environment.push_back("DISPLAY=" + DisplayName());
  m_nWindowManagerPid = Spawn({"openbox"}, environment);
  if (m_nWindowManagerPid <= 0) return false;
  return ManagesWindows(DisplayName(), std::chrono::steady_clock::now() + START_BOUND);
}

void CTestXServer::Stop() {
  End(m_nWindowManagerPid);
  End(m_nServerPid);
}
