/*
 * Kills a process that saves without pause and checks that the settings file is always one
 * complete save. The child writes eight settings with the same value each time, so a mixture of
 * two saves shows as differing values and a partial one as a wrong count. All 80 runs use the same
 * folder, so each child starts on what the last kill left.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/settings_file.h"
#include "platform/linux/settings_file_format.h"
#include "settings/temp_dir.h"

// Handed to posix_spawn() so that the child runs with this process's environment.
extern char** environ;

namespace {

using SettingsKillTest = ::testing::Test;

std::set<std::string> DirEntries(const std::string& strDir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(strDir))
    names.insert(entry.path().filename().string());
  return names;
}

std::string FileText(const std::string& strPath) {
  std::ifstream in(strPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file holds one save whole: all eight values of the same group.
void ExpectOneWholeSave(const std::string& strPath) {
  const std::vector<CSettingValue> values = ParseSettingsText(FileText(strPath));
  ASSERT_EQ(values.size(), 8u);
  for (const CSettingValue& value : values) EXPECT_EQ(value.strValue, values[0].strValue);
}

TEST(SettingsKillTest, KillsDuringSavesLeaveOneWholeFileAndNothingElse) {
  CTempDir dir;
  const std::string strFolder = dir.Join("quorvel");
  const std::string strPath = strFolder + "/login.conf";
  for (int nRun = 0; nRun < 80; ++nRun) {
    char* argv[] = {const_cast<char*>(SETTINGS_SAVE_LOOP), const_cast<char*>(strPath.c_str()),
                    nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, SETTINGS_SAVE_LOOP, nullptr, nullptr, argv, environ), 0);
    // Waits from 2000 to 21999 microseconds: run 1 gives 9919, run 3 gives 5757.
    usleep(static_cast<useconds_t>(2000 + (nRun * 7919) % 20000));  // a spread of moments
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    // kill() also succeeds on a child that has ended but was not waited for, so this catches one
    // that quit by itself.
    ASSERT_TRUE(WIFSIGNALED(nStatus));
    if (!std::filesystem::exists(strPath)) continue;  // killed before the first save
    ExpectOneWholeSave(strPath);
    // At most the one temporary file, which the next start removes.
    std::set<std::string> names = DirEntries(strFolder);
    names.erase("login.conf.tmp");
    EXPECT_EQ(names, std::set<std::string>{"login.conf"}) << "run " << nRun;
  }
  // Building the object is enough to remove a leftover temporary file.
  CSettingsFile restarted(strPath);
  EXPECT_EQ(DirEntries(strFolder), std::set<std::string>{"login.conf"});
  ExpectOneWholeSave(strPath);
}

}  // namespace
