// The login, logout and heartbeat procedures on their own: a recording
// context in place of the session, a scripted portal on loopback, real UDP.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "http/scripted_http_server.h"
#include "platform/linux/udp_socket_linux.h"
#include "platform/text_codec.h"
#include "portal/heartbeat.h"
#include "portal/login.h"
#include "portal/login_cancel.h"
#include "portal/logout.h"
#include "portal/portal_connection.h"
#include "support/platform/test_clock.h"
#include "text/dotted_address.h"
#include "text/scramble.h"
#include "text/url_encode.h"

namespace {

using PortalProceduresTest = ::testing::Test;

// 2026-12-22 12:00:00 UTC; the test clock's local zone is UTC, so the day is 22.
constexpr int64_t TEST_NOW = 1797940800;

// The portal port is fixed, so cases are kept apart by address. This range differs from those of
// the connection tests, which may run at the same time.
std::string PortalAddress(int nHost) { return "127.0.23." + std::to_string(nHost); }

// Every call of the login, in order, as "what:value".
class CRecordingLoginContext : public ILoginContext {
 public:
  void ReportProgress(ELoginProgress progress) override {
    // The text can be empty: the report that the answer has arrived is recorded as just "status:",
    // the entry held in EXCHANGE.
    Record(std::string("status:") + LoginProgressText(progress));
  }
  void ShowFailure(const std::string& strText) override { Record("failure:" + strText); }
  void CommitServerIp(const std::string& strServerIp) override { Record("server:" + strServerIp); }
  void CommitTimeDiff(int32_t nTimeDiff) override {
    Record("timediff:" + std::to_string(nTimeDiff));
  }
  void ShowNotice(const std::string& strText) override { Record("notice:" + strText); }
  void CommitLastDay(const std::string& strDay) override { Record("day:" + strDay); }
  bool CommitSession(const CLoginResult& result) override {
    std::string strEntry = "session:" + std::to_string(result.nUid);
    // A reply that is a bare id carries no record and gives "session:12345"; a full reply adds the
    // five fields after the id.
    if (result.record)
      strEntry += "," + std::to_string(result.record->dwClientIp) + "," +
                  std::to_string(result.record->nKeepAlive) + "," +
                  std::to_string(result.record->nRemainFlux) + "," +
                  std::to_string(result.record->nRemainSeconds) + "," +
                  std::to_string(result.record->tCheckout);
    Record(strEntry);
    // Accepting the session lets the login go on to ReportOnline, which the successful cases
    // expect as the last entry.
    return true;
  }
  void ReportOnline() override { Record("online"); }
  void RequestClientUpdate() override { Record("update"); }

  // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::string> Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

 private:
  void Record(std::string strCall) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(strCall));
  }

  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

// An empty strServer makes the login look for the server first, as the discovery test uses.
CLoginInput InputFor(const std::string& strServer) {
  CLoginInput input;
  input.strServerIp = strServer;
  input.strUserName = "alice";
  input.strPassword = "secret";
  input.strMac = "00:11:22:33:44:55";
  input.strLastDay = "22";  // today's notice already seen
  return input;
}

// Rebuilds the body the login must post. Scrambling comes before URL encoding, because its output
// may hold bytes that a form cannot carry. The name goes in unencoded, which is right only for
// plain names such as "alice".
std::string FormFor(const CLoginInput& input, int32_t nTimeDiff) {
  // The key depends on the clock and on the offset, so a login that used the wrong offset would
  // give another password and MAC text and fail the comparison.
  const std::string strKey = LoginKey(TEST_NOW, nTimeDiff);
  return "username=" + input.strUserName +
         "&password=" + UrlEncode(ScrambleText(input.strPassword, strKey)) +
         "&drop=0&type=2&n=13&mac=" + UrlEncode(ScrambleText(input.strMac, strKey));
}

// The start of the exchange is the window's to show; the answer's arrival
// is reported.
const std::vector<std::string> EXCHANGE = {"status:"};

// Puts the arrival report in front of the calls that a case expects from the answer itself.
std::vector<std::string> AfterExchange(std::vector<std::string> calls) {
  calls.insert(calls.begin(), EXCHANGE.begin(), EXCHANGE.end());
  return calls;
}

TEST(PortalProceduresTest, LoginOutcomesReachTheContextInOrder) {
  // The second number of a full reply packs two values: 360288013139312641 is 83886090 * 2^32 + 1,
  // so the client address is 83886090 and the keep-alive value 1. In the notice the CP936 bytes
  // become 通知, "&nbsp;" is dropped and a remaining "&" becomes a line break; handled the other way
  // round, the "&" of "&nbsp;" would break the line too.
  const struct {
    std::string strReply;
    std::string strNotice;  // the portal's notice page; the day is new when not empty
    // The order counts as much as the entries: notice and day come before the session, and the
    // update request follows its failure text.
    std::vector<std::string> calls;
  } cases[] = {
      {"12345,360288013139312641,3,4,5", "",
       AfterExchange({"session:12345,83886090,1,3,4,5", "online"})},
      {"7,0,0,0,0", "\xcd\xa8\xd6\xaa&nbsp;a&b",
       AfterExchange({"notice:通知a\r\nb", "day:22", "session:7,0,0,0,0,0", "online"})},
      {"12345", "", AfterExchange({"session:12345", "online"})},
      {"password_error", "", AfterExchange({"failure:Password are not correct"})},
      {"version_error", "",
       AfterExchange({"failure:Client version is too low, Please update your version.", "update"})},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.strReply);
    // The cases use hosts 1 to 5, clear of the other tests in this file.
    const std::string strPortal = PortalAddress(static_cast<int>(i + 1));
    CScriptedHttpServer server(strPortal, CPortalConnection::PORTAL_PORT);
    ASSERT_TRUE(server.Start());
    server.Script(CScriptedResponse::Body(200, c.strReply));
    // The notice page is the portal's web server's, on the HTTP port.
    CScriptedHttpServer noticeServer(strPortal, 80);
    CLoginInput input = InputFor(strPortal);
    if (!c.strNotice.empty()) {
      // Started only for the case that needs it, since Linux by default lets only privileged
      // processes listen on ports below 1024.
      ASSERT_TRUE(noticeServer.Start());
      noticeServer.Script(CScriptedResponse::Body(200, c.strNotice));
      // Differs from the test clock's day, 22, which is what makes the login fetch the notice.
      input.strLastDay = "21";
    }
    CRecordingLoginContext context;
    const CTestClock clock(TEST_NOW);

    CLoginCancel cancel;
    EXPECT_EQ(LoginThreadProc(input, context, clock, cancel), 0u);
    EXPECT_EQ(context.Calls(), c.calls);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].m_strRequestLine, "POST /cgi-bin/do_login HTTP/1.1");
    // The offset is 0 because InputFor sets none and no reply here corrects the clock.
    EXPECT_EQ(requests[0].m_strBody, FormFor(input, 0));
    const auto noticeRequests = noticeServer.Requests();
    // Without a new day the notice page must not be requested at all.
    ASSERT_EQ(noticeRequests.size(), c.strNotice.empty() ? 0u : 1u);
    if (!c.strNotice.empty())
      EXPECT_EQ(noticeRequests[0].m_strRequestLine, "GET /get_msg.php HTTP/1.1");
  }
}

// What the HTTP path hands the login: only a 2xx answer's body, after the
// redirects, and only a reply that names a session goes online.
TEST(PortalProceduresTest, AnswersThatAreNoSessionFailTheLogin) {
  // Still begins with the arrival report, because even these answers complete the exchange before
  // the login judges them.
  const std::vector<std::string> FAILED = AfterExchange({"failure:Failed to connect to server"});
  // The bodies "12345" and "1" would name a session under status 200, so those cases show that the
  // status is looked at before the text. Id 0 counts as no session even with all its fields
  // present.
  const struct {
    const char* pszName;
    std::vector<CScriptedResponse> answers;
    std::vector<std::string> calls;
  } cases[] = {
      {"empty", {CScriptedResponse::Body(200, "")}, FAILED},
      {"500 with an id", {CScriptedResponse::Body(500, "12345")}, FAILED},
      {"500 empty", {CScriptedResponse::Body(500, "")}, FAILED},
      {"404 empty", {CScriptedResponse::Body(404, "")}, FAILED},
      {"busy", {CScriptedResponse::Body(200, "Server busy, please try again later")}, FAILED},
      {"id 0", {CScriptedResponse::Body(200, "0,1,2,3,4")}, FAILED},
      {"redirected",
       {CScriptedResponse::Redirect(302, "/cgi-bin/moved"), CScriptedResponse::Body(200, "12345")},
       AfterExchange({"session:12345", "online"})},
      {"redirected to an error",
       {CScriptedResponse::Redirect(302, "/cgi-bin/moved"), CScriptedResponse::Body(503, "1")},
       FAILED},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.pszName);
    // Eight cases take hosts 60 to 67 and so stay below the 70 of the next test.
    const std::string strPortal = PortalAddress(static_cast<int>(60 + i));
    CScriptedHttpServer server(strPortal, CPortalConnection::PORTAL_PORT);
    ASSERT_TRUE(server.Start());
    for (const auto& answer : c.answers) server.Script(answer);
    CRecordingLoginContext context;
    const CTestClock clock(TEST_NOW);
    CLoginCancel cancel;
    LoginThreadProc(InputFor(strPortal), context, clock, cancel);
    EXPECT_EQ(context.Calls(), c.calls);
    // As many requests as answers: redirects are followed to their end, and a failure is not tried
    // again.
    EXPECT_EQ(server.Requests().size(), c.answers.size());
  }
}

// A portal that trickles its answer, a byte every 0.9 s, is cut off at the
// exchange's deadline instead of holding the caller for minutes.
TEST(PortalProceduresTest, ATricklingPortalIsCutOffAtTheDeadline) {
  const std::string strPortal = PortalAddress(70);
  CScriptedHttpServer server(strPortal, CPortalConnection::PORTAL_PORT);
  ASSERT_TRUE(server.Start());
  // 500 bytes at 0.9 s each take 450 s. That is far beyond the 30 s waited below, so a result in
  // time can come only from the deadline.
  CScriptedResponse trickle = CScriptedResponse::Body(200, std::string(500, 'x'));
  trickle.m_nChunkSize = 1;
  trickle.m_pause = std::chrono::milliseconds(900);
  server.Script(trickle);

  auto result = std::async(std::launch::async, [&] { return SendLogout(strPortal, 1, 2); });
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the deadline did not end the logout";
    // Ends the exchange from the server's side, so that get() below returns.
    server.Stop();
  }
  // A portal that was reached but gave no complete answer counts as Refused; NoConnection is for
  // an address that cannot be used.
  EXPECT_EQ(result.get(), LogoutResult::Refused);
}

TEST(PortalProceduresTest, ClockCorrectionCommitsTheOffsetAndPostsOnceMore) {
  const std::string strPortal = PortalAddress(20);
  CScriptedHttpServer server(strPortal, CPortalConnection::PORTAL_PORT);
  ASSERT_TRUE(server.Start());
  // The portal's clock is an hour behind the client's estimate.
  server.Script(CScriptedResponse::Body(200, "time_error@" + std::to_string(TEST_NOW - 3600)));
  // The answer to the second post; the first one gets the clock correction.
  server.Script(CScriptedResponse::Body(200, "12345"));
  const CLoginInput input = InputFor(strPortal);
  CRecordingLoginContext context;
  const CTestClock clock(TEST_NOW);

  CLoginCancel cancel;
  LoginThreadProc(input, context, clock, cancel);
  // The offset is client time minus portal time, TEST_NOW - (TEST_NOW - 3600) = 3600, so it is
  // positive when the portal is behind. It is committed before the session, and the arrival is
  // reported once although two posts were made.
  EXPECT_EQ(context.Calls(), AfterExchange({"timediff:3600", "session:12345", "online"}));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].m_strBody, FormFor(input, 0));
  // The second form must be built anew with the corrected key; sending the first body again would
  // fail here.
  EXPECT_EQ(requests[1].m_strBody, FormFor(input, 3600));
}

TEST(PortalProceduresTest, DiscoveryCommitsTheFoundServerBeforeLoggingIn) {
  const std::string strPortal = PortalAddress(30);
  CScriptedHttpServer portal(strPortal, CPortalConnection::PORTAL_PORT);
  ASSERT_TRUE(portal.Start());
  portal.Script(CScriptedResponse::Body(200, "12345"));
  CScriptedHttpServer probe(PortalAddress(31), 0);
  ASSERT_TRUE(probe.Start());
  // The server's address is taken from the link in this page, not from the address that was
  // probed, which is why the two hosts differ.
  probe.Script(CScriptedResponse::Body(200, "<a href=\"http://" + strPortal + "/index.html\">"));

  // The empty address is what starts the discovery.
  CLoginInput input = InputFor("");
  input.strDiscoveryProbeAddress = PortalAddress(31) + ":" + std::to_string(probe.Port());
  CRecordingLoginContext context;
  const CTestClock clock(TEST_NOW);
  CLoginCancel cancel;
  LoginThreadProc(input, context, clock, cancel);

  // After a discovery the login itself reports the start of the exchange, which the tests with a
  // known server do not see.
  std::vector<std::string> expected = {"server:" + strPortal, "status:Is login,Please Waiting..."};
  for (const auto& strCall : AfterExchange({"session:12345", "online"}))
    expected.push_back(strCall);
  EXPECT_EQ(context.Calls(), expected);
  EXPECT_EQ(portal.Requests().size(), 1u);
}

TEST(PortalProceduresTest, LogoutResults) {
  // The reply must match exactly: a capital letter or a trailing space is enough for Refused.
  const struct {
    std::string strReply;
    LogoutResult result;
  } cases[] = {
      {"logout_ok", LogoutResult::LoggedOut},
      {"Logout_ok", LogoutResult::Refused},
      {"logout_ok ", LogoutResult::Refused},
      {"", LogoutResult::Refused},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].strReply);
    const std::string strPortal = PortalAddress(static_cast<int>(40 + i));
    CScriptedHttpServer server(strPortal, CPortalConnection::PORTAL_PORT);
    ASSERT_TRUE(server.Start());
    server.Script(CScriptedResponse::Body(200, cases[i].strReply));
    // The id is 2^32, one more than 32 bits can hold. An id narrowed on its way would be posted as
    // 0.
    EXPECT_EQ(SendLogout(strPortal, 4294967296), cases[i].result);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].m_strRequestLine, "POST /cgi-bin/do_logout HTTP/1.1");
    EXPECT_EQ(requests[0].m_strBody, "uid=4294967296");
  }
  // An address that cannot form a URL host sends nothing.
  EXPECT_EQ(SendLogout("bad host/", 12345), LogoutResult::NoConnection);
}

TEST(PortalProceduresTest, HeartbeatCarriesTheSessionIdToItsServer) {
  const std::string strPortal = PortalAddress(50);
  auto receiver = CLinuxUdpSocket::Create();
  ASSERT_TRUE(receiver);
  // Bound before the heartbeat is sent, because a datagram to a port that nobody has opened is
  // lost.
  ASSERT_TRUE(receiver->BindTo(ParseDottedAddress(strPortal), HEARTBEAT_PORT));
  // Without a limit, a missing heartbeat would block the test instead of failing it.
  ASSERT_TRUE(receiver->SetReceiveTimeout(2000));
  CLinuxUdpSockets udp;

  EXPECT_EQ(HeartbeatThreadProc(strPortal, 12345, udp), 0u);
  // Larger than the 8 bytes expected, so a datagram that is too long shows in the returned count
  // instead of being cut to fit.
  unsigned char buffer[16] = {};
  uint32_t dwFrom = 0;
  ASSERT_EQ(receiver->ReceiveFrom(buffer, sizeof buffer, dwFrom), 8);
  // 12345 is 0x3039, sent as 8 bytes with the lowest first: 0x39, 0x30 and six zeros.
  const unsigned char expected[8] = {0x39, 0x30, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 8),
            std::vector<unsigned char>(expected, expected + 8));

  // A host name is no destination: nothing leaves.
  ASSERT_TRUE(receiver->SetReceiveTimeout(200));
  // The return value is 0 here as well, so only the silent receiver shows that nothing was sent.
  EXPECT_EQ(HeartbeatThreadProc("portal.invalid", 12345, udp), 0u);
  EXPECT_EQ(receiver->ReceiveFrom(buffer, sizeof buffer, dwFrom), -1);
}

}  // namespace
