#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/client_dlg.h"
#include "support/client/client_dlg_access.h"
#include "support/net/loopback_udp_sockets.h"
#include "support/platform/test_clock.h"
#include "support/platform/test_guard_helper.h"
#include "support/platform/test_message_queue.h"
#include "support/platform/test_network_info.h"
#include "support/platform/test_network_watch.h"
#include "support/platform/test_notifications.h"
#include "support/platform/test_session_watch.h"
#include "support/platform/test_settings_store.h"
#include "support/platform/test_status_page.h"
#include "support/platform/test_top_level_windows.h"
#include "support/platform/test_url_opener.h"
#include "support/platform/test_wait.h"
#include "support/platform/test_window.h"

// 2026-12-22 12:00:00 UTC; the test clock's local zone is UTC.
inline constexpr int64_t TEST_NOW = 1797940800;

// A CClientDlg on the test platform, created the way the real window
// creates it (OnCreate on the window thread) and destroyed the same way.
class CClientFixture {
 public:
  explicit CClientFixture(CBuildSettings buildSettings = TestBuildSettings())
      : m_clock(TEST_NOW),
        m_dlg(std::make_unique<CClientDlg>(
            CPlatform{m_window, m_queue, m_clock, m_settings, m_udp, m_urlOpener, m_statusPage,
                      m_network, m_topLevelWindows, m_guardHelper, m_networkWatch, m_sessionWatch,
                      nullptr, &m_notifications},
            std::move(buildSettings))) {
    m_queue.Attach(*m_dlg);
    m_queue.RunOnWindowThread([this] { m_dlg->OnCreate(); });
  }

  ~CClientFixture() {
    if (!m_bDestroyed) Destroy();
    m_queue.Shutdown();
    m_dlg.reset();
  }

  // The window's destroy routine on its own thread.
  void Destroy() {
    m_bDestroyed = true;
    m_queue.RunOnWindowThread([this] { m_dlg->OnDestroy(); });
  }

  static CTestNetworkInfo WithLoopbackOnly() {
    CTestNetworkInfo network;
    network.m_localAddresses = {0x0100007F};
    return network;
  }

  static CBuildSettings TestBuildSettings() {
    CBuildSettings settings = CBuildSettings::Defaults();
    // Never the real probe address: a loopback host that no test serves
    // unless it says so.
    settings.strDiscoveryProbeAddress = "127.0.99.99";
    return settings;
  }

  // Runs a handler as the window thread would.
  void OnWindowThread(const std::function<void()>& fn) {
    ASSERT_TRUE(m_queue.RunOnWindowThread(fn));
  }
  void Post(unsigned nMsg, uintptr_t wParam) { m_queue.Post(nMsg, wParam, 0); }
  bool Settle() { return m_queue.WaitIdle(); }

  CClientDlg& Dlg() { return *m_dlg; }
  // The record, to set up the state that a case starts from.
  CSessionRecord& SetUpRecord() { return CClientDlgAccess::Record(*m_dlg); }

  CTestWindow m_window;
  CTestMessageQueue m_queue;
  CTestClock m_clock;
  CTestSettingsStore m_settings;
  // The message listener binds here, never on every address.
  CLoopbackUdpSockets m_udp;
  CTestUrlOpener m_urlOpener;
  CTestStatusPage m_statusPage;
  // The machine's one address is loopback, where a portal on loopback sees
  // the client; any other client address is foreign to it.
  CTestNetworkInfo m_network = WithLoopbackOnly();
  CTestTopLevelWindows m_topLevelWindows;
  CTestGuardHelper m_guardHelper;
  CTestNetworkWatch m_networkWatch;
  CTestSessionWatch m_sessionWatch;
  CTestNotifications m_notifications;

 private:
  std::unique_ptr<CClientDlg> m_dlg;
  bool m_bDestroyed = false;
};
