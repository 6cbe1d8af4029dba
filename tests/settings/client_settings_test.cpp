#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/settings_file.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "portal/text_primitives.h"
#include "settings/fake_secret_store.h"
#include "settings/temp_dir.h"
#include "shell/keyring_settings.h"
#include "support/client/client_fixture.h"

namespace {

using ClientSettingsTest = ::testing::Test;

std::string Key() { return CClientFixture::TestBuildSettings().strSettingsPasswordKey; }

void Load(CClientFixture& f) {
  f.OnWindowThread([&f] { f.Dlg().LoadSettings(); });
}

TEST(ClientSettingsTest, FirstRunLeavesEveryMemberAtItsStart) {
  CClientFixture f;
  Load(f);
  CClientDlg& dlg = f.Dlg();
  EXPECT_EQ(dlg.GetServerIp(), "");
  EXPECT_EQ(dlg.m_strUserName, "");
  EXPECT_EQ(dlg.m_strPassword, "");
  EXPECT_EQ(dlg.m_bDrop, 0);
  EXPECT_EQ(dlg.m_bSavePassword, 0);
  EXPECT_EQ(dlg.m_strLastDay, "");
  EXPECT_EQ(dlg.m_nTimeDiff, 0);
  EXPECT_TRUE(f.m_settings.WriteLog().empty());
}

TEST(ClientSettingsTest, StoredValuesLoadIntoTheRecord) {
  CClientFixture f;
  f.m_settings.Preset("IP", "127.0.31.1");
  f.m_settings.Preset("uname", "alice");
  f.m_settings.Preset("pass", ScrambleText("s3cret!", Key()));
  f.m_settings.Preset("drop", "1");
  f.m_settings.Preset("savepass", "1");
  f.m_settings.Preset("day", "17");
  f.m_settings.Preset("time_diff", "4294967295");
  f.m_settings.Preset("mac", "00:11:22:33:44:55");
  Load(f);
  CClientDlg& dlg = f.Dlg();
  EXPECT_EQ(dlg.GetServerIp(), "127.0.31.1");
  EXPECT_EQ(dlg.m_strUserName, "alice");
  EXPECT_EQ(dlg.m_strPassword, "s3cret!");
  EXPECT_EQ(dlg.m_bDrop, 1);
  EXPECT_EQ(dlg.m_bSavePassword, 1);
  EXPECT_EQ(dlg.m_strLastDay, "17");
  EXPECT_EQ(dlg.m_nTimeDiff, -1);
  // The MAC text is never read back.
  EXPECT_EQ(dlg.m_strMac, "");
}

TEST(ClientSettingsTest, DropTakesOnlyOneAndZero) {
  struct CCase {
    std::optional<std::string> strStored;
    int nBefore;
    int nAfter;
  };
  for (const CCase& c :
       {CCase{"1", 0, 1}, CCase{"0", 1, 0}, CCase{"", 1, 1}, CCase{"", 0, 0}, CCase{"2", 1, 1},
        CCase{"yes", 0, 0}, CCase{" 1", 0, 0}, CCase{std::nullopt, 1, 1}}) {
    CClientFixture f;
    if (c.strStored) f.m_settings.Preset("drop", *c.strStored);
    f.Dlg().m_bDrop = c.nBefore;
    Load(f);
    EXPECT_EQ(f.Dlg().m_bDrop, c.nAfter) << c.strStored.value_or("(missing)") << " " << c.nBefore;
  }
}

TEST(ClientSettingsTest, SavePasswordIsSetOnlyByOne) {
  for (const std::optional<std::string>& strStored :
       std::vector<std::optional<std::string>>{"0", "", "true", "11", " 1", std::nullopt}) {
    CClientFixture f;
    if (strStored) f.m_settings.Preset("savepass", *strStored);
    f.Dlg().m_bSavePassword = 1;
    Load(f);
    EXPECT_EQ(f.Dlg().m_bSavePassword, 0) << strStored.value_or("(missing)");
  }
  CClientFixture f;
  f.m_settings.Preset("savepass", "1");
  Load(f);
  EXPECT_EQ(f.Dlg().m_bSavePassword, 1);
}

TEST(ClientSettingsTest, TimeDiffWrapsAsA32BitValue) {
  struct CCase {
    std::optional<std::string> strStored;
    int32_t nExpected;
  };
  for (const CCase& c :
       {CCase{"4294967291", -5}, CCase{"4294967295", -1}, CCase{"30", 30}, CCase{"-30", -30},
        CCase{"2147483648", INT32_MIN}, CCase{"4294967296", 0}, CCase{"4294967326", 30},
        CCase{"12abc", 12}, CCase{"", 0}, CCase{"junk", 0}, CCase{std::nullopt, 0}}) {
    CClientFixture f;
    if (c.strStored) f.m_settings.Preset("time_diff", *c.strStored);
    f.Dlg().m_nTimeDiff = 77;
    Load(f);
    EXPECT_EQ(f.Dlg().m_nTimeDiff, c.nExpected) << c.strStored.value_or("(missing)");
  }
}

TEST(ClientSettingsTest, ALongStoredPasswordIsCutToTheBuffer) {
  const std::string strLong = "0123456789abcdefghijklmnopqrstuvwxyzABCD";  // 40 characters
  CClientFixture f;
  f.m_settings.Preset("pass", ScrambleText(strLong, Key()));  // 80 characters, still read
  Load(f);
  EXPECT_EQ(f.Dlg().m_strPassword, strLong.substr(0, 31));

  CClientFixture g;
  g.m_settings.Preset("pass", ScrambleText(strLong.substr(0, 31), Key()));
  Load(g);
  EXPECT_EQ(g.Dlg().m_strPassword, strLong.substr(0, 31));

  CClientFixture h;
  h.m_settings.Preset("pass", std::string(98, '\xff'));  // not scrambler output at all
  Load(h);
  EXPECT_LE(h.Dlg().m_strPassword.size(), 31u);
}

TEST(ClientSettingsTest, ClearPasswordAsksAndNoChangesNothing) {
  CClientFixture f;
  f.m_settings.Preset("uname", "alice");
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
  CClientDlg& dlg = f.Dlg();
  dlg.SetServerIp("127.0.31.1");
  dlg.m_strUserName = "alice";
  dlg.m_strPassword = "s3cret";
  dlg.m_bSavePassword = 1;
  dlg.m_bDrop = 1;
  f.m_window.SetItemText(IDC_USERNAME, "alice");
  f.m_window.QueueAnswer(MessageBoxAnswer::Yes);
  f.Post(WM_COMMAND, ID_TRAY_CLEAR_PASSWORD);
  ASSERT_TRUE(f.Settle());

  std::vector<std::pair<std::string, std::string>> writes;
  for (const CSettingWrite& write : f.m_settings.WriteLog())
    writes.emplace_back(write.strName, write.strValue);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ip", ""}, {"uname", ""}, {"mac", ""}, {"pass", ""}, {"savepass", "0"}, {"drop", ""}};
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(dlg.GetServerIp(), "127.0.31.1");
  EXPECT_EQ(dlg.m_strUserName, "alice");
  EXPECT_EQ(dlg.m_strPassword, "s3cret");
  EXPECT_EQ(dlg.m_bSavePassword, 1);
  EXPECT_EQ(dlg.m_bDrop, 1);
  EXPECT_EQ(f.m_window.ItemText(IDC_USERNAME), "alice");
}

// A CClientDlg over a given settings store, started as the window starts it,
// so a "restart" is a second rig over the same store.
class CDialogRig {
 public:
  explicit CDialogRig(ISettingsStore& settings)
      : m_clock(kTestNow),
        m_dlg(std::make_unique<CClientDlg>(
            CPlatform{m_window, m_queue, m_clock, settings, m_udp, m_urlOpener, m_statusPage},
            m_services, CClientFixture::TestBuildSettings())) {
    m_queue.Attach(*m_dlg);
    m_queue.RunOnWindowThread([this] {
      m_dlg->OnCreate();
      m_dlg->LoadSettings();
    });
  }
  ~CDialogRig() {
    m_queue.RunOnWindowThread([this] { m_dlg->OnDestroy(); });
    m_queue.Shutdown();
    m_dlg.reset();
  }
  CDialogRig(const CDialogRig&) = delete;
  CDialogRig& operator=(const CDialogRig&) = delete;

  CClientDlg& Dlg() { return *m_dlg; }

  // The online transition, which stores the settings; no session is made,
  // so nothing is sent at the end.
  void GoOnline() {
    m_queue.Post(WM_SESSION_STATE, 1, 0);
    ASSERT_TRUE(m_queue.WaitIdle());
  }
  void Command(int nId, MessageBoxAnswer answer) {
    m_window.QueueAnswer(answer);
    m_queue.Post(WM_COMMAND, static_cast<uintptr_t>(nId), 0);
    ASSERT_TRUE(m_queue.WaitIdle());
  }

 private:
  CTestWindow m_window;
  CTestMessageQueue m_queue;
  CTestClock m_clock;
  CLinuxUdpSockets m_udp;
  CTestUrlOpener m_urlOpener;
  CTestStatusPage m_statusPage;
  CRecordingServices m_services;
  std::unique_ptr<CClientDlg> m_dlg;
};

struct CRealStores {
  CTempDir dir;
  CSettingsFile file{dir.Join("quorvel/login.conf")};
  CFakeSecretStore secrets;
  CKeyringSettingsStore settings{file, secrets};

  std::optional<std::string> FileValue(const std::string& strName) {
    std::string strValue;
    if (!file.ReadSetting(strName, strValue)) return std::nullopt;
    return strValue;
  }
};

void FillAndGoOnline(CDialogRig& rig, int bSavePassword) {
  CClientDlg& dlg = rig.Dlg();
  dlg.SetServerIp("127.0.31.1");
  dlg.m_strUserName = "alice";
  dlg.m_strPassword = "s3cret";
  dlg.m_bSavePassword = bSavePassword;
  dlg.m_bDrop = 1;
  dlg.m_nTimeDiff = -5;
  rig.GoOnline();
}

TEST(ClientSettingsTest, ASavedPasswordSurvivesARestartFromTheKeyring) {
  CRealStores s;
  {
    CDialogRig rig(s.settings);
    FillAndGoOnline(rig, 1);
  }
  EXPECT_EQ(s.FileValue("pass"), "");
  EXPECT_EQ(s.secrets.Lookup("pass"), ScrambleText("s3cret", Key()));
  EXPECT_EQ(s.FileValue("time_diff"), "4294967291");

  CDialogRig restarted(s.settings);
  CClientDlg& dlg = restarted.Dlg();
  EXPECT_EQ(dlg.GetServerIp(), "127.0.31.1");
  EXPECT_EQ(dlg.m_strUserName, "alice");
  EXPECT_EQ(dlg.m_strPassword, "s3cret");
  EXPECT_EQ(dlg.m_bSavePassword, 1);
  EXPECT_EQ(dlg.m_bDrop, 1);
  EXPECT_EQ(dlg.m_nTimeDiff, -5);
  EXPECT_EQ(dlg.m_strLastDay, "22");
}

TEST(ClientSettingsTest, LoggingInWithoutSavePasswordForgetsTheSavedOne) {
  CRealStores s;
  {
    CDialogRig rig(s.settings);
    FillAndGoOnline(rig, 1);
  }
  {
    CDialogRig rig(s.settings);
    FillAndGoOnline(rig, 0);
  }
  EXPECT_EQ(s.secrets.Count(), 0u);
  EXPECT_EQ(s.FileValue("pass"), "");
  CDialogRig restarted(s.settings);
  EXPECT_EQ(restarted.Dlg().m_strPassword, "");
  EXPECT_EQ(restarted.Dlg().m_bSavePassword, 0);
}

TEST(ClientSettingsTest, ClearPasswordThenRestartShowsEmptyFieldsButKeepsTheClock) {
  CRealStores s;
  {
    CDialogRig rig(s.settings);
    FillAndGoOnline(rig, 1);
    rig.Command(ID_TRAY_CLEAR_PASSWORD, MessageBoxAnswer::Yes);
  }
  EXPECT_EQ(s.secrets.Count(), 0u);
  EXPECT_EQ(s.FileValue("pass"), "");
  EXPECT_EQ(s.FileValue("mac"), "");

  CDialogRig restarted(s.settings);
  CClientDlg& dlg = restarted.Dlg();
  EXPECT_EQ(dlg.GetServerIp(), "");
  EXPECT_EQ(dlg.m_strUserName, "");
  EXPECT_EQ(dlg.m_strPassword, "");
  EXPECT_EQ(dlg.m_bSavePassword, 0);
  EXPECT_EQ(dlg.m_bDrop, 0);
  EXPECT_EQ(dlg.m_nTimeDiff, -5);
  EXPECT_EQ(dlg.m_strLastDay, "22");
}

TEST(ClientSettingsTest, AValueTooLongForTheReadBufferIsNotLoaded) {
  CRealStores s;
  ASSERT_TRUE(s.file.WriteSetting("ip", std::string(98, '7')));
  {
    CDialogRig rig(s.settings);
    EXPECT_EQ(rig.Dlg().GetServerIp(), std::string(98, '7'));
  }
  ASSERT_TRUE(s.file.WriteSetting("ip", std::string(99, '7')));
  CDialogRig rig(s.settings);
  EXPECT_EQ(rig.Dlg().GetServerIp(), "");
}

}  // namespace
