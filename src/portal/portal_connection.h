#pragma once

#include <string>

class CLoginCancel;

// One HTTP exchange with the portal server: construct, Connect, one or two
// PostForm, CloseConnection; or construct without an address and GetUrl.
// Replies are the portal's bytes as they came (code page 936). Any failure
// yields TransferErrorText() in place of a reply.
// How long an exchange may take. Connect and receive are the system HTTP
// stack's defaults; the deadline bounds the whole exchange, long enough for
// a real portal on a slow link (a login is a few hundred bytes), short
// enough that a portal trickling its answer cannot hold a login for long.
struct CTimeouts {
  long nConnectSeconds = 60;
  long nReceiveSeconds = 30;
  long nDeadlineSeconds = 90;
};

class CPortalConnection {
 public:
  static constexpr int PORTAL_PORT = 3333;
  // The POST reply buffer of the protocol, terminator included.
  static constexpr size_t REPLY_BUFFER_SIZE = 10240;

  CPortalConnection();
  explicit CPortalConnection(std::string strServerIp);
  virtual ~CPortalConnection();
  CPortalConnection(const CPortalConnection&) = delete;
  CPortalConnection& operator=(const CPortalConnection&) = delete;

  // Sets up the target http://<server>:3333; false when the address cannot
  // form a URL host. Does not reach the server.
  bool Connect();
  // POSTs strForm to strPath, following http redirects. True with the body
  // of a 2xx answer in strReply; false with TransferErrorText() when the
  // exchange failed, the status was not 2xx or the body does not fit the
  // reply buffer.
  bool PostForm(const std::string& strPath, const std::string& strForm, std::string& strReply);
  // GETs an http:// URL, following redirects: the body's lines joined
  // without their line breaks, trailing white space removed, on status
  // 200; TransferErrorText() otherwise.
  std::string GetUrl(const std::string& strUrl);
  void CloseConnection();

  // Time-outs, the system HTTP stack's defaults unless a test shortens them.
  void SetTimeouts(long nConnectSeconds, long nReceiveSeconds);
  // The longest one exchange may take in all, redirects included.
  void SetDeadline(long nSeconds);
  // Exchanges of a login that the user may cancel: a cancel ends a GetUrl
  // at once, and a PostForm until its request has gone out whole; a post
  // that the portal may have acted on waits for its answer. Null: none.
  void SetCancel(CLoginCancel* pCancel) { m_pCancel = pCancel; }

  // Starts the HTTP library and sets a first handle up, so that the first
  // exchange pays for neither; safe from any thread, once or often.
  static void PrepareLibrary();

  // The IPv4 address (dotted) that the last successful post reached, so
  // that a portal typed as a host name can be heard by address; empty
  // before that.
  const std::string& ConnectedAddress() const { return m_strConnectedAddress; }

  // "传送数据发生错误" in code page 936.
  static const std::string& TransferErrorText();

 private:
  struct CSession;
  CSession* m_pSession;  // null when the HTTP library could not start
  std::string m_strServerIp;
  bool m_bConnected = false;
  CTimeouts m_timeouts;
  std::string m_strConnectedAddress;
  CLoginCancel* m_pCancel = nullptr;
};
