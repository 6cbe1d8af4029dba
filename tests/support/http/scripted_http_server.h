#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// One scripted answer of CScriptedHttpServer.
struct CScriptedResponse {
  enum class EFault {
    NONE,
    CLOSE_WITHOUT_ANSWER,  // read the request, then close
    NEVER_ANSWER,          // read the request, then stay silent until Stop()
    CUT_BODY,              // announce the whole body, send m_nCutAfter bytes, close
  };

  int m_nStatus = 200;
  std::vector<std::pair<std::string, std::string>> m_headers;  // sent after Content-Length
  std::string m_strBody;
  // Without Content-Length the body ends when the server closes.
  bool m_bContentLength = true;
  // Body sent in pieces of this size with a pause between them; 0 = in one piece.
  size_t m_nChunkSize = 0;
  std::chrono::milliseconds m_pause{0};
  EFault m_eFault = EFault::NONE;
  size_t m_nCutAfter = 0;

  static CScriptedResponse Body(int nStatus, std::string strBody);
  static CScriptedResponse Redirect(int nStatus, std::string strLocation);
  static CScriptedResponse Fault(EFault eFault);
};

// One request as it came off the wire.
struct CRecordedRequest {
  std::string m_strRequestLine;  // without its CRLF
  std::string m_strHeaderBlock;  // the header lines with their CRLFs, without the blank line
  std::string m_strBody;
  int m_nConnection = 0;  // connections are numbered from 1 in the order accepted

  std::vector<std::string> HeaderLines() const;
};

// A small HTTP/1.1 server for tests on one address and port. Answers are
// taken from the script in the order the requests arrive; a request without
// a scripted answer gets 500. Connections are kept alive between answers and
// each one is served on its own thread.
class CScriptedHttpServer {
 public:
  // nPort 0 picks a free port; Port() tells which.
  CScriptedHttpServer(std::string strAddress, uint16_t nPort);
  ~CScriptedHttpServer();
  CScriptedHttpServer(const CScriptedHttpServer&) = delete;
  CScriptedHttpServer& operator=(const CScriptedHttpServer&) = delete;

  // Binds, listens and starts serving; false when the address cannot be bound.
  bool Start();
  // Unblocks every connection (also those that never answer), closes them
  // and joins all threads.
  void Stop();

  uint16_t Port() const { return m_nPort; }
  // "http://<address>:<port>"
  std::string BaseUrl() const;

  void Script(CScriptedResponse response);
  std::vector<CRecordedRequest> Requests() const;
  size_t AcceptedConnections() const;
  // Waits until at least nCount requests were recorded, at most timeout.
  bool WaitForRequests(size_t nCount, std::chrono::milliseconds timeout) const;

 private:
  void AcceptLoop();
  void ServeConnection(int nFd, int nConnection);
  bool ReadRequest(int nFd, std::string& strPending, CRecordedRequest& request);
  bool ReceiveMore(int nFd, std::string& strPending);
  bool SendAnswer(int nFd, const CScriptedResponse& response);
  bool SendAll(int nFd, const char* pData, size_t nSize);
  bool WaitReadable(int nFd);
  bool PauseUnlessStopped(std::chrono::milliseconds pause);
  CScriptedResponse NextResponse();

  std::string m_strAddress;
  uint16_t m_nPort;
  int m_nListenFd = -1;
  int m_wakePipe[2] = {-1, -1};  // written once by Stop(); wakes every poll

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_bStopping = false;
  std::deque<CScriptedResponse> m_script;
  std::vector<CRecordedRequest> m_requests;
  std::vector<int> m_connectionFds;
  std::vector<std::thread> m_connectionThreads;
  std::thread m_acceptThread;
};
