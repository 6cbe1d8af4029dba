#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A portal server for tests, the demo and benchmarks: the login and logout
// posts, the notice page, the heartbeat datagrams, the discovery page of an
// intercepting portal, pushed server messages, the online status page, the
// self-service site and the client download. Every member function is
// thread-safe.

// One account. User name and password are UTF-8; the simulator compares
// their CP936 bytes with what the client sends.
struct CPortalSimAccount {
  std::string m_strUser;
  std::string m_strPassword;
  std::optional<int64_t> m_nUid;  // none = the next of a counter from 1000
  uint32_t m_nMode = 1;           // heartbeat mode reported in the record
  uint32_t m_dwIp = 0;            // packet order; 0 = the connection's peer address
  int64_t m_nFlux = 0;
  int64_t m_nSeconds = 0;
  int64_t m_nCheckout = 0;
  std::string m_strMac;   // empty = any MAC text is accepted
  bool m_bPlain = false;  // reply the bare uid instead of the online record
};

struct CPortalSimOptions {
  std::string m_strAddress = "127.0.0.1";  // dotted IPv4; all portal sockets bind to it
  uint16_t m_nHttpPort = 3333;             // login and logout; 0 = any free port
  uint16_t m_nWebPort = 80;  // notice, status page, download and the push control endpoint
  uint16_t m_nSelfServicePort = 8800;
  uint16_t m_nHeartbeatPort = 3335;  // UDP
  std::string m_strProbeAddress;     // empty = no discovery listener
  uint16_t m_nProbePort = 80;
  std::string m_strProbePage;  // empty = an intercept page naming the portal address
  std::vector<CPortalSimAccount> m_accounts;
  int64_t m_nClockOffset = 0;    // server clock = system clock + offset, seconds
  std::string m_strLoginReply;   // non-empty = every login gets exactly this
  int64_t m_nLoginDelayMs = 0;   // a login's answer leaves this late (its session exists already)
  std::string m_strLogoutReply;  // non-empty = every logout gets exactly this
  std::string m_strNotice;       // CP936 bytes of /get_msg.php
  std::string m_strLogFile;      // "" = no log, "-" = standard output, else a file to append to
};

enum class ESimRequestKind {
  LOGIN,
  LOGOUT,
  NOTICE,
  DISCOVERY,
  HEARTBEAT,
  PUSH,
  CONTROL,
  STATUS_PAGE,
  SELF_SERVICE,
  DOWNLOAD,
  OTHER
};

// The name used in log lines: "login", "logout", ...
const char* SimRequestKindName(ESimRequestKind eKind);

// One thing the simulator received (or, for PUSH, sent).
struct CSimRequest {
  ESimRequestKind m_eKind = ESimRequestKind::OTHER;
  std::string m_strPeer;     // "a.b.c.d:port" of the sender (for PUSH: the destination)
  std::string m_strMethod;   // HTTP only
  std::string m_strPath;     // HTTP only: the target as sent
  std::string m_strHeaders;  // HTTP only: the raw header lines
  std::string m_strBody;     // HTTP body or datagram payload, raw bytes
  std::vector<std::pair<std::string, std::string>> m_fields;  // decoded; texts in UTF-8
  std::string m_strResult;  // the reply body, or the outcome for datagrams

  // Value of the named decoded field; empty when there is none.
  std::string Field(std::string_view strName) const;
};

class CPortalSim {
 public:
  explicit CPortalSim(CPortalSimOptions options);
  ~CPortalSim();
  CPortalSim(const CPortalSim&) = delete;
  CPortalSim& operator=(const CPortalSim&) = delete;

  // Binds every socket and starts serving; false with strError naming what
  // failed (for example the port in use), and then nothing is left running.
  bool Start(std::string& strError);
  // Unblocks and joins every thread. Also run by the destructor.
  void Stop();

  // Ports actually bound (useful when the options asked for port 0).
  uint16_t HttpPort() const;
  uint16_t WebPort() const;
  uint16_t HeartbeatPort() const;
  uint16_t ProbePort() const;
  uint16_t SelfServicePort() const;

  // Of two accounts with the same user name the one added last counts.
  void AddAccount(const CPortalSimAccount& account);
  void SetClockOffset(int64_t nSeconds);
  // Seconds since 1970 by the server's clock.
  int64_t ServerTime() const;
  void SetForcedLoginReply(std::string strReply);
  void SetForcedLogoutReply(std::string strReply);
  void SetNotice(std::string strCp936);

  // Sends "<kind>&<text>" (text UTF-8, sent as CP936) from the portal address.
  bool PushMessage(std::string_view strTo, int nKind, std::string_view strTextUtf8,
                   uint16_t nPort = 10333);
  bool PushMessage(uint32_t dwTo, int nKind, std::string_view strTextUtf8, uint16_t nPort = 10333);
  // Sends the payload bytes unchanged from the portal address.
  bool PushPayload(std::string_view strTo, std::string_view strPayload, uint16_t nPort = 10333);

  // Forgets every live session, as a portal that restarted does: logouts
  // and heartbeats afterwards find none. Returns how many there were. Also
  // GET /sim/forget on the web port.
  size_t ForgetSessions();

  int64_t HeartbeatCount(int64_t nUid) const;
  bool IsSessionLive(int64_t nUid) const;
  std::vector<CSimRequest> Requests() const;
  // Waits until at least nCount records exist or the timeout ends; true when they do.
  bool WaitForRequests(size_t nCount, std::chrono::milliseconds timeout) const;

 private:
  class CImpl;
  std::unique_ptr<CImpl> m_pImpl;
};
