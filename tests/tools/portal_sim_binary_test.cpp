/*
 * Runs the built simulator as a child process and checks what can be seen from outside: its output
 * lines, its exit status and its answer to a real login. CSimProcess starts the child with
 * standard output on a pipe, ReadLine splits that stream into lines, and WaitForExit collects the
 * status. The serving test must read the start-up lines first, because they carry the port the
 * system chose.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "sim_test_http.h"
#include "text/scramble.h"
#include "text/url_encode.h"

namespace {

using namespace std::chrono_literals;
using PortalSimBinaryTest = ::testing::Test;

// The simulator binary with its standard output on a pipe.
class CSimProcess {
 public:
  // The arguments come by value because the program path is put in front and posix_spawn wants
  // writable strings. When the pipe or the spawn fails, m_pid stays or becomes -1 and Started() is
  // false.
  explicit CSimProcess(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    args.insert(args.begin(), PORTAL_SIM_BINARY);
    std::vector<char*> argv;
    // The pointers refer into args, so args must not change from here until the spawn.
    for (std::string& strArg : args) argv.push_back(strArg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, PORTAL_SIM_BINARY, &actions, nullptr, argv.data(), environ) != 0)
      m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, ReadLine sees the end of the stream once the child
    // exits.
    close(fds[1]);
    m_nOutFd = fds[0];
  }

  ~CSimProcess() {
    // A child that has already been collected has m_pid at -1 and is skipped; one still running
    // after 100 ms is killed and then reaped, so no zombie stays behind.
    if (m_pid > 0 && WaitForExit(100ms) < 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_nOutFd >= 0) close(m_nOutFd);
  }

  bool Started() const { return m_pid > 0; }
  // Needs a started child, since kill takes -1 to mean all processes it may signal.
  void Signal(int nSignal) { kill(m_pid, nSignal); }

  // The next line of standard output; false after 10 s or at its end.
  bool ReadLine(std::string& strLine) {
    for (;;) {
      size_t nEnd = m_strPending.find('\n');
      if (nEnd != std::string::npos) {
        strLine = m_strPending.substr(0, nEnd);
        // One read may bring several lines; the rest waits here for the next call.
        m_strPending.erase(0, nEnd + 1);
        return true;
      }
      pollfd fd{m_nOutFd, POLLIN, 0};
      if (poll(&fd, 1, 10000) != 1) return false;
      char buffer[1024];
      ssize_t nRead = read(m_nOutFd, buffer, sizeof buffer);
      if (nRead <= 0) return false;
      m_strPending.append(buffer, static_cast<size_t>(nRead));
    }
  }

  // Exit status, or -1 when the process is still running after the wait.
  int WaitForExit(std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    do {
      int nStatus = 0;
      if (waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
        m_pid = -1;
        // Death by a signal is reported as 128 plus its number, 143 for SIGTERM, so a collected
        // child never yields -1.
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
      }
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
  }

 private:
  pid_t m_pid = -1;
  int m_nOutFd = -1;
  std::string m_strPending;
};

TEST(PortalSimBinaryTest, ServesUntilTerminatedAndLogsEachRequest) {
  // Port 0 lets the system choose. The account text is split at its first colon, which makes the
  // password "p:w".
  CSimProcess sim({"--address", "127.0.31.40", "--http-port=0", "--web-port", "0",
                   "--self-service-port", "0", "--heartbeat-port", "0", "--account", "ivy:p:w"});
  ASSERT_TRUE(sim.Started());
  std::string strLine, strHttpPort;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(sim.ReadLine(strLine));
    ASSERT_EQ(strLine.rfind("portal-sim: listening on ", 0), 0u) << strLine;
    if (strLine.rfind("portal-sim: listening on http ", 0) == 0)
      strHttpPort = strLine.substr(strLine.rfind(':') + 1);
  }
  ASSERT_FALSE(strHttpPort.empty());

  // The key is the number of the current minute in decimal, the same rule the simulator applies to
  // its own clock.
  std::string strKey = std::to_string(static_cast<uint32_t>(std::time(nullptr)) / 60);
  CTestHttp http("127.0.31.140");
  std::string strReply =
      http.Post("http://127.0.31.40:" + strHttpPort + "/cgi-bin/do_login",
                "username=ivy&password=" + UrlEncode(ScrambleText("p:w", strKey)) +
                    "&drop=0&type=2&n=13&mac=" + UrlEncode(ScrambleText("aa:bb", strKey)))
          .m_strBody;
  EXPECT_EQ(strReply.rfind("1000,", 0), 0u) << strReply;
  // The login line must reach the pipe while the simulator is still running, so its output can't
  // wait in a buffer until exit.
  ASSERT_TRUE(sim.ReadLine(strLine));
  EXPECT_EQ(strLine.rfind("login 127.0.31.140:", 0), 0u) << strLine;
  EXPECT_NE(strLine.find(" user=\"ivy\" drop=\"0\" type=\"2\" n=\"13\""), std::string::npos)
      << strLine;
  EXPECT_NE(strLine.find(" mac=\"aa:bb\""), std::string::npos) << strLine;
  EXPECT_NE(strLine.find(" result=\"" + strReply + "\""), std::string::npos) << strLine;

  sim.Signal(SIGTERM);
  // Status 0 shows that SIGTERM led to an orderly end; the signal's default action would give 143.
  EXPECT_EQ(sim.WaitForExit(10s), 0);
}

TEST(PortalSimBinaryTest, RejectsBadOptionsAndPrintsHelp) {
  CSimProcess help({"--help"});
  std::string strLine;
  ASSERT_TRUE(help.ReadLine(strLine));
  EXPECT_EQ(strLine.rfind("Usage: portal-sim", 0), 0u);
  EXPECT_EQ(help.WaitForExit(10s), 0);

  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"--http-port", "70000"},
                                             {"--colour", "red"},
                                             {"--account", "nopassword"},
                                             {"--address", "portal.example"},
                                             {"--notice"}}) {
    // The process gets a copy, so args[0] still names the option in the failure message.
    CSimProcess bad(args);
    EXPECT_NE(bad.WaitForExit(10s), 0) << args[0];
  }
}

}  // namespace
