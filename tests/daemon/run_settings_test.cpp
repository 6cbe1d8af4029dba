#include "headless/run_settings.h"

#include <gtest/gtest.h>

#include "support/platform/test_settings_store.h"

namespace {

// The administrator's file is read, never written; what the session stores
// it reads back for the rest of the run, by the names' folded spelling.
TEST(RunSettingsTest, TheFileIsReadAndWhatTheRunStoresIsReadBack) {
  CTestSettingsStore file;
  file.Preset("uname", "alice");
  file.Preset("day", "3");
  CRunSettings settings(file);

  std::string strValue = "untouched";
  EXPECT_FALSE(settings.ReadSetting("mac", strValue));
  EXPECT_EQ(strValue, "untouched");
  ASSERT_TRUE(settings.ReadSetting("UNAME", strValue));
  EXPECT_EQ(strValue, "alice");

  EXPECT_TRUE(settings.WriteSettings({{"Day", "25"}, {"time_diff", "-7"}}));
  EXPECT_TRUE(settings.WriteSetting("day", "26"));
  ASSERT_TRUE(settings.ReadSetting("day", strValue));
  EXPECT_EQ(strValue, "26");
  ASSERT_TRUE(settings.ReadSetting("TIME_DIFF", strValue));
  EXPECT_EQ(strValue, "-7");
  ASSERT_TRUE(settings.ReadSetting("uname", strValue));
  EXPECT_EQ(strValue, "alice");

  EXPECT_TRUE(file.WriteLog().empty());
  EXPECT_EQ(file.Value("day"), "3");
}

}  // namespace
