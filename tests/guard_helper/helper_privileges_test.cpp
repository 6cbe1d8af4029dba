// The real quorvel-guard and the capabilities that each of its threads holds
// while it captures and pins: started by root, and by an ordinary user on a
// copy with the file capabilities that the package sets, and so under the
// system service's credentials (no-new-privs, which voids the file
// capabilities, and the two as ambient capabilities). It runs in a network
// namespace of the test's own whose default route leads to a gateway in a
// second one, which answers ARP; the probe address is only looked up there.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "guard_helper/helper_run.h"
#include "support/net/own_network_namespace.h"

namespace {

constexpr uint64_t NET_RAW_AND_ADMIN = 1ull << CAP_NET_RAW | 1ull << CAP_NET_ADMIN;
constexpr const char* ORDINARY_ID = "65534";  // nobody, nogroup
constexpr uint32_t SELF = 0x02004D0A;         // 10.77.0.2

struct CThreadCredentials {
  std::string strName;
  uint64_t nEffective = ~0ull;
  uint64_t nPermitted = ~0ull;
  uint64_t nInheritable = ~0ull;
  uint64_t nAmbient = ~0ull;
  uint64_t nBounding = ~0ull;
  int nNoNewPrivs = -1;
};

// Each thread of the process by its id, as /proc shows it.
std::map<pid_t, CThreadCredentials> ReadThreads(pid_t pid) {
  std::map<pid_t, CThreadCredentials> threads;
  const std::string strTasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* pDir = opendir(strTasks.c_str());
  if (pDir == nullptr) return threads;
  while (const dirent* pEntry = readdir(pDir)) {
    if (pEntry->d_name[0] == '.') continue;
    const std::string strTask = strTasks + "/" + pEntry->d_name;
    CThreadCredentials& thread = threads[std::stoi(pEntry->d_name)];
    std::ifstream(strTask + "/comm") >> thread.strName;
    const std::map<std::string, uint64_t*> fields = {{"CapEff:", &thread.nEffective},
                                                     {"CapPrm:", &thread.nPermitted},
                                                     {"CapInh:", &thread.nInheritable},
                                                     {"CapAmb:", &thread.nAmbient},
                                                     {"CapBnd:", &thread.nBounding}};
    std::ifstream status(strTask + "/status");
    for (std::string strLine; std::getline(status, strLine);) {
      std::istringstream words(strLine);
      std::string strKey;
      words >> strKey;
      if (const auto field = fields.find(strKey); field != fields.end())
        words >> std::hex >> *field->second;
      else if (strKey == "NoNewPrivs:")
        words >> thread.nNoNewPrivs;
    }
  }
  closedir(pDir);
  return threads;
}

struct CStart {
  const char* pszName;
  bool bOrdinaryUser;  // a copy with file capabilities, run by nobody
  // ... under no-new-privs, holding the two as ambient capabilities, as the
  // system service runs the headless client and so the helper
  bool bServiceCredentials;
};

void PrintTo(const CStart& start, std::ostream* pOut) { *pOut << start.pszName; }

class GuardHelperPrivilegesTest : public ::testing::TestWithParam<CStart> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces and capabilities need root";
    m_strGateway = "qvpriv-g-" + std::to_string(getpid()) + "-" + GetParam().pszName;
    ASSERT_TRUE(RunCommand("ip netns add " + m_strGateway));
    m_bGatewayMade = true;
    m_strProgram = GUARD_HELPER_BINARY;
    if (!GetParam().bOrdinaryUser) return;
    char szDir[] = "/tmp/guard-privileges-test.XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    m_strDir = szDir;
    m_strProgram = m_strDir + "/quorvel-guard";
    ASSERT_EQ(chmod(szDir, 0755), 0);
    ASSERT_TRUE(RunCommand("cp " + std::string(GUARD_HELPER_BINARY) + " " + m_strProgram +
                           " && setcap cap_net_raw,cap_net_admin+ep " + m_strProgram));
  }
  void TearDown() override {
    if (m_bGatewayMade) RunCommand("ip netns del " + m_strGateway + " 2>/dev/null");
    if (!m_strDir.empty()) RunCommand("rm -rf " + m_strDir);
  }

  // This machine 10.77.0.2 on qc0, the gateway 10.77.0.1 on qg0 in its own
  // namespace, and an entry for the gateway that the pin can replace.
  bool MakeNetwork() const {
    const std::string strInGateway = "ip -n " + m_strGateway + " ";
    const std::vector<std::string> steps = {
        "ip link set lo up",
        "ip link add qc0 type veth peer name qg0 address 02:00:00:00:77:01 netns " + m_strGateway,
        "ip addr add 10.77.0.2/24 dev qc0",
        "ip link set qc0 up",
        strInGateway + "addr add 10.77.0.1/24 dev qg0",
        strInGateway + "link set qg0 up",
        "ip route add default via 10.77.0.1",
        "ip neigh add 10.77.0.1 lladdr 02:00:00:00:00:99 dev qc0 nud stale"};
    for (const std::string& strStep : steps)
      if (!RunCommand(strStep)) return false;
    return true;
  }
  std::vector<std::string> Command() const {
    if (!GetParam().bOrdinaryUser) return {m_strProgram};
    if (GetParam().bServiceCredentials)
      return {"/usr/bin/setpriv",
              std::string("--reuid=") + ORDINARY_ID,
              std::string("--regid=") + ORDINARY_ID,
              "--clear-groups",
              "--inh-caps=-all,+net_raw,+net_admin",
              "--ambient-caps=-all,+net_raw,+net_admin",
              "--bounding-set=-all,+net_raw,+net_admin",
              "--no-new-privs",
              "--",
              m_strProgram};
    // As the e2e run starts it: nothing inherited, the bounding set whole.
    return {"/usr/bin/setpriv",
            std::string("--reuid=") + ORDINARY_ID,
            std::string("--regid=") + ORDINARY_ID,
            "--clear-groups",
            "--inh-caps=-all",
            "--ambient-caps=-all",
            "--",
            m_strProgram};
  }

  std::string m_strGateway;
  bool m_bGatewayMade = false;
  std::string m_strDir;
  std::string m_strProgram;
};

TEST_P(GuardHelperPrivilegesTest, TheCaptureThreadHoldsNothingAndTheMainThreadOnlyWhatPinning) {
  const bool bEntered = InOwnNetworkNamespace([&] {
    ASSERT_TRUE(MakeNetwork());
    CHelperRun helper;
    ASSERT_TRUE(helper.Start(Command()));
    ASSERT_EQ(helper.ReadLine(), "ready");
    ASSERT_EQ(helper.ReadLine(), "capturing qc0");
    ASSERT_TRUE(helper.Send("pin"));
    EXPECT_EQ(helper.ReadLine(), "pinned 0");
    EXPECT_EQ(CommandOutput("ip neigh show 10.77.0.1 dev qc0"),
              "10.77.0.1 lladdr 02:00:00:00:77:01 PERMANENT");

    const std::map<pid_t, CThreadCredentials> threads = ReadThreads(helper.Pid());
    ASSERT_EQ(threads.count(helper.Pid()), 1u);
    const CThreadCredentials& mainThread = threads.at(helper.Pid());
    EXPECT_EQ(mainThread.nEffective, NET_RAW_AND_ADMIN);
    EXPECT_EQ(mainThread.nPermitted, NET_RAW_AND_ADMIN);
    int nCaptureThreads = 0;
    for (const auto& [tid, thread] : threads) {
      SCOPED_TRACE(thread.strName + " " + std::to_string(tid));
      if (thread.strName == "capture") {
        ++nCaptureThreads;
        EXPECT_EQ(thread.nEffective, 0u);
        EXPECT_EQ(thread.nPermitted, 0u);
      }
      // No thread more than the two (a sanitizer's own thread has what
      // its creator had).
      EXPECT_EQ(thread.nPermitted & ~NET_RAW_AND_ADMIN, 0u);
      EXPECT_EQ(thread.nInheritable, 0u);
      EXPECT_EQ(thread.nAmbient, 0u);
      EXPECT_EQ(thread.nNoNewPrivs, 1);
      // An ordinary user has no CAP_SETPCAP to shrink it with; the
      // service's is the two already.
      if (!GetParam().bOrdinaryUser || GetParam().bServiceCredentials) {
        EXPECT_EQ(thread.nBounding & ~NET_RAW_AND_ADMIN, 0u);
      }
    }
    EXPECT_EQ(nCaptureThreads, 1);

    // The capture still sees the wire without its capabilities.
    ASSERT_TRUE(SendNameQuery(m_strGateway, SELF, SHARE_TOOL_HOST_NAME));
    EXPECT_EQ(helper.ReadLine(), "finding tool-name");

    // It ends cleanly at the end of its input (under the sanitizers, their
    // checks at exit ran and passed).
    const int nStatus = helper.Finish();
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
  });
  if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
}

INSTANTIATE_TEST_SUITE_P(Starts, GuardHelperPrivilegesTest,
                         ::testing::Values(CStart{"Root", false, false},
                                           CStart{"OrdinaryUser", true, false},
                                           CStart{"SystemService", true, true}),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
