#include "platform/linux/notifications_gdbus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/platform/test_wait.h"

// Run by tests/support/dbus/run_with_notifications.sh, which puts a stand-in
// notification server (with or without body-markup) or none on a session
// bus of the test's own.

namespace {

// Polls fnDone until it holds, at most DEFAULT_TEST_WAIT.
bool WaitForCondition(const std::function<bool()>& fnDone) {
  const auto tEnd = std::chrono::steady_clock::now() + DEFAULT_TEST_WAIT;
  while (!fnDone()) {
    if (std::chrono::steady_clock::now() > tEnd) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string Mode() {
  const char* pszMode = std::getenv("QUORVEL_TEST_NOTIFICATIONS");
  return pszMode != nullptr ? pszMode : "";
}

// What the notifications reported, for the test's thread to wait on.
class CRecordingEvents : public INotificationEvents {
 public:
  void OnNotificationActivated() override {
    std::lock_guard lock(m_mutex);
    ++m_nActivated;
    m_changed.notify_all();
  }
  void OnNotificationFailed(const std::string& strText, bool bDefaultAction) override {
    std::lock_guard lock(m_mutex);
    m_failed.emplace_back(strText, bDefaultAction);
    m_changed.notify_all();
  }

  bool WaitUntil(const std::function<bool()>& fnDone) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, DEFAULT_TEST_WAIT, fnDone);
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_nActivated = 0;                                // under the mutex
  std::vector<std::pair<std::string, bool>> m_failed;  // under the mutex
};

// One Notify as the stand-in logged it.
struct CNotify {
  std::string strId, strReplaces, strApp, strSummary, strActions, strBody;
};

std::vector<CNotify> Notifies() {
  std::vector<CNotify> notifies;
  std::ifstream log(std::getenv("QUORVEL_TEST_NOTIFY_LOG"));
  for (std::string strLine; std::getline(log, strLine);) {
    std::istringstream fields(strLine);
    CNotify notify;
    for (std::string* pField : {&notify.strId, &notify.strReplaces, &notify.strApp,
                                &notify.strSummary, &notify.strActions, &notify.strBody})
      std::getline(fields, *pField, '\t');
    notifies.push_back(notify);
  }
  return notifies;
}

bool WaitForNotifies(size_t nCount) {
  return WaitForCondition([&] { return Notifies().size() >= nCount; });
}

// A method of the stand-in's test interface.
void Call(const std::string& strMethod, const std::string& strArguments) {
  const std::string strCommand =
      "dbus-send --session --print-reply --dest=org.freedesktop.Notifications "
      "/org/freedesktop/Notifications org.quorvel.Test." +
      strMethod + " " + strArguments + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
}

class NotificationsGdbusTest : public testing::Test {
 protected:
  void SetUp() override {
    if (Mode() != "markup" && Mode() != "plain") GTEST_SKIP() << "needs a notification server";
    // One server for all cases: each starts from an empty log and a server
    // that answers.
    std::ofstream(std::getenv("QUORVEL_TEST_NOTIFY_LOG"), std::ios::trunc);
    Call("SetFailing", "boolean:false");
    m_notifications.Start(m_events);
    ASSERT_TRUE(WaitForCondition([&] { return m_notifications.IsAvailable(); }));
  }

  CRecordingEvents m_events;
  CGdbusNotifications m_notifications;
};

TEST_F(NotificationsGdbusTest, ShowsTheTextWithTheAppNameAndTheSummaryEscapedAsTheServerReads) {
  const std::string strText = "Your <b>are</b> offline & out.\n第二行";
  m_notifications.Show(strText, false);
  m_notifications.Show("with the action", true);
  ASSERT_TRUE(WaitForNotifies(2));
  const std::vector<CNotify> notifies = Notifies();
  EXPECT_EQ(notifies[0].strApp, "Quorvel");
  EXPECT_EQ(notifies[0].strSummary, "Quorvel");
  EXPECT_EQ(notifies[0].strReplaces, "0");
  EXPECT_EQ(notifies[0].strActions, "");
  EXPECT_EQ(notifies[0].strBody, Mode() == "markup"
                                     ? "Your &lt;b&gt;are&lt;/b&gt; offline &amp; out.\\n第二行"
                                     : "Your <b>are</b> offline & out.\\n第二行");
  EXPECT_EQ(notifies[1].strActions, "default,Show Quorvel");
  EXPECT_NE(notifies[1].strId, notifies[0].strId);
}

TEST_F(NotificationsGdbusTest, AddedTextReplacesTheNewestUntilItIsClosed) {
  m_notifications.Show("first", false);
  ASSERT_TRUE(m_notifications.AddToNewest("second", false));
  ASSERT_TRUE(m_notifications.AddToNewest("", true));  // the action alone
  ASSERT_TRUE(WaitForNotifies(3));
  std::vector<CNotify> notifies = Notifies();
  EXPECT_EQ(notifies[1].strReplaces, notifies[0].strId);
  EXPECT_EQ(notifies[1].strBody, "first\\nsecond");
  EXPECT_EQ(notifies[2].strBody, "first\\nsecond");
  EXPECT_EQ(notifies[2].strActions, "default,Show Quorvel");

  // Closed by the user: what comes next stands in a new one, whether the
  // close has reached the client yet (a new one) or not (the replaced one
  // is gone, so the server opens a new one with the joined text).
  Call("Close", "uint32:" + notifies[0].strId);
  if (!m_notifications.AddToNewest("third", false)) m_notifications.Show("third", false);
  ASSERT_TRUE(WaitForNotifies(4));
  notifies = Notifies();
  EXPECT_TRUE(notifies[3].strBody == "third" || notifies[3].strBody == "first\\nsecond\\nthird")
      << notifies[3].strBody;
  EXPECT_NE(notifies[3].strId, notifies[0].strId);
}

TEST_F(NotificationsGdbusTest, OnlyTheDefaultActionOfOurNotificationWithItIsReported) {
  m_notifications.Show("no action", false);
  m_notifications.Show("with the action", true);
  ASSERT_TRUE(WaitForNotifies(2));
  const std::vector<CNotify> notifies = Notifies();
  // Signals come in the order sent: the last one counts, the others not.
  Call("InvokeAction", "uint32:" + notifies[0].strId + " string:default");
  Call("InvokeAction", "uint32:" + notifies[1].strId + " string:other");
  Call("InvokeAction", "uint32:999 string:default");
  Call("InvokeAction", "uint32:" + notifies[1].strId + " string:default");
  ASSERT_TRUE(m_events.WaitUntil([&] { return m_events.m_nActivated > 0; }));
  m_notifications.Stop();
  EXPECT_EQ(m_events.m_nActivated, 1);
}

TEST_F(NotificationsGdbusTest, ARefusedNotificationIsReportedWithItsText) {
  Call("SetFailing", "boolean:true");
  m_notifications.Show("refused", true);
  ASSERT_TRUE(m_events.WaitUntil([&] { return !m_events.m_failed.empty(); }));
  EXPECT_EQ(m_events.m_failed[0], std::make_pair(std::string("refused"), true));
  // Nothing stands to add to.
  EXPECT_FALSE(m_notifications.AddToNewest("more", false));
}

TEST(NotificationsWithoutServerTest, NoneIsAvailableAndNothingIsShown) {
  if (Mode() != "none") GTEST_SKIP() << "needs a bus without a notification server";
  CRecordingEvents events;
  CGdbusNotifications notifications;
  EXPECT_FALSE(notifications.IsAvailable());  // before Start
  notifications.Start(events);
  // A server that could be started would have been by now.
  notifications.Show("nobody hears this", false);
  ASSERT_TRUE(events.WaitUntil([&] { return !events.m_failed.empty(); }));
  EXPECT_FALSE(notifications.IsAvailable());
  EXPECT_FALSE(notifications.AddToNewest("more", false));
}

}  // namespace
