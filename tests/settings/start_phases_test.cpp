#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_secret_store.h"
#include "platform/linux/settings_file.h"
#include "platform/resource_ids.h"
#include "support/client/client_dlg_access.h"
#include "support/client/client_fixture.h"
#include "temp_dir.h"

namespace {

// A client with a saved password in the keyring, started in its two phases
// by hand, as a front end starts it.
struct CStartRig {
  explicit CStartRig(ISettingsStore& settings, ISecretStore& secrets)
      : m_clock(TEST_NOW),
        m_dlg(std::make_unique<CClientDlg>(
            CPlatform{m_window, m_queue, m_clock, settings, m_udp, m_urlOpener, m_statusPage,
                      m_network, m_topLevelWindows, m_guardHelper, m_networkWatch, m_sessionWatch,
                      &secrets},
            CClientFixture::TestBuildSettings())) {
    m_queue.Attach(*m_dlg);
    m_queue.RunOnWindowThread([this] { m_dlg->OnCreate(); });
  }
  ~CStartRig() {
    m_queue.RunOnWindowThread([this] { m_dlg->OnDestroy(); });
    m_queue.Shutdown();
    m_dlg.reset();
  }
  CStartRig(const CStartRig&) = delete;
  CStartRig& operator=(const CStartRig&) = delete;

  void Settle() {
    CClientDlgAccess::WaitForKeyring(*m_dlg);
    ASSERT_TRUE(m_queue.WaitIdle());
  }

  CTestWindow m_window;
  CTestMessageQueue m_queue;
  CTestClock m_clock;
  CLoopbackUdpSockets m_udp;
  CTestUrlOpener m_urlOpener;
  CTestStatusPage m_statusPage;
  CTestNetworkInfo m_network = CTestNetworkInfo::WithPermanentAddress(nullptr);
  CTestTopLevelWindows m_topLevelWindows;
  CTestGuardHelper m_guardHelper;
  CTestNetworkWatch m_networkWatch;
  CTestSessionWatch m_sessionWatch;
  std::unique_ptr<CClientDlg> m_dlg;
};

// What the window shows comes from the file alone; the keyring, the capture
// helper, the listener and the session watch are left to the second phase,
// which runs once however often it is asked for.
TEST(StartPhasesTest, TheWindowIsFilledBeforeTheKeyringTheHelperAndTheWatchesAreAsked) {
  CTempDir dir;
  CSettingsFile file(dir.Join("quorvel/login.conf"));
  ASSERT_TRUE(file.WriteSettings({{"uname", "alice"}, {"pass", ""}, {"savepass", "1"}}));
  CFakeKeyring keyring;
  CFakeSecretStore secrets(keyring);
  keyring.Put("password", "saved");
  CStartRig rig(file, secrets);

  rig.m_queue.RunOnWindowThread([&] { rig.m_dlg->OnInitDialog(); });
  rig.Settle();
  EXPECT_EQ(rig.m_window.ItemText(IDC_USERNAME), "alice");
  EXPECT_EQ(rig.m_window.ItemText(IDC_PASSWORD), "");
  EXPECT_FALSE(rig.m_guardHelper.IsStarted());
  EXPECT_FALSE(rig.m_sessionWatch.IsStarted());

  for (int nCall = 0; nCall < 2; ++nCall)
    rig.m_queue.RunOnWindowThread([&] { rig.m_dlg->AfterFirstPaint(); });
  rig.Settle();
  EXPECT_EQ(rig.m_window.ItemText(IDC_PASSWORD), "saved");
  EXPECT_TRUE(rig.m_guardHelper.IsStarted());
  EXPECT_TRUE(rig.m_sessionWatch.IsStarted());
  EXPECT_NE(rig.m_udp.WaitForBoundPort(), 0);
  // One start: the local addresses went to the helper once.
  EXPECT_EQ(rig.m_guardHelper.Sent().size(), 1u);
}

// A --login start asks for the settings before any paint: the keyring's
// password is read for it all the same.
TEST(StartPhasesTest, TheSettingsLoadedBeforeTheSecondPhaseIncludeTheKeyring) {
  CTempDir dir;
  CSettingsFile file(dir.Join("quorvel/login.conf"));
  ASSERT_TRUE(file.WriteSettings({{"uname", "alice"}, {"pass", ""}, {"savepass", "1"}}));
  CFakeKeyring keyring;
  CFakeSecretStore secrets(keyring);
  keyring.Put("password", "saved");
  CStartRig rig(file, secrets);
  std::string strSeen = "(not called)";
  rig.m_queue.RunOnWindowThread([&] {
    rig.m_dlg->OnInitDialog();
    rig.m_dlg->AfterSettingsLoaded([&] { strSeen = rig.m_window.GetItemText(IDC_PASSWORD); });
  });
  rig.Settle();
  EXPECT_EQ(strSeen, "saved");
}

}  // namespace
