/*
 * Answers HTTP requests over TCP by passing each one to a handler supplied by the owner. Start
 * binds the listener and launches the accept thread, which gives every accepted connection its own
 * thread running ServeConnection; that loop gathers bytes in one buffer, cuts a head and a body
 * from it, calls the handler and sends the reply. The handler can therefore run on several threads
 * at once. Waits for input also watch the shared stop signal, so it must be raised before Stop can
 * join the threads. The connection list has no lock, because Stop touches it only after joining
 * the accept thread.
 */
#include "sim_http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <utility>

namespace {

constexpr size_t MAX_HEADER_BYTES = 64 * 1024;
constexpr size_t MAX_BODY_BYTES = 1024 * 1024;

bool ContainsNoCase(std::string_view strText, std::string_view strWord) {
  // The bound is written as a sum so that a word longer than the text gives no iterations;
  // subtracting the unsigned sizes would wrap around.
  for (size_t i = 0; i + strWord.size() <= strText.size(); ++i)
    if (EqualsNoCase(strText.substr(i, strWord.size()), strWord)) return true;
  return false;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* Reason(int nStatus) {
  switch (nStatus) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    default:
      return "Status";
  }
}

std::string FormatResponse(const CSimHttpResponse& response, bool bKeepAlive) {
  std::string strOut =
      "HTTP/1.1 " + std::to_string(response.m_nStatus) + " " + Reason(response.m_nStatus) + "\r\n";
  strOut += "Content-Type: " + response.m_strContentType + "\r\n";
  // The length counts bytes, not characters, and is what lets a client find the end of the reply
  // on a connection that stays open.
  strOut += "Content-Length: " + std::to_string(response.m_strBody.size()) + "\r\n";
  strOut += bKeepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return strOut + response.m_strBody;
}

CSimHttpResponse ErrorResponse(int nStatus) {
  CSimHttpResponse response;
  response.m_nStatus = nStatus;
  response.m_strBody = Reason(nStatus);
  response.m_strContentType = "text/plain";
  return response;
}

// Request line and header lines of one head (without the blank line).
bool ParseHead(std::string_view strHead, CSimHttpRequest& request) {
  size_t nLineEnd = strHead.find("\r\n");
  std::string_view strLine = strHead.substr(0, nLineEnd);
  size_t nSp1 = strLine.find(' ');
  size_t nSp2 = nSp1 == std::string_view::npos ? nSp1 : strLine.find(' ', nSp1 + 1);
  // Refuses an empty method, a missing second blank and an empty target. "GET / HTTP/1.1" gives
  // nSp1 = 3 and nSp2 = 5, so the target is the 5 - 3 - 1 = 1 character between them.
  if (nSp1 == 0 || nSp2 == std::string_view::npos || nSp2 == nSp1 + 1) return false;
  request.m_strMethod = strLine.substr(0, nSp1);
  request.m_strTarget = strLine.substr(nSp1 + 1, nSp2 - nSp1 - 1);
  request.m_strVersion = strLine.substr(nSp2 + 1);
  if (request.m_strVersion.rfind("HTTP/1.", 0) != 0) return false;
  // "/a?x=1" splits into the path "/a" and the query "x=1". Without a '?' nQuery is npos, and
  // substr then takes the whole target as the path.
  size_t nQuery = request.m_strTarget.find('?');
  request.m_strPath = request.m_strTarget.substr(0, nQuery);
  request.m_strQuery = nQuery == std::string::npos ? "" : request.m_strTarget.substr(nQuery + 1);
  request.m_strHeaders =
      nLineEnd == std::string_view::npos ? "" : std::string(strHead.substr(nLineEnd + 2));
  return true;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string CSimHttpRequest::Header(std::string_view strName) const {
  std::string_view strRest = m_strHeaders;
  while (!strRest.empty()) {
    size_t nEnd = strRest.find("\r\n");
    std::string_view strLine = strRest.substr(0, nEnd);
    // Step past the line before looking at it, so that a line without a colon is skipped and the
    // loop still ends.
    strRest = nEnd == std::string_view::npos ? std::string_view() : strRest.substr(nEnd + 2);
    size_t nColon = strLine.find(':');
    if (nColon != std::string_view::npos && EqualsNoCase(Trim(strLine.substr(0, nColon)), strName))
      return std::string(Trim(strLine.substr(nColon + 1)));
  }
  return {};
}

CSimHttpServer::CSimHttpServer(Handler handler, const CStopSignal& stop)
    : m_handler(std::move(handler)), m_stop(stop) {}

CSimHttpServer::~CSimHttpServer() { Stop(); }

bool CSimHttpServer::Start(uint32_t dwAddress, uint16_t nPort, std::string& strError) {
  m_nListenFd = BindTcpListener(dwAddress, nPort, m_nPort, strError);
  if (m_nListenFd < 0) return false;
  // The thread starts last because AcceptLoop reads m_nListenFd, which has to be set by then.
  m_acceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

void CSimHttpServer::Stop() {
  // The accept thread goes first since it adds and erases connections; after this join the list no
  // longer changes. The listener is closed last because that thread polls it. A second call finds
  // nothing left to join or close, so the destructor may follow an explicit Stop.
  if (m_acceptThread.joinable()) m_acceptThread.join();
  for (auto& connection : m_connections) connection->m_thread.join();
  m_connections.clear();
  if (m_nListenFd >= 0) close(m_nListenFd);
  m_nListenFd = -1;
}

void CSimHttpServer::AcceptLoop() {
  while (WaitReadable(m_nListenFd, m_stop)) {
    uint32_t dwPeer = 0;
    uint16_t nPeerPort = 0;
    int nFd = AcceptConnection(m_nListenFd, dwPeer, nPeerPort);
    // Finished threads are collected only when another connection arrives, or by Stop, so a few
    // may linger on an idle server.
    ReapFinished();
    if (nFd < 0) continue;
    auto connection = std::make_unique<CConnection>();
    // The list holds the object by unique_ptr, so moving the pointer into the list leaves the
    // object where it is and pConnection stays valid for the thread.
    CConnection* pConnection = connection.get();
    pConnection->m_thread = std::thread([this, pConnection, nFd, dwPeer, nPeerPort] {
      ServeConnection(nFd, dwPeer, nPeerPort);
      close(nFd);
      // Set as the thread's last step: ReapFinished joins once it sees the flag, and the join must
      // not hold up the accept loop.
      pConnection->m_bDone = true;
    });
    m_connections.push_back(std::move(connection));
  }
}

void CSimHttpServer::ReapFinished() {
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    if ((*it)->m_bDone) {
      (*it)->m_thread.join();
      it = m_connections.erase(it);
    } else {
      ++it;
    }
  }
}

void CSimHttpServer::ServeConnection(int nFd, uint32_t dwPeer, uint16_t nPeerPort) {
  std::string strBuffer;
  // Appends what the peer sends next; false when it closed or Stop was asked.
  auto receiveMore = [&]() {
    if (!WaitReadable(nFd, m_stop)) return false;
    char chunk[4096];
    ssize_t nRead = recv(nFd, chunk, sizeof chunk, 0);
    // Zero means the peer closed and a negative value an error; either way the connection ends
    // without a reply.
    if (nRead <= 0) return false;
    strBuffer.append(chunk, static_cast<size_t>(nRead));
    return true;
  };
  // Error replies announce a close, since after a bad head or an unread body the next request's
  // start in the buffer is unknown.
  auto fail = [&](int nStatus) { SendAll(nFd, FormatResponse(ErrorResponse(nStatus), false)); };

  for (;;) {
    size_t nHeadEnd;
    while ((nHeadEnd = strBuffer.find("\r\n\r\n")) == std::string::npos) {
      // Tested only while the head is incomplete and before each receive, so the buffer can pass
      // the limit by up to one chunk.
      if (strBuffer.size() > MAX_HEADER_BYTES) return fail(431);
      if (!receiveMore()) return;
    }
    CSimHttpRequest request;
    request.m_dwPeer = dwPeer;
    request.m_nPeerPort = nPeerPort;
    if (!ParseHead(std::string_view(strBuffer).substr(0, nHeadEnd), request)) return fail(400);
    // Whatever follows the blank line stays in the buffer: the start of the body, or even a
    // following request sent without waiting.
    strBuffer.erase(0, nHeadEnd + 4);
    // Keep the header block's last line terminated, as it stood on the wire.
    if (!request.m_strHeaders.empty()) request.m_strHeaders += "\r\n";

    // Only Content-Length bodies are understood; with a transfer coding the end of the body could
    // not be found.
    if (!request.Header("Transfer-Encoding").empty()) return fail(501);
    std::string strLength = request.Header("Content-Length");
    size_t nLength = 0;
    if (!strLength.empty()) {
      auto [pEnd, ec] =
          std::from_chars(strLength.data(), strLength.data() + strLength.size(), nLength);
      // The number must fill the whole value: "12x" stops at the 'x' and fails, and a number too
      // big for size_t sets ec.
      if (ec != std::errc() || pEnd != strLength.data() + strLength.size()) return fail(400);
      if (nLength > MAX_BODY_BYTES) return fail(413);
    }
    // A client that sent this header may hold its body back until told to go on. If the body is
    // already here, no interim reply is needed.
    if (nLength > strBuffer.size() && EqualsNoCase(request.Header("Expect"), "100-continue"))
      if (!SendAll(nFd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
    while (strBuffer.size() < nLength)
      if (!receiveMore()) return;
    request.m_strBody = strBuffer.substr(0, nLength);
    strBuffer.erase(0, nLength);

    // An HTTP/1.0 request is closed after its reply, whatever its Connection header says.
    bool bKeepAlive = request.m_strVersion == "HTTP/1.1" &&
                      !ContainsNoCase(request.Header("Connection"), "close");
    if (!SendAll(nFd, FormatResponse(m_handler(request), bKeepAlive)) || !bKeepAlive) return;
  }
}
