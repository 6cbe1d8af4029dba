/*
 * Plays prepared HTTP/1.1 answers to real TCP clients and keeps a record of what they sent.
 * Start() opens the listening socket and a wake pipe, then runs an accept thread that gives each
 * connection its own thread. Such a thread reads a request, records it, takes the front answer of
 * the shared script and sends it, until the answer or the peer ends the connection. One mutex
 * guards the script, the records, the connection lists and the stop flag. Stop() sets the flag and
 * writes to the pipe, which ends waits on the condition variable and in poll, and then joins the
 * threads.
 */
#include "http/scripted_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// Checked before each read while the blank line is still missing, so the buffer can pass it by one
// read: at most 65536 + 4096 bytes.
constexpr size_t MAX_HEADER_BYTES = 64 * 1024;

const char* ReasonPhrase(int nStatus) {
  switch (nStatus) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Scripted";
  }
}

// Leaves -1 behind, so a second call on the same variable does nothing and Start() can clean up
// whichever descriptors it got.
void CloseFd(int& nFd) {
  if (nFd >= 0) close(nFd);
  nFd = -1;
}

}  // namespace

CScriptedResponse CScriptedResponse::Body(int nStatus, std::string strBody) {
  CScriptedResponse response;
  response.m_nStatus = nStatus;
  response.m_strBody = std::move(strBody);
  return response;
}

CScriptedResponse CScriptedResponse::Redirect(int nStatus, std::string strLocation) {
  CScriptedResponse response;
  response.m_nStatus = nStatus;
  response.m_headers.emplace_back("Location", std::move(strLocation));
  return response;
}

// Status stays 200 and the body empty; for CUT_BODY the caller must still set m_strBody and
// m_nCutAfter.
CScriptedResponse CScriptedResponse::Fault(EFault eFault) {
  CScriptedResponse response;
  response.m_eFault = eFault;
  return response;
}

std::vector<std::string> CRecordedRequest::HeaderLines() const {
  std::vector<std::string> lines;
  size_t nStart = 0;
  // A line counts once its CRLF is found: "A: 1\r\nB: 2\r\n" ends a line at 4, goes on at 6 and
  // yields two lines.
  for (size_t nEnd; (nEnd = m_strHeaderBlock.find("\r\n", nStart)) != std::string::npos;
       nStart = nEnd + 2)
    lines.push_back(m_strHeaderBlock.substr(nStart, nEnd - nStart));
  return lines;
}

CScriptedHttpServer::CScriptedHttpServer(std::string strAddress, uint16_t nPort)
    : m_strAddress(std::move(strAddress)), m_nPort(nPort) {}

CScriptedHttpServer::~CScriptedHttpServer() { Stop(); }

bool CScriptedHttpServer::Start() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(m_nPort);
  // Takes a numeric IPv4 address; a host name fails here, before any descriptor is open.
  if (inet_pton(AF_INET, m_strAddress.c_str(), &address.sin_addr) != 1) return false;
  if (pipe(m_wakePipe) != 0) return false;
  m_nListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int nOn = 1;
  socklen_t nLength = sizeof(address);
  if (m_nListenFd < 0 ||
      setsockopt(m_nListenFd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn)) != 0 ||
      bind(m_nListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(m_nListenFd, 16) != 0 ||
      getsockname(m_nListenFd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
    CloseFd(m_nListenFd);
    CloseFd(m_wakePipe[0]);
    CloseFd(m_wakePipe[1]);
    return false;
  }
  // getsockname() has put the bound port into address, so a requested port 0 becomes the one the
  // kernel picked.
  m_nPort = ntohs(address.sin_port);
  m_acceptThread = std::thread(&CScriptedHttpServer::AcceptLoop, this);
  return true;
}

void CScriptedHttpServer::Stop() {
  // Without a running accept thread there is nothing to stop: Start() failed or was not called, or
  // Stop() ran before the destructor.
  if (!m_acceptThread.joinable()) return;
  {
    std::lock_guard lock(m_mutex);
    m_bStopping = true;
    // Unblocks a send into a peer that no longer reads.
    for (int nFd : m_connectionFds)
      if (nFd >= 0) shutdown(nFd, SHUT_RDWR);
  }
  m_changed.notify_all();
  const char cWake = 1;
  // Nobody reads this byte, so the pipe stays readable and one write ends every present and later
  // poll.
  [[maybe_unused]] ssize_t nWritten = write(m_wakePipe[1], &cWake, 1);
  // The accept thread goes first, because it appends to m_connectionThreads. After that the list
  // no longer changes and is walked without the mutex, which the connection threads still need to
  // finish.
  m_acceptThread.join();
  for (std::thread& thread : m_connectionThreads) thread.join();
  m_connectionThreads.clear();
  CloseFd(m_nListenFd);
  CloseFd(m_wakePipe[0]);
  CloseFd(m_wakePipe[1]);
}

std::string CScriptedHttpServer::BaseUrl() const {
  return "http://" + m_strAddress + ":" + std::to_string(m_nPort);
}

void CScriptedHttpServer::Script(CScriptedResponse response) {
  std::lock_guard lock(m_mutex);
  m_script.push_back(std::move(response));
}

std::vector<CRecordedRequest> CScriptedHttpServer::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

size_t CScriptedHttpServer::AcceptedConnections() const {
  std::lock_guard lock(m_mutex);
  // Closed connections count too: their slots are set to -1, not removed.
  return m_connectionFds.size();
}

bool CScriptedHttpServer::WaitForRequests(size_t nCount, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= nCount; });
}

void CScriptedHttpServer::AcceptLoop() {
  while (WaitReadable(m_nListenFd)) {
    int nFd = accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (nFd < 0) continue;
    std::lock_guard lock(m_mutex);
    m_connectionFds.push_back(nFd);
    // The size after the push is the number, so the first connection is 1 and its descriptor sits
    // in slot 0.
    int nConnection = static_cast<int>(m_connectionFds.size());
    m_connectionThreads.emplace_back(&CScriptedHttpServer::ServeConnection, this, nFd, nConnection);
  }
}

void CScriptedHttpServer::ServeConnection(int nFd, int nConnection) {
  // Lives as long as the connection, since one read may bring the start of the next request along
  // with this one.
  std::string strPending;
  for (;;) {
    CRecordedRequest request;
    request.m_nConnection = nConnection;
    if (!ReadRequest(nFd, strPending, request)) break;
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(std::move(request));
    }
    // Comes before the answer is sent, so WaitForRequests() also sees requests that get no answer.
    m_changed.notify_all();
    if (!SendAnswer(nFd, NextResponse())) break;
  }
  std::lock_guard lock(m_mutex);
  // Cleared under the mutex before close(): the kernel may reuse the number at once, and Stop()
  // would then shut down someone else's socket.
  m_connectionFds[nConnection - 1] = -1;
  close(nFd);
}

bool CScriptedHttpServer::ReadRequest(int nFd, std::string& strPending, CRecordedRequest& request) {
  size_t nHeaderEnd;
  while ((nHeaderEnd = strPending.find("\r\n\r\n")) == std::string::npos)
    if (strPending.size() > MAX_HEADER_BYTES || !ReceiveMore(nFd, strPending)) return false;
  size_t nLineEnd = strPending.find("\r\n");
  request.m_strRequestLine = strPending.substr(0, nLineEnd);
  // For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" the positions are 14 and 23, so 9 bytes from 16 are
  // taken: the header line with its CRLF. Without headers both positions are equal.
  request.m_strHeaderBlock =
      nLineEnd == nHeaderEnd ? "" : strPending.substr(nLineEnd + 2, nHeaderEnd - nLineEnd);
  strPending.erase(0, nHeaderEnd + 4);

  size_t nBodySize = 0;
  // The body's size comes from Content-Length alone, in any letter case; strtoul skips the blank
  // after the colon. Without that header the body is empty.
  for (const std::string& strLine : request.HeaderLines()) {
    constexpr char NAME[] = "content-length:";
    if (strncasecmp(strLine.c_str(), NAME, sizeof(NAME) - 1) == 0)
      nBodySize = std::strtoul(strLine.c_str() + sizeof(NAME) - 1, nullptr, 10);
  }
  while (strPending.size() < nBodySize)
    if (!ReceiveMore(nFd, strPending)) return false;
  request.m_strBody = strPending.substr(0, nBodySize);
  strPending.erase(0, nBodySize);
  return true;
}

bool CScriptedHttpServer::ReceiveMore(int nFd, std::string& strPending) {
  char buffer[4096];
  for (;;) {
    if (!WaitReadable(nFd)) return false;
    ssize_t nRead = recv(nFd, buffer, sizeof(buffer), 0);
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead <= 0) return false;
    strPending.append(buffer, static_cast<size_t>(nRead));
    return true;
  }
}

// True when the connection stays open for another request.
bool CScriptedHttpServer::SendAnswer(int nFd, const CScriptedResponse& response) {
  using EFault = CScriptedResponse::EFault;
  if (response.m_eFault == EFault::CLOSE_WITHOUT_ANSWER) return false;
  if (response.m_eFault == EFault::NEVER_ANSWER) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_bStopping; });
    return false;
  }
  std::string strHead = "HTTP/1.1 " + std::to_string(response.m_nStatus) + " " +
                        ReasonPhrase(response.m_nStatus) + "\r\n";
  if (response.m_bContentLength)
    strHead += "Content-Length: " + std::to_string(response.m_strBody.size()) + "\r\n";
  // Without a length the client knows the end of the body by the close, and after a cut body it
  // would wait for the rest if the connection stayed open.
  bool bKeepAlive = response.m_bContentLength && response.m_eFault == EFault::NONE;
  for (const auto& [strName, strValue] : response.m_headers) {
    strHead += strName + ": " + strValue + "\r\n";
    if (strcasecmp(strName.c_str(), "Connection") == 0 &&
        strcasecmp(strValue.c_str(), "close") == 0)
      bKeepAlive = false;
  }
  strHead += "\r\n";
  if (!SendAll(nFd, strHead.data(), strHead.size())) return false;

  size_t nBodySize = response.m_eFault == EFault::CUT_BODY
                         ? std::min(response.m_nCutAfter, response.m_strBody.size())
                         : response.m_strBody.size();
  // A body of 10 bytes in chunks of 4 goes out as 4, 4 and 2, with a pause before the second and
  // third.
  size_t nChunk = response.m_nChunkSize == 0 ? nBodySize : response.m_nChunkSize;
  for (size_t nSent = 0; nSent < nBodySize; nSent += nChunk) {
    if (nSent > 0 && !PauseUnlessStopped(response.m_pause)) return false;
    if (!SendAll(nFd, response.m_strBody.data() + nSent, std::min(nChunk, nBodySize - nSent)))
      return false;
  }
  return bKeepAlive;
}

bool CScriptedHttpServer::SendAll(int nFd, const char* pData, size_t nSize) {
  while (nSize > 0) {
    // send() may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return where SIGPIPE would end the test process.
    ssize_t nSent = send(nFd, pData, nSize, MSG_NOSIGNAL);
    if (nSent < 0 && errno == EINTR) continue;
    if (nSent <= 0) return false;
    pData += nSent;
    nSize -= static_cast<size_t>(nSent);
  }
  return true;
}

// False once Stop() was called, so every blocked read gives up.
bool CScriptedHttpServer::WaitReadable(int nFd) {
  pollfd fds[2] = {{nFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
  for (;;) {
    int nReady = poll(fds, 2, -1);
    if (nReady < 0 && errno == EINTR) continue;
    // A stop wins even when data is waiting. Hang-ups and errors on nFd count as ready, so the
    // next call on it reports them.
    return nReady > 0 && fds[1].revents == 0;
  }
}

bool CScriptedHttpServer::PauseUnlessStopped(std::chrono::milliseconds pause) {
  std::unique_lock lock(m_mutex);
  // wait_for() returns the flag's state, so a full pause gives true and a stop cuts it short with
  // false.
  return !m_changed.wait_for(lock, pause, [&] { return m_bStopping; });
}

CScriptedResponse CScriptedHttpServer::NextResponse() {
  std::lock_guard lock(m_mutex);
  if (m_script.empty()) return CScriptedResponse::Body(500, "unscripted request");
  CScriptedResponse response = std::move(m_script.front());
  m_script.pop_front();
  return response;
}
