#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "sim_sockets.h"

// One HTTP/1.1 request as the simulator's handlers see it.
// ASCII case-insensitive comparison, as header names and MAC texts compare.
bool EqualsNoCase(std::string_view a, std::string_view b);

struct CSimHttpRequest {
  std::string m_strMethod;
  std::string m_strTarget;  // as sent: path and query
  std::string m_strPath;    // target before '?'
  std::string m_strQuery;   // target after '?', without it
  std::string m_strVersion;
  std::string m_strHeaders;  // the header lines exactly as received, request line excluded
  std::string m_strBody;
  uint32_t m_dwPeer = 0;  // packet order
  uint16_t m_nPeerPort = 0;

  // Value of the first header of that name (case-insensitive), blanks trimmed.
  std::string Header(std::string_view strName) const;
};

struct CSimHttpResponse {
  int m_nStatus = 200;
  std::string m_strBody;
  std::string m_strContentType = "text/html";
};

// A small HTTP/1.1 server: one accept thread, one thread per connection,
// Content-Length bodies, keep-alive unless the client asks to close.
class CSimHttpServer {
 public:
  using Handler = std::function<CSimHttpResponse(const CSimHttpRequest&)>;

  // The stop signal is shared with the owner, who raises it before Stop.
  CSimHttpServer(Handler handler, const CStopSignal& stop);
  ~CSimHttpServer();
  CSimHttpServer(const CSimHttpServer&) = delete;
  CSimHttpServer& operator=(const CSimHttpServer&) = delete;

  bool Start(uint32_t dwAddress, uint16_t nPort, std::string& strError);
  // Joins every thread; returns at once only after the stop signal is raised.
  void Stop();
  uint16_t Port() const { return m_nPort; }

 private:
  struct CConnection {
    std::thread m_thread;
    std::atomic<bool> m_bDone{false};
  };

  void AcceptLoop();
  void ServeConnection(int nFd, uint32_t dwPeer, uint16_t nPeerPort);
  void ReapFinished();

  Handler m_handler;
  const CStopSignal& m_stop;
  int m_nListenFd = -1;
  uint16_t m_nPort = 0;
  std::thread m_acceptThread;
  std::list<std::unique_ptr<CConnection>> m_connections;  // accept thread only
};
