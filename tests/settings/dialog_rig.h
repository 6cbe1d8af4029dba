#pragma once

#include <memory>

#include "platform/message_queue.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "support/client/client_dlg_access.h"
#include "support/client/client_fixture.h"

// A CClientDlg over given settings and keyring, started as the window starts
// it, so a restart is a second rig over the same stores.
class CDialogRig {
 public:
  // bSettle waits for the keyring's answer before the constructor returns.
  explicit CDialogRig(ISettingsStore& settings, ISecretStore* pSecrets = nullptr,
                      bool bSettle = true)
      : m_clock(TEST_NOW),
        m_dlg(std::make_unique<CClientDlg>(
            CPlatform{m_window, m_queue, m_clock, settings, m_udp, m_urlOpener, m_statusPage,
                      m_network, m_topLevelWindows, m_guardHelper, m_networkWatch, m_sessionWatch,
                      pSecrets},
            CClientFixture::TestBuildSettings())) {
    m_queue.Attach(*m_dlg);
    m_queue.RunOnWindowThread([this] {
      m_dlg->OnCreate();
      CClientDlgAccess::LoadSettings(*m_dlg);
      CClientDlgAccess::UpdateData(*m_dlg, false);
    });
    if (bSettle) Settle();
  }
  ~CDialogRig() {
    m_queue.RunOnWindowThread([this] { m_dlg->OnDestroy(); });
    m_queue.Shutdown();
    m_dlg.reset();
  }
  CDialogRig(const CDialogRig&) = delete;
  CDialogRig& operator=(const CDialogRig&) = delete;

  CClientDlg& Dlg() { return *m_dlg; }
  // The record, to set up the state that a case starts from.
  CSessionRecord& SetUpRecord() { return CClientDlgAccess::Record(*m_dlg); }
  CTestWindow& Window() { return m_window; }
  CTestMessageQueue& Queue() { return m_queue; }

  // The keyring's work done and what it found shown.
  void Settle() {
    CClientDlgAccess::WaitForKeyring(*m_dlg);
    ASSERT_TRUE(m_queue.WaitIdle());
  }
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
  void Fill(const std::string& strPassword, int bSavePassword) {
    CSessionRecord& record = SetUpRecord();
    record.m_strServerIp.Set("127.0.31.1");
    record.m_strUserName = "alice";
    record.m_strPassword = strPassword;
    record.m_bSavePassword = bSavePassword;
    record.m_bDrop = 1;
    record.m_nTimeDiff = -5;
  }

 private:
  CTestWindow m_window;
  CTestMessageQueue m_queue;
  CTestClock m_clock;
  CLoopbackUdpSockets m_udp;  // the message listener never binds every address
  CTestUrlOpener m_urlOpener;
  CTestStatusPage m_statusPage;
  CTestNetworkInfo m_network;
  CTestTopLevelWindows m_topLevelWindows;
  CTestGuardHelper m_guardHelper;
  CTestNetworkWatch m_networkWatch;
  CTestSessionWatch m_sessionWatch;
  std::unique_ptr<CClientDlg> m_dlg;
};
