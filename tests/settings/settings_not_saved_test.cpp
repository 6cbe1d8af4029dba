#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dialog_rig.h"
#include "fake_secret_store.h"
#include "platform/linux/settings_file.h"
#include "temp_dir.h"

namespace {

using SettingsNotSavedTest = ::testing::Test;

constexpr char NOT_SAVED[] =
    "The settings could not be saved, so the next start will not remember them.";

// Makes the folder read-only for this process, root or not: root passes
// over permission bits, so it gets a read-only bind mount of the folder in
// a mount namespace of its own (the test runs alone in its process, before
// any thread starts).
void MakeReadOnly(const std::string& strDir) {
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(strDir.c_str(), 0555), 0);
    return;
  }
  ASSERT_EQ(unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  ASSERT_EQ(mount(strDir.c_str(), strDir.c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(mount(nullptr, strDir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
}

// Settings that cannot be written are told once in a box, however often the
// client tries; written ones show nothing.
TEST(SettingsNotSavedTest, AReadOnlySettingsFolderIsToldOnceAndAWritableOneNever) {
  CTempDir dir;
  const std::string strFolder = dir.Join("quorvel");
  std::filesystem::create_directory(strFolder);
  CSettingsFile file(strFolder + "/login.conf");
  MakeReadOnly(strFolder);
  {
    CDialogRig rig(file);
    for (int nSavePassword : {0, 1, 0}) {
      rig.Fill("secret", nSavePassword);
      rig.GoOnline();
      rig.Queue().Post(WM_SESSION_STATE, 0, 0);
      ASSERT_TRUE(rig.Queue().WaitIdle());
    }
    rig.Command(ID_TRAY_CLEAR_PASSWORD, MessageBoxAnswer::Yes);
    rig.Settle();
    std::vector<CMessageBoxRecord> boxes = rig.Window().MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().strText, "Do you want to clear the registry information?");
    boxes.pop_back();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strText, NOT_SAVED);
    EXPECT_EQ(boxes[0].strCaption, "Notes");
  }
  std::string strValue;
  EXPECT_FALSE(file.ReadSetting("uname", strValue));

  CTempDir writable;
  CSettingsFile good(writable.Join("quorvel/login.conf"));
  CDialogRig rig(good);
  rig.Fill("secret", 1);
  rig.GoOnline();
  rig.Settle();
  EXPECT_TRUE(rig.Window().MessageBoxes().empty());
  EXPECT_TRUE(good.ReadSetting("uname", strValue));
  EXPECT_EQ(strValue, "alice");
}

}  // namespace
