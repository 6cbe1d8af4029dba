/*
 * Drives the client's login from the typed fields to the online window against a portal simulator
 * on loopback addresses. The tests build a client fixture, prepare the simulator's options, a
 * forced reply or a scripted server, and only then start the login, since a reply set afterwards
 * would come too late. They then compare three views of the same login: the requests that arrived,
 * the client's session record, and the texts, boxes and popups of the window. A record uid of -1
 * stands for no session. The loops build a new fixture per row, so no history leaks from one case
 * into the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "portal/login.h"
#include "portal_client_fixture.h"
#include "support/client/client_dlg_access.h"
#include "support/http/scripted_http_server.h"
#include "text/scramble.h"
#include "text/url_encode.h"
#include "web/web_build_settings.h"

namespace {

using LoginFlowTest = ::testing::Test;

constexpr const char* LOOKING = "Looking for Authentication servers now,Please Waiting....";
constexpr const char* IS_LOGIN = "Is login,Please Waiting...";

// Literals here are UTF-8, so the notice is converted to code page 936 before the simulator serves
// it. The client has to decode it again for the popup text to match.
CPortalSimOptions WithNotice(const std::string& strNoticeUtf8) {
  CPortalSimOptions options;
  options.m_strNotice = Utf8ToCp936(strNoticeUtf8);
  return options;
}

TEST(LoginFlowTest, TypedServerLogsInFillsTheRecordAndShowsTheNotice) {
  // The notice mixes both uses of '&': "&nbsp;" must vanish and a bare '&' must become a line
  // break, giving "通知ab\r\nc". Replacing the bare '&' first would tear "&nbsp;" apart.
  CPortalClientFixture f("127.0.41.1", WithNotice("通知a&nbsp;b&c"));
  f.Login("127.0.41.1");

  // The streamed MessageTexts()[0] is evaluated only when the check fails, that is, when there is
  // at least one box to index.
  EXPECT_TRUE(f.m_window.MessageBoxes().empty()) << f.MessageTexts()[0];
  const auto logins = f.RequestsOf(ESimRequestKind::LOGIN);
  ASSERT_EQ(logins.size(), 1u);
  // The expected key is computed again from the fixture's clock, so the body below matches only
  // while that clock gives the same key as it did during the login. Password and MAC are scrambled
  // with this one key first and URL-encoded afterwards.
  const std::string strKey = LoginKey(f.m_clock.Now(), 0);
  EXPECT_EQ(logins[0].m_strBody,
            "username=alice&password=" + UrlEncode(ScrambleText("secret", strKey)) +
                "&drop=0&type=2&n=13&mac=" + UrlEncode(ScrambleText("00:11:22:33:44:55", strKey)));
  EXPECT_EQ(logins[0].m_strMethod, "POST");
  EXPECT_EQ(logins[0].m_strPath, "/cgi-bin/do_login");
  EXPECT_NE(logins[0].m_strHeaders.find("Content-Type:application/x-www-form-urlencoded\r\n"),
            std::string::npos);
  EXPECT_NE(logins[0].m_strHeaders.find("User-Agent: my session\r\n"), std::string::npos);

  EXPECT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
  // The address is held with its first octet in the lowest byte: 0x0500000A reads 0A.00.00.05,
  // which is 10.0.0.5.
  EXPECT_EQ(f.Dlg().Record().m_dwClientIp, 0x0500000Au);
  EXPECT_EQ(f.Dlg().Record().m_nKeepAlive, 1);
  // These small balances serve the later checks too: 3 is under the 10M limit and 4 seconds is
  // under one hour, so both recharge warnings must appear, and the 4 seconds show as "0小时0分4秒".
  EXPECT_EQ(f.Dlg().Record().m_nRemainFlux, 3);
  EXPECT_EQ(f.Dlg().Record().m_nRemainSeconds, 4u);
  EXPECT_EQ(f.Dlg().Record().m_tCheckout, 5u);

  // Going online, the account display filled in the time.
  const std::string strTimeText = "0小时0分4秒";
  // The status line and the button as the user saw them.
  EXPECT_EQ(f.m_window.TextHistory(IDC_TIME),
            (std::vector<std::string>{IS_LOGIN, "", strTimeText}));
  // The button stays enabled while the login runs, reading "Cancel"; going
  // online disables it, reading "Login" again.
  EXPECT_EQ(f.m_window.EnableHistory(IDC_LOGIN), (std::vector<bool>{false}));
  EXPECT_EQ(f.m_window.TextHistory(IDC_LOGIN), (std::vector<std::string>{"Cancel", "Login"}));

  // The notice arrives decoded, once, before the window goes online and
  // hides; the account's warnings follow.
  ASSERT_EQ(f.m_window.Popups().size(), 3u);
  EXPECT_EQ(f.m_window.Popups()[0].strText, "通知ab\r\nc");
  EXPECT_EQ(f.m_window.Popups()[1].strText, "Traffic can be less than 10M,Please Recharge.");
  EXPECT_EQ(f.m_window.Popups()[2].strText, "Time can be less than one hour,Please Recharge.");
  const auto log = f.m_queue.DispatchLog();
  // Finds the first session state message, the one that took the window online; the entry just
  // before it is examined next.
  const auto online = std::find_if(
      log.begin(), log.end(), [](const auto& entry) { return entry.nMsg == WM_SESSION_STATE; });
  ASSERT_NE(online, log.end());
  // std::prev on begin() would be undefined, so an online message at the very start of the log has
  // to stop the test here.
  ASSERT_NE(online, log.begin());
  EXPECT_EQ(std::prev(online)->nMsg, WM_SHOW_MESSAGE);
  // Sent, not posted: the sender continues only after the window has handled the notice, which
  // keeps the notice ahead of the state change.
  EXPECT_EQ(std::prev(online)->delivery, Delivery::Sent);
  EXPECT_EQ(f.m_window.CurrentShowState(), ShowState::Hidden);
  EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel Client,Connected.");
  // The record keeps the day of the month as decimal text. The second login further down happens
  // on that same day and must therefore skip the notice.
  EXPECT_EQ(f.Dlg().Record().m_strLastDay,
            std::to_string(f.m_clock.LocalDate(f.m_clock.Now()).nDay));
  EXPECT_EQ(f.m_settings.Value("uname"), "alice");

  // Back offline, the same day's second login fetches no notice.
  f.Post(WM_SESSION_STATE, 0);
  f.Login("127.0.41.1");
  // The simulator's request list covers both logins, hence two LOGIN requests in total but still a
  // single NOTICE.
  EXPECT_EQ(f.RequestsOf(ESimRequestKind::LOGIN).size(), 2u);
  EXPECT_EQ(f.RequestsOf(ESimRequestKind::NOTICE).size(), 1u);
  // Kept in a local so that begin() and end() belong to the same container.
  const auto popups = f.m_window.Popups();
  EXPECT_EQ(std::count_if(popups.begin(), popups.end(),
                          [](const auto& popup) { return popup.strText == "通知ab\r\nc"; }),
            1);
}

// Name and password are given in UTF-8 on both sides, to the simulator's account and to the
// window, so a login that succeeds shows the two agree after the conversion for the wire.
TEST(LoginFlowTest, ChineseCredentialsTravelAsGbk) {
  CPortalSimOptions options;
  CPortalSimAccount account;
  account.m_strUser = "张三";
  account.m_strPassword = "密码";
  options.m_accounts.push_back(account);
  CPortalClientFixture f("127.0.42.1", options);
  f.Login("127.0.42.1", "张三", "密码");

  // The account leaves its uid at the default, so only a positive id can be expected here.
  EXPECT_GT(f.Dlg().Record().m_nUid, 0);
  const auto logins = f.RequestsOf(ESimRequestKind::LOGIN);
  ASSERT_EQ(logins.size(), 1u);
  // rfind with position 0 is a prefix test: it can match at the start or not at all. The four GBK
  // bytes of the name travel raw, without percent-encoding. The '&' after \xfd is no hex digit, so
  // it ends the escape.
  EXPECT_EQ(logins[0].m_strBody.rfind("username=\xd5\xc5\xc8\xfd&password=", 0), 0u);
}

TEST(LoginFlowTest, DiscoveryTakesTheAddressFromTheInterceptPage) {
  CPortalSimOptions options;
  options.m_strProbeAddress = CPortalClientFixture::ProbeAddressOf("127.0.43.1");
  CPortalClientFixture f("127.0.43.1", options);
  // An empty server field is what makes the login look for the portal; a typed address goes
  // straight to the login post.
  f.Login("");

  EXPECT_EQ(f.RequestsOf(ESimRequestKind::DISCOVERY).size(), 1u);
  EXPECT_EQ(f.Dlg().Record().m_strServerIp.Get(), "127.0.43.1");
  EXPECT_EQ(f.m_window.ItemText(IDC_SERVER_IP), "127.0.43.1");
  // Compared with a login to a typed server, the history has one more entry in front, the search
  // text.
  EXPECT_EQ(f.m_window.TextHistory(IDC_TIME),
            (std::vector<std::string>{LOOKING, IS_LOGIN, "", "0小时0分4秒"}));
  EXPECT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
}

// A refused page must leave nothing behind: one error box, no server address in the record and no
// login request, so the credentials go nowhere.
TEST(LoginFlowTest, DiscoveryRefusesPagesThatNameNoPlainAddress) {
  const std::vector<std::string> pages = {
      "<html>no address</html>",
      "http://127.0.44.1",                     // no '/' after it: the empty host
      "http://1.2.3.4@127.0.44.1/index.html",  // a forged host that steers elsewhere
      "http://portal.example/index.html",
      "http://0.0.0.0/",
      "",  // nothing serves the probe at all
  };
  for (const auto& strPage : pages) {
    SCOPED_TRACE(strPage);
    CPortalSimOptions options;
    // For the empty row the probe address stays unset, so the simulator serves no probe and
    // discovery fails by connection instead of by content.
    if (!strPage.empty()) {
      options.m_strProbeAddress = CPortalClientFixture::ProbeAddressOf("127.0.44.1");
      options.m_strProbePage = strPage;
    }
    CPortalClientFixture f("127.0.44.1", options);
    f.Login("");

    ASSERT_EQ(f.m_window.MessageBoxes().size(), 1u);
    const CMessageBoxRecord box = f.m_window.MessageBoxes()[0];
    EXPECT_EQ(box.strText, "Can not find Authentication server.");
    EXPECT_EQ(box.strCaption, "Login Failed");
    EXPECT_EQ(box.icon, MessageBoxIcon::Error);
    // The status line still shows the search text, which means the login never got as far as its
    // own "Is login" step.
    EXPECT_EQ(f.m_window.ItemText(IDC_TIME), LOOKING);
    EXPECT_EQ(f.Dlg().Record().m_strServerIp.Get(), "");
    EXPECT_TRUE(f.RequestsOf(ESimRequestKind::LOGIN).empty());
  }
}

// The simulator rejects a login whose time is an hour off, and the client repeats the post once
// with the difference applied. The difference is local time minus server time, so a clock that
// runs ahead gives a positive value.
TEST(LoginFlowTest, ClockCorrectionPostsOnceMoreWithTheCorrectedKey) {
  CPortalClientFixture f("127.0.45.1");
  f.m_clock.SetNow(std::time(nullptr) + 3600);  // the local clock runs an hour ahead
  f.Login("127.0.45.1");

  EXPECT_EQ(f.RequestsOf(ESimRequestKind::LOGIN).size(), 2u);
  // The tolerance of 5 seconds covers real time passing between setting the clock and the portal's
  // answer.
  EXPECT_NEAR(f.Dlg().Record().m_nTimeDiff, 3600, 5);
  EXPECT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
  // The difference is also written to the settings, in the same value as in the record.
  EXPECT_EQ(f.m_settings.Value("time_diff"), std::to_string(f.Dlg().Record().m_nTimeDiff));
}

// The limit is strict and holds in both directions: 31 and -31 seconds cause a second post, 30 and
// -30 do not.
TEST(LoginFlowTest, OnlyADriftBeyondThirtySecondsIsWorthASecondPost) {
  struct CCase {
    int nDrift;
    size_t nPosts;
  };
  for (const CCase c : {CCase{31, 2}, CCase{30, 1}, CCase{-31, 2}, CCase{-30, 1}}) {
    SCOPED_TRACE(c.nDrift);
    CPortalClientFixture f("127.0.46.1");
    const int64_t tNow = f.m_clock.Now();
    // The forced reply answers every post alike, so even the corrected second post fails and the
    // login ends instead of looping. With a drift of 31 the portal claims tNow + 31, and local
    // minus server gives -31.
    f.m_sim.SetForcedLoginReply("time_error@" + std::to_string(tNow + c.nDrift));
    f.Login("127.0.46.1");
    EXPECT_EQ(f.RequestsOf(ESimRequestKind::LOGIN).size(), c.nPosts);
    // The difference is stored for small drifts as well, although they earn no second post.
    EXPECT_EQ(f.Dlg().Record().m_nTimeDiff, -c.nDrift);
    EXPECT_EQ(f.MessageTexts(), std::vector<std::string>{"Password error or Login time out"});
    EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
  }
}

TEST(LoginFlowTest, RepliesEndTheLoginAsTheirRowSays) {
  struct CCase {
    const char* pszReply;
    const char* pszMessage;  // null: online
    int64_t nUid;
  };
  // A keyword is recognised with a suffix after it, as in "mac_error|00". A number behind '@' is
  // no session id, so "@123" counts as a failed connection, while a bare "12345" is taken as the
  // uid.
  const CCase cases[] = {
      {"password_error", "Password are not correct", -1},
      {"mac_error|00", "Your Mac Address are not correct", -1},
      {"@123", "Failed to connect to server", -1},
      {"12345", nullptr, 12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszReply);
    CPortalClientFixture f("127.0.47.1", WithNotice("notice"));
    f.m_sim.SetForcedLoginReply(c.pszReply);
    f.Login("127.0.47.1");
    EXPECT_EQ(f.Dlg().Record().m_nUid, c.nUid);
    if (c.pszMessage) {
      EXPECT_EQ(f.MessageTexts(), std::vector<std::string>{c.pszMessage});
      EXPECT_EQ(f.m_window.MessageBoxes()[0].strCaption, "Login Failed");
      // A failed login must leave the window visible, so that the user can correct the input.
      EXPECT_EQ(f.m_window.CurrentShowState(), ShowState::Normal);
    } else {
      // The plain id goes online without the notice.
      EXPECT_TRUE(f.m_window.MessageBoxes().empty());
      EXPECT_EQ(f.m_window.CurrentShowState(), ShowState::Hidden);
      EXPECT_TRUE(f.RequestsOf(ESimRequestKind::NOTICE).empty());
      EXPECT_EQ(f.m_window.TrayIcon().nIconGroup, IDI_ONLINE);
    }
  }
}

// Hidden after a login only into a tray that the desktop shows: without one
// the window stays, the user's only way back to it.
TEST(LoginFlowTest, WindowHidesAfterALoginOnlyIntoAShownTray) {
  for (bool bTrayShown : {true, false}) {
    SCOPED_TRACE(bTrayShown);
    CPortalClientFixture f("127.0.41.3", WithNotice("notice"));
    f.m_window.SetTrayShown(bTrayShown);
    f.Login("127.0.41.3");
    // Stops here unless the login succeeded; otherwise a visible window in the second case would
    // prove nothing about the tray.
    ASSERT_EQ(f.Dlg().Record().m_nUid, CPortalClientFixture::UID);
    EXPECT_EQ(f.m_window.TrayIcon().nIconGroup, IDI_ONLINE);
    EXPECT_EQ(f.m_window.CurrentShowState(), bTrayShown ? ShowState::Hidden : ShowState::Normal);
  }
}

// An empty answer names no session: the client stays offline instead of
// showing "Connected" with nothing to log out or keep alive.
TEST(LoginFlowTest, AnEmptyReplyIsNoSession) {
  CPortalClientFixture f("127.0.52.1");
  // The scripted portal needs an address of its own, because the fixture's simulator already
  // occupies 127.0.52.1. The client reaches it through the typed server field.
  CScriptedHttpServer portal("127.0.52.2", 3333);
  ASSERT_TRUE(portal.Start());
  portal.Script(CScriptedResponse::Body(200, ""));
  f.Login("127.0.52.2");
  EXPECT_EQ(f.MessageTexts(), std::vector<std::string>{"Failed to connect to server"});
  EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
  EXPECT_EQ(f.m_window.TrayIcon().nIconGroup, IDI_OFFLINE);
  // One request in all: an empty answer is not tried again.
  EXPECT_EQ(portal.Requests().size(), 1u);
}

TEST(LoginFlowTest, AnOldClientIsToldAndUpdated) {
  CPortalClientFixture f("127.0.48.1");
  f.m_sim.SetForcedLoginReply("version_error");
  f.Login("127.0.48.1");
  EXPECT_EQ(f.MessageTexts(),
            std::vector<std::string>{"Client version is too low, Please update your version."});
  // The update itself, from the login thread: the download opens in the
  // browser and the window is asked to close.
  EXPECT_EQ(f.m_urlOpener.Urls(),
            std::vector<std::string>{std::string("http://127.0.48.1") + QUORVEL_UPDATE_PATH});
  EXPECT_TRUE(f.m_settings.Value("Download Directory").has_value());
  const auto log = f.m_queue.DispatchLog();
  // The close request has to be posted, so the login thread does not wait for a window that is
  // shutting down.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const CDispatchRecord& record) {
    return record.nMsg == WM_CLOSE && record.delivery == Delivery::Posted;
  }));
}

TEST(LoginFlowTest, UnreachablePortals) {
  // Nothing listens on this address: the post fails and the reply matches
  // no keyword.
  {
    CPortalClientFixture f("127.0.49.1");
    f.Login("127.0.49.2");
    EXPECT_EQ(f.MessageTexts(), std::vector<std::string>{"Failed to connect to server"});
    // The button must be usable after the failure, or the user could not try another server.
    EXPECT_TRUE(f.m_window.IsEnabled(IDC_LOGIN));
  }
  // An address that cannot even be connected to: only the status line says so.
  {
    CPortalClientFixture f("127.0.49.1");
    f.Login("bad host/");
    EXPECT_TRUE(f.m_window.MessageBoxes().empty());
    EXPECT_EQ(f.m_window.ItemText(IDC_TIME), "Failed to connect to server");
    EXPECT_TRUE(f.m_window.IsEnabled(IDC_LOGIN));
  }
}

// The name is checked before the password, and each refusal ends the attempt, so two attempts give
// exactly two boxes.
TEST(LoginFlowTest, MissingNameOrPasswordIsRefusedBeforeAnyRequest) {
  CPortalClientFixture f("127.0.50.1");
  f.Login("127.0.50.1", "", "secret");
  f.Login("127.0.50.1", "alice", "");
  const auto boxes = f.m_window.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].strText, "Username are not correct");
  EXPECT_EQ(boxes[1].strText, "Password are not correct");
  for (const auto& box : boxes) {
    EXPECT_EQ(box.strCaption, "Login Failed");
    EXPECT_EQ(box.icon, MessageBoxIcon::Warning);
  }
  // Focus reflects the second attempt, the one with the empty password.
  EXPECT_EQ(f.m_window.Focus(), IDC_PASSWORD);
  EXPECT_TRUE(f.m_sim.Requests().empty());
}

TEST(LoginFlowTest, ASecondLoginCannotStartWhileDiscoveryRuns) {
  CPortalClientFixture f("127.0.51.1");
  // A probe that takes the request and keeps silent holds the first login.
  CScriptedHttpServer probe(CPortalClientFixture::ProbeAddressOf("127.0.51.1"), 80);
  ASSERT_TRUE(probe.Start());
  probe.Script(CScriptedResponse::Fault(CScriptedResponse::EFault::NEVER_ANSWER));
  f.m_window.SetItemText(IDC_USERNAME, "alice");
  f.m_window.SetItemText(IDC_PASSWORD, "secret");
  f.OnWindowThread([&] { f.Dlg().OnLogin(); });
  // The second start is tried only once the probe has the first request; earlier, the first login
  // might not have reached discovery yet.
  ASSERT_TRUE(probe.WaitForRequests(1, DEFAULT_TEST_WAIT));
  // A second start with --login; the button itself cancels a login now.
  f.OnWindowThread([&] { f.Dlg().OnLogin(); });
  ASSERT_TRUE(f.Settle());
  // Stopping the silent probe ends the held request, so the first login can fail and finish.
  probe.Stop();
  ASSERT_TRUE(f.m_window.WaitUntil([&] { return !CClientDlgAccess::LoginRunning(f.Dlg()); }));
  // One probe request and one error box together show that the second start ran no login of its
  // own.
  EXPECT_EQ(probe.Requests().size(), 1u);
  EXPECT_EQ(f.MessageTexts(), std::vector<std::string>{"Can not find Authentication server."});
}

}  // namespace
