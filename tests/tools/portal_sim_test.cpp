/*
 * Runs the portal simulator inside the test process and talks to it over loopback as a client
 * would: HTTP for logins, logouts, web pages and discovery, UDP for heartbeats and pushed
 * messages. A server test fills the options, calls Start and then asks the simulator for its real
 * ports, because the options hold 0. It checks the reply and often the record that Requests()
 * keeps of the exchange. Accounts are written in UTF-8 while names and texts travel as CP936
 * bytes, so tests convert where the bytes on the wire matter.
 */
#include "portal_sim.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "sim_accounts.h"
#include "sim_log.h"
#include "sim_test_http.h"
#include "text/decimal.h"
#include "text/dotted_address.h"
#include "text/scramble.h"
#include "text/url_encode.h"

namespace {

using namespace std::chrono_literals;
using PortalSimTest = ::testing::Test;

constexpr int64_t ONE_DAY = 86400;

std::string Address(int nHost) { return "127.0.31." + std::to_string(nHost); }

// Options on an address of the test's own, every port chosen by the system.
CPortalSimOptions OptionsOn(int nHost) {
  // The real port numbers exist only after Start has bound the sockets. Url() therefore takes the
  // port as an argument and reads just the address from the options.
  CPortalSimOptions options;
  options.m_strAddress = Address(nHost);
  options.m_nHttpPort = 0;
  options.m_nWebPort = 0;
  options.m_nHeartbeatPort = 0;
  options.m_nProbePort = 0;
  options.m_nSelfServicePort = 0;
  return options;
}

// Sets just the name and the password; the other members keep their defaults, which give a login
// uid 1000 and mode 1 in the tests below.
CPortalSimAccount Account(std::string strUser, std::string strPassword) {
  CPortalSimAccount account;
  account.m_strUser = std::move(strUser);
  account.m_strPassword = std::move(strPassword);
  return account;
}

std::string Url(const CPortalSimOptions& options, uint16_t nPort, const std::string& strPath) {
  return "http://" + options.m_strAddress + ":" + std::to_string(nPort) + strPath;
}

// The login form as the client builds it, keyed by its estimate of the
// server clock. User, password and MAC text are CP936 bytes.
std::string LoginBody(const std::string& strUser, const std::string& strPassword,
                      const std::string& strMac, int64_t nClientEstimate) {
  // All times within one minute share a key: 1700000000 / 60 gives "28333333". A client whose
  // clock is off by more than the server tolerates therefore scrambles with a key the server
  // doesn't expect.
  std::string strKey = std::to_string(static_cast<uint32_t>(nClientEstimate) / 60);
  // The order matters: the text is scrambled first and URL-encoded second, because scrambled text
  // can hold characters such as '=' and ':'. The user name goes in as raw bytes, neither scrambled
  // nor encoded.
  return "username=" + strUser + "&password=" + UrlEncode(ScrambleText(strPassword, strKey)) +
         "&drop=1&type=2&n=13&mac=" + UrlEncode(ScrambleText(strMac, strKey));
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// A UDP socket bound to a loopback address, read with a bounded wait.
class CUdpReceiver {
 public:
  explicit CUdpReceiver(const std::string& strAddress) {
    m_nFd = socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed address leaves the port at 0, so bind picks a free one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, strAddress.c_str(), &addr.sin_addr);
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and can't be
    // used in a constructor.
    EXPECT_EQ(bind(m_nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t nLen = sizeof addr;
    // Asked after bind, when the chosen port is known; it comes back in network byte order and is
    // converted for Port().
    getsockname(m_nFd, reinterpret_cast<sockaddr*>(&addr), &nLen);
    m_nPort = ntohs(addr.sin_port);
  }
  ~CUdpReceiver() { close(m_nFd); }

  uint16_t Port() const { return m_nPort; }

  // The next datagram and its sender's address; false after 5 s without one.
  bool Receive(std::string& strPayload, std::string& strFrom) {
    pollfd fd{m_nFd, POLLIN, 0};
    if (poll(&fd, 1, 5000) != 1) return false;
    char buffer[4096];
    sockaddr_in from{};
    socklen_t nLen = sizeof from;
    // One call takes one whole datagram, and anything beyond the buffer would be cut off. An empty
    // datagram is still a datagram, so a size of 0 counts as received and just a negative result
    // fails.
    ssize_t nRead =
        recvfrom(m_nFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &nLen);
    if (nRead < 0) return false;
    strPayload.assign(buffer, static_cast<size_t>(nRead));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    strFrom = text;
    return true;
  }

 private:
  int m_nFd = -1;
  uint16_t m_nPort = 0;
};

// Opens a fresh, unbound socket per call, so each datagram leaves from a port the system picks.
// Nothing comes back; the caller has to wait for the receiving side to record it.
void SendDatagramTo(const std::string& strAddress, uint16_t nPort, const std::string& strPayload) {
  int nFd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(nPort);
  inet_pton(AF_INET, strAddress.c_str(), &addr.sin_addr);
  sendto(nFd, strPayload.data(), strPayload.size(), 0, reinterpret_cast<sockaddr*>(&addr),
         sizeof addr);
  close(nFd);
}

TEST(PortalSimTest, LoginGetsTheOnlineRecordAsTheClientReadsIt) {
  CPortalSimOptions options = OptionsOn(1);
  CPortalSimAccount alice = Account("alice", "secret");
  // Three different figures, so that fields swapped in the reply would show.
  alice.m_nFlux = 5000000;
  alice.m_nSeconds = 3725;
  alice.m_nCheckout = 1700000000;
  options.m_accounts = {alice};
  CPortalSim sim(options);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;

  // The client's own address is set because the reply carries it and the record names it as the
  // peer.
  CTestHttp http("127.0.31.101");
  CTestHttp::CResult reply = http.Post(Url(options, sim.HttpPort(), "/cgi-bin/do_login"),
                                       LoginBody("alice", "secret", "00:11:22:33:44:55", Now()));
  ASSERT_EQ(reply.m_nStatus, 200);
  // uid, (client address << 32 | mode), flux, seconds, checkout.
  EXPECT_EQ(reply.m_strBody, "1000,7286543267569598465,5000000,3725,1700000000");
  uint64_t nSecond = static_cast<uint64_t>(ParseInt64("7286543267569598465"));
  EXPECT_EQ(nSecond >> 32, ParseDottedAddress("127.0.31.101"));
  EXPECT_EQ(nSecond & 0xffffffffu, 1u);
  EXPECT_TRUE(sim.IsSessionLive(1000));

  std::vector<CSimRequest> requests = sim.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const CSimRequest& login = requests[0];
  EXPECT_EQ(login.m_eKind, ESimRequestKind::LOGIN);
  EXPECT_EQ(login.m_strMethod, "POST");
  EXPECT_EQ(login.m_strPath, "/cgi-bin/do_login");
  EXPECT_EQ(login.m_strPeer.rfind("127.0.31.101:", 0), 0u);
  EXPECT_NE(login.m_strHeaders.find("Content-Type: application/x-www-form-urlencoded\r\n"),
            std::string::npos);
  // The record uses its own field names: the form sends "username" and the record says "user". The
  // MAC text is kept unscrambled.
  EXPECT_EQ(login.Field("user"), "alice");
  EXPECT_EQ(login.Field("drop"), "1");
  EXPECT_EQ(login.Field("n"), "13");
  EXPECT_EQ(login.Field("mac"), "00:11:22:33:44:55");
  EXPECT_EQ(login.m_strResult, reply.m_strBody);
}

TEST(PortalSimTest, AccountSettingsShapeTheReply) {
  struct CCase {
    const char* pLine;
    const char* pReply;
  };
  // 10.0.0.200 has its high bit set: the second field goes beyond the signed
  // range and is printed unsigned, which the client's reading wraps back.
  const CCase cases[] = {
      {"bob pw uid=77 mode=2 ip=10.0.0.5 flux=1 seconds=2 checkout=3",
       "77,360288013139312642,1,2,3"},
      {"bob pw uid=4294967296 plain=1", "4294967296"},
      {"bob pw uid=5 ip=10.0.0.200", "5,14411518850535260161,0,0,0"},
  };
  int nHost = 2;
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.pLine);
    CPortalSimOptions options = OptionsOn(nHost++);
    CPortalSimAccount account;
    std::string strError;
    ASSERT_TRUE(ParseAccountLine(c.pLine, account, strError)) << strError;
    options.m_accounts = {account};
    CPortalSim sim(options);
    ASSERT_TRUE(sim.Start(strError)) << strError;
    CTestHttp http;
    EXPECT_EQ(http.Post(Url(options, sim.HttpPort(), "/cgi-bin/do_login"),
                        LoginBody("bob", "pw", "", Now()))
                  .m_strBody,
              c.pReply);
  }
  // The printed value is above 2^63, so ParseInt64 wraps it to a negative number. The cast back to
  // unsigned restores the bits before the shift, and the address comes out whole.
  EXPECT_EQ(static_cast<uint64_t>(ParseInt64("14411518850535260161")) >> 32,
            ParseDottedAddress("10.0.0.200"));
}

TEST(PortalSimTest, PasswordIsJudgedByTheMinuteOfItsKey) {
  struct CCase {
    int64_t nClientOffset;  // client's estimate minus the server clock
    const char* pOutcome;
  };
  // Cases stay true even when a minute boundary passes between the test's
  // clock read and the simulator's.
  const CCase cases[] = {
      {0, "accepted"},
      {60, "accepted"},
      {-3600, "time_error"},
      {3600, "time_error"},
      {ONE_DAY - 300, "time_error"},
      {-2 * ONE_DAY, "password_error"},
  };
  CPortalSimOptions options = OptionsOn(10);
  options.m_nClockOffset = 5000;  // the server's clock need not be ours
  options.m_accounts = {Account("carol", "pass word")};
  CPortalSim sim(options);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;
  CTestHttp http;
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.nClientOffset);
    // Estimates start from the simulator's clock, which runs 5000 s ahead of the local one.
    // Reading it before and after the request gives the limits for the time the reply reports.
    int64_t nBefore = sim.ServerTime();
    std::string strReply = http.Post(Url(options, sim.HttpPort(), "/cgi-bin/do_login"),
                                     LoginBody("carol", "pass word", "", nBefore + c.nClientOffset))
                               .m_strBody;
    int64_t nAfter = sim.ServerTime();
    // The outcome is a char pointer, so it is made a string first; comparing the pointers would
    // compare addresses, not text.
    if (std::string(c.pOutcome) == "accepted") {
      EXPECT_NE(strReply.find(','), std::string::npos) << strReply;
    } else if (std::string(c.pOutcome) == "time_error") {
      ASSERT_EQ(strReply.rfind("time_error@", 0), 0u) << strReply;
      int64_t nServerTime = std::stoll(strReply.substr(strReply.find('@') + 1));
      EXPECT_GE(nServerTime, nBefore);
      EXPECT_LE(nServerTime, nAfter);
    } else {
      EXPECT_EQ(strReply, c.pOutcome);
    }
  }
}

TEST(PortalSimTest, ClockCorrectionFromTheReplyLogsIn) {
  CPortalSimOptions options = OptionsOn(11);
  options.m_accounts = {Account("dave", "pw")};
  CPortalSim sim(options);
  // Two hours behind the client, far enough for a first login with the local clock to be refused
  // with time_error.
  sim.SetClockOffset(-7200);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;
  CTestHttp http("127.0.31.111");
  std::string strUrl = Url(options, sim.HttpPort(), "/cgi-bin/do_login");

  std::string strFirst = http.Post(strUrl, LoginBody("dave", "pw", "", Now())).m_strBody;
  ASSERT_EQ(strFirst.rfind("time_error@", 0), 0u) << strFirst;
  // The difference is local time minus server time, about 7200 here. Subtracting it from a later
  // Now() gives the server's clock again, which is the estimate that makes the second login
  // succeed.
  int64_t nTimeDiff = Now() - std::stoll(strFirst.substr(strFirst.find('@') + 1));
  EXPECT_EQ(http.Post(strUrl, LoginBody("dave", "pw", "", Now() - nTimeDiff)).m_strBody,
            "1000,8007119207948877825,0,0,0");
}

TEST(PortalSimTest, RefusalsNameTheirCause) {
  CPortalSimOptions options = OptionsOn(12);
  CPortalSimAccount erin = Account("erin", "right");
  // Upper-case 'A' on purpose, while the client sends lower case, so the login at the end proves
  // the loose comparison.
  erin.m_strMac = "00:1A:2b:3c:4d:5e";
  options.m_accounts = {erin};
  CPortalSim sim(options);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;
  CTestHttp http;
  std::string strUrl = Url(options, sim.HttpPort(), "/cgi-bin/do_login");
  const std::string strMac = "00:1a:2b:3c:4d:5e";

  EXPECT_EQ(http.Post(strUrl, LoginBody("nobody", "right", strMac, Now())).m_strBody,
            "username_error");
  // User names, unlike MAC texts, are matched with regard to case.
  EXPECT_EQ(http.Post(strUrl, LoginBody("Erin", "right", strMac, Now())).m_strBody,
            "username_error");
  EXPECT_EQ(http.Post(strUrl, LoginBody("erin", "wrong", strMac, Now())).m_strBody,
            "password_error");
  // The user name and the password are right here, so the MAC alone decides, and the reply repeats
  // the MAC that was sent.
  EXPECT_EQ(http.Post(strUrl, LoginBody("erin", "right", "00:1a:2b:3c:4d:5f", Now())).m_strBody,
            "mac_error|00:1a:2b:3c:4d:5f");
  // A body with no form fields in it has no user name to find and gets the same answer as an
  // unknown one.
  EXPECT_EQ(http.Post(strUrl, "garbage").m_strBody, "username_error");
  // The MAC text is compared without regard to letter case.
  EXPECT_NE(http.Post(strUrl, LoginBody("erin", "right", strMac, Now())).m_strBody.find(','),
            std::string::npos);
}

TEST(PortalSimTest, UserNamesAreMatchedAsCp936Bytes) {
  CPortalSimOptions options = OptionsOn(13);
  options.m_accounts = {Account("张三", "密码9"), Account("a b&c", "x&y z")};
  CPortalSim sim(options);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;
  CTestHttp http;
  std::string strUrl = Url(options, sim.HttpPort(), "/cgi-bin/do_login");

  // A comma at index 4 means a record that starts with a four-digit uid, which tells an accepted
  // login from an error word.
  EXPECT_EQ(http.Post(strUrl, LoginBody(Utf8ToCp936("张三"), Utf8ToCp936("密码9"), "", Now()))
                .m_strBody.find(','),
            4u);
  // The name arrived as CP936 bytes but is recorded in UTF-8, the same form the account was given
  // in.
  EXPECT_EQ(sim.Requests().back().Field("user"), "张三");
  // The same name in UTF-8 bytes is another name.
  EXPECT_EQ(http.Post(strUrl, LoginBody("张三", Utf8ToCp936("密码9"), "", Now())).m_strBody,
            "username_error");
  // The raw user name may hold blanks and '&'.
  EXPECT_EQ(http.Post(strUrl, LoginBody("a b&c", "x&y z", "", Now())).m_strBody.find(','), 4u);
  EXPECT_EQ(sim.Requests().back().Field("user"), "a b&c");
}

TEST(PortalSimTest, ForcedReplyAnswersEveryLogin) {
  CPortalSimOptions options = OptionsOn(14);
  options.m_strLoginReply = "status_error";
  options.m_accounts = {Account("fay", "pw")};
  CPortalSim sim(options);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;
  CTestHttp http;
  std::string strUrl = Url(options, sim.HttpPort(), "/cgi-bin/do_login");

  EXPECT_EQ(http.Post(strUrl, LoginBody("fay", "pw", "", Now())).m_strBody, "status_error");
  // The forced reply comes before any check of the account, so an unknown user gets it as well.
  EXPECT_EQ(http.Post(strUrl, LoginBody("nobody", "pw", "", Now())).m_strBody, "status_error");
  // Given with its length and holding 0xff and a control character, to show that a forced reply
  // goes out byte for byte, with no conversion.
  const std::string strBytes("@1\xff\x01|x", 6);
  sim.SetForcedLoginReply(strBytes);
  EXPECT_EQ(http.Post(strUrl, LoginBody("fay", "pw", "", Now())).m_strBody, strBytes);
  // An empty text switches forcing off, and the login is judged normally again.
  sim.SetForcedLoginReply("");
  EXPECT_EQ(http.Post(strUrl, LoginBody("fay", "pw", "", Now())).m_strBody.find(','), 4u);

  // The capital letter sets this apart from the simulator's own "logout_ok", so a match can come
  // just from the forced text.
  sim.SetForcedLogoutReply("Logout_ok");
  EXPECT_EQ(http.Post(Url(options, sim.HttpPort(), "/cgi-bin/do_logout"), "uid=1000").m_strBody,
            "Logout_ok");
}

// A logout works on the uid that the login record begins with. The first one ends the session, so
// the same request again finds nothing to end and is refused, as are missing, negative and
// non-numeric uids.
TEST(PortalSimTest, LogoutEndsALiveSessionOnce) {
  CPortalSimOptions options = OptionsOn(15);
  options.m_accounts = {Account("gus", "pw")};
  CPortalSim sim(options);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;
  CTestHttp http;
  std::string strLogout = Url(options, sim.HttpPort(), "/cgi-bin/do_logout");
  std::string strRecord = http.Post(Url(options, sim.HttpPort(), "/cgi-bin/do_login"),
                                    LoginBody("gus", "pw", "", Now()))
                              .m_strBody;
  std::string strUid = strRecord.substr(0, strRecord.find(','));
  ASSERT_EQ(strUid, "1000");

  EXPECT_EQ(http.Post(strLogout, "uid=" + strUid).m_strBody, "logout_ok");
  EXPECT_FALSE(sim.IsSessionLive(1000));
  EXPECT_EQ(http.Post(strLogout, "uid=" + strUid).m_strBody, "logout_error");
  for (const char* pBody : {"uid=", "uid=abc", "uid=1000x", "", "uid=-1"})
    EXPECT_EQ(http.Post(strLogout, pBody).m_strBody, "logout_error") << pBody;

  std::vector<CSimRequest> requests = sim.Requests();
  // Records stand in order of arrival: the login is at 0 and the successful logout at 1.
  EXPECT_EQ(requests[1].m_eKind, ESimRequestKind::LOGOUT);
  EXPECT_EQ(requests[1].Field("uid"), "1000");
  EXPECT_EQ(requests[1].m_strResult, "logout_ok");
}

// A portal that restarted: the session it issued is gone for a logout and
// a heartbeat, and the next login gets one anew.
TEST(PortalSimTest, ForgottenSessionsAreGoneForLogoutAndHeartbeat) {
  CPortalSimOptions options = OptionsOn(23);
  options.m_accounts = {Account("gus", "pw")};
  CPortalSim sim(options);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;
  CTestHttp http;
  const std::string strLogin = Url(options, sim.HttpPort(), "/cgi-bin/do_login");
  std::string strRecord = http.Post(strLogin, LoginBody("gus", "pw", "", Now())).m_strBody;
  ASSERT_EQ(strRecord.substr(0, strRecord.find(',')), "1000");
  ASSERT_TRUE(sim.IsSessionLive(1000));

  // The control request goes to the web port, not the login port, and its reply tells how many
  // sessions were dropped.
  CTestHttp::CResult forget = http.Get(Url(options, sim.WebPort(), "/sim/forget"));
  EXPECT_EQ(forget.m_nStatus, 200);
  EXPECT_EQ(forget.m_strBody, "forgotten 1\n");
  EXPECT_FALSE(sim.IsSessionLive(1000));
  // back() is the latest record, so this check has to come before the next request is sent.
  EXPECT_EQ(sim.Requests().back().m_eKind, ESimRequestKind::CONTROL);
  EXPECT_EQ(http.Post(Url(options, sim.HttpPort(), "/cgi-bin/do_logout"), "uid=1000").m_strBody,
            "logout_error");
  EXPECT_EQ(sim.ForgetSessions(), 0u);

  strRecord = http.Post(strLogin, LoginBody("gus", "pw", "", Now())).m_strBody;
  // Forgetting sessions doesn't reset the uid counter. A client still holding uid 1000 therefore
  // can't act on the new session by accident.
  EXPECT_EQ(strRecord.substr(0, strRecord.find(',')), "1001");
  EXPECT_TRUE(sim.IsSessionLive(1001));
  // Forgetting is tied to GET; a POST to the same path is answered with 405.
  EXPECT_EQ(http.Post(Url(options, sim.WebPort(), "/sim/forget"), "").m_nStatus, 405);
}

TEST(PortalSimTest, HeartbeatsAreCountedPerUid) {
  CPortalSimOptions options = OptionsOn(16);
  CPortalSim sim(options);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;

  // A heartbeat is the uid as eight bytes, lowest first: the fifth byte 01 stands for 2^32, and 39
  // 30 for 0x3039. The lengths are given because the texts contain zero bytes.
  const std::string strBig("\x00\x00\x00\x00\x01\x00\x00\x00", 8);    // 4294967296
  const std::string strSmall("\x39\x30\x00\x00\x00\x00\x00\x00", 8);  // 12345
  SendDatagramTo(options.m_strAddress, sim.HeartbeatPort(), strBig);
  // Three bytes are too few for a uid. The datagram is recorded as "ignored" and the ones after it
  // are still counted.
  SendDatagramTo(options.m_strAddress, sim.HeartbeatPort(), std::string("\x39\x30\x00", 3));
  SendDatagramTo(options.m_strAddress, sim.HeartbeatPort(), strSmall);
  SendDatagramTo(options.m_strAddress, sim.HeartbeatPort(), strBig);
  // UDP gives the sender no reply, so the test waits for four records, the ignored one included,
  // before it reads the counts.
  ASSERT_TRUE(sim.WaitForRequests(4, 5s));

  // Both datagrams for this uid count together although each came from a socket of its own. No
  // login took place, so counting needs no session.
  EXPECT_EQ(sim.HeartbeatCount(4294967296), 2);
  EXPECT_EQ(sim.HeartbeatCount(12345), 1);
  EXPECT_EQ(sim.HeartbeatCount(3), 0);
  int nIgnored = 0;
  for (const CSimRequest& request : sim.Requests()) {
    EXPECT_EQ(request.m_eKind, ESimRequestKind::HEARTBEAT);
    if (request.m_strResult == "ignored") ++nIgnored;
  }
  EXPECT_EQ(nIgnored, 1);
}

TEST(PortalSimTest, PushedMessagesLeaveFromThePortalAddressInCp936) {
  CPortalSimOptions options = OptionsOn(17);
  CPortalSim sim(options);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;
  // Bound before the push, because a datagram sent to a port nobody holds is lost.
  CUdpReceiver client(Address(117));
  std::string strPayload, strFrom;

  ASSERT_TRUE(sim.PushMessage(Address(117), 2, "你好", client.Port()));
  ASSERT_TRUE(client.Receive(strPayload, strFrom));
  // The payload is the kind as a digit, '&', and the text in CP936, two bytes for each of the two
  // characters. The same text in UTF-8 would take six bytes.
  EXPECT_EQ(strPayload, "2&\xc4\xe3\xba\xc3");
  // The push must leave from the portal's own address, not from another loopback address the
  // system might pick.
  EXPECT_EQ(strFrom, options.m_strAddress);

  // The control endpoint lets a script push with curl.
  CTestHttp http;
  CTestHttp::CResult reply =
      http.Get(Url(options, sim.WebPort(),
                   "/sim/push?to=" + Address(117) +
                       "&kind=0&text=timeout_error&port=" + std::to_string(client.Port())));
  EXPECT_EQ(reply.m_nStatus, 200);
  ASSERT_TRUE(client.Receive(strPayload, strFrom));
  EXPECT_EQ(strPayload, "0&timeout_error");
  EXPECT_EQ(
      http.Get(Url(options, sim.WebPort(), "/sim/push?to=host.example&kind=2&text=x")).m_nStatus,
      400);
  // A target has to be a numeric address: the call returns false, and the endpoint above answers a
  // host name with 400.
  EXPECT_FALSE(sim.PushMessage("not an address", 2, "x", client.Port()));
}

TEST(PortalSimTest, DiscoveryPageNamesThePortal) {
  CPortalSimOptions options = OptionsOn(18);
  options.m_strProbeAddress = Address(118);
  CPortalSim sim(options);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;
  CTestHttp http;
  // Built by hand because the probe listens on an address of its own, while Url() uses the
  // portal's.
  std::string strProbe = "http://" + Address(118) + ":" + std::to_string(sim.ProbePort());

  CTestHttp::CResult page = http.Get(strProbe + "/");
  EXPECT_EQ(page.m_nStatus, 200);
  size_t nAt = page.m_strBody.find("http://");
  ASSERT_NE(nAt, std::string::npos);
  // The host as discovery reads it: after the first "http://", up to the next '/'.
  std::string strRest = page.m_strBody.substr(nAt + 7);
  // The page names the portal's address and not the one that was asked, and it carries no port.
  EXPECT_EQ(strRest.substr(0, strRest.find('/')), "127.0.31.18");
  EXPECT_EQ(strRest.rfind("127.0.31.18/index.html", 0), 0u);
  EXPECT_EQ(http.Get(strProbe + "/any/path?x=1").m_strBody, page.m_strBody);
  EXPECT_EQ(sim.Requests().back().m_eKind, ESimRequestKind::DISCOVERY);

  CPortalSimOptions forged = OptionsOn(19);
  forged.m_strProbeAddress = Address(119);
  forged.m_strProbePage = "<a href=\"https://10.9.9.9/\">no plain link</a>";
  CPortalSim forgedSim(forged);
  ASSERT_TRUE(forgedSim.Start(strError)) << strError;
  EXPECT_EQ(http.Get("http://" + Address(119) + ":" + std::to_string(forgedSim.ProbePort()) + "/")
                .m_strBody,
            forged.m_strProbePage);
}

TEST(PortalSimTest, NoticeIsServedAsItsBytes) {
  CPortalSimOptions options = OptionsOn(20);
  CPortalSim sim(options);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;
  CTestHttp http;
  std::string strUrl = Url(options, sim.WebPort(), "/get_msg.php");

  // Before a notice is set, the page exists and is empty; it isn't an error.
  CTestHttp::CResult empty = http.Get(strUrl);
  EXPECT_EQ(empty.m_nStatus, 200);
  EXPECT_EQ(empty.m_strBody, "");
  sim.SetNotice(Utf8ToCp936("通知&nbsp;a&b"));
  CTestHttp::CResult notice = http.Get(strUrl);
  EXPECT_EQ(notice.m_nStatus, 200);
  // Neither the entity nor the bare '&' is escaped, and the two Chinese characters stay two CP936
  // bytes each.
  EXPECT_EQ(notice.m_strBody, "\xcd\xa8\xd6\xaa&nbsp;a&b");
  EXPECT_EQ(sim.Requests().back().m_eKind, ESimRequestKind::NOTICE);
  EXPECT_EQ(sim.Requests().back().m_strResult, notice.m_strBody);
  EXPECT_EQ(http.Get(Url(options, sim.WebPort(), "/index.html")).m_nStatus, 404);
}

TEST(PortalSimTest, WebPagesOfThePortal) {
  CPortalSimOptions options = OptionsOn(22);
  CPortalSimAccount alice = Account("alice", "secret");
  // A uid set by hand lets the status page be asked for without a login first.
  alice.m_nUid = 4711;
  alice.m_nFlux = 3 * 1024 * 1024;
  options.m_accounts = {alice};
  CPortalSim sim(options);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;
  CTestHttp http;

  // The status page of a session: its figures, an ordinary link and one for the client.
  CTestHttp::CResult page = http.Get(Url(options, sim.WebPort(), "/user_info.php?uid=4711"));
  EXPECT_EQ(page.m_nStatus, 200);
  // The flux is taken as bytes: 3 * 1024 * 1024 is shown as 3 MB. The '&' of the second link
  // appears as &amp; because it stands inside an HTML attribute.
  for (const char* pszPart : {">4711<", ">alice<", ">3 MB<", "href=\"APP:refresh\"",
                              "href=\"/user_info.php?uid=4711&amp;view=details\""})
    EXPECT_NE(page.m_strBody.find(pszPart), std::string::npos) << pszPart;
  EXPECT_EQ(page.m_strBody.find("id=\"details\""), std::string::npos);
  CTestHttp::CResult details =
      http.Get(Url(options, sim.WebPort(), "/user_info.php?uid=4711&view=details"));
  EXPECT_NE(details.m_strBody.find("id=\"details\""), std::string::npos);
  EXPECT_EQ(sim.Requests().back().m_eKind, ESimRequestKind::STATUS_PAGE);
  EXPECT_EQ(sim.Requests().back().Field("view"), "details");
  EXPECT_EQ(http.Get(Url(options, sim.WebPort(), "/user_info.php?uid=-1")).m_nStatus, 400);

  // The Windows program and the Linux package, each as its kind begins.
  for (const auto& [pszPath, pszMagic] :
       {std::pair{"/files/quorvel.exe", "MZ"}, std::pair{"/files/quorvel.deb", "!<arch>\n"}}) {
    CTestHttp::CResult download = http.Get(Url(options, sim.WebPort(), pszPath));
    EXPECT_EQ(download.m_nStatus, 200) << pszPath;
    EXPECT_EQ(download.m_strBody.rfind(pszMagic, 0), 0u) << pszPath;
    EXPECT_EQ(sim.Requests().back().m_eKind, ESimRequestKind::DOWNLOAD) << pszPath;
  }

  // The self-service site on a port of its own, the link's values recorded.
  CTestHttp::CResult self =
      http.Get(Url(options, sim.SelfServicePort(),
                   "/services1.php?checkid=1234&user_login_name=alice&user_password=fe%3a9d"));
  EXPECT_EQ(self.m_nStatus, 200);
  const CSimRequest request = sim.Requests().back();
  EXPECT_EQ(request.m_eKind, ESimRequestKind::SELF_SERVICE);
  EXPECT_EQ(request.Field("checkid"), "1234");
  EXPECT_EQ(request.Field("user"), "alice");
  // Query values are decoded before they are recorded: %3a becomes ':'.
  EXPECT_EQ(request.Field("password"), "fe:9d");
  EXPECT_EQ(http.Get(Url(options, sim.SelfServicePort(), "/other")).m_nStatus, 404);
}

TEST(PortalSimTest, StartNamesAPortInUse) {
  CPortalSimOptions options = OptionsOn(21);
  CPortalSim first(options);
  std::string strError;
  ASSERT_TRUE(first.Start(strError)) << strError;
  CPortalSimOptions clash = OptionsOn(21);
  // The HTTP port stays 0, so the second simulator binds that one without trouble and then fails
  // on the web port. That leaves a socket which the failed Start has to close again.
  clash.m_nWebPort = first.WebPort();
  CPortalSim second(clash);
  EXPECT_FALSE(second.Start(strError));
  EXPECT_NE(strError.find("127.0.31.21:" + std::to_string(first.WebPort())), std::string::npos)
      << strError;
  EXPECT_NE(strError.find("in use"), std::string::npos) << strError;

  // Nothing of the failed start stays bound: the HTTP port it had bound
  // before the clash can be taken again.
  CPortalSimOptions retry = OptionsOn(21);
  // HttpPort() still tells the number after the failed start. It must not be 0, or the third
  // simulator would get a free port from the system and prove nothing.
  retry.m_nHttpPort = second.HttpPort();
  ASSERT_NE(retry.m_nHttpPort, 0);
  CPortalSim third(retry);
  EXPECT_TRUE(third.Start(strError)) << strError;
  first.Stop();
  // A stopped simulator can be started again as the same object.
  EXPECT_TRUE(first.Start(strError)) << strError;
}

TEST(PortalSimTest, AccountsFileSkipsCommentsAndNamesBadLines) {
  std::string strPath = testing::TempDir() + "portal_sim_accounts.txt";
  {
    // The inner scope closes the file, so its contents are written out before the loader opens it.
    std::ofstream file(strPath);
    file << "# accounts\n\n  henry  p#ss  uid=9 mode=0 flux=-1 mac=aa:bb:cc:dd:ee:ff\n"
            "李四 口令 plain=1\n";
  }
  std::vector<CPortalSimAccount> accounts;
  std::string strError;
  ASSERT_TRUE(LoadAccountsFile(strPath, accounts, strError)) << strError;
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].m_strUser, "henry");
  // A '#' starts a comment at the head of a line but is an ordinary character inside a password.
  EXPECT_EQ(accounts[0].m_strPassword, "p#ss");
  EXPECT_EQ(accounts[0].m_nUid, 9);
  EXPECT_EQ(accounts[0].m_nMode, 0u);
  EXPECT_EQ(accounts[0].m_nFlux, -1);
  EXPECT_EQ(accounts[0].m_strMac, "aa:bb:cc:dd:ee:ff");
  EXPECT_EQ(accounts[1].m_strUser, "李四");
  EXPECT_TRUE(accounts[1].m_bPlain);

  {
    std::ofstream file(strPath);
    file << "ok pw\nbad pw ip=300.1.1.1\n";
  }
  EXPECT_FALSE(LoadAccountsFile(strPath, accounts, strError));
  EXPECT_NE(strError.find(":2: "), std::string::npos) << strError;
  CPortalSimAccount account;
  // Refused in turn: no password, a setting without a value, an unknown setting, and a flag that
  // is neither 0 nor 1.
  for (const char* pLine : {"onlyuser", "u p uid=", "u p colour=red", "u p plain=2"})
    EXPECT_FALSE(ParseAccountLine(pLine, account, strError)) << pLine;
  std::remove(strPath.c_str());
}

TEST(PortalSimTest, LogLineStaysOneLineWhateverTheFieldsHold) {
  CSimRequest request;
  request.m_eKind = ESimRequestKind::LOGIN;
  request.m_strPeer = "127.0.0.1:5";
  request.m_fields = {{"user", "张\"三\n\\"}};
  request.m_strResult = "\xcd\xa8";  // CP936 for 通
  // Quotes and backslashes get a backslash and the newline becomes \x0a, so a reader that splits
  // at newlines, as ReadLine in the binary test does, gets one request per line. The user field is
  // UTF-8 already, while the CP936 result is converted to it.
  EXPECT_EQ(FormatLogLine(request), "login 127.0.0.1:5 user=\"张\\\"三\\x0a\\\\\" result=\"通\"");
}

}  // namespace
