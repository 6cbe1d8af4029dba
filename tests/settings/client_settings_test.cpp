/*
 * Checks how saved settings travel between the store, the session record, the window's fields and
 * the keyring, when the client loads, goes online or is told to clear them. The first tests preset
 * values in a fixture, load them and read the record or the log of writes. The later ones put a
 * real settings file and a fake keyring under a dialog, and imitate a restart by destroying that
 * dialog and building another on the same stores. Work that was posted or waits for the keyring
 * has to settle before its results are read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/settings_file.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "settings/dialog_rig.h"
#include "settings/fake_secret_store.h"
#include "settings/temp_dir.h"
#include "shell/timers.h"
#include "support/client/client_dlg_access.h"
#include "support/client/client_fixture.h"
#include "text/scramble.h"

namespace {

using ClientSettingsTest = ::testing::Test;

// The key that the fixture's client is built with, so that the tests can prepare stored passwords
// it can read and predict what it writes.
std::string Key() { return CClientFixture::TestBuildSettings().strSettingsPasswordKey; }

// Runs the load on the window thread, where the dialog does its own work. The tests read the
// record right afterwards, so the call must have finished when this returns.
void Load(CClientFixture& f) {
  f.OnWindowThread([&f] { CClientDlgAccess::LoadSettings(f.Dlg()); });
}

TEST(ClientSettingsTest, FirstRunLeavesEveryMemberAtItsStart) {
  CClientFixture f;
  Load(f);
  const CSessionRecord& record = f.Dlg().Record();
  EXPECT_EQ(record.m_strServerIp.Get(), "");
  EXPECT_EQ(record.m_strUserName, "");
  EXPECT_EQ(record.m_strPassword, "");
  EXPECT_EQ(record.m_bDrop, 0);
  EXPECT_EQ(record.m_bSavePassword, 0);
  EXPECT_EQ(record.m_strLastDay, "");
  EXPECT_EQ(record.m_nTimeDiff, 0);
  // Loading from an empty store must not write the starting values back.
  EXPECT_TRUE(f.m_settings.WriteLog().empty());
}

TEST(ClientSettingsTest, StoredValuesLoadIntoTheRecord) {
  CClientFixture f;
  // Preset as "IP", while the client writes "ip" when it goes online, so the case of a name must
  // not matter.
  f.m_settings.Preset("IP", "127.0.31.1");
  f.m_settings.Preset("uname", "alice");
  f.m_settings.Preset("pass", ScrambleText("s3cret!", Key()));
  f.m_settings.Preset("drop", "1");
  f.m_settings.Preset("savepass", "1");
  f.m_settings.Preset("day", "17");
  // The offset is stored as an unsigned 32-bit number: 4294967295 is 2^32 - 1 and reads back as
  // -1.
  f.m_settings.Preset("time_diff", "4294967295");
  f.m_settings.Preset("mac", "00:11:22:33:44:55");
  Load(f);
  const CSessionRecord& record = f.Dlg().Record();
  EXPECT_EQ(record.m_strServerIp.Get(), "127.0.31.1");
  EXPECT_EQ(record.m_strUserName, "alice");
  EXPECT_EQ(record.m_strPassword, "s3cret!");
  EXPECT_EQ(record.m_bDrop, 1);
  EXPECT_EQ(record.m_bSavePassword, 1);
  EXPECT_EQ(record.m_strLastDay, "17");
  EXPECT_EQ(record.m_nTimeDiff, -1);
  // The MAC text is never read back.
  EXPECT_EQ(record.m_strMac, "");
}

// Texts other than "1" and "0" leave the member as it was, so the cases begin from both values to
// show that it was kept and not set.
TEST(ClientSettingsTest, DropTakesOnlyOneAndZero) {
  struct CCase {
    // No value means that the name is missing from the store, which is a different case from a
    // stored empty text.
    std::optional<std::string> strStored;
    int nBefore;
    int nAfter;
  };
  for (const CCase& c :
       {CCase{"1", 0, 1}, CCase{"0", 1, 0}, CCase{"", 1, 1}, CCase{"", 0, 0}, CCase{"2", 1, 1},
        CCase{"yes", 0, 0}, CCase{" 1", 0, 0}, CCase{std::nullopt, 1, 1}}) {
    CClientFixture f;
    if (c.strStored) f.m_settings.Preset("drop", *c.strStored);
    f.SetUpRecord().m_bDrop = c.nBefore;
    Load(f);
    EXPECT_EQ(f.Dlg().Record().m_bDrop, c.nAfter)
        << c.strStored.value_or("(missing)") << " " << c.nBefore;
  }
}

TEST(ClientSettingsTest, SavePasswordIsSetOnlyByOne) {
  for (const std::optional<std::string>& strStored :
       std::vector<std::optional<std::string>>{"0", "", "true", "11", " 1", std::nullopt}) {
    CClientFixture f;
    if (strStored) f.m_settings.Preset("savepass", *strStored);
    // Starts at 1 because, unlike drop, this member is reset to 0 by a missing or unknown text;
    // starting at 0 would prove nothing.
    f.SetUpRecord().m_bSavePassword = 1;
    Load(f);
    EXPECT_EQ(f.Dlg().Record().m_bSavePassword, 0) << strStored.value_or("(missing)");
  }
  // The opposite case: a new record starts at 0, so the 1 can come only from the store.
  CClientFixture f;
  f.m_settings.Preset("savepass", "1");
  Load(f);
  EXPECT_EQ(f.Dlg().Record().m_bSavePassword, 1);
}

TEST(ClientSettingsTest, TimeDiffWrapsAsA32BitValue) {
  struct CCase {
    std::optional<std::string> strStored;
    int32_t nExpected;
  };
  // Values are reduced modulo 2^32 and then read as signed: 4294967291 - 2^32 = -5 and 4294967326
  // - 2^32 = 30. Digits count up to the first other character, so "12abc" gives 12, and a text
  // without leading digits gives 0.
  for (const CCase& c :
       {CCase{"4294967291", -5}, CCase{"4294967295", -1}, CCase{"30", 30}, CCase{"-30", -30},
        CCase{"2147483648", INT32_MIN}, CCase{"4294967296", 0}, CCase{"4294967326", 30},
        CCase{"12abc", 12}, CCase{"", 0}, CCase{"junk", 0}, CCase{std::nullopt, 0}}) {
    CClientFixture f;
    if (c.strStored) f.m_settings.Preset("time_diff", *c.strStored);
    // A start that no case expects, so a missing or unreadable value has to be set to 0 and cannot
    // just be left.
    f.SetUpRecord().m_nTimeDiff = 77;
    Load(f);
    EXPECT_EQ(f.Dlg().Record().m_nTimeDiff, c.nExpected) << c.strStored.value_or("(missing)");
  }
}

TEST(ClientSettingsTest, ASavedPasswordComesBackWholeUpToTheInputLimitInAnyScript) {
  struct CCase {
    const char* pszWhat;
    std::string strSaved;
    std::string strLoaded;
  };
  const std::string str16Chinese = "密码密码密码密码密码密码密码密码";  // 48 bytes
  const std::string str8Astral = "😀😀😀😀😀😀😀😀";                            // 16 UTF-16 units
  // The limit is 16 UTF-16 units, not bytes: 16 Chinese characters take 48 bytes and fit, and 8
  // emoji take 2 units each and fit too. Longer input loses its tail at a character boundary, and
  // a zero byte ends the password early.
  for (const CCase& c : {
           CCase{"ascii", "0123456789abcdef", "0123456789abcdef"},
           CCase{"chinese", str16Chinese, str16Chinese},
           CCase{"eleven chinese", "一二三四五六七八九十百", "一二三四五六七八九十百"},
           CCase{"astral", str8Astral, str8Astral},
           CCase{"mixed", "pass密码ü", "pass密码ü"},
           CCase{"longer ascii", "0123456789abcdefXYZ", "0123456789abcdef"},
           CCase{"longer chinese", str16Chinese + "a", str16Chinese},
           CCase{"zero byte", std::string("ab\0cd", 5), "ab"},
       }) {
    CClientFixture f;
    const std::string strScrambled = ScrambleText(c.strSaved, Key());
    // A longer value would not load at all, and the case would then fail for a reason that has
    // nothing to do with the password.
    ASSERT_LE(strScrambled.size(), MAX_SETTING_VALUE) << c.pszWhat;
    f.m_settings.Preset("pass", strScrambled);
    Load(f);
    EXPECT_EQ(f.Dlg().Record().m_strPassword, c.strLoaded) << c.pszWhat;
  }
  CClientFixture f;
  // As long as a value may be and still load, so the bytes do reach the unscrambling.
  f.m_settings.Preset("pass", std::string(98, '\xff'));  // not scrambler output at all
  Load(f);
  // What comes out of such bytes is left open; only its length is held to the limit.
  EXPECT_LE(f.Dlg().Record().m_strPassword.size(),
            PASSWORD_INPUT_LIMIT * 4);  // characters of 4 bytes
}

TEST(ClientSettingsTest, GoingOnlineStoresTheEightValuesInOneWrite) {
  CClientFixture f;
  CSessionRecord& record = f.SetUpRecord();
  record.m_strServerIp.Set("127.0.31.1");
  record.m_strUserName = "alice";
  record.m_strMac = "00:11:22:33:44:55";
  record.m_strPassword = "s3cret";
  record.m_bSavePassword = 1;
  record.m_nTimeDiff = -1;
  // Posts the change to the online state, whose handling does the saving. Settle then waits for
  // it, as the log would otherwise be read too early.
  f.Post(WM_SESSION_STATE, 1);
  ASSERT_TRUE(f.Settle());
  const std::vector<CSettingWrite> writes = f.m_settings.WriteLog();
  std::vector<std::pair<std::string, std::string>> values;
  for (const CSettingWrite& write : writes) {
    // The same batch number on every write means that the values replace the old ones together, so
    // the store cannot end up with half of them.
    EXPECT_EQ(write.nBatch, 0u) << write.strName;
    values.emplace_back(write.strName, write.strValue);
  }
  // Comparing the vectors fixes the order too. The password is written scrambled, the offset -1 as
  // 4294967295, and the day comes from the client's clock because the record was given none.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ip", "127.0.31.1"},
      {"uname", "alice"},
      {"mac", "00:11:22:33:44:55"},
      {"pass", ScrambleText("s3cret", Key())},
      {"savepass", "1"},
      {"drop", "0"},
      {"time_diff", "4294967295"},
      {"day", "22"}};
  EXPECT_EQ(values, expected);
}

TEST(ClientSettingsTest, ClearPasswordAsksAndNoChangesNothing) {
  CClientFixture f;
  f.m_settings.Preset("uname", "alice");
  // Queued before the command is posted, so that the answer is there when the question comes up.
  f.m_window.QueueAnswer(MessageBoxAnswer::No);
  f.Post(WM_COMMAND, ID_TRAY_CLEAR_PASSWORD);
  ASSERT_TRUE(f.Settle());
  const std::vector<CMessageBoxRecord> boxes = f.m_window.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].strText, "Do you want to clear the registry information?");
  EXPECT_EQ(boxes[0].strCaption, "Clear");
  EXPECT_EQ(boxes[0].buttons, MessageBoxButtons::YesNo);
  EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Question);
  EXPECT_TRUE(f.m_settings.WriteLog().empty());
}

TEST(ClientSettingsTest, ClearPasswordYesEmptiesTheStoredValuesOnly) {
  CClientFixture f;
  // A reference into the dialog's record, so the checks at the end see its state after the
  // command.
  CSessionRecord& record = f.SetUpRecord();
  record.m_strServerIp.Set("127.0.31.1");
  record.m_strUserName = "alice";
  record.m_strPassword = "s3cret";
  record.m_bSavePassword = 1;
  record.m_bDrop = 1;
  f.m_window.SetItemText(IDC_USERNAME, "alice");
  f.m_window.QueueAnswer(MessageBoxAnswer::Yes);
  f.Post(WM_COMMAND, ID_TRAY_CLEAR_PASSWORD);
  ASSERT_TRUE(f.Settle());

  std::vector<std::pair<std::string, std::string>> writes;
  for (const CSettingWrite& write : f.m_settings.WriteLog()) {
    EXPECT_EQ(write.nBatch, 0u) << write.strName;  // one replacement
    writes.emplace_back(write.strName, write.strValue);
  }
  // drop is emptied and not set to "0", while savepass gets "0". The clock offset and the last day
  // are not among the writes and so keep their stored values.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ip", ""}, {"uname", ""}, {"mac", ""}, {"pass", ""}, {"savepass", "0"}, {"drop", ""}};
  EXPECT_EQ(writes, expected);
  // The running session goes on with its values: the clearing touches the store but neither the
  // record nor the name field.
  EXPECT_EQ(record.m_strServerIp.Get(), "127.0.31.1");
  EXPECT_EQ(record.m_strUserName, "alice");
  EXPECT_EQ(record.m_strPassword, "s3cret");
  EXPECT_EQ(record.m_bSavePassword, 1);
  EXPECT_EQ(record.m_bDrop, 1);
  EXPECT_EQ(f.m_window.ItemText(IDC_USERNAME), "alice");
}

// What outlives a single run of the client. dir is declared before file because file's path is
// built from it, and members are destroyed in reverse, so file goes before its directory.
struct CRealStores {
  CTempDir dir;
  CSettingsFile file{dir.Join("quorvel/login.conf")};
  CFakeKeyring keyring;

  // Tells a name that was never written, no value, from one that was emptied, which gives "".
  std::optional<std::string> FileValue(const std::string& strName) {
    std::string strValue;
    if (!file.ReadSetting(strName, strValue)) return std::nullopt;
    return strValue;
  }
};

// One run of the client with the keyring, as a process has its own
// connection to it.
struct CKeyringRun {
  explicit CKeyringRun(CRealStores& s) : secrets(s.keyring), rig(s.file, &secrets) {}
  // Declared before rig, which gets a pointer to it: it is built first and destroyed last.
  CFakeSecretStore secrets;
  CDialogRig rig;
};

const std::string LONG_CHINESE = "密码密码密码密码密码密码密码密码";  // 16 characters, 48 bytes

TEST(ClientSettingsTest, ALongChinesePasswordSurvivesARestartThroughTheFile) {
  CRealStores s;
  {
    // The block's end destroys the dialog and stands for the end of the process; what the second
    // dialog shows can come only from the file.
    CDialogRig rig(s.file);
    rig.Fill(LONG_CHINESE, 1);
    rig.GoOnline();
  }
  // Without a keyring the file itself holds the password, in scrambled form.
  EXPECT_EQ(s.FileValue("pass"), ScrambleText(LONG_CHINESE, Key()));
  CDialogRig restarted(s.file);
  EXPECT_EQ(restarted.Dlg().Record().m_strPassword, LONG_CHINESE);
  EXPECT_EQ(restarted.Window().ItemText(IDC_PASSWORD), LONG_CHINESE);
}

TEST(ClientSettingsTest, ASavedPasswordSurvivesARestartFromTheKeyring) {
  CRealStores s;
  {
    CKeyringRun run(s);
    run.rig.Fill(LONG_CHINESE, 1);
    run.rig.GoOnline();
  }
  // With a keyring the file keeps an empty entry, and the password lies in the keyring as plain
  // text under a name of its own.
  EXPECT_EQ(s.FileValue("pass"), "");
  EXPECT_EQ(s.keyring.Get("password"), LONG_CHINESE);
  // The rig goes online with an offset of -5, stored as 2^32 - 5.
  EXPECT_EQ(s.FileValue("time_diff"), "4294967291");

  CKeyringRun restarted(s);
  const CSessionRecord& record = restarted.rig.Dlg().Record();
  EXPECT_EQ(record.m_strServerIp.Get(), "127.0.31.1");
  EXPECT_EQ(record.m_strUserName, "alice");
  EXPECT_EQ(record.m_strPassword, LONG_CHINESE);
  EXPECT_EQ(restarted.rig.Window().ItemText(IDC_PASSWORD), LONG_CHINESE);
  EXPECT_EQ(record.m_bSavePassword, 1);
  EXPECT_EQ(record.m_bDrop, 1);
  EXPECT_EQ(record.m_nTimeDiff, -5);
  EXPECT_EQ(record.m_strLastDay, "22");
}

TEST(ClientSettingsTest, AKeyringEntryOfAnEarlierBuildIsStillRead) {
  CRealStores s;
  // savepass has to be "1", or the keyring would not be asked.
  ASSERT_TRUE(s.file.WriteSettings({{"pass", ""}, {"savepass", "1"}}));
  // This entry has another name than the present one, "password", and is scrambled, so both the
  // lookup and the decoding differ.
  s.keyring.Put("pass", ScrambleText("s3cret", Key()));
  CKeyringRun run(s);
  EXPECT_EQ(run.rig.Dlg().Record().m_strPassword, "s3cret");
}

TEST(ClientSettingsTest, TheKeyringIsNeverAskedWhenNoPasswordIsSaved) {
  CRealStores s;
  ASSERT_TRUE(s.file.WriteSettings({{"pass", ""}, {"savepass", "0"}}));
  s.keyring.Put("password", "stale");
  s.keyring.Hold(true);  // an unlock prompt, were the keyring asked
  CKeyringRun run(s);
  EXPECT_EQ(run.rig.Dlg().Record().m_strPassword, "");
  run.rig.Fill("typed", 0);
  run.rig.GoOnline();
  run.rig.Settle();  // would wait for ever on a held call
  // Going online with the box off must not reach the keyring either, although an old entry is
  // lying there.
  EXPECT_FALSE(s.keyring.CallHeld());
  EXPECT_EQ(s.FileValue("uname"), "alice");
  s.keyring.Hold(false);
}

TEST(ClientSettingsTest, AKeyringPromptNeitherHoldsTheWindowNorReordersTheSettings) {
  CRealStores s;
  CKeyringRun run(s);
  run.rig.Fill("s3cret", 1);
  s.keyring.Hold(true);  // the keyring asks the user, who takes a while
  run.rig.GoOnline();
  // The window thread goes on: the rest of the transition is done.
  EXPECT_TRUE(run.rig.Queue().IsTimerRunning(TIMER_ARP));
  // The file waits for the keyring: nothing is written until the password has been stored or
  // refused, so the missing name shows that the save is still pending.
  EXPECT_EQ(s.FileValue("ip"), std::nullopt);
  // "Clear password" while the prompt is open lands after the save.
  run.rig.Command(ID_TRAY_CLEAR_PASSWORD, MessageBoxAnswer::Yes);
  s.keyring.Hold(false);
  run.rig.Settle();
  // Had the clearing overtaken the pending save, the password and the address would be back in the
  // stores now.
  EXPECT_EQ(s.keyring.Count(), 0u);
  EXPECT_EQ(s.FileValue("pass"), "");
  EXPECT_EQ(s.FileValue("ip"), "");
  EXPECT_EQ(s.FileValue("savepass"), "0");
  // Not touched by the clearing, so this value proves that the held save was carried out and not
  // dropped.
  EXPECT_EQ(s.FileValue("time_diff"), "4294967291");
}

TEST(ClientSettingsTest, TheKeyringsPasswordFillsTheFieldUnlessTheUserTypedFirst) {
  // The empty text stands for a user who has not typed yet.
  for (const char* pszTyped : {"", "typed"}) {
    CRealStores s;
    ASSERT_TRUE(s.file.WriteSettings({{"pass", ""}, {"savepass", "1"}}));
    s.keyring.Put("password", "saved");
    s.keyring.Hold(true);  // the keyring asks to be unlocked
    CFakeSecretStore secrets(s.keyring);
    CDialogRig rig(s.file, &secrets, false);
    EXPECT_EQ(rig.Window().ItemText(IDC_PASSWORD), "");  // the window is up meanwhile
    rig.Window().SetItemText(IDC_PASSWORD, pszTyped);
    s.keyring.Hold(false);
    rig.Settle();
    const std::string strShown = pszTyped[0] != '\0' ? pszTyped : "saved";
    EXPECT_EQ(rig.Window().ItemText(IDC_PASSWORD), strShown);
    // When the user was first, the late password is dropped from the record too and not only kept
    // out of the field.
    EXPECT_EQ(rig.Dlg().Record().m_strPassword, pszTyped[0] != '\0' ? "" : "saved");
  }
}

TEST(ClientSettingsTest, LoggingInWithoutSavePasswordForgetsTheSavedOne) {
  CRealStores s;
  {
    CKeyringRun run(s);
    run.rig.Fill("s3cret", 1);
    run.rig.GoOnline();
  }
  {
    CKeyringRun run(s);
    // The same password again but with the box off, so it is the choice and not a changed password
    // that removes the entry.
    run.rig.Fill("s3cret", 0);
    run.rig.GoOnline();
  }
  EXPECT_EQ(s.keyring.Count(), 0u);
  EXPECT_EQ(s.FileValue("pass"), "");
  CKeyringRun restarted(s);
  EXPECT_EQ(restarted.rig.Dlg().Record().m_strPassword, "");
  EXPECT_EQ(restarted.rig.Dlg().Record().m_bSavePassword, 0);
}

TEST(ClientSettingsTest, ClearPasswordThenRestartShowsEmptyFieldsButKeepsTheClock) {
  CRealStores s;
  {
    CKeyringRun run(s);
    run.rig.Fill("s3cret", 1);
    run.rig.GoOnline();
    run.rig.Command(ID_TRAY_CLEAR_PASSWORD, MessageBoxAnswer::Yes);
  }
  EXPECT_EQ(s.keyring.Count(), 0u);
  EXPECT_EQ(s.FileValue("pass"), "");
  EXPECT_EQ(s.FileValue("mac"), "");

  // A new run shows what was really stored, since the clearing leaves the running dialog's own
  // record as it is.
  CKeyringRun restarted(s);
  const CSessionRecord& record = restarted.rig.Dlg().Record();
  EXPECT_EQ(record.m_strServerIp.Get(), "");
  EXPECT_EQ(record.m_strUserName, "");
  EXPECT_EQ(record.m_strPassword, "");
  EXPECT_EQ(record.m_bSavePassword, 0);
  EXPECT_EQ(record.m_bDrop, 0);
  // The offset and the day outlive the clearing, so the next login neither has to correct its
  // clock again nor shows today's notice twice.
  EXPECT_EQ(record.m_nTimeDiff, -5);
  EXPECT_EQ(record.m_strLastDay, "22");
}

TEST(ClientSettingsTest, AValueTooLongForTheReadBufferIsNotLoaded) {
  CRealStores s;
  // 98 characters are the most that load; the next length, 99, gives an empty value and not the
  // first 98 characters.
  ASSERT_TRUE(s.file.WriteSetting("ip", std::string(98, '7')));
  {
    CDialogRig rig(s.file);
    EXPECT_EQ(rig.Dlg().Record().m_strServerIp.Get(), std::string(98, '7'));
  }
  // The file accepts the longer text, so the limit lies in the loading and not in the store.
  ASSERT_TRUE(s.file.WriteSetting("ip", std::string(99, '7')));
  CDialogRig rig(s.file);
  EXPECT_EQ(rig.Dlg().Record().m_strServerIp.Get(), "");
}

}  // namespace
