#include <gtest/gtest.h>

#include <QDir>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "platform/linux/single_instance_linux.h"
#include "platform/qt/qt_session_end.h"
#include "platform/qt/qt_single_instance.h"

namespace {

using AppLifecycleTest = ::testing::Test;

// The client's single instance, on the real socket in the test's folder.
std::unique_ptr<ISingleInstance> PlaceIn(const QTemporaryDir& runtime) {
  return std::make_unique<CLinuxSingleInstance>(runtime.path().toStdString());
}

TEST(AppLifecycleTest, LaterStartsHandTheirRequestsToTheFirst) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  CQtSingleInstance first(PlaceIn(runtime));
  ASSERT_TRUE(first.IsSingleInstance());
  std::vector<std::string> requests;
  first.SetActivationHandler(
      [&](const std::string& strRequest) { requests.push_back(strRequest); });

  CQtSingleInstance second(PlaceIn(runtime));
  EXPECT_FALSE(second.IsSingleInstance());
  EXPECT_TRUE(second.RequestHandedOver());
  EXPECT_TRUE(WaitUntil([&] { return requests.size() == 1; }));

  CQtSingleInstance third(PlaceIn(runtime));
  EXPECT_FALSE(third.IsSingleInstance("start hidden login\n"));
  EXPECT_TRUE(WaitUntil([&] { return requests.size() == 2; }));
  EXPECT_EQ(requests, (std::vector<std::string>{"show", "start hidden login"}));
}

// Starts made while the first is still in its own start (a start-up box up)
// are acted on once it takes requests.
TEST(AppLifecycleTest, RequestsBeforeTheHandlerWaitForIt) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  CQtSingleInstance first(PlaceIn(runtime));
  ASSERT_TRUE(first.IsSingleInstance());
  CQtSingleInstance second(PlaceIn(runtime));
  ASSERT_FALSE(second.IsSingleInstance("start login\n"));
  CQtSingleInstance third(PlaceIn(runtime));
  ASSERT_FALSE(third.IsSingleInstance());
  QTest::qWait(300);  // both arrive before the handler is there

  std::vector<std::string> requests;
  first.SetActivationHandler(
      [&](const std::string& strRequest) { requests.push_back(strRequest); });
  ASSERT_TRUE(WaitUntil([&] { return requests.size() == 2; }));
  std::sort(requests.begin(), requests.end());
  EXPECT_EQ(requests, (std::vector<std::string>{"show", "start login"}));
}

// A lock held by a client that does not listen (hung, or killed while its
// socket was gone): the later start learns that nobody took its request.
TEST(AppLifecycleTest, AStartNobodyTakesIsToldSo) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  QLockFile heldByAnother(QDir(runtime.path()).filePath("quorvel.lock"));
  ASSERT_TRUE(heldByAnother.tryLock(0));
  CQtSingleInstance later(PlaceIn(runtime));
  EXPECT_FALSE(later.IsSingleInstance());
  EXPECT_FALSE(later.RequestHandedOver());
}

TEST(AppLifecycleTest, TheLockGoesWithTheFirstInstance) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  {
    CQtSingleInstance first(PlaceIn(runtime));
    ASSERT_TRUE(first.IsSingleInstance());
  }
  CQtSingleInstance next(PlaceIn(runtime));
  EXPECT_TRUE(next.IsSingleInstance());
}

// The end routine may run from a handed-over request (an exit that it
// leads to): the place is given up from within the notifier's own call.
TEST(AppLifecycleTest, AHandlerMayGiveThePlaceUp) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  CQtSingleInstance first(PlaceIn(runtime));
  ASSERT_TRUE(first.IsSingleInstance());
  int nRequests = 0;
  first.SetActivationHandler([&](const std::string&) {
    ++nRequests;
    first.Release();
  });
  CQtSingleInstance second(PlaceIn(runtime));
  ASSERT_FALSE(second.IsSingleInstance());
  ASSERT_TRUE(WaitUntil([&] { return nRequests == 1; }));

  CQtSingleInstance next(PlaceIn(runtime));
  EXPECT_TRUE(next.IsSingleInstance());
}

TEST(AppLifecycleTest, TerminationSignalsRunTheEndRoutineOnTheGuiThread) {
  for (int nSignal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(nSignal);
    int nRuns = 0;
    CQtSessionEnd sessionEnd([&] { ++nRuns; });
    ASSERT_EQ(raise(nSignal), 0);
    EXPECT_TRUE(WaitUntil([&] { return nRuns == 1; }));
  }
}

// A second request while the end routine is still at work (a final logout
// to a portal that does not answer) ends the process at once.
TEST(AppLifecycleDeathTest, ASecondSignalEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CQtSessionEnd sessionEnd([] { raise(SIGTERM); });
        raise(SIGTERM);
        WaitUntil([] { return false; });
      },
      testing::ExitedWithCode(128 + SIGTERM), "");
}

}  // namespace
