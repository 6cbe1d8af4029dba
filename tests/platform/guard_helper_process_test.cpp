// The helper's pipe with stand-in programs: cat answers what it is sent, a
// shell that ignores its input has to be killed.

#include "platform/linux/guard_helper_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

using GuardHelperProcessTest = ::testing::Test;

std::string ReceiveLine(IGuardHelper& helper) {
  std::string strBytes;
  char buffer[64];
  while (strBytes.find('\n') == std::string::npos) {
    const size_t nRead = helper.Receive(buffer, sizeof buffer);
    if (nRead == 0) break;
    strBytes.append(buffer, nRead);
  }
  return strBytes;
}

TEST(GuardHelperProcessTest, LinesGoBothWaysAndTheEndOfThePipeEndsTheHelper) {
  CGuardHelperProcess helper("/bin/cat");
  ASSERT_TRUE(helper.Start());
  ASSERT_TRUE(helper.Send("pin"));
  EXPECT_EQ(ReceiveLine(helper), "pin\n");

  // A reader waiting in Receive is woken by Stop.
  std::thread reader([&] { EXPECT_EQ(ReceiveLine(helper), ""); });
  helper.Stop();
  reader.join();
  EXPECT_FALSE(helper.Send("pin"));
  helper.Stop();
}

TEST(GuardHelperProcessTest, AHelperThatIsMissingDoesNotStart) {
  CGuardHelperProcess helper("/nonexistent/quorvel-guard");
  EXPECT_FALSE(helper.Start());
  EXPECT_FALSE(helper.Send("pin"));
  char c;
  EXPECT_EQ(helper.Receive(&c, 1), 0u);
}

TEST(GuardHelperProcessTest, AHelperThatDiesMakesSendFailWithoutASignal) {
  CGuardHelperProcess helper("/bin/true");
  ASSERT_TRUE(helper.Start());
  EXPECT_EQ(ReceiveLine(helper), "");
  // Writing to a peer that has gone would raise SIGPIPE on a pipe; this must
  // simply fail (or be buffered once) and the test go on.
  for (int i = 0; i < 3; ++i) helper.Send("addresses");
  SUCCEED();
}

TEST(GuardHelperProcessTest, OneThatIgnoresTheEndOfItsInputIsKilled) {
  // It reads nothing and would sleep for a minute, so only the kill ends it.
  char szDir[] = "/tmp/guard-helper-test.XXXXXX";
  ASSERT_NE(mkdtemp(szDir), nullptr);
  const std::string strProgram = std::string(szDir) + "/sleeper";
  {
    std::ofstream script(strProgram);
    script << "#!/bin/sh\nexec sleep 60\n";
  }
  ASSERT_EQ(chmod(strProgram.c_str(), 0700), 0);
  CGuardHelperProcess helper(strProgram);
  ASSERT_TRUE(helper.Start());
  const auto tStart = std::chrono::steady_clock::now();
  helper.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(30));
  char c;
  EXPECT_EQ(helper.Receive(&c, 1), 0u);
  std::remove(strProgram.c_str());
  rmdir(szDir);
}

TEST(GuardHelperProcessTest, TheDefaultProgramLivesBesideTheRunningOne) {
  const std::string strProgram = CGuardHelperProcess::DefaultProgram();
  EXPECT_EQ(strProgram.substr(strProgram.rfind('/') + 1), "quorvel-guard");
  EXPECT_NE(strProgram.find("/bin/"), std::string::npos) << strProgram;
}

}  // namespace
