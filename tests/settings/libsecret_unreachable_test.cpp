/*
 * Checks that CLibsecretStore fails, and does so in bounded time, when the session bus is missing,
 * silent or not configured. Each test shapes the environment variables and sockets first, then
 * creates a store and passes it to ExpectEveryCallFails. The environment belongs to the whole
 * process, so what one test sets stays in force until something changes it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "platform/linux/secret_store_libsecret.h"
#include "settings/temp_dir.h"
#include "support/platform/test_wait.h"

namespace {

using LibsecretUnreachableTest = ::testing::Test;

// Runs every call of the store on a thread of its own and gives up on the
// whole test program when one does not come back, so a hang fails instead of
// stalling the run.
void ExpectEveryCallFails(CLibsecretStore& store) {
  // The results are kept in variables so that all three calls run; joining them directly with &&
  // would skip the later ones after an unexpected success.
  auto calls = std::async(std::launch::async, [&store] {
    const bool bStored = store.Store("pass", "dkfe7Ah8");
    const bool bFound = store.Lookup("pass").has_value();
    const bool bCleared = store.Clear("pass");
    return !bStored && !bFound && !bCleared;
  });
  if (calls.wait_for(DEFAULT_TEST_WAIT * 3) != std::future_status::ready) {
    // Returning is no way out here: the destructor of a future from std::async waits for its task,
    // so a hung call would hang this function too. _Exit ends the process without running
    // destructors.
    std::fprintf(stderr, "a keyring call did not return\n");
    std::_Exit(1);
  }
  EXPECT_TRUE(calls.get());
}

void UseBus(const std::string& strAddress) {
  setenv("DBUS_SESSION_BUS_ADDRESS", strAddress.c_str(), 1);
  unsetenv("DISPLAY");  // no bus may be started on the caller's behalf
}

TEST(LibsecretUnreachableTest, NoSessionBusFailsEveryCall) {
  CTempDir dir;
  UseBus("unix:path=" + dir.Join("no-bus-here"));
  CLibsecretStore store;
  ExpectEveryCallFails(store);
}

TEST(LibsecretUnreachableTest, ABusThatNeverAnswersIsCutOff) {
  CTempDir dir;
  const std::string strSocket = dir.Join("silent-bus");
  const int nListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(nListener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because copy adds no terminator and the zeroed array must keep one zero byte
  // after the path.
  ASSERT_LT(strSocket.size(), sizeof address.sun_path);
  strSocket.copy(address.sun_path, strSocket.size());
  ASSERT_EQ(bind(nListener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Connections queue up and are never accepted nor answered.
  ASSERT_EQ(listen(nListener, 16), 0);
  UseBus("unix:path=" + strSocket);
  // This time-out must end the calls before ExpectEveryCallFails gives up on them.
  CLibsecretStore store(std::chrono::milliseconds(300));
  ExpectEveryCallFails(store);
  close(nListener);
}

// The descriptor comes back through a reference because ASSERT macros need a function returning
// void. The socket is bound but not listening, which is enough for the path to exist.
void Bind(const std::string& strSocket, int& nListener) {
  nListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(nListener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(strSocket.size(), sizeof address.sun_path);
  strSocket.copy(address.sun_path, strSocket.size());
  ASSERT_EQ(bind(nListener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

TEST(LibsecretUnreachableTest, WithoutABusAddressNothingIsTriedOrLaunched) {
  CTempDir dir;
  const std::string strRuntime = dir.Join("run");
  ASSERT_EQ(mkdir(strRuntime.c_str(), 0700), 0);
  struct CCase {
    const char* pszAddress;  // nullptr: unset
    bool bRuntimeBus;        // a socket at $XDG_RUNTIME_DIR/bus
    bool bKnown;
  };
  int nListener = -1;
  // The case with a runtime socket comes last, since the socket file stays once bound and would
  // change the result of the unset case before it.
  for (const CCase& c :
       {CCase{nullptr, false, false}, CCase{"", false, false}, CCase{"autolaunch:", false, false},
        CCase{"unix:path=/x", false, true}, CCase{nullptr, true, true}}) {
    if (c.bRuntimeBus && nListener < 0) Bind(strRuntime + "/bus", nListener);
    if (c.pszAddress != nullptr)
      setenv("DBUS_SESSION_BUS_ADDRESS", c.pszAddress, 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Points at the test's own directory, so a real bus of the user running the test is not found.
    setenv("XDG_RUNTIME_DIR", strRuntime.c_str(), 1);
    setenv("DISPLAY", ":97", 1);  // where the library would autolaunch a bus
    EXPECT_EQ(CLibsecretStore::SessionBusKnown(), c.bKnown)
        << (c.pszAddress ? c.pszAddress : "(unset)") << " " << c.bRuntimeBus;
  }
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  close(nListener);
  // Closing a Unix socket leaves its file behind. With the file and the address both gone, only
  // DISPLAY remains, and the calls below must fail even so.
  unlink((strRuntime + "/bus").c_str());
  CLibsecretStore store;
  ExpectEveryCallFails(store);
  unsetenv("DISPLAY");
}

}  // namespace
