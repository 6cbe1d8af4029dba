/*
 * Exercises the portal's HTTP client over real loopback sockets, against a server that plays back
 * prepared answers. A test queues its answers before the client calls, because they are given out
 * in that order, and afterwards compares the text the caller got with the requests the server
 * recorded. Form posts go to the fixed portal port, so their cases are kept apart by loopback
 * address, while page requests use a port picked by the system and learn it from the started
 * server. Failure shows as one fixed transfer error text, which a post accompanies with false and
 * a page request returns in place of the page.
 */
#include "portal/portal_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "http/scripted_http_server.h"

namespace {

using namespace std::chrono_literals;
using EFault = CScriptedResponse::EFault;
using testing::UnorderedElementsAre;

// Far above the 1 second receive time-out of the silent-server tests, so a slow machine does not
// trip it, yet a hang still ends as a failure.
constexpr auto WATCHDOG = 30s;
constexpr long CONNECT_SECONDS = 5;
// Leaves room for the slowest answer that has to succeed: 3000 bytes in pieces of 7 are 429 pieces
// with 1 ms between them, about half a second.
constexpr long RECEIVE_SECONDS = 5;

// PostForm always goes to port 3333, so every test has an address of its own.
std::string PortalAddress(int nHost) { return "127.0.21." + std::to_string(nHost); }
// A range apart from PortalAddress, so page case 10 and post case 10 do not share an address.
std::string PageAddress(int nHost) { return "127.0.22." + std::to_string(nHost); }

// A body whose bytes tell their position, so lost or reordered pieces show.
std::string NumberedBody(size_t nSize) {
  std::string strBody;
  // The loop may run past the size and the resize cuts the rest: for 5 bytes it builds "0,1,2,"
  // and keeps "0,1,2".
  for (int n = 0; strBody.size() < nSize; ++n) strBody += std::to_string(n) + ",";
  strBody.resize(nSize);
  return strBody;
}

// Takes and returns the response by value, so these helpers can be nested around one another
// without touching a shared response.
CScriptedResponse InChunks(CScriptedResponse response, size_t nChunkSize) {
  response.m_nChunkSize = nChunkSize;
  // The pause keeps the pieces from arriving together, so the client has to put the body together
  // from many reads.
  response.m_pause = 1ms;
  return response;
}

// With no length announced, the client can learn the end of the body only from the closing of the
// connection.
CScriptedResponse WithoutLength(CScriptedResponse response) {
  response.m_bContentLength = false;
  return response;
}

// Leaves the length setting as it was. A body that ends short can be told from a complete one only
// by an announced length.
CScriptedResponse CutAfter(CScriptedResponse response, size_t nSent) {
  response.m_eFault = EFault::CUT_BODY;
  response.m_nCutAfter = nSent;
  return response;
}

// Gives an empty string when the conversion fails, so a comparison with real text fails too
// instead of passing on half a result.
std::string ToUtf8(const std::string& strCp936) {
  iconv_t converter = iconv_open("UTF-8", "CP936");
  // iconv_open reports failure as -1 cast to its handle type, not as null.
  if (converter == reinterpret_cast<iconv_t>(-1)) return "";
  std::string strIn = strCp936;
  // Room for the worst case: a CP936 character takes at least one byte and a UTF-8 character at
  // most four.
  std::string strOut(4 * strIn.size(), '\0');
  char* pIn = strIn.data();
  char* pOut = strOut.data();
  size_t nInLeft = strIn.size();
  size_t nOutLeft = strOut.size();
  // iconv moves both pointers and counts both sizes down, which is why it works on a copy of the
  // input and why nOutLeft tells how much room was not used.
  size_t nResult = iconv(converter, &pIn, &nInLeft, &pOut, &nOutLeft);
  iconv_close(converter);
  if (nResult == static_cast<size_t>(-1)) return "";
  // For the 8 characters of the transfer error, 16 bytes come in and 64 are reserved; 24 get
  // written, so nOutLeft is 40 and 24 bytes stay.
  strOut.resize(strOut.size() - nOutLeft);
  return strOut;
}

// The constant is in CP936 and this source is in UTF-8, so the text has to be converted before the
// two can be compared.
TEST(PortalConnectionTest, TransferErrorTextReadsAsTheMessage) {
  EXPECT_EQ(ToUtf8(CPortalConnection::TransferErrorText()), "传送数据发生错误");
}

class CPortalServer {
 public:
  explicit CPortalServer(int nHost)
      : m_server(PortalAddress(nHost), CPortalConnection::PORTAL_PORT) {
    // Not an ASSERT, because a fatal assertion returns from its function and cannot be used in a
    // constructor. A failed start is therefore recorded and the test runs on.
    EXPECT_TRUE(m_server.Start()) << "cannot listen on " << PortalAddress(nHost) << ":3333";
  }
  CScriptedHttpServer m_server;
};

// Runs a call that only the client's receive time-out can end. Should that
// time-out not fire, stopping the server ends the call, so the test fails
// instead of hanging.
template <class TCall>
auto EndedByTimeout(CScriptedHttpServer& server, TCall call) {
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(WATCHDOG) != std::future_status::ready) {
    ADD_FAILURE() << "the receive time-out did not end the call";
    // Has to come before get() below, which waits without a limit.
    server.Stop();
  }
  return result.get();
}

// Connect is expected to succeed even where no server listens, as PostToClosedPortFails relies on;
// an unreachable portal shows only in the post that follows.
std::unique_ptr<CPortalConnection> ConnectTo(const std::string& strAddress) {
  auto connection = std::make_unique<CPortalConnection>(strAddress);
  connection->SetTimeouts(CONNECT_SECONDS, RECEIVE_SECONDS);
  EXPECT_TRUE(connection->Connect());
  return connection;
}

TEST(PortalConnectionTest, PostSendsExactlyTheFixedRequest) {
  CPortalServer portal(1);
  portal.m_server.Script(CScriptedResponse::Body(200, "login_ok"));
  auto connection = ConnectTo(PortalAddress(1));
  // Already URL-encoded by the caller. PostForm must pass it on byte for byte: encoding it again
  // would turn %20 into %2520 and change the length of 35.
  const std::string strForm = "username=a%20b&password=%01x&drop=0";

  std::string strReply;
  EXPECT_TRUE(connection->PostForm("/cgi-bin/do_login", strForm, strReply));

  EXPECT_EQ(strReply, "login_ok");
  std::vector<CRecordedRequest> requests = portal.m_server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].m_strRequestLine, "POST /cgi-bin/do_login HTTP/1.1");
  // The matcher accepts the headers in any order but no additional one, so a header that the HTTP
  // code adds by itself fails the test. The missing space after "Content-Type:" is part of what is
  // compared.
  EXPECT_THAT(requests[0].HeaderLines(),
              UnorderedElementsAre("Host: 127.0.21.1:3333", "User-Agent: my session",
                                   "Content-Type:application/x-www-form-urlencoded",
                                   "Content-Length: " + std::to_string(strForm.size())));
  EXPECT_EQ(requests[0].m_strBody, strForm);
}

// One answer of the portal and what PostForm must make of it. m_nHost has to differ between cases,
// because their servers all use the same port.
struct CPostCase {
  const char* m_pszName;
  int m_nHost;
  CScriptedResponse m_response;
  bool m_bOk;
  std::string m_strReply;  // empty with m_bOk false: the transfer error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CPostCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const CPostCase& postCase, std::ostream* pStream) { *pStream << postCase.m_pszName; }

class PostReplyTest : public testing::TestWithParam<CPostCase> {};

TEST_P(PostReplyTest, ReplyIsTheBodyOrTheTransferError) {
  const CPostCase& postCase = GetParam();
  CPortalServer portal(postCase.m_nHost);
  portal.m_server.Script(postCase.m_response);
  auto connection = ConnectTo(PortalAddress(postCase.m_nHost));

  // Filled beforehand so that the EmptyBody case proves the reply is overwritten: a PostForm that
  // left it alone would give "stale".
  std::string strReply = "stale";
  const bool bOk = connection->PostForm("/cgi-bin/do_logout", "uid=42", strReply);

  EXPECT_EQ(bOk, postCase.m_bOk);
  EXPECT_EQ(strReply,
            postCase.m_bOk ? postCase.m_strReply : CPortalConnection::TransferErrorText());
  // One request even after a failure: a post that went wrong is not sent again.
  EXPECT_EQ(portal.m_server.Requests().size(), 1u);
}

// The longest reply that is accepted. One byte more would fill the buffer to its end and is
// reported as an error, not handed over cut short.
constexpr size_t LARGEST_REPLY = CPortalConnection::REPLY_BUFFER_SIZE - 1;

// The length limit is tried in two ways: with a Content-Length one byte too large, and without any
// length, where 20 pieces of 1000 bytes show the excess only while they are read. The last
// argument turns m_pszName into the test name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Replies, PostReplyTest,
    testing::Values(
        CPostCase{"Status500IsATransferError", 10, CScriptedResponse::Body(500, "logout_error"),
                  false, ""},
        CPostCase{"EmptyBody", 11, CScriptedResponse::Body(200, ""), true, ""},
        CPostCase{"ManySmallReads", 12,
                  InChunks(CScriptedResponse::Body(200, NumberedBody(3000)), 7), true,
                  NumberedBody(3000)},
        CPostCase{"EndsWithClose", 13,
                  WithoutLength(InChunks(CScriptedResponse::Body(200, NumberedBody(3000)), 100)),
                  true, NumberedBody(3000)},
        CPostCase{"FillsReplyBuffer", 14, CScriptedResponse::Body(200, NumberedBody(LARGEST_REPLY)),
                  true, NumberedBody(LARGEST_REPLY)},
        CPostCase{"OneByteOverReplyBuffer", 15,
                  CScriptedResponse::Body(200, NumberedBody(LARGEST_REPLY + 1)), false, ""},
        CPostCase{"OverReplyBufferWithoutLength", 16,
                  WithoutLength(InChunks(CScriptedResponse::Body(200, NumberedBody(20000)), 1000)),
                  false, ""},
        CPostCase{"BodyCutMidway", 17,
                  CutAfter(CScriptedResponse::Body(200, NumberedBody(3000)), 1000), false, ""},
        CPostCase{"ClosedWithoutAnswer", 18, CScriptedResponse::Fault(EFault::CLOSE_WITHOUT_ANSWER),
                  false, ""},
        CPostCase{"EmptyStatus404IsATransferError", 19, CScriptedResponse::Body(404, ""), false,
                  ""}),
    [](const testing::TestParamInfo<CPostCase>& info) { return info.param.m_pszName; });

// A redirect's own body is no reply: the answer at its end is.
TEST(PortalConnectionTest, PostFollowsRedirectsToTheFinalAnswer) {
  CPortalServer portal(29);
  CScriptedResponse redirect = CScriptedResponse::Redirect(302, "/cgi-bin/moved");
  redirect.m_strBody = "moved";
  portal.m_server.Script(redirect);
  portal.m_server.Script(CScriptedResponse::Body(200, "logout_ok"));
  auto connection = ConnectTo(PortalAddress(29));

  std::string strReply;
  EXPECT_TRUE(connection->PostForm("/cgi-bin/do_logout", "uid=42", strReply));
  EXPECT_EQ(strReply, "logout_ok");
  const auto requests = portal.m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // After a 302 the client asks for the new place with GET instead of repeating the POST, and the
  // relative target stays on the same server.
  EXPECT_EQ(requests[1].m_strRequestLine, "GET /cgi-bin/moved HTTP/1.1");
}

TEST(PortalConnectionTest, PostToClosedPortFails) {
  auto connection = ConnectTo(PortalAddress(30));
  std::string strReply;
  EXPECT_FALSE(connection->PostForm("/cgi-bin/do_login", "x=1", strReply));
  EXPECT_EQ(strReply, CPortalConnection::TransferErrorText());
}

TEST(PortalConnectionTest, PostToSilentServerFailsAfterReceiveTimeout) {
  CPortalServer portal(31);
  portal.m_server.Script(CScriptedResponse::Fault(EFault::NEVER_ANSWER));
  auto connection = ConnectTo(PortalAddress(31));
  // Set after Connect, so it must still take effect on an open connection; it replaces the 5
  // seconds from ConnectTo.
  connection->SetTimeouts(CONNECT_SECONDS, 1);
  std::string strReply;
  EXPECT_FALSE(EndedByTimeout(
      portal.m_server, [&] { return connection->PostForm("/cgi-bin/do_login", "x=1", strReply); }));
  // The lambda writes strReply on another thread; reading it here is fine because EndedByTimeout
  // returns only after that call has ended.
  EXPECT_EQ(strReply, CPortalConnection::TransferErrorText());
}

TEST(PortalConnectionTest, SecondPostGoesOverTheSameConnection) {
  CPortalServer portal(32);
  portal.m_server.Script(CScriptedResponse::Body(200, "password_error@1700000000"));
  portal.m_server.Script(CScriptedResponse::Body(200, "12345,1,2"));
  auto connection = ConnectTo(PortalAddress(32));

  std::string strFirst, strSecond;
  EXPECT_TRUE(connection->PostForm("/cgi-bin/do_login", "try=1", strFirst));
  EXPECT_TRUE(connection->PostForm("/cgi-bin/do_login", "try=2", strSecond));
  connection->CloseConnection();

  EXPECT_EQ(strFirst, "password_error@1700000000");
  EXPECT_EQ(strSecond, "12345,1,2");
  std::vector<CRecordedRequest> requests = portal.m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].m_strBody, "try=1");
  EXPECT_EQ(requests[1].m_strBody, "try=2");
  // Compares the two numbers with each other, since it is the reuse that counts and not which
  // number the server gave.
  EXPECT_EQ(requests[0].m_nConnection, requests[1].m_nConnection);
}

TEST(PortalConnectionTest, PostNeedsAnOpenConnection) {
  CPortalServer portal(33);
  // The server is running during this test, so the refusals below cannot come from a closed port
  // but only from the state of the connection object.
  CPortalConnection neverConnected(PortalAddress(33));
  auto closed = ConnectTo(PortalAddress(33));
  closed->CloseConnection();

  for (CPortalConnection* pConnection : {&neverConnected, closed.get()}) {
    std::string strReply;
    EXPECT_FALSE(pConnection->PostForm("/cgi-bin/do_logout", "uid=1", strReply));
    EXPECT_EQ(strReply, CPortalConnection::TransferErrorText());
  }
  EXPECT_TRUE(portal.m_server.Requests().empty());
}

class ConnectRejectsTest : public testing::TestWithParam<std::string> {};

TEST_P(ConnectRejectsTest, AddressThatIsNotAWholeHost) {
  CPortalConnection connection(GetParam());
  EXPECT_FALSE(connection.Connect());
  std::string strReply;
  // A refused address must leave nothing behind that a later post could use.
  EXPECT_FALSE(connection.PostForm("/cgi-bin/do_login", "x=1", strReply));
}

INSTANTIATE_TEST_SUITE_P(Addresses, ConnectRejectsTest,
                         testing::Values("", "1.2.3.4@evil", "a/b", "127.0.0.1:80", "a b", " ",
                                         "host?x=1", "host#frag", "a\r\nHost: b", "a\tb",
                                         std::string("a\0b", 3), "[::1"));

TEST(PortalConnectionTest, ConnectAcceptsHostNamesAndAddresses) {
  // No server is started here, so success says that the address has a valid form and nothing about
  // reaching it. IPv6 needs its brackets.
  for (const char* pszHost : {"127.0.0.1", "127.0.21.50", "portal.example.net", "[::1]"}) {
    CPortalConnection connection(pszHost);
    EXPECT_TRUE(connection.Connect()) << pszHost;
  }
}

using CScript = std::vector<CScriptedResponse>;

struct CGetCase {
  const char* m_pszName;
  int m_nHost;
  // A function and not a finished script, because absolute redirects need the server's URL, whose
  // port is known only once the server has started. Lambdas without captures convert to this type.
  CScript (*m_pMakeScript)(const std::string& strBaseUrl);
  std::string m_strExpected;  // empty: the transfer error
};

void PrintTo(const CGetCase& getCase, std::ostream* pStream) { *pStream << getCase.m_pszName; }

class GetPageTest : public testing::TestWithParam<CGetCase> {};

TEST_P(GetPageTest, PageTextOrTheTransferError) {
  const CGetCase& getCase = GetParam();
  CScriptedHttpServer server(PageAddress(getCase.m_nHost), 0);
  ASSERT_TRUE(server.Start());
  // The loop keeps the returned vector alive until it ends, so its elements can be moved from.
  for (CScriptedResponse& response : getCase.m_pMakeScript(server.BaseUrl()))
    server.Script(std::move(response));
  // No Connect call: GetUrl takes a whole URL and works without the portal connection that
  // PostForm needs.
  CPortalConnection connection;
  connection.SetTimeouts(CONNECT_SECONDS, RECEIVE_SECONDS);

  const std::string strText = connection.GetUrl(server.BaseUrl() + "/get_msg.php");

  EXPECT_EQ(strText, getCase.m_strExpected.empty() ? CPortalConnection::TransferErrorText()
                                                   : getCase.m_strExpected);
  std::vector<CRecordedRequest> requests = server.Requests();
  // Checked before the first element is used. The count is left open because the redirect cases
  // send several requests.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].m_strRequestLine, "GET /get_msg.php HTTP/1.1");
}

// Queues nCount redirects and then the page. The server answers by order and not by path, so the
// hop names only keep the targets distinct. The line end after "arrived" must be gone from the
// result.
CScript Redirects(const std::string& strBaseUrl, int nCount) {
  CScript script;
  for (int n = 0; n < nCount; ++n)
    script.push_back(CScriptedResponse::Redirect(302, strBaseUrl + "/hop" + std::to_string(n)));
  script.push_back(CScriptedResponse::Body(200, "arrived\r\n"));
  return script;
}

// 1048576 bytes are still returned whole; one more gives the transfer error and not a shortened
// page.
constexpr size_t LARGEST_PAGE = 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Pages, GetPageTest,
    testing::Values(
        CGetCase{"LinesJoined", 1,
                 [](const std::string&) {
                   // Line ends vanish inside the text as well, and no space takes their place.
                   return CScript{CScriptedResponse::Body(200, "abc\r\ndef\n\n")};
                 },
                 "abcdef"},
        CGetCase{"TrailingWhiteSpaceRemoved", 2,
                 [](const std::string&) {
                   // Only the end is trimmed: the two leading spaces and the one between the words
                   // stay.
                   return CScript{CScriptedResponse::Body(200, "  notice text \t\r\n \v\f\n")};
                 },
                 "  notice text"},
        CGetCase{
            "NotFound", 3,
            [](const std::string&) { return CScript{CScriptedResponse::Body(404, "missing")}; },
            ""},
        CGetCase{"RedirectFollowed", 4,
                 [](const std::string& strBase) { return Redirects(strBase, 1); }, "arrived"},
        CGetCase{"RelativeRedirectFollowed", 5,
                 [](const std::string&) {
                   return CScript{CScriptedResponse::Redirect(301, "/final"),
                                  CScriptedResponse::Body(200, "final page")};
                 },
                 "final page"},
        CGetCase{"TenRedirectsFollowed", 6,
                 [](const std::string& strBase) { return Redirects(strBase, 10); }, "arrived"},
        CGetCase{"EleventhRedirectRefused", 7,
                 [](const std::string& strBase) { return Redirects(strBase, 11); }, ""},
        CGetCase{"RedirectToFileRefused", 8,
                 [](const std::string&) {
                   // No second answer is queued, since following this would read a local file and
                   // send no request.
                   return CScript{CScriptedResponse::Redirect(302, "file:///etc/passwd")};
                 },
                 ""},
        CGetCase{"RedirectToErrorPage", 10,
                 [](const std::string&) {
                   // The status that decides is that of the last answer, so the 500 page's "oops"
                   // is not returned.
                   return CScript{CScriptedResponse::Redirect(302, "/gone"),
                                  CScriptedResponse::Body(500, "oops")};
                 },
                 ""},
        CGetCase{"BodyCutMidway", 11,
                 [](const std::string&) {
                   // The first 1500 bytes do arrive, yet a partial page must not pass for the
                   // whole text.
                   return CScript{CutAfter(CScriptedResponse::Body(200, NumberedBody(3000)), 1500)};
                 },
                 ""},
        CGetCase{"ManySmallReads", 12,
                 [](const std::string&) {
                   return CScript{InChunks(CScriptedResponse::Body(200, NumberedBody(3000)), 7)};
                 },
                 NumberedBody(3000)},
        CGetCase{"LargestPage", 13,
                 [](const std::string&) {
                   // Holds no line ends or blanks, so joining and trimming cannot shorten it and
                   // the limit is tested exactly.
                   return CScript{CScriptedResponse::Body(200, std::string(LARGEST_PAGE, 'x'))};
                 },
                 std::string(LARGEST_PAGE, 'x')},
        CGetCase{"OverLargestPage", 14,
                 [](const std::string&) {
                   return CScript{CScriptedResponse::Body(200, std::string(LARGEST_PAGE + 1, 'x'))};
                 },
                 ""}),
    [](const testing::TestParamInfo<CGetCase>& info) { return info.param.m_pszName; });

TEST(PortalConnectionTest, GetFromSilentServerFailsAfterReceiveTimeout) {
  CScriptedHttpServer server(PageAddress(40), 0);
  ASSERT_TRUE(server.Start());
  server.Script(CScriptedResponse::Fault(EFault::NEVER_ANSWER));
  CPortalConnection connection;
  connection.SetTimeouts(CONNECT_SECONDS, 1);
  EXPECT_EQ(EndedByTimeout(server, [&] { return connection.GetUrl(server.BaseUrl() + "/"); }),
            CPortalConnection::TransferErrorText());
  // Shows that the request did reach the server and was not repeated after the time-out.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(PortalConnectionTest, RedirectNeverLeavesHttp) {
  // Listens where the ftp URL leads, so that an attempt to follow it would be noticed.
  CScriptedHttpServer trap(PageAddress(42), 0);
  ASSERT_TRUE(trap.Start());
  CScriptedHttpServer server(PageAddress(43), 0);
  ASSERT_TRUE(server.Start());
  const std::string strTrapUrl = "ftp://" + PageAddress(42) + ":" + std::to_string(trap.Port());
  server.Script(CScriptedResponse::Redirect(302, strTrapUrl + "/"));
  CPortalConnection connection;
  connection.SetTimeouts(CONNECT_SECONDS, RECEIVE_SECONDS);

  EXPECT_EQ(connection.GetUrl(server.BaseUrl() + "/"), CPortalConnection::TransferErrorText());
  // The same rule for a URL given directly, without a redirect. This call must not reach the first
  // server either, hence the single request there.
  EXPECT_EQ(connection.GetUrl(strTrapUrl + "/"), CPortalConnection::TransferErrorText());
  EXPECT_EQ(server.Requests().size(), 1u);
  // Counts connections and not requests: an FTP client waits for the server's greeting first, so
  // it would leave no HTTP request to find.
  EXPECT_EQ(trap.AcceptedConnections(), 0u);
}

class GetRefusedTest : public testing::TestWithParam<std::string> {};

// Covers a port where the connection fails, schemes other than http, and texts that form no usable
// URL. GetUrl has no separate error flag, so the text is the whole result.
TEST_P(GetRefusedTest, UrlGivesTheTransferError) {
  CPortalConnection connection;
  connection.SetTimeouts(CONNECT_SECONDS, RECEIVE_SECONDS);
  EXPECT_EQ(connection.GetUrl(GetParam()), CPortalConnection::TransferErrorText());
}

// Nothing listens on 127.0.22.41.
INSTANTIATE_TEST_SUITE_P(Urls, GetRefusedTest,
                         testing::Values("http://127.0.22.41:9/", "file:///etc/passwd",
                                         "ftp://127.0.22.41/", "http://", "not a url", ""));

}  // namespace
