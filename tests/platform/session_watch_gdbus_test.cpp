#include "platform/linux/session_watch_gdbus.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "support/platform/test_wait.h"

// Run by tests/support/dbus/run_with_system_bus.sh, which puts stand-ins for
// NetworkManager and logind on a system bus of the test's own.

namespace {

constexpr const char* NM = "org.freedesktop.NetworkManager /org/freedesktop/NetworkManager";
constexpr const char* LOGIND = "org.freedesktop.login1 /org/freedesktop/login1";

// What the watch found, for the test's thread to wait on.
class CRecordingEvents : public ISessionWatchEvents {
 public:
  void OnConnectivityLost() override { Count(m_nLost); }
  void OnResumed() override { Count(m_nResumed); }

  int Lost() const { return Read(m_nLost); }
  int Resumed() const { return Read(m_nResumed); }

  bool WaitUntil(const std::function<bool()>& fnDone) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, DEFAULT_TEST_WAIT, [&] {
      lock.unlock();
      const bool bDone = fnDone();
      lock.lock();
      return bDone;
    });
  }

 private:
  void Count(int& nCounter) {
    std::lock_guard lock(m_mutex);
    ++nCounter;
    m_changed.notify_all();
  }
  int Read(const int& nCounter) const {
    std::lock_guard lock(m_mutex);
    return nCounter;
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_nLost = 0;
  int m_nResumed = 0;
};

// A method of a stand-in's test interface; its printed reply.
std::string Call(const char* pszObject, const std::string& strMethod,
                 const std::string& strArgument = "") {
  const std::string strObject = pszObject;
  const std::string strCommand =
      "dbus-send --system --print-reply --dest=" + strObject.substr(0, strObject.find(' ')) + " " +
      strObject.substr(strObject.find(' ') + 1) + " org.quorvel.Test." + strMethod + " " +
      strArgument + " 2>&1";
  std::string strOutput;
  if (FILE* pPipe = popen(strCommand.c_str(), "r")) {
    char szBuffer[256];
    while (fgets(szBuffer, sizeof szBuffer, pPipe) != nullptr) strOutput += szBuffer;
    EXPECT_EQ(pclose(pPipe), 0) << strCommand << ": " << strOutput;
  }
  return strOutput;
}

void SetConnectivity(int nState) {
  Call(NM, "SetConnectivity", "uint32:" + std::to_string(nState));
}
void EmitPrepareForSleep(bool bStart) {
  Call(LOGIND, "EmitPrepareForSleep", bStart ? "boolean:true" : "boolean:false");
}
int ChecksDone() {
  const std::string strReply = Call(NM, "ChecksDone");
  const size_t nAt = strReply.find("uint32 ");
  return nAt == std::string::npos ? -1 : std::atoi(strReply.c_str() + nAt + 7);
}

class SessionWatchGdbusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QUORVEL_TEST_SYSTEM_BUS") == nullptr)
      GTEST_SKIP() << "needs the private system bus of run_with_system_bus.sh";
  }
};

class SessionWatchWithNetworkManagerTest : public SessionWatchGdbusTest {
 protected:
  // The stand-in lives across the cases: each starts from full connectivity.
  void SetUp() override {
    SessionWatchGdbusTest::SetUp();
    if (IsSkipped()) return;
    Call(NM, "SetCheckResult", "uint32:4");
    SetConnectivity(4);
  }
};
using SessionWatchWithoutNetworkManagerTest = SessionWatchGdbusTest;

// Only a turn to PORTAL or LIMITED is a loss; a resume, whose own report
// follows on the same connection, shows that nothing else came before it.
TEST_F(SessionWatchWithNetworkManagerTest, ATurnToPortalOrLimitedIsALoss) {
  CRecordingEvents events;
  CGdbusSessionWatch watch;
  watch.Start(events);
  for (int nState : {2, 2, 4, 3, 1, 4, 0}) SetConnectivity(nState);
  EmitPrepareForSleep(false);
  ASSERT_TRUE(events.WaitUntil([&] { return events.Resumed() == 1; }));
  EXPECT_EQ(events.Lost(), 2);
}

// Asked to check, NetworkManager's answer counts as the state it found.
TEST_F(SessionWatchWithNetworkManagerTest, ACheckAskedForFindsThePortal) {
  CRecordingEvents events;
  CGdbusSessionWatch watch;
  watch.Start(events);
  const int nChecks = ChecksDone();
  Call(NM, "SetCheckResult", "uint32:2");
  watch.RequestConnectivityCheck();
  ASSERT_TRUE(events.WaitUntil([&] { return events.Lost() == 1; }));
  EXPECT_EQ(ChecksDone(), nChecks + 1);
}

// logind's wake signal twice is one resume, and the watch asks
// NetworkManager to look again after it.
TEST_F(SessionWatchWithNetworkManagerTest, TwoWakeSignalsAreOneResume) {
  CRecordingEvents events;
  CGdbusSessionWatch watch;
  watch.Start(events);
  const int nChecks = ChecksDone();
  EmitPrepareForSleep(true);
  EmitPrepareForSleep(false);
  EmitPrepareForSleep(false);
  // Sent after them on the same connection: once it is seen, so are they.
  SetConnectivity(2);
  ASSERT_TRUE(events.WaitUntil([&] { return events.Lost() == 1; }));
  EXPECT_EQ(events.Resumed(), 1);
  ASSERT_TRUE(events.WaitUntil([&] { return ChecksDone() == nChecks + 1; }));
}

// Stopped, the watch reports nothing more.
TEST_F(SessionWatchWithNetworkManagerTest, NothingArrivesAfterStop) {
  CRecordingEvents events;
  {
    CGdbusSessionWatch watch;
    watch.Start(events);
    watch.Stop();
    watch.RequestConnectivityCheck();
  }
  CRecordingEvents later;
  CGdbusSessionWatch watch;
  watch.Start(later);
  SetConnectivity(2);
  ASSERT_TRUE(later.WaitUntil([&] { return later.Lost() == 1; }));
  EXPECT_EQ(events.Lost(), 0);
}

TEST_F(SessionWatchWithoutNetworkManagerTest, ResumesAreStillFound) {
  CRecordingEvents events;
  CGdbusSessionWatch watch;
  watch.Start(events);
  watch.RequestConnectivityCheck();
  EmitPrepareForSleep(true);
  EmitPrepareForSleep(false);
  ASSERT_TRUE(events.WaitUntil([&] { return events.Resumed() == 1; }));
  EXPECT_EQ(events.Lost(), 0);
}

TEST_F(SessionWatchWithoutNetworkManagerTest, WithoutABusTheWatchStartsAndStops) {
  const std::string strBus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-no-bus", 1);
  {
    CRecordingEvents events;
    CGdbusSessionWatch watch;
    watch.Start(events);
    watch.RequestConnectivityCheck();
    watch.Stop();
    EXPECT_EQ(events.Lost() + events.Resumed(), 0);
  }
  setenv("DBUS_SYSTEM_BUS_ADDRESS", strBus.c_str(), 1);
}

}  // namespace
