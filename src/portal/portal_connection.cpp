#include "portal/portal_connection.h"

#include <curl/curl.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "portal/login_cancel.h"

namespace {

constexpr char AGENT[] = "my session";
// Written without a blank after the colon: these bytes go out as they stand.
constexpr char FORM_HEADER[] = "Content-Type:application/x-www-form-urlencoded";
// A notice or a discovery page is a few lines; anything beyond this is not one.
constexpr size_t MAX_PAGE_BYTES = 1024 * 1024;
constexpr long MAX_REDIRECTS = 10;
constexpr long STATUS_OK = 200;
// The longest wait between looks at a transfer; libcurl asks for less when
// its own timers need it, and a cancel wakes the wait at once.
constexpr int POLL_MS = 1000;

bool IsSuccessStatus(long nStatus) { return nStatus >= 200 && nStatus <= 299; }

bool LibraryReady() {
  // Function-local static: initialised once, thread-safely, on first use.
  static const bool bReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return bReady;
}

// Collects a body up to a limit. Returning a short count makes libcurl
// abort the transfer as soon as the limit is passed.
struct CBodySink {
  std::string m_strBody;
  size_t m_nLimit;
};

size_t OnBodyBytes(char* pData, size_t nSize, size_t nCount, void* pUser) {
  auto* pSink = static_cast<CBodySink*>(pUser);
  const size_t nBytes = nSize * nCount;
  if (nBytes > pSink->m_nLimit - pSink->m_strBody.size()) return 0;
  try {
    pSink->m_strBody.append(pData, nBytes);
  } catch (...) {  // nothing may unwind through libcurl
    return 0;
  }
  return nBytes;
}

using CHeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

CHeaderList MakeHeaderList(std::initializer_list<const char*> lines) {
  CHeaderList list(nullptr, &curl_slist_free_all);
  for (const char* pszLine : lines) {
    curl_slist* pHead = curl_slist_append(list.get(), pszLine);
    if (pHead == nullptr) return CHeaderList(nullptr, &curl_slist_free_all);
    (void)list.release();  // pHead is the same list, now one line longer
    list.reset(pHead);
  }
  return list;
}

// True when strHost stands as the whole host of http://<strHost>:3333/, so
// that nothing in it can become a user, port, path, query or fragment.
bool IsUrlHost(const std::string& strHost) {
  if (strHost.empty()) return false;
  CURLU* pUrl = curl_url();
  if (pUrl == nullptr) return false;
  const std::string strUrl =
      "http://" + strHost + ":" + std::to_string(CPortalConnection::PORTAL_PORT) + "/";
  char* pszParsedHost = nullptr;
  const bool bSame = curl_url_set(pUrl, CURLUPART_URL, strUrl.c_str(), 0) == CURLUE_OK &&
                     curl_url_get(pUrl, CURLUPART_HOST, &pszParsedHost, 0) == CURLUE_OK &&
                     strHost == pszParsedHost;
  curl_free(pszParsedHost);
  curl_url_cleanup(pUrl);
  return bSame;
}

// The IPv4 address the last exchange reached, as dotted text; empty when
// it went elsewhere (IPv6) or is not known.
std::string PrimaryIpv4(CURL* pCurl) {
  char* pszAddress = nullptr;
  if (curl_easy_getinfo(pCurl, CURLINFO_PRIMARY_IP, &pszAddress) != CURLE_OK || !pszAddress)
    return {};
  const std::string strAddress = pszAddress;
  return strAddress.find(':') == std::string::npos ? strAddress : std::string();
}

// Lines joined without their breaks, trailing white space dropped.
std::string JoinLines(std::string strBody) {
  std::erase_if(strBody, [](char c) { return c == '\r' || c == '\n'; });
  const size_t nEnd = strBody.find_last_not_of(" \t\r\n\v\f");
  strBody.erase(nEnd == std::string::npos ? 0 : nEnd + 1);
  return strBody;
}

}  // namespace

struct CPortalConnection::CSession {
  CSession(CURL* pCurl, CURLM* pMulti) : m_pCurl(pCurl), m_pMulti(pMulti) {}
  ~CSession() {
    curl_multi_cleanup(m_pMulti);
    curl_easy_cleanup(m_pCurl);
  }
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  // Every request starts from defaults; the handle keeps its connection
  // cache across resets, so a second post reuses the connection.
  bool Prepare(const std::string& strUrl, CBodySink& sink, const CTimeouts& timeouts) const {
    curl_easy_reset(m_pCurl);
    return curl_easy_setopt(m_pCurl, CURLOPT_URL, strUrl.c_str()) == CURLE_OK &&
           curl_easy_setopt(m_pCurl, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
           curl_easy_setopt(m_pCurl, CURLOPT_USERAGENT, AGENT) == CURLE_OK &&
           curl_easy_setopt(m_pCurl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(m_pCurl, CURLOPT_CONNECTTIMEOUT, timeouts.nConnectSeconds) ==
               CURLE_OK &&
           // A receive time-out: give up when fewer than 1 byte a second
           // arrives for nReceiveSeconds.
           curl_easy_setopt(m_pCurl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
           curl_easy_setopt(m_pCurl, CURLOPT_LOW_SPEED_TIME, timeouts.nReceiveSeconds) ==
               CURLE_OK &&
           // And a deadline for the whole exchange, redirects included, so a
           // portal that trickles its answer cannot hold it for long.
           curl_easy_setopt(m_pCurl, CURLOPT_TIMEOUT, timeouts.nDeadlineSeconds) == CURLE_OK &&
           curl_easy_setopt(m_pCurl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(m_pCurl, CURLOPT_MAXREDIRS, MAX_REDIRECTS) == CURLE_OK &&
           curl_easy_setopt(m_pCurl, CURLOPT_REDIR_PROTOCOLS_STR, "http") == CURLE_OK &&
           curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, &OnBodyBytes) == CURLE_OK &&
           curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
  }

  // Runs the prepared transfer. A cancel ends it at once, unless
  // bFinishSent and the whole body (nBodyBytes) has gone out: the other end
  // may have acted on the request, and its answer is waited for. The multi
  // handle keeps the connection for the next request of this session.
  CURLcode Perform(CLoginCancel* pCancel, bool bFinishSent, curl_off_t nBodyBytes) const {
    if (pCancel && pCancel->IsCancelled()) return CURLE_ABORTED_BY_CALLBACK;
    if (curl_multi_add_handle(m_pMulti, m_pCurl) != CURLM_OK) return CURLE_FAILED_INIT;
    if (pCancel) pCancel->SetWaker([pMulti = m_pMulti] { curl_multi_wakeup(pMulti); });
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    // Once out, the body stays out: a redirect's request counts afresh.
    bool bBodyOut = false;
    for (;;) {
      int nRunning = 0;
      if (curl_multi_perform(m_pMulti, &nRunning) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (nRunning == 0) {
        result = DoneResult();
        break;
      }
      bBodyOut = bBodyOut || (bFinishSent && BodySent(nBodyBytes));
      if (pCancel && pCancel->IsCancelled() && !bBodyOut) break;
      if (curl_multi_poll(m_pMulti, nullptr, 0, POLL_MS, nullptr) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
    }
    // Unhooked before the handle leaves: the waker must not outlive the wait.
    if (pCancel) pCancel->SetWaker(nullptr);
    curl_multi_remove_handle(m_pMulti, m_pCurl);
    return result;
  }

  CURL* m_pCurl;
  CURLM* m_pMulti;

 private:
  CURLcode DoneResult() const {
    int nLeft = 0;
    while (CURLMsg* pMsg = curl_multi_info_read(m_pMulti, &nLeft))
      if (pMsg->msg == CURLMSG_DONE && pMsg->easy_handle == m_pCurl) return pMsg->data.result;
    return CURLE_FAILED_INIT;
  }

  bool BodySent(curl_off_t nBodyBytes) const {
    curl_off_t nSent = 0;
    return curl_easy_getinfo(m_pCurl, CURLINFO_SIZE_UPLOAD_T, &nSent) == CURLE_OK &&
           nSent >= nBodyBytes;
  }
};

CPortalConnection::CPortalConnection() : m_pSession(nullptr) {
  if (!LibraryReady()) return;
  CURL* pCurl = curl_easy_init();
  CURLM* pMulti = pCurl ? curl_multi_init() : nullptr;
  if (pMulti)
    m_pSession = new CSession(pCurl, pMulti);
  else
    curl_easy_cleanup(pCurl);
}

void CPortalConnection::PrepareLibrary() {
  // A first handle with a request's options set: what libcurl and its TLS
  // library load on first use (openssl.cnf among it) is loaded here.
  CPortalConnection connection;
  if (connection.m_pSession == nullptr) return;
  CBodySink sink{{}, 0};
  connection.m_pSession->Prepare("http://127.0.0.1/", sink, connection.m_timeouts);
}

CPortalConnection::CPortalConnection(std::string strServerIp) : CPortalConnection() {
  m_strServerIp = std::move(strServerIp);
}

CPortalConnection::~CPortalConnection() { delete m_pSession; }

bool CPortalConnection::Connect() {
  m_bConnected = m_pSession != nullptr && IsUrlHost(m_strServerIp);
  return m_bConnected;
}

bool CPortalConnection::PostForm(const std::string& strPath, const std::string& strForm,
                                 std::string& strReply) {
  if (!m_bConnected) {
    strReply = TransferErrorText();
    return false;
  }
  CURL* pCurl = m_pSession->m_pCurl;
  CBodySink sink{{}, REPLY_BUFFER_SIZE - 1};
  // The one extra line, and none of libcurl's own Accept and Expect lines:
  // the request carries Host, User-Agent, Content-Type and Content-Length.
  CHeaderList headers = MakeHeaderList({FORM_HEADER, "Accept:", "Expect:"});
  const std::string strUrl =
      "http://" + m_strServerIp + ":" + std::to_string(PORTAL_PORT) + strPath;
  // Redirects are followed as the notice's are; the final answer counts,
  // and only a success status carries a reply.
  long nStatus = 0;
  const bool bSent =
      headers && m_pSession->Prepare(strUrl, sink, m_timeouts) &&
      curl_easy_setopt(pCurl, CURLOPT_POST, 1L) == CURLE_OK &&
      curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, strForm.data()) == CURLE_OK &&
      curl_easy_setopt(pCurl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(strForm.size())) == CURLE_OK &&
      curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
      m_pSession->Perform(m_pCancel, true, static_cast<curl_off_t>(strForm.size())) == CURLE_OK &&
      curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &nStatus) == CURLE_OK &&
      IsSuccessStatus(nStatus);
  if (bSent) m_strConnectedAddress = PrimaryIpv4(pCurl);
  // Unhook the list before it is freed.
  curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, nullptr);
  // A body over the buffer fails as a whole: cut short, a login reply could
  // read as a different outcome.
  strReply = bSent ? std::move(sink.m_strBody) : TransferErrorText();
  return bSent;
}

std::string CPortalConnection::GetUrl(const std::string& strUrl) {
  if (m_pSession == nullptr) return TransferErrorText();
  CURL* pCurl = m_pSession->m_pCurl;
  CBodySink sink{{}, MAX_PAGE_BYTES};
  long nStatus = 0;
  const bool bFetched = m_pSession->Prepare(strUrl, sink, m_timeouts) &&
                        m_pSession->Perform(m_pCancel, false, 0) == CURLE_OK &&
                        curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &nStatus) == CURLE_OK;
  if (!bFetched || nStatus != STATUS_OK) return TransferErrorText();
  return JoinLines(std::move(sink.m_strBody));
}

void CPortalConnection::CloseConnection() {
  // The kept-alive socket goes with the handle when the object is destroyed.
  m_bConnected = false;
}

void CPortalConnection::SetTimeouts(long nConnectSeconds, long nReceiveSeconds) {
  m_timeouts.nConnectSeconds = nConnectSeconds;
  m_timeouts.nReceiveSeconds = nReceiveSeconds;
}

void CPortalConnection::SetDeadline(long nSeconds) { m_timeouts.nDeadlineSeconds = nSeconds; }

const std::string& CPortalConnection::TransferErrorText() {
  static const std::string TEXT =
      "\xB4\xAB\xCB\xCD\xCA\xFD\xBE\xDD\xB7\xA2\xC9\xFA\xB4\xED\xCE\xF3";
  return TEXT;
}
