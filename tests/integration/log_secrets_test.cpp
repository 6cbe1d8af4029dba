/*
 * Runs a refused login, an accepted one and a logout against the simulated portal while a sink
 * collects the log, then searches that text for the passwords in plain, URL-encoded and scrambled
 * form. Expected session lines are checked first, so an empty log cannot pass.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"
#include "portal/login.h"
#include "portal_client_fixture.h"
#include "support/platform/test_log_sink.h"
#include "text/scramble.h"
#include "text/url_encode.h"

namespace {

using LogSecretsTest = ::testing::Test;

// Both passwords contain characters that URL encoding changes, so the plain and encoded forms
// differ and each needs its own search.
constexpr const char* PASSWORD = "S3cr&t pw+%";
constexpr const char* WRONG_PASSWORD = "N0t=it/@";

TEST(LogSecretsTest, ALoginAndLogoutLogNoFormOfThePassword) {
  // Created before the fixture, so that the client's start is captured as well.
  CTestLogSink log;
  CPortalSimOptions options;
  CPortalSimAccount account;
  account.m_strUser = "alice";
  account.m_strPassword = PASSWORD;
  account.m_nUid = CPortalClientFixture::UID;
  options.m_accounts.push_back(account);
  CPortalClientFixture f("127.0.59.1", options);
  // Makes the client store the password too, which brings the settings key's scrambled form into
  // play.
  f.m_window.SetCheck(IDC_SAVE_PASSWORD, true);

  f.Login("127.0.59.1", "alice", WRONG_PASSWORD);
  ASSERT_LE(f.Dlg().Record().m_nUid, 0);
  f.Login("127.0.59.1", "alice", PASSWORD);
  ASSERT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
  // Queued before the logout command is posted, so the answer is ready when the client asks for
  // confirmation.
  f.m_window.QueueAnswer(MessageBoxAnswer::Yes);
  f.Post(WM_COMMAND, IDC_LOGOUT);
  ASSERT_TRUE(f.Settle());
  f.AwaitLogout();
  ASSERT_EQ(f.RequestsOf(ESimRequestKind::LOGOUT).size(), 1u);

  const std::string strLog = log.Text();
  // The log did record the session, so its silence on secrets means something.
  for (const char* pszLine :
       {"login refused: Password are not correct", "login accepted", "online, heartbeat mode 1",
        "logout: asked by the user", "logout: logged out", "offline"})
    EXPECT_NE(strLog.find(pszLine), std::string::npos) << pszLine << " in\n" << strLog;

  // Each password adds 13 strings: plain, encoded, two for each of five login keys (offsets -120
  // to +120 seconds), and the settings form, making 26 in all.
  std::vector<std::string> secrets;
  const std::string strSettingsKey = CClientFixture::TestBuildSettings().strSettingsPasswordKey;
  for (const std::string strPassword : {PASSWORD, WRONG_PASSWORD}) {
    secrets.push_back(strPassword);
    secrets.push_back(UrlEncode(strPassword));
    // The login keys of the minutes around the test.
    for (int64_t nMinute = -2; nMinute <= 2; ++nMinute) {
      const std::string strScrambled =
          ScrambleText(strPassword, LoginKey(f.m_clock.Now() + 60 * nMinute, 0));
      secrets.push_back(strScrambled);
      secrets.push_back(UrlEncode(strScrambled));
    }
    secrets.push_back(ScrambleText(strPassword, strSettingsKey));
  }
  // The stored form of the saved password is among them.
  EXPECT_EQ(f.m_settings.Value("pass"), ScrambleText(PASSWORD, strSettingsKey));
  for (const std::string& strSecret : secrets)
    EXPECT_EQ(strLog.find(strSecret), std::string::npos) << strSecret << " in\n" << strLog;
}

}  // namespace
