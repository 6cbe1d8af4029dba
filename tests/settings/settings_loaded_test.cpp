#include <gtest/gtest.h>

#include <string>

#include "dialog_rig.h"
#include "fake_secret_store.h"
#include "platform/linux/settings_file.h"
#include "temp_dir.h"

namespace {

using SettingsLoadedTest = ::testing::Test;

// What a start with --login acts on: the callback comes after the keyring's
// answer has filled the password field, also while the keyring made the
// user wait, and at once without a keyring.
TEST(SettingsLoadedTest, TheCallbackSeesThePasswordFromTheKeyring) {
  for (bool bKeyring : {true, false}) {
    SCOPED_TRACE(bKeyring);
    CTempDir dir;
    CSettingsFile file(dir.Join("quorvel/login.conf"));
    CFakeKeyring keyring;
    CFakeSecretStore secrets(keyring);
    ASSERT_TRUE(file.WriteSettings({{"uname", "alice"}, {"pass", ""}, {"savepass", "1"}}));
    keyring.Put("password", "saved");
    keyring.Hold(bKeyring);  // the keyring asks to be unlocked
    CDialogRig rig(file, bKeyring ? &secrets : nullptr, false);
    std::string strSeen = "(not called)";
    rig.Queue().RunOnWindowThread([&] {
      rig.Dlg().AfterSettingsLoaded([&] { strSeen = rig.Window().GetItemText(IDC_PASSWORD); });
    });
    ASSERT_TRUE(rig.Queue().WaitIdle());
    EXPECT_EQ(strSeen, bKeyring ? "(not called)" : "");
    keyring.Hold(false);
    rig.Settle();
    EXPECT_EQ(strSeen, bKeyring ? "saved" : "");
  }
}

}  // namespace
