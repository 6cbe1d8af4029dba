/*
 * Checks two logging wrappers, one over a settings store and one over a secret store. Both sit on
 * the same stub, which the test runs once working and once failing while a log sink collects the
 * lines. The stub's answers must come back as they are, a working stub must leave the log empty,
 * and a failing one must leave warnings that name the entry but not its value.
 */
#include "shell/logged_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log.h"
#include "support/platform/test_log_sink.h"

namespace {

using LoggedSettingsTest = ::testing::Test;

// Every call answers as bWorks says.
class CFixedStores : public ISettingsStore, public ISecretStore {
 public:
  explicit CFixedStores(bool bWorks) : m_bWorks(bWorks) {}
  bool ReadSetting(const std::string&, std::string&) override { return m_bWorks; }
  bool WriteSetting(const std::string&, const std::string&) override { return m_bWorks; }
  bool WriteSettings(const std::vector<CSettingValue>&) override { return m_bWorks; }
  void Cancel() override {}
  bool Store(const std::string&, const std::string&) override { return m_bWorks; }
  std::optional<std::string> Lookup(const std::string&) override { return std::nullopt; }
  bool Clear(const std::string&) override { return m_bWorks; }

 private:
  bool m_bWorks;
};

TEST(LoggedSettingsTest, FailuresAreLoggedByNameNeverByValue) {
  for (bool bWorks : {true, false}) {
    SCOPED_TRACE(bWorks);
    CTestLogSink log;
    CFixedStores stores(bWorks);
    CLoggedSettingsStore settings(stores);
    CLoggedSecretStore secrets(stores);
    std::string strValue;
    // The answers pass through unchanged.
    EXPECT_EQ(settings.WriteSetting("uname", "alice"), bWorks);
    EXPECT_EQ(settings.ReadSetting("uname", strValue), bWorks);
    EXPECT_EQ(settings.WriteSettings({{"ip", "10.0.0.1"}, {"pass", "hunter2"}}), bWorks);
    EXPECT_EQ(secrets.Store("pass", "hunter2"), bWorks);
    // The stub finds no secret in either run, so this answer does not depend on bWorks.
    EXPECT_EQ(secrets.Lookup("pass"), std::nullopt);
    EXPECT_EQ(secrets.Clear("pass"), bWorks);
    if (bWorks) {
      EXPECT_TRUE(log.Lines().empty());
      continue;
    }
    std::vector<std::string> texts;
    for (const auto& line : log.Lines()) {
      EXPECT_EQ(line.category, LogCategory::Settings);
      EXPECT_EQ(line.level, LogLevel::Warning);
      texts.push_back(line.strText);
    }
    // Comparing the whole list in call order also catches an extra line. The failed read and the
    // empty lookup add none, so six calls give four lines.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "could not store the setting \"uname\"",
                         "could not store the settings \"ip\", \"pass\"",
                         "the keyring did not take \"pass\"",
                         "could not remove \"pass\" from the keyring",
                     }));
  }
}

}  // namespace
