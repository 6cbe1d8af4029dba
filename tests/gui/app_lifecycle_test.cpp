#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <csignal>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "platform/qt/qt_session_end.h"
#include "platform/qt/qt_single_instance.h"

namespace {

using AppLifecycleTest = ::testing::Test;

TEST(AppLifecycleTest, LaterStartsHandTheirRequestsToTheFirst) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  CQtSingleInstance first(runtime.path());
  ASSERT_TRUE(first.IsSingleInstance());
  std::vector<std::string> requests;
  first.SetActivationHandler(
      [&](const std::string& strRequest) { requests.push_back(strRequest); });

  CQtSingleInstance second(runtime.path());
  EXPECT_FALSE(second.IsSingleInstance());
  EXPECT_TRUE(WaitUntil([&] { return requests.size() == 1; }));

  CQtSingleInstance third(runtime.path());
  EXPECT_FALSE(third.IsSingleInstance("start hidden login\n"));
  EXPECT_TRUE(WaitUntil([&] { return requests.size() == 2; }));
  EXPECT_EQ(requests, (std::vector<std::string>{"show", "start hidden login"}));
}

TEST(AppLifecycleTest, TheLockGoesWithTheFirstInstance) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  {
    CQtSingleInstance first(runtime.path());
    ASSERT_TRUE(first.IsSingleInstance());
  }
  CQtSingleInstance next(runtime.path());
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
