// The single instance on real Unix sockets in a folder of the test's own:
// a crashed run's socket, starts at the same moment, what a request is, and
// another user on either end (as root, with a child that becomes nobody).

#include "platform/linux/single_instance_linux.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using SingleInstanceLinuxTest = ::testing::Test;
using EClaim = ISingleInstance::EClaim;

// Every wait of these tests ends after this long at the latest.
constexpr int WAIT_MS = 10000;

class CFolder {
 public:
  CFolder() {
    char szTemplate[] = "/tmp/single-instance-test.XXXXXX";
    m_strPath = mkdtemp(szTemplate);
  }
  ~CFolder() { std::system(("rm -rf '" + m_strPath + "'").c_str()); }
  const std::string& Path() const { return m_strPath; }
  std::string File(const char* pszName) const { return m_strPath + "/" + pszName; }

 private:
  std::string m_strPath;
};

// Takes requests until nCount have come (or the wait ends).
std::vector<std::string> WaitForRequests(ISingleInstance& first, size_t nCount) {
  std::vector<std::string> requests;
  while (requests.size() < nCount) {
    pollfd fd{first.RequestsDescriptor(), POLLIN, 0};
    if (poll(&fd, 1, WAIT_MS) <= 0) break;
    for (std::string& strRequest : first.TakeRequests()) requests.push_back(std::move(strRequest));
  }
  return requests;
}

sockaddr_un AddressOf(const std::string& strPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, strPath.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A connection of this user's straight to the socket; -1 when it fails.
int Connect(const std::string& strPath) {
  const int nFd = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = AddressOf(strPath);
  if (connect(nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(nFd);
    return -1;
  }
  return nFd;
}

void SendAndClose(const std::string& strPath, const std::string& strBytes) {
  const int nFd = Connect(strPath);
  ASSERT_GE(nFd, 0);
  ASSERT_EQ(send(nFd, strBytes.data(), strBytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(strBytes.size()));
  close(nFd);
}

uid_t NobodyUid() {
  const passwd* pEntry = getpwnam("nobody");
  return pEntry != nullptr ? pEntry->pw_uid : 65534;
}

TEST(SingleInstanceLinuxTest, ARunKilledWithItsSocketLeftIsTakenOver) {
  CFolder folder;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CLinuxSingleInstance crashing(folder.Path());
    const char c = crashing.Claim("show\n") == EClaim::First ? '1' : '0';
    [[maybe_unused]] const ssize_t nWritten = write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  ASSERT_EQ(c, '1');
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  struct stat st {};
  ASSERT_EQ(lstat(folder.File("quorvel.socket").c_str(), &st), 0) << "the socket stays behind";

  CLinuxSingleInstance next(folder.Path());
  ASSERT_EQ(next.Claim("show\n"), EClaim::First);
  CLinuxSingleInstance later(folder.Path());
  EXPECT_EQ(later.Claim("start login\n"), EClaim::HandedOver);
  EXPECT_EQ(WaitForRequests(next, 1), std::vector<std::string>{"start login"});
}

TEST(SingleInstanceLinuxTest, StartsAtTheSameMomentAgreeOnOneFirst) {
  CFolder folder;
  constexpr int STARTS = 8;
  std::vector<std::unique_ptr<CLinuxSingleInstance>> starts;
  for (int i = 0; i < STARTS; ++i)
    starts.push_back(std::make_unique<CLinuxSingleInstance>(folder.Path()));
  std::vector<EClaim> claims(STARTS);
  std::latch go(STARTS);
  std::vector<std::thread> threads;
  for (int i = 0; i < STARTS; ++i)
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      claims[i] = starts[i]->Claim("start " + std::to_string(i) + "\n");
    });
  for (std::thread& thread : threads) thread.join();

  ASSERT_EQ(std::count(claims.begin(), claims.end(), EClaim::First), 1);
  EXPECT_EQ(std::count(claims.begin(), claims.end(), EClaim::HandedOver), STARTS - 1);
  const size_t nFirst = std::find(claims.begin(), claims.end(), EClaim::First) - claims.begin();
  std::vector<std::string> requests = WaitForRequests(*starts[nFirst], STARTS - 1);
  std::vector<std::string> expected;
  for (int i = 0; i < STARTS; ++i)
    if (static_cast<size_t>(i) != nFirst) expected.push_back("start " + std::to_string(i));
  std::sort(requests.begin(), requests.end());
  EXPECT_EQ(requests, expected);
}

// What a connection sends, and the request taken from it, if any.
TEST(SingleInstanceLinuxTest, ARequestIsOneShortLine) {
  const struct {
    std::string strSent;
    std::vector<std::string> taken;
  } CASES[] = {
      {"show\n", {"show"}},
      {"  start hidden login \r\n", {"start hidden login"}},
      {"show\nstart login\n", {"show"}},
      {"show", {}},  // the sender ended before its line did
      {std::string(300, 'x') + "\n", {}},
      {"", {}},
  };
  CFolder folder;
  CLinuxSingleInstance first(folder.Path());
  ASSERT_EQ(first.Claim("show\n"), EClaim::First);
  for (const auto& testCase : CASES) {
    SCOPED_TRACE(testCase.strSent);
    SendAndClose(folder.File("quorvel.socket"), testCase.strSent);
    // Whatever came before the mark has been read once the mark is.
    SendAndClose(folder.File("quorvel.socket"), "mark\n");
    std::vector<std::string> expected = testCase.taken;
    expected.push_back("mark");
    EXPECT_EQ(WaitForRequests(first, expected.size()), expected);
  }
}

TEST(SingleInstanceLinuxTest, StartsThatSendNothingHoldUpNoLaterOne) {
  CFolder folder;
  CLinuxSingleInstance first(folder.Path());
  ASSERT_EQ(first.Claim("show\n"), EClaim::First);
  std::vector<int> silent;
  for (int i = 0; i < 12; ++i) silent.push_back(Connect(folder.File("quorvel.socket")));
  first.TakeRequests();
  CLinuxSingleInstance later(folder.Path());
  EXPECT_EQ(later.Claim("show\n"), EClaim::HandedOver);
  EXPECT_EQ(WaitForRequests(first, 1), std::vector<std::string>{"show"});
  for (int nFd : silent) close(nFd);
}

// Where others may write, a socket of theirs could stand in the first's
// place: the start runs alone rather than meet one there.
TEST(SingleInstanceLinuxTest, AFolderThatOthersMayWriteIsNotUsed) {
  CFolder folder;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
  CLinuxSingleInstance first(folder.Path());
  EXPECT_EQ(first.Claim("show\n"), EClaim::First);
  EXPECT_EQ(first.RequestsDescriptor(), -1);
  struct stat st {};
  EXPECT_NE(lstat(folder.File("quorvel.socket").c_str(), &st), 0);
}

TEST(SingleInstanceLinuxTest, AnotherUsersSocketIsHandedNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's socket needs root";
  CFolder folder;
  // The lock as a running client holds it, and in its socket's place one
  // that listens as nobody.
  CLinuxSingleInstance holder(folder.Path());
  ASSERT_EQ(holder.Claim("show\n"), EClaim::First);
  ASSERT_EQ(unlink(folder.File("quorvel.socket").c_str()), 0);
  const int nListen = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = AddressOf(folder.File("quorvel.socket"));
  ASSERT_EQ(bind(nListen, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The credentials a connecting peer sees are the listener's at listen().
    if (setresuid(NobodyUid(), NobodyUid(), NobodyUid()) != 0 || listen(nListen, 1) != 0) _exit(1);
    [[maybe_unused]] ssize_t nWritten = write(report[1], "l", 1);
    alarm(WAIT_MS / 1000);
    const int nFd = accept(nListen, nullptr, nullptr);
    char buffer[64];
    ssize_t nTotal = 0;
    for (ssize_t nRead; (nRead = read(nFd, buffer, sizeof buffer)) > 0;) nTotal += nRead;
    const char c = static_cast<char>('0' + std::min<ssize_t>(nTotal, 9));
    nWritten = write(report[1], &c, 1);
    _exit(0);
  }
  close(nListen);
  close(report[1]);
  char c = 0;
  ASSERT_EQ(read(report[0], &c, 1), 1);
  ASSERT_EQ(c, 'l');

  CLinuxSingleInstance later(folder.Path());
  EXPECT_EQ(later.Claim("start login\n"), EClaim::NotTaken);
  ASSERT_EQ(read(report[0], &c, 1), 1);
  EXPECT_EQ(c, '0') << "bytes reached another user's socket";
  close(report[0]);
  waitpid(child, nullptr, 0);
}

TEST(SingleInstanceLinuxTest, AnotherUsersRequestIsNotTaken) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's peer needs root";
  CFolder folder;
  CLinuxSingleInstance first(folder.Path());
  ASSERT_EQ(first.Claim("show\n"), EClaim::First);
  // The files' modes keep others out; opened here, so that the peer's
  // credentials alone stand in the way.
  ASSERT_EQ(chmod(folder.Path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(folder.File("quorvel.socket").c_str(), 0666), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setresuid(NobodyUid(), NobodyUid(), NobodyUid()) != 0) _exit(2);
    const int nFd = Connect(folder.File("quorvel.socket"));
    const char szRequest[] = "start login\n";
    _exit(nFd >= 0 && send(nFd, szRequest, sizeof szRequest - 1, MSG_NOSIGNAL) > 0 ? 0 : 1);
  }
  int nStatus = 0;
  ASSERT_EQ(waitpid(child, &nStatus, 0), child);
  ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "nobody could not connect";

  CLinuxSingleInstance later(folder.Path());
  EXPECT_EQ(later.Claim("show\n"), EClaim::HandedOver);
  EXPECT_EQ(WaitForRequests(first, 1), std::vector<std::string>{"show"});
}

}  // namespace
