#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/program_path.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"
#include "shell/web_mediator.h"
#include "support/client/client_dlg_access.h"
#include "support/client/client_fixture.h"
#include "web/web_links.h"

namespace {

using WebPagesTest = ::testing::Test;

// Returns only after Settle, so the callers can read the recorded results at once. A failed ASSERT
// leaves just this helper, and the calling test runs on.
void Command(CClientFixture& f, int nId) {
  f.Post(WM_COMMAND, static_cast<uintptr_t>(nId));
  ASSERT_TRUE(f.Settle());
}

void SetSession(CClientFixture& f, const std::string& strServer, int64_t nUid) {
  f.OnWindowThread([&] {
    f.SetUpRecord().m_strServerIp.Set(strServer);
    f.SetUpRecord().m_nUid = nUid;
    // The self-service test rebuilds its expected link from this same name and password, so change
    // them together.
    f.SetUpRecord().m_strUserName = "a&b c";
    f.SetUpRecord().m_strPassword = "pw:1";
  });
}

// Counts WM_CLOSE messages that were dispatched; one still waiting in the queue is not in the log,
// so settle first.
size_t CloseRequests(CClientFixture& f) {
  const auto log = f.m_queue.DispatchLog();
  return std::count_if(log.begin(), log.end(),
                       [](const CDispatchRecord& record) { return record.nMsg == WM_CLOSE; });
}

TEST(WebPagesTest, OnlineStatusOpensThePageOfTheSessionOnly) {
  struct {
    const char* pszServer;
    int64_t nUid;
    const char* pszUrl;  // nullptr: nothing opens
  } const CASES[] = {
      {"10.0.0.1", 123456, "http://10.0.0.1/user_info.php?uid=123456"},
      {"10.0.0.1", 0, nullptr},
      {"10.0.0.1", -1, nullptr},
      {"", 123456, nullptr},
  };
  for (const auto& c : CASES) {
    for (int nCommand : {IDC_ONLINE_STATUS, ID_TRAY_ONLINE_STATUS}) {
      // A fresh fixture for each pair of case and command keeps one command's addresses out of the
      // next one's list.
      CClientFixture f;
      SetSession(f, c.pszServer, c.nUid);
      Command(f, nCommand);
      const std::vector<std::string> expected =
          c.pszUrl ? std::vector<std::string>{c.pszUrl} : std::vector<std::string>{};
      // Whole lists are compared, so a second address fails as well as a wrong one. A missing
      // server or a uid of 0 or -1 must open nothing, and without a message.
      EXPECT_EQ(f.m_statusPage.Urls(), expected) << c.pszServer << " " << c.nUid;
      EXPECT_TRUE(f.m_window.MessageBoxes().empty());
    }
  }
}

TEST(WebPagesTest, TrayAndStatusPageOpenTheSameSelfServiceLink) {
  CClientFixture f;
  SetSession(f, "10.0.0.1", 77);
  Command(f, ID_TRAY_SELF_SERVICE);
  // Set before the command that shows the page. One link from the tray and two presses on the page
  // make the three equal entries expected below.
  f.m_statusPage.PressSelfServiceWhenShown(2);
  Command(f, IDC_ONLINE_STATUS);
  const std::string strLink = MakeSelfServiceUrl("10.0.0.1", "a&b c", "pw:1");
  // The link carries the password: it goes the way that keeps it off every
  // command line, and never the plain way.
  EXPECT_EQ(f.m_urlOpener.SecretUrls(), std::vector<std::string>(3, strLink));
  EXPECT_TRUE(f.m_urlOpener.Urls().empty());
  EXPECT_EQ(f.m_statusPage.Urls().size(), 1u);
  EXPECT_EQ(CloseRequests(f), 0u);
}

// A hand-off that cannot start a browser says so, each time, and changes
// nothing else: the update still closes the window.
TEST(WebPagesTest, ABrowserThatCannotStartIsSaid) {
  CClientFixture f;
  SetSession(f, "10.0.0.1", 77);
  f.m_urlOpener.SetStarts(false);
  Command(f, ID_TRAY_SELF_SERVICE);
  f.m_window.QueueAnswer(MessageBoxAnswer::Yes);
  Command(f, ID_TRAY_CHECK_UPDATE);
  const auto boxes = f.m_window.MessageBoxes();
  // ASSERT, because the loop below indexes up to boxes[2].
  ASSERT_EQ(boxes.size(), 3u);  // the self-service link, the update's question, the update
  for (size_t nBox : {0u, 2u}) {
    EXPECT_EQ(boxes[nBox].strText, NO_BROWSER_TEXT);
    EXPECT_EQ(boxes[nBox].strCaption, "Quorvel");
    EXPECT_EQ(boxes[nBox].buttons, MessageBoxButtons::Ok);
  }
  EXPECT_EQ(CloseRequests(f), 1u);

  f.m_urlOpener.SetStarts(true);
  // With the browser starting again the same command adds no box, so the total stays at 3.
  Command(f, ID_TRAY_SELF_SERVICE);
  EXPECT_EQ(f.m_window.MessageBoxes().size(), 3u);
}

TEST(WebPagesTest, TheStatusPageHandsOnlyWebAddressesToTheBrowser) {
  CClientFixture f;
  SetSession(f, "10.0.0.1", 77);
  // Two of these eleven get through, unchanged: the scheme may be http or https in any case. The
  // others have another scheme or none, no host, or a blank or line break in the address.
  f.m_statusPage.HandOverLinksWhenShown({
      "http://10.0.0.9/news",
      "HTTPS://portal.example/a?b=c%20d",
      "mailto:a@b.example",
      "ssh://host/",
      "foo:bar",
      "file:///etc/passwd",
      "javascript:alert(1)",
      "--help",
      "http:///no-host",
      "http://10.0.0.9/a b",
      "http://10.0.0.9/\nopen x",
  });
  Command(f, IDC_ONLINE_STATUS);
  EXPECT_EQ(f.m_urlOpener.Urls(),
            (std::vector<std::string>{"http://10.0.0.9/news", "HTTPS://portal.example/a?b=c%20d"}));
  EXPECT_TRUE(f.m_urlOpener.SecretUrls().empty());
}

TEST(WebPagesTest, CheckForUpdatesAnsweredNoChangesNothing) {
  CClientFixture f;
  SetSession(f, "10.0.0.1", 77);
  f.m_window.QueueAnswer(MessageBoxAnswer::No);
  Command(f, ID_TRAY_CHECK_UPDATE);
  const auto boxes = f.m_window.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].strText, "Do you want to upgrade the client?");
  EXPECT_EQ(boxes[0].strCaption, "Notes");
  EXPECT_EQ(boxes[0].buttons, MessageBoxButtons::YesNo);
  EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Question);
  EXPECT_TRUE(f.m_urlOpener.Urls().empty());
  // The folder is stored as part of the update itself, so an answer of No must leave no write
  // behind.
  EXPECT_TRUE(f.m_settings.WriteLog().empty());
  EXPECT_EQ(CloseRequests(f), 0u);
}

TEST(WebPagesTest, AnUpdateStoresTheFolderOpensTheDownloadAndCloses) {
  for (const char* pszServer : {"10.0.0.1", ""}) {
    CClientFixture f;
    SetSession(f, pszServer, -1);
    f.m_window.QueueAnswer(MessageBoxAnswer::Yes);
    Command(f, ID_TRAY_CHECK_UPDATE);
    // The folder of this very program, as the client takes its own.
    const std::string strProgram = ProgramPath();
    ASSERT_FALSE(strProgram.empty());
    const auto writes = f.m_settings.WriteLog();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].strName, "Download Directory");
    // The folder goes in without its trailing slash: "/opt/x/prog" would give "/opt/x".
    EXPECT_EQ(writes[0].strValue, strProgram.substr(0, strProgram.rfind('/')));
    EXPECT_EQ(f.m_urlOpener.Urls(),
              std::vector<std::string>{"http://" + std::string(pszServer) + QUORVEL_UPDATE_PATH});
    EXPECT_EQ(CloseRequests(f), 1u);
  }
}

TEST(WebPagesTest, AFailedSettingsWriteStillUpdates) {
  CClientFixture f;
  SetSession(f, "10.0.0.1", -1);
  f.m_settings.SetWritesFail(true);
  // Calls the update step directly, past the question, so no answer is queued. The failed write
  // must stop neither the download link nor the close.
  f.OnWindowThread([&] { CClientDlgAccess::OpenClientUpdate(f.Dlg()); });
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.m_urlOpener.Urls().size(), 1u);
  EXPECT_EQ(CloseRequests(f), 1u);
}

}  // namespace
