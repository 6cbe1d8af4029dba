/*
 * Checks where CKeyringSettingsStore puts a password and where it reads it back, using an
 * in-memory settings file and keyring. The keyring has two entries: "password" holds the text
 * itself, and "pass" holds the older scrambled form. The tests cover a working keyring, a refusing
 * one and none at all, then forgetting, the length limit and a failing file.
 */
#include "shell/keyring_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "settings/fake_secret_store.h"
#include "support/platform/test_log_sink.h"
#include "support/platform/test_settings_store.h"

namespace {

using KeyringSettingsTest = ::testing::Test;

// The "pass" value here must never reach the file: the store writes an empty string in its place
// when the keyring takes the password, or the scrambled form when it does not.
const std::vector<CSettingValue> GROUP = {
    {"uname", "alice"}, {"pass", "ignored"}, {"savepass", "1"}};

// Declaration order matters, since secrets refers to keyring, and settings to both file and
// secrets.
struct CStores {
  CTestSettingsStore file;
  CFakeKeyring keyring;
  CFakeSecretStore secrets{keyring};
  CKeyringSettingsStore settings{file, &secrets};
};

// The groups the file received, as (name, value) in order.
std::vector<std::vector<std::pair<std::string, std::string>>> Batches(
    const CTestSettingsStore& file) {
  std::vector<std::vector<std::pair<std::string, std::string>>> batches;
  for (const CSettingWrite& write : file.WriteLog()) {
    // The batch number is used as an index, so three writes all numbered 0 become one batch of
    // three pairs, and a skipped number would show up as an empty batch.
    if (write.nBatch >= batches.size()) batches.resize(write.nBatch + 1);
    batches[write.nBatch].emplace_back(write.strName, write.strValue);
  }
  return batches;
}

TEST(KeyringSettingsTest, TheKeyringHoldsThePasswordItselfAndTheFileHoldsNone) {
  CStores s;
  s.keyring.Put("pass", "scrambled-of-an-earlier-build");
  EXPECT_TRUE(s.settings.WriteWithPassword(GROUP, "密码", "scrambled"));
  EXPECT_EQ(s.keyring.Get("password"), "密码");
  EXPECT_EQ(s.keyring.Get("pass"), std::nullopt);  // the old form is not left behind
  const auto batches = Batches(s.file);
  ASSERT_EQ(batches.size(), 1u);  // one replacement for the whole group
  EXPECT_EQ(batches[0], (std::vector<std::pair<std::string, std::string>>{
                            {"uname", "alice"}, {"pass", ""}, {"savepass", "1"}}));
  const std::optional<CKeyringPassword> password = s.settings.LookupPassword();
  ASSERT_TRUE(password);
  EXPECT_EQ(password->strText, "密码");
  EXPECT_FALSE(password->bScrambled);
}

TEST(KeyringSettingsTest, AnEntryInTheOldScrambledFormIsStillRead) {
  CStores s;
  // With no "password" entry present, the lookup has to fall back to this one and flag it as
  // scrambled.
  s.keyring.Put("pass", "dkfe7Ah8");
  const std::optional<CKeyringPassword> password = s.settings.LookupPassword();
  ASSERT_TRUE(password);
  EXPECT_EQ(password->strText, "dkfe7Ah8");
  EXPECT_TRUE(password->bScrambled);
}

TEST(KeyringSettingsTest, WithoutAKeyringOrWhenItRefusesTheFileKeepsTheScrambledForm) {
  for (bool bKeyring : {false, true}) {
    CStores s;
    s.keyring.Put("password", "older");
    s.keyring.Put("pass", "older-scrambled");
    s.keyring.RefuseStore(true);
    // A second settings store over the same file, because the one in CStores is always given a
    // keyring.
    CKeyringSettingsStore settings(s.file, bKeyring ? &s.secrets : nullptr);
    CTestLogSink log;
    EXPECT_TRUE(settings.WriteWithPassword(GROUP, "newer", "scrambled"));
    // The repeated write shows that the log line is not repeated with it.
    EXPECT_TRUE(settings.WriteWithPassword(GROUP, "newer", "scrambled"));
    const std::string strLog = log.Text();
    EXPECT_EQ(s.file.Value("pass"), "scrambled") << bKeyring;
    // Said once, and never the secret.
    EXPECT_EQ(std::count(strLog.begin(), strLog.end(), '\n'), 1) << strLog;
    EXPECT_NE(strLog.find("settings file"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("newer"), std::string::npos);
    EXPECT_EQ(strLog.find("scrambled"), std::string::npos);
    // An older keyring entry must not outlive the newer file value.
    if (bKeyring) {
      // Only stores are refused, so clearing still works and both older entries can go.
      EXPECT_EQ(s.keyring.Count(), 0u);
    }
  }
}

TEST(KeyringSettingsTest, ForgettingClearsBothFormsAndReportsAKeyringThatMayStillHoldOne) {
  CStores s;
  s.keyring.Put("password", "p");
  s.keyring.Put("pass", "q");
  // With false as the last argument the keyring is left alone, so both entries survive the write.
  EXPECT_TRUE(s.settings.WriteWithoutPassword({{"pass", ""}}, false));
  EXPECT_EQ(s.keyring.Count(), 2u);  // not asked
  EXPECT_TRUE(s.settings.WriteWithoutPassword({{"pass", ""}, {"savepass", "0"}}, true));
  EXPECT_EQ(s.keyring.Count(), 0u);
  EXPECT_EQ(s.file.Value("savepass"), "0");

  s.keyring.Put("password", "p");
  s.keyring.RefuseClear(true);
  EXPECT_FALSE(s.settings.WriteWithoutPassword({{"pass", ""}}, true));
  EXPECT_EQ(s.file.Value("pass"), "");  // the file is written all the same
}

TEST(KeyringSettingsTest, NothingInTheKeyringOrNoKeyringReadsNothing) {
  CStores s;
  EXPECT_EQ(s.settings.LookupPassword(), std::nullopt);
  CKeyringSettingsStore none(s.file, nullptr);
  EXPECT_FALSE(none.HasKeyring());
  EXPECT_EQ(none.LookupPassword(), std::nullopt);
}

TEST(KeyringSettingsTest, AKeyringValueTooLongForTheReadBufferIsNotRead) {
  CStores s;
  s.keyring.Put("password", std::string(98, 'c'));
  // 98 bytes is the longest value that is read; one more and the lookup returns nothing, not a
  // shortened password.
  ASSERT_TRUE(s.settings.LookupPassword());
  s.keyring.Put("password", std::string(99, 'c'));
  EXPECT_EQ(s.settings.LookupPassword(), std::nullopt);
}

TEST(KeyringSettingsTest, AFileWriteFailureIsReported) {
  CStores s;
  // The keyring still accepts calls here, so both false results come from the file alone.
  s.file.SetWritesFail(true);
  EXPECT_FALSE(s.settings.WriteWithPassword(GROUP, "p", "s"));
  EXPECT_FALSE(s.settings.WriteWithoutPassword(GROUP, true));
}

}  // namespace
