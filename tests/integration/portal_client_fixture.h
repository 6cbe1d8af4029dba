#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "portal/account_status.h"
#include "portal_sim.h"
#include "shell/timers.h"
#include "support/client/client_dlg_access.h"
#include "support/client/client_fixture.h"

// A client on the test platform and a portal simulator on a loopback
// address of the test's own, with the fixed ports the client talks to.
class CPortalClientFixture : public CClientFixture {
 public:
  static constexpr int64_t UID = 12345;
  static constexpr const char* TIME_WARNING = "Time can be less than one hour,Please Recharge.";

  explicit CPortalClientFixture(const std::string& strPortal, CPortalSimOptions options = {})
      : CClientFixture(BuildSettingsFor(strPortal)),
        m_strPortal(strPortal),
        m_sim(WithDefaults(strPortal, std::move(options))) {
    std::string strError;
    EXPECT_TRUE(m_sim.Start(strError)) << strError;
    // The simulator keys its minutes on the system clock.
    m_clock.SetNow(std::time(nullptr));
    SetUpRecord().m_strMac = "00:11:22:33:44:55";
    // The default account's address is one of this machine's, so the share
    // checks find nothing amiss.
    m_network.m_localAddresses = {0x0100007F, 0x0500000A};
  }

  // The probe address of this test: the portal's network, host 99.
  static std::string ProbeAddressOf(const std::string& strPortal) {
    return strPortal.substr(0, strPortal.rfind('.')) + ".99";
  }

  // Types into the window as a user would and presses Login; returns once
  // the login thread has ended and the window has handled what it posted.
  void Login(const std::string& strServer, const std::string& strUser = "alice",
             const std::string& strPassword = "secret") {
    m_window.SetItemText(IDC_SERVER_IP, strServer);
    m_window.SetItemText(IDC_USERNAME, strUser);
    m_window.SetItemText(IDC_PASSWORD, strPassword);
    OnWindowThread([this] { Dlg().OnLogin(); });
    ASSERT_TRUE(m_window.WaitUntil([this] { return !CClientDlgAccess::LoginRunning(Dlg()); }));
    ASSERT_TRUE(Settle());
    // Online, the account display runs on a worker; it ends with the time
    // text, or with the time's warning when little time is left.
    if (Dlg().Record().m_nUid > 0) {
      const uint32_t nSeconds = Dlg().Record().m_nRemainSeconds;
      const std::string strTime = RemainTimeText(nSeconds);
      const bool bWarns = nSeconds != 0 && nSeconds < 3600;
      ASSERT_TRUE(m_window.WaitUntil([&] {
        const auto popups = m_window.Popups();
        return m_window.ItemText(IDC_TIME) == strTime &&
               (!bWarns || (!popups.empty() && popups.back().strText == TIME_WARNING));
      }));
      ASSERT_TRUE(Settle());
    }
  }

  // Waits for a logout worker started from the window thread.
  void AwaitLogout() {
    ASSERT_TRUE(m_window.WaitUntil([this] { return !CClientDlgAccess::LogoutRunning(Dlg()); }));
    ASSERT_TRUE(Settle());
  }

  std::vector<CSimRequest> RequestsOf(ESimRequestKind eKind) const {
    std::vector<CSimRequest> result;
    for (auto& request : m_sim.Requests())
      if (request.m_eKind == eKind) result.push_back(request);
    return result;
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : m_window.MessageBoxes()) texts.push_back(box.strText);
    return texts;
  }

  const std::string m_strPortal;
  CPortalSim m_sim;

 private:
  static CBuildSettings BuildSettingsFor(const std::string& strPortal) {
    CBuildSettings settings = TestBuildSettings();
    settings.strDiscoveryProbeAddress = ProbeAddressOf(strPortal);
    return settings;
  }

  static CPortalSimOptions WithDefaults(const std::string& strPortal, CPortalSimOptions options) {
    options.m_strAddress = strPortal;
    if (options.m_accounts.empty()) {
      CPortalSimAccount account;
      account.m_strUser = "alice";
      account.m_strPassword = "secret";
      account.m_nUid = UID;
      account.m_dwIp = 0x0500000A;  // 10.0.0.5
      account.m_nFlux = 3;
      account.m_nSeconds = 4;
      account.m_nCheckout = 5;
      options.m_accounts.push_back(account);
    }
    return options;
  }
};
