#include "platform/linux/secret_store_libsecret.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/settings_file.h"
#include "settings/dialog_rig.h"
#include "settings/temp_dir.h"
#include "support/platform/test_log_sink.h"

// Run by run_with_session_bus.sh on a private session bus; QUORVEL_TEST_BUS
// names what that bus offers, so these never reach a user's own keyring.
namespace {

using LibsecretKeyringTest = ::testing::Test;
using LibsecretBareBusTest = ::testing::Test;
using LibsecretPromptTest = ::testing::Test;

bool OnPrivateBus(const char* pszMode) {
  const char* pszBus = std::getenv("QUORVEL_TEST_BUS");
  return pszBus != nullptr && std::string(pszBus) == pszMode;
}

// The Secret Service's own view: the labels of the items that carry the
// given attributes, read over D-Bus without the library under test.
std::string ServiceLabels(const std::string& strSetting) {
  const std::string strCommand =
      "for item in $(gdbus call --session --dest org.freedesktop.secrets --object-path "
      "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.SearchItems "
      "\"{'xdg:schema': 'org.quorvel.Client', 'setting': '" +
      strSetting +
      "'}\" | grep -o \"/org/freedesktop/secrets/collection/[^']*\"); do gdbus call --session "
      "--dest org.freedesktop.secrets --object-path $item --method "
      "org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Item Label; done";
  std::string strOut;
  FILE* pPipe = popen(strCommand.c_str(), "r");
  if (pPipe == nullptr) return strOut;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), pPipe) != nullptr) strOut += buffer.data();
  pclose(pPipe);
  return strOut;
}

TEST(LibsecretKeyringTest, StoresLooksUpAndClears) {
  ASSERT_TRUE(OnPrivateBus("keyring"));
  CLibsecretStore store;
  EXPECT_EQ(store.Lookup("pass"), std::nullopt);
  EXPECT_TRUE(store.Clear("pass"));  // nothing there is nothing left
  ASSERT_TRUE(store.Store("pass", "dkfe7Ah8"));
  EXPECT_EQ(store.Lookup("pass"), "dkfe7Ah8");
  EXPECT_EQ(ServiceLabels("pass"), "(<'Quorvel saved password'>,)\n");
  ASSERT_TRUE(store.Store("pass", "second"));
  EXPECT_EQ(store.Lookup("pass"), "second");
  EXPECT_EQ(ServiceLabels("pass"), "(<'Quorvel saved password'>,)\n");  // replaced, not added
  EXPECT_TRUE(store.Clear("pass"));
  EXPECT_EQ(store.Lookup("pass"), std::nullopt);
  EXPECT_EQ(ServiceLabels("pass"), "");
}

TEST(LibsecretKeyringTest, NamesAreSeparateAndBytesComeBackExactly) {
  ASSERT_TRUE(OnPrivateBus("keyring"));
  CLibsecretStore store;
  const std::string strBytes("\xc7\xe5\x01 \xff", 5);
  ASSERT_TRUE(store.Store("one", strBytes));
  ASSERT_TRUE(store.Store("two", "plain"));
  CLibsecretStore other;  // a later run of the client
  EXPECT_EQ(other.Lookup("one"), strBytes);
  EXPECT_EQ(other.Lookup("two"), "plain");
  EXPECT_TRUE(other.Clear("one"));
  EXPECT_EQ(store.Lookup("one"), std::nullopt);
  EXPECT_EQ(store.Lookup("two"), "plain");
  EXPECT_TRUE(store.Clear("two"));
}

const std::string LONG_CHINESE = "密码密码密码密码密码密码密码密码";  // 16 characters, 48 bytes

// Two runs of the client, each with its own connection to the keyring.
void SaveThenRestart(CSettingsFile& file, const std::string& strPassword) {
  {
    CLibsecretStore secrets;
    CDialogRig rig(file, &secrets);
    rig.Fill(strPassword, 1);
    rig.GoOnline();
  }
  CLibsecretStore secrets;
  CDialogRig restarted(file, &secrets);
  EXPECT_EQ(restarted.Dlg().Record().m_strPassword, strPassword);
  EXPECT_EQ(restarted.Window().ItemText(IDC_PASSWORD), strPassword);
}

TEST(LibsecretKeyringTest, ALongChinesePasswordSurvivesARestartInTheKeyring) {
  ASSERT_TRUE(OnPrivateBus("keyring"));
  CTempDir dir;
  CSettingsFile file(dir.Join("quorvel/login.conf"));
  SaveThenRestart(file, LONG_CHINESE);
  std::string strFileValue = "untouched";
  ASSERT_TRUE(file.ReadSetting("pass", strFileValue));
  EXPECT_EQ(strFileValue, "");  // the keyring holds it, the file nothing
  CLibsecretStore secrets;
  EXPECT_EQ(secrets.Lookup("password"), LONG_CHINESE);  // the password itself
  EXPECT_TRUE(secrets.Clear("password"));
}

TEST(LibsecretKeyringTest, ACancelledStoreFailsAtOnce) {
  ASSERT_TRUE(OnPrivateBus("keyring"));
  CLibsecretStore store;
  ASSERT_TRUE(store.Store("pass", "x"));
  store.Cancel();
  EXPECT_FALSE(store.Store("pass", "y"));
  EXPECT_EQ(store.Lookup("pass"), std::nullopt);
  CLibsecretStore other;
  EXPECT_EQ(other.Lookup("pass"), "x");
  EXPECT_TRUE(other.Clear("pass"));
}

// The keyring daemon has no keyring yet, so the first store raises its
// prompt to choose a password for a new one, on the test's X display. The
// user answers it well after the connect time-out.
TEST(LibsecretPromptTest, APromptTheUserIsAnsweringIsNotCutOff) {
  ASSERT_TRUE(OnPrivateBus("prompt"));
  std::thread user([] {
    std::system(
        "sleep 4; w=$(timeout 30 xdotool search --sync --onlyvisible --class gcr-prompter | "
        "head -n 1); [ -n \"$w\" ] || exit 1; "
        "xdotool windowfocus --sync $w; xdotool type --delay 20 keyring-pw; "
        "xdotool key Tab; xdotool type --delay 20 keyring-pw; xdotool key Return");
  });
  CLibsecretStore store(std::chrono::seconds(1));
  EXPECT_TRUE(store.Store("password", LONG_CHINESE));
  user.join();
  CLibsecretStore other;
  EXPECT_EQ(other.Lookup("password"), LONG_CHINESE);
}

TEST(LibsecretBareBusTest, NoSecretServiceOnTheBusFailsEveryCall) {
  ASSERT_TRUE(OnPrivateBus("bare"));
  CLibsecretStore store;
  EXPECT_FALSE(store.Store("pass", "dkfe7Ah8"));
  EXPECT_EQ(store.Lookup("pass"), std::nullopt);
  EXPECT_FALSE(store.Clear("pass"));
}

TEST(LibsecretBareBusTest, ALongChinesePasswordSurvivesARestartInTheFile) {
  ASSERT_TRUE(OnPrivateBus("bare"));
  CTempDir dir;
  CSettingsFile file(dir.Join("quorvel/login.conf"));
  CTestLogSink log;
  SaveThenRestart(file, LONG_CHINESE);
  const std::string strLog = log.Text();
  EXPECT_NE(strLog.find("settings file"), std::string::npos) << strLog;
  std::string strFileValue;
  ASSERT_TRUE(file.ReadSetting("pass", strFileValue));
  EXPECT_EQ(strFileValue.size(), 96u);  // the scrambled form, two characters a byte
}

}  // namespace
