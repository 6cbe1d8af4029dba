#include "shell/keyring_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/fake_secret_store.h"
#include "support/platform/test_settings_store.h"

namespace {

using KeyringSettingsTest = ::testing::Test;

struct CStores {
  CTestSettingsStore file;
  CFakeSecretStore secrets;
  CKeyringSettingsStore settings{file, secrets};

  std::optional<std::string> Read(const std::string& strName) {
    std::string strValue = "untouched";
    if (!settings.ReadSetting(strName, strValue)) {
      EXPECT_EQ(strValue, "untouched");
      return std::nullopt;
    }
    return strValue;
  }
};

TEST(KeyringSettingsTest, ASavedPasswordGoesToTheKeyringAndTheFileHoldsNone) {
  for (const char* pszName : {"pass", "PASS", "Pass"}) {
    CStores s;
    EXPECT_TRUE(s.settings.WriteSetting(pszName, "dkfe7Ah8"));
    EXPECT_EQ(s.secrets.Lookup("pass"), "dkfe7Ah8") << pszName;
    EXPECT_EQ(s.file.Value("pass"), "") << pszName;
    EXPECT_EQ(s.Read("pass"), "dkfe7Ah8") << pszName;
    EXPECT_EQ(s.Read("PaSs"), "dkfe7Ah8") << pszName;
  }
}

TEST(KeyringSettingsTest, EmptyingThePasswordRemovesItFromBothPlaces) {
  CStores s;
  s.file.Preset("pass", "legacyvalue");
  ASSERT_TRUE(s.settings.WriteSetting("pass", "dkfe7Ah8"));
  EXPECT_TRUE(s.settings.WriteSetting("PASS", ""));
  EXPECT_EQ(s.secrets.Count(), 0u);
  EXPECT_EQ(s.file.Value("pass"), "");
  EXPECT_EQ(s.Read("pass"), "");
}

TEST(KeyringSettingsTest, EmptyingReportsAFailureWhenTheKeyringMayStillHoldIt) {
  CStores s;
  ASSERT_TRUE(s.settings.WriteSetting("pass", "dkfe7Ah8"));
  s.secrets.RefuseClear(true);
  EXPECT_FALSE(s.settings.WriteSetting("pass", ""));
  // The file is emptied all the same.
  EXPECT_EQ(s.file.Value("pass"), "");
}

TEST(KeyringSettingsTest, ALegacyFileValueIsReadWhenTheKeyringHasNone) {
  CStores s;
  s.file.Preset("PASS", "legacyvalue");
  EXPECT_EQ(s.Read("pass"), "legacyvalue");
  EXPECT_EQ(s.secrets.Count(), 0u);
}

TEST(KeyringSettingsTest, NothingStoredAnywhereReadsNothing) {
  CStores s;
  EXPECT_EQ(s.Read("pass"), std::nullopt);
}

TEST(KeyringSettingsTest, WhenTheKeyringRefusesTheFileKeepsThePassword) {
  CStores s;
  ASSERT_TRUE(s.settings.WriteSetting("pass", "oldsecret"));
  s.secrets.RefuseStore(true);
  EXPECT_TRUE(s.settings.WriteSetting("pass", "newsecret"));
  EXPECT_EQ(s.file.Value("pass"), "newsecret");
  // The older keyring entry must not shadow the newer file value.
  EXPECT_EQ(s.secrets.Count(), 0u);
  EXPECT_EQ(s.Read("pass"), "newsecret");
}

TEST(KeyringSettingsTest, OtherNamesGoStraightToTheFile) {
  CStores s;
  for (const char* pszName : {"ip", "uname", "savepass", "password", "pas", "pass "}) {
    EXPECT_TRUE(s.settings.WriteSetting(pszName, "v"));
    EXPECT_EQ(s.file.Value(pszName), "v") << pszName;
    EXPECT_EQ(s.Read(pszName), "v") << pszName;
  }
  EXPECT_EQ(s.secrets.Count(), 0u);
}

TEST(KeyringSettingsTest, AKeyringValueTooLongForTheReadBufferIsNotRead) {
  CStores s;
  ASSERT_TRUE(s.settings.WriteSetting("pass", std::string(98, 'c')));
  EXPECT_EQ(s.Read("pass"), std::string(98, 'c'));
  ASSERT_TRUE(s.settings.WriteSetting("pass", std::string(99, 'c')));
  EXPECT_EQ(s.Read("pass"), std::nullopt);
}

TEST(KeyringSettingsTest, AFileWriteFailureIsReported) {
  CStores s;
  s.file.SetWritesFail(true);
  EXPECT_FALSE(s.settings.WriteSetting("pass", "dkfe7Ah8"));
  EXPECT_FALSE(s.settings.WriteSetting("ip", "1.2.3.4"));
}

}  // namespace
