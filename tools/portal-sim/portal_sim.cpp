/*
 * Runs four small HTTP servers and a UDP heartbeat listener that stand in for a campus-style login
 * portal and keep a record of what reached them. A request goes from its server to an On...
 * handler, which picks the reply, fills a CSimRequest and hands it to Record, where it is logged,
 * stored and announced to waiting callers. Accounts, live sessions, heartbeat counts and records
 * are shared by the server threads and the public CPortalSim calls under one mutex. Record takes
 * that mutex itself, so handlers must release it first. Start and Stop are serialised by a second
 * mutex.
 */
#include "portal_sim.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/text_codec.h"
#include "sim_http_server.h"
#include "sim_log.h"
#include "sim_login.h"
#include "sim_pages.h"
#include "sim_sockets.h"
#include "text/scramble.h"

namespace {

constexpr int64_t FIRST_COUNTED_UID = 1000;

// Accepts the text only if all of it is one number that fits T: "12x", " 12" and "+12" fail, and
// so does "65536" for a uint16_t. After a failure nValue may already hold the leading digits, so
// callers must test the result before using it.
template <typename T>
bool ParseWholeNumber(std::string_view strText, T& nValue) {
  auto [pEnd, ec] = std::from_chars(strText.data(), strText.data() + strText.size(), nValue);
  return !strText.empty() && ec == std::errc() && pEnd == strText.data() + strText.size();
}

// The first field of that name wins. A missing field and an empty one look the same to the caller,
// which Control relies on for its optional port.
std::string FindFormValue(std::string_view strForm, std::string_view strName) {
  for (auto& [strKey, strValue] : ParseForm(strForm))
    if (strKey == strName) return strValue;
  return {};
}

CSimHttpResponse TextResponse(int nStatus, std::string strBody) {
  CSimHttpResponse response;
  response.m_nStatus = nStatus;
  response.m_strBody = std::move(strBody);
  return response;
}

std::string DefaultProbePage(const std::string& strPortal) {
  std::string strUrl = "http://" + strPortal + "/index.html";
  return "<html><head><meta http-equiv=\"refresh\" content=\"0; url=" + strUrl +
         "\"><title>Authentication</title></head><body><a href=\"" + strUrl +
         "\">Please log in</a></body></html>";
}

}  // namespace

const char* SimRequestKindName(ESimRequestKind eKind) {
  // There is no default label, so compilers that check enum switches can point out a kind added
  // without a name.
  switch (eKind) {
    case ESimRequestKind::LOGIN:
      return "login";
    case ESimRequestKind::LOGOUT:
      return "logout";
    case ESimRequestKind::NOTICE:
      return "notice";
    case ESimRequestKind::DISCOVERY:
      return "discovery";
    case ESimRequestKind::HEARTBEAT:
      return "heartbeat";
    case ESimRequestKind::PUSH:
      return "push";
    case ESimRequestKind::CONTROL:
      return "control";
    case ESimRequestKind::STATUS_PAGE:
      return "status_page";
    case ESimRequestKind::SELF_SERVICE:
      return "self_service";
    case ESimRequestKind::DOWNLOAD:
      return "download";
    case ESimRequestKind::OTHER:
      break;
  }
  return "other";
}

std::string CSimRequest::Field(std::string_view strName) const {
  for (const auto& [strKey, strValue] : m_fields)
    if (strKey == strName) return strValue;
  return {};
}

// Member order matters here: the constructor's initialisers run in declaration order, and the
// destructor joins the threads through Stop before the members they use go away.
class CPortalSim::CImpl {
 public:
  // A bad portal address does not fail here. It is remembered in m_bAddressValid, and Start and
  // Push report it. The handlers capture this, so the object must stay where it was built.
  explicit CImpl(CPortalSimOptions options)
      : m_options(std::move(options)),
        m_bAddressValid(ParseIpv4(m_options.m_strAddress, m_dwAddress)),
        m_nClockOffset(m_options.m_nClockOffset),
        m_portal([this](const CSimHttpRequest& r) { return OnPortalRequest(r); }, m_stop),
        m_web([this](const CSimHttpRequest& r) { return OnWebRequest(r); }, m_stop),
        m_probe([this](const CSimHttpRequest& r) { return OnProbeRequest(r); }, m_stop),
        m_selfService([this](const CSimHttpRequest& r) { return OnSelfServiceRequest(r); },
                      m_stop) {
    for (const CPortalSimAccount& account : m_options.m_accounts) AddAccount(account);
  }

  ~CImpl() { Stop(); }

  bool Start(std::string& strError);
  void Stop();
  void StopRunning();  // with m_lifecycleMutex held

  void AddAccount(const CPortalSimAccount& account) {
    // The CP936 conversion is done once and before the lock, so a login only has to compare bytes.
    CStoredAccount stored{account, Utf8ToCp936(account.m_strUser),
                          Utf8ToCp936(account.m_strPassword)};
    std::lock_guard lock(m_mutex);
    m_accounts.push_back(std::move(stored));
  }

  int64_t ServerTime() const { return static_cast<int64_t>(std::time(nullptr)) + m_nClockOffset; }

  bool Push(std::string_view strTo, uint16_t nPort, std::string_view strPayload,
            std::vector<std::pair<std::string, std::string>> fields);
  CSimHttpResponse OnPortalRequest(const CSimHttpRequest& request);
  CSimHttpResponse OnWebRequest(const CSimHttpRequest& request);
  CSimHttpResponse OnProbeRequest(const CSimHttpRequest& request);
  CSimHttpResponse OnSelfServiceRequest(const CSimHttpRequest& request);
  CSimHttpResponse StatusPage(const CSimHttpRequest& request);
  CSimHttpResponse Download(const CSimHttpRequest& request);
  std::string Login(const CSimHttpRequest& request, CSimRequest& record);
  std::string Logout(const CSimHttpRequest& request, CSimRequest& record);
  CSimHttpResponse Control(const CSimHttpRequest& request, CSimRequest& record);
  size_t ForgetSessions();
  CSimHttpResponse Unrouted(const CSimHttpRequest& request, int nStatus);
  void HeartbeatLoop();
  void Record(CSimRequest record);

  // The account as given, plus the CP936 bytes of name and password that Login compares with the
  // form.
  struct CStoredAccount {
    CPortalSimAccount m_account;
    std::string m_strUser936;
    std::string m_strPassword936;
  };

  CPortalSimOptions m_options;  // the forced replies and the notice change under m_mutex
  // Must stay declared before m_bAddressValid, whose initialiser writes the parsed address into
  // it. The other way round, the 0 here would overwrite that address.
  uint32_t m_dwAddress = 0;
  bool m_bAddressValid;
  // Atomic because SetClockOffset may change it while server threads read the time without
  // m_mutex.
  std::atomic<int64_t> m_nClockOffset;

  // Guards the records, heartbeats, accounts, sessions, the uid counter and the changeable
  // options. It is not recursive, so calling Record with it held would deadlock.
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_recordAdded;
  std::vector<CSimRequest> m_records;
  std::map<int64_t, int64_t> m_heartbeats;
  std::vector<CStoredAccount> m_accounts;
  // Filled by Login, reduced by Logout and emptied by ForgetSessions. Stop does not touch it, so
  // sessions outlive a stop and a new start.
  std::set<int64_t> m_liveSessions;
  int64_t m_nNextUid = FIRST_COUNTED_UID;

  // Declared before the servers because their constructors take it; it is therefore also destroyed
  // after them.
  CStopSignal m_stop;
  CSimHttpServer m_portal;
  CSimHttpServer m_web;
  CSimHttpServer m_probe;
  CSimHttpServer m_selfService;
  int m_nHeartbeatFd = -1;
  uint16_t m_nHeartbeatPort = 0;
  std::thread m_heartbeatThread;
  CSimLog m_log;
  std::mutex m_lifecycleMutex;  // Start and Stop
  bool m_bRunning = false;
};

namespace {

// Copies the parts every HTTP record has in common. The handler adds m_fields and m_strResult
// before it calls Record.
CSimRequest RecordOf(ESimRequestKind eKind, const CSimHttpRequest& request) {
  CSimRequest record;
  record.m_eKind = eKind;
  record.m_strPeer = FormatIpv4(request.m_dwPeer) + ":" + std::to_string(request.m_nPeerPort);
  record.m_strMethod = request.m_strMethod;
  record.m_strPath = request.m_strTarget;
  record.m_strHeaders = request.m_strHeaders;
  record.m_strBody = request.m_strBody;
  return record;
}

}  // namespace

bool CPortalSim::CImpl::Start(std::string& strError) {
  std::lock_guard lifecycle(m_lifecycleMutex);
  // A second Start fails without disturbing the servers that are already running.
  if (m_bRunning) {
    strError = "already running";
    return false;
  }
  uint32_t dwProbe = 0;
  if (!m_bAddressValid) {
    strError = "portal address \"" + m_options.m_strAddress + "\" is not a dotted IPv4 address";
    return false;
  }
  bool bProbe = !m_options.m_strProbeAddress.empty();
  if (bProbe && !ParseIpv4(m_options.m_strProbeAddress, dwProbe)) {
    strError = "probe address \"" + m_options.m_strProbeAddress + "\" is not a dotted IPv4 address";
    return false;
  }
  if (!m_stop.IsValid()) {
    strError = "cannot create the stop pipe";
    return false;
  }
  // Clears the signal raised by an earlier stop, so the same object can be started again.
  m_stop.Reset();
  // Set before anything is opened, because StopRunning returns at once when it is false and a
  // half-finished start would then not be cleaned up.
  m_bRunning = true;
  // The chain ends at the first failure, so strError comes from the step that failed and later
  // sockets are not opened.
  bool bStarted = m_log.Open(m_options.m_strLogFile, strError) &&
                  m_portal.Start(m_dwAddress, m_options.m_nHttpPort, strError) &&
                  m_web.Start(m_dwAddress, m_options.m_nWebPort, strError) &&
                  m_selfService.Start(m_dwAddress, m_options.m_nSelfServicePort, strError) &&
                  (!bProbe || m_probe.Start(dwProbe, m_options.m_nProbePort, strError));
  if (bStarted) {
    // The port really bound comes back in m_nHeartbeatPort, which differs from the option when
    // that is 0.
    m_nHeartbeatFd = BindUdp(m_dwAddress, m_options.m_nHeartbeatPort, m_nHeartbeatPort, strError);
    bStarted = m_nHeartbeatFd >= 0;
  }
  if (!bStarted) {
    // This also calls Stop on servers that the chain above never reached, so CSimHttpServer::Stop
    // has to accept a server that was not started.
    StopRunning();
    return false;
  }
  // Started last because the loop reads m_nHeartbeatFd without a lock; the descriptor must be set
  // before the thread exists and stay open until it is joined.
  m_heartbeatThread = std::thread([this] { HeartbeatLoop(); });
  return true;
}

void CPortalSim::CImpl::Stop() {
  std::lock_guard lifecycle(m_lifecycleMutex);
  StopRunning();
}

// The order counts. The signal goes first to wake blocked threads, the heartbeat thread is joined
// before its descriptor is closed, and the log is closed once no handler can still write to it. A
// second call does nothing.
void CPortalSim::CImpl::StopRunning() {
  if (!m_bRunning) return;
  m_stop.Raise();
  m_portal.Stop();
  m_web.Stop();
  m_probe.Stop();
  m_selfService.Stop();
  if (m_heartbeatThread.joinable()) m_heartbeatThread.join();
  if (m_nHeartbeatFd >= 0) close(m_nHeartbeatFd);
  m_nHeartbeatFd = -1;
  m_log.Close();
  m_bRunning = false;
}

// Call without m_mutex held. The log line is written before the lock is taken, so file output does
// not hold up other threads, and a caller woken by the new record knows its log write has
// finished. Two threads recording at once may appear in the log and in m_records in different
// orders.
void CPortalSim::CImpl::Record(CSimRequest record) {
  m_log.Write(record);
  std::lock_guard lock(m_mutex);
  m_records.push_back(std::move(record));
  // Wakes all waiters, since each may be waiting for a different count.
  m_recordAdded.notify_all();
}

// Refused requests are recorded too, as OTHER with the status code as result, so they count
// towards WaitForRequests.
CSimHttpResponse CPortalSim::CImpl::Unrouted(const CSimHttpRequest& request, int nStatus) {
  CSimRequest record = RecordOf(ESimRequestKind::OTHER, request);
  record.m_strResult = std::to_string(nStatus);
  Record(std::move(record));
  return TextResponse(nStatus, nStatus == 404 ? "Not Found" : "Method Not Allowed");
}

CSimHttpResponse CPortalSim::CImpl::OnPortalRequest(const CSimHttpRequest& request) {
  bool bLogin = request.m_strPath == "/cgi-bin/do_login";
  // The path is checked before the method: an unknown path gives 404 whatever the method, and a
  // known one gives 405 unless it is a POST.
  if (!bLogin && request.m_strPath != "/cgi-bin/do_logout") return Unrouted(request, 404);
  if (request.m_strMethod != "POST") return Unrouted(request, 405);
  CSimRequest record = RecordOf(bLogin ? ESimRequestKind::LOGIN : ESimRequestKind::LOGOUT, request);
  std::string strReply = bLogin ? Login(request, record) : Logout(request, record);
  record.m_strResult = strReply;
  Record(std::move(record));
  // The delay comes after the session and the record exist and with m_mutex free, so a test can
  // see the login while its client is still waiting for the answer.
  if (bLogin && m_options.m_nLoginDelayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(m_options.m_nLoginDelayMs));
  return TextResponse(200, std::move(strReply));
}

// Checks run in a fixed order: forced reply, user name, password with clock, then MAC. The first
// that applies decides the reply, and a session is created only after all of them have passed. A
// forced reply therefore creates no session, even if its text looks like a success.
std::string CPortalSim::CImpl::Login(const CSimHttpRequest& request, CSimRequest& record) {
  CLoginForm form;
  ParseLoginForm(request.m_strBody, form);
  record.m_fields = {{"user", Cp936ToUtf8(form.m_strUser)},
                     {"drop", form.m_strDrop},
                     {"type", form.m_strType},
                     {"n", form.m_strN}};
  int64_t nNow = ServerTime();
  // The client's key is its estimate of the server clock taken as 32 bits.
  uint32_t nMinute = static_cast<uint32_t>(nNow) / 60;
  // Decodes the MAC with the key of the given minute, notes it in the record and returns the CP936
  // text. Refusals use the server's own minute, so the noted text may be garbage when the client's
  // clock differs.
  auto noteMac = [&](uint32_t nKeyMinute) {
    std::string strMac = UnscrambleText(form.m_strMac, MinuteKey(nKeyMinute));
    record.m_fields.emplace_back("mac", Cp936ToUtf8(strMac));
    return strMac;
  };

  // Held until the return. pAccount points into m_accounts, which AddAccount could reallocate, and
  // the uid must be chosen and entered as live in one step.
  std::lock_guard lock(m_mutex);
  if (!m_options.m_strLoginReply.empty()) {
    noteMac(nMinute);
    return m_options.m_strLoginReply;
  }
  const CStoredAccount* pAccount = nullptr;
  // Runs to the end without a break, so the account added last wins among equal names.
  for (const CStoredAccount& stored : m_accounts)
    if (stored.m_strUser936 == form.m_strUser) pAccount = &stored;
  if (pAccount == nullptr) {
    noteMac(nMinute);
    return "username_error";
  }
  CPasswordCheck check =
      CheckScrambledPassword(form.m_strPassword, pAccount->m_strPassword936, nMinute);
  if (check.m_eResult != EPasswordCheck::ACCEPTED) {
    noteMac(nMinute);
    // The clock reply carries the server's time in seconds, as in "time_error@1700000000".
    return check.m_eResult == EPasswordCheck::CLOCK_OFF ? "time_error@" + std::to_string(nNow)
                                                        : "password_error";
  }
  record.m_fields.emplace_back("key", MinuteKey(check.m_nMinute));
  // Once the password is accepted, the MAC is decoded with the minute the check returned instead
  // of the server's own.
  std::string strMac = noteMac(check.m_nMinute);
  const CPortalSimAccount& account = pAccount->m_account;
  if (!account.m_strMac.empty() && !EqualsNoCase(strMac, account.m_strMac))
    return "mac_error|" + strMac;

  int64_t nUid = account.m_nUid.value_or(0);
  // Counter uids step over live ones, which an account with a fixed uid may hold. If 1000 is live,
  // this login gets 1001 and the counter moves on to 1002. An account without a fixed uid gets a
  // new one at every login.
  if (!account.m_nUid) {
    while (m_liveSessions.count(m_nNextUid) != 0) ++m_nNextUid;
    nUid = m_nNextUid++;
  }
  // A set, so a repeated login with a fixed uid still leaves one session, and one logout ends it.
  m_liveSessions.insert(nUid);
  record.m_fields.emplace_back("uid", std::to_string(nUid));
  if (account.m_bPlain) return std::to_string(nUid);
  return FormatOnlineRecord(nUid, account.m_dwIp != 0 ? account.m_dwIp : request.m_dwPeer,
                            account.m_nMode, account.m_nFlux, account.m_nSeconds,
                            account.m_nCheckout);
}

std::string CPortalSim::CImpl::Logout(const CSimHttpRequest& request, CSimRequest& record) {
  std::string strUid = FindFormValue(request.m_strBody, "uid");
  record.m_fields = {{"uid", strUid}};
  std::lock_guard lock(m_mutex);
  // A forced reply returns before the erase, so the session stays live even if the text says
  // otherwise.
  if (!m_options.m_strLogoutReply.empty()) return m_options.m_strLogoutReply;
  int64_t nUid = 0;
  // A malformed uid, an unknown one and a second logout of the same uid all get the same error.
  if (!ParseWholeNumber(strUid, nUid) || m_liveSessions.erase(nUid) == 0) return "logout_error";
  return "logout_ok";
}

CSimHttpResponse CPortalSim::CImpl::OnWebRequest(const CSimHttpRequest& request) {
  // Status page and downloads are matched together with GET, so another method on those paths
  // falls through to the 404 below; the notice and /sim/ paths answer 405 instead.
  if (request.m_strPath == "/user_info.php" && request.m_strMethod == "GET")
    return StatusPage(request);
  const bool bDownload =
      request.m_strPath == "/files/quorvel.exe" || request.m_strPath == "/files/quorvel.deb";
  if (bDownload && request.m_strMethod == "GET") return Download(request);
  bool bNotice = request.m_strPath == "/get_msg.php";
  const bool bForget = request.m_strPath == "/sim/forget";
  if (!bNotice && !bForget && request.m_strPath != "/sim/push") return Unrouted(request, 404);
  if (request.m_strMethod != "GET") return Unrouted(request, 405);
  if (bForget) {
    CSimRequest record = RecordOf(ESimRequestKind::CONTROL, request);
    const std::string strCount = std::to_string(ForgetSessions());
    record.m_fields = {{"forgotten", strCount}};
    CSimHttpResponse response = TextResponse(200, "forgotten " + strCount + "\n");
    record.m_strResult = response.m_strBody;
    Record(std::move(record));
    return response;
  }
  // A push request that gets as far as Push leaves two records: PUSH, written by Push itself, and
  // then this CONTROL one. Tests that wait for a count must allow for both.
  if (!bNotice) {
    CSimRequest record = RecordOf(ESimRequestKind::CONTROL, request);
    CSimHttpResponse response = Control(request, record);
    record.m_strResult = response.m_strBody;
    Record(std::move(record));
    return response;
  }
  CSimRequest record = RecordOf(ESimRequestKind::NOTICE, request);
  std::string strNotice;
  {
    // The block ends the lock before Record takes the same mutex.
    std::lock_guard lock(m_mutex);
    strNotice = m_options.m_strNotice;
  }
  record.m_strResult = strNotice;
  Record(std::move(record));
  return TextResponse(200, std::move(strNotice));
}

CSimHttpResponse CPortalSim::CImpl::Control(const CSimHttpRequest& request, CSimRequest& record) {
  std::string strTo = FindFormValue(request.m_strQuery, "to");
  std::string strKind = FindFormValue(request.m_strQuery, "kind");
  std::string strText = FindFormValue(request.m_strQuery, "text");
  std::string strPort = FindFormValue(request.m_strQuery, "port");
  record.m_fields = {{"to", strTo}, {"kind", strKind}, {"text", strText}, {"port", strPort}};
  int nKind = 0;
  // Used when the query has no port or an empty one.
  uint16_t nPort = 10333;
  if (!ParseWholeNumber(strKind, nKind) || (!strPort.empty() && !ParseWholeNumber(strPort, nPort)))
    return TextResponse(400, "bad kind or port\n");
  // Built from the parsed number, not from the text: kind "05" with text "hi" is sent as "5&hi",
  // while the record keeps "05".
  std::string strPayload = std::to_string(nKind) + "&" + Utf8ToCp936(strText);
  if (!Push(strTo, nPort, strPayload, {{"kind", strKind}, {"text", strText}}))
    return TextResponse(400, "not sent\n");
  return TextResponse(200, "sent\n");
}

size_t CPortalSim::CImpl::ForgetSessions() {
  std::lock_guard lock(m_mutex);
  // Counted before the clear, so the caller learns how many were dropped. The uid counter is not
  // reset, and later logins carry on from where it stood.
  const size_t nCount = m_liveSessions.size();
  m_liveSessions.clear();
  return nCount;
}

// Answers for any positive uid, live or not. The record keeps only the status code, not the page.
CSimHttpResponse CPortalSim::CImpl::StatusPage(const CSimHttpRequest& request) {
  CSimRequest record = RecordOf(ESimRequestKind::STATUS_PAGE, request);
  const std::string strUid = FindFormValue(request.m_strQuery, "uid");
  const bool bDetails = FindFormValue(request.m_strQuery, "view") == "details";
  record.m_fields = {{"uid", strUid}, {"view", bDetails ? "details" : ""}};
  int64_t nUid = 0;
  if (!ParseWholeNumber(strUid, nUid) || nUid <= 0) {
    record.m_strResult = "400";
    Record(std::move(record));
    return TextResponse(400, "no session\n");
  }
  std::string strPage;
  {
    std::lock_guard lock(m_mutex);
    const CPortalSimAccount* pAccount = nullptr;
    // Only accounts with a fixed uid can match, because an empty optional never equals a number.
    // Otherwise pAccount stays null and StatusPageHtml has to handle that. The page is built under
    // the lock because the pointer leads into m_accounts.
    for (const CStoredAccount& stored : m_accounts)
      if (stored.m_account.m_nUid == nUid) pAccount = &stored.m_account;
    strPage = StatusPageHtml(nUid, pAccount, bDetails);
  }
  record.m_strResult = "200";
  Record(std::move(record));
  CSimHttpResponse response = TextResponse(200, std::move(strPage));
  response.m_strContentType = "text/html; charset=utf-8";
  return response;
}

CSimHttpResponse CPortalSim::CImpl::Download(const CSimHttpRequest& request) {
  CSimRequest record = RecordOf(ESimRequestKind::DOWNLOAD, request);
  record.m_strResult = "200";
  Record(std::move(record));
  CSimHttpResponse response = TextResponse(200, DownloadBody(request.m_strPath));
  response.m_strContentType = "application/octet-stream";
  return response;
}

// Name and password are recorded for tests to inspect but not compared with the accounts, so every
// GET of this path gets the page.
CSimHttpResponse CPortalSim::CImpl::OnSelfServiceRequest(const CSimHttpRequest& request) {
  if (request.m_strPath != "/services1.php") return Unrouted(request, 404);
  if (request.m_strMethod != "GET") return Unrouted(request, 405);
  CSimRequest record = RecordOf(ESimRequestKind::SELF_SERVICE, request);
  const std::string strUser = FindFormValue(request.m_strQuery, "user_login_name");
  record.m_fields = {{"checkid", FindFormValue(request.m_strQuery, "checkid")},
                     {"user", strUser},
                     {"password", FindFormValue(request.m_strQuery, "user_password")}};
  record.m_strResult = "200";
  Record(std::move(record));
  CSimHttpResponse response = TextResponse(200, SelfServicePageHtml(strUser));
  response.m_strContentType = "text/html; charset=utf-8";
  return response;
}

// The path is not looked at, since an intercepting portal answers requests meant for any site. The
// Host field in the record tells which site the client asked for.
CSimHttpResponse CPortalSim::CImpl::OnProbeRequest(const CSimHttpRequest& request) {
  if (request.m_strMethod != "GET") return Unrouted(request, 405);
  CSimRequest record = RecordOf(ESimRequestKind::DISCOVERY, request);
  record.m_fields = {{"host", request.Header("Host")}};
  std::string strPage = m_options.m_strProbePage.empty() ? DefaultProbePage(m_options.m_strAddress)
                                                         : m_options.m_strProbePage;
  record.m_strResult = strPage;
  Record(std::move(record));
  return TextResponse(200, std::move(strPage));
}

// Leaves a PUSH record whether or not the datagram went out, with "sent" or the error text as its
// result. It uses the portal address as source and none of the sockets opened by Start.
bool CPortalSim::CImpl::Push(std::string_view strTo, uint16_t nPort, std::string_view strPayload,
                             std::vector<std::pair<std::string, std::string>> fields) {
  CSimRequest record;
  record.m_eKind = ESimRequestKind::PUSH;
  record.m_strPeer = std::string(strTo) + ":" + std::to_string(nPort);
  record.m_strBody = strPayload;
  record.m_fields = std::move(fields);
  uint32_t dwTo = 0;
  std::string strError;
  bool bSent = false;
  if (!m_bAddressValid || !ParseIpv4(strTo, dwTo))
    strError = "bad address";
  else
    bSent = SendDatagram(m_dwAddress, dwTo, nPort, strPayload, strError);
  record.m_strResult = bSent ? "sent" : strError;
  Record(std::move(record));
  return bSent;
}

void CPortalSim::CImpl::HeartbeatLoop() {
  std::string strBuffer;
  // The loop ends when WaitReadable returns false, which is how the stop signal gets the thread to
  // finish.
  while (WaitReadable(m_nHeartbeatFd, m_stop)) {
    uint32_t dwFrom = 0;
    uint16_t nFromPort = 0;
    if (!ReceiveDatagram(m_nHeartbeatFd, strBuffer, dwFrom, nFromPort)) continue;
    CSimRequest record;
    record.m_eKind = ESimRequestKind::HEARTBEAT;
    record.m_strPeer = FormatIpv4(dwFrom) + ":" + std::to_string(nFromPort);
    record.m_strBody = strBuffer;
    // A datagram of any other size is recorded with its length but counted for no uid.
    if (strBuffer.size() != 8) {
      record.m_fields = {{"size", std::to_string(strBuffer.size())}};
      record.m_strResult = "ignored";
    } else {
      uint64_t nBits = 0;
      // Reads the uid with the lowest byte first: E8 03 followed by six zero bytes gives 0x3E8,
      // which is 1000. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended
      // over the others.
      for (int i = 7; i >= 0; --i) nBits = (nBits << 8) | static_cast<unsigned char>(strBuffer[i]);
      int64_t nUid = static_cast<int64_t>(nBits);
      std::lock_guard lock(m_mutex);
      // Counted even when the uid has no live session; the "live" field tells the two apart. The
      // count rises before the record is stored, so a test that has waited for the record can read
      // it. The lock ends with this branch, before Record.
      ++m_heartbeats[nUid];
      record.m_fields = {{"uid", std::to_string(nUid)},
                         {"live", m_liveSessions.count(nUid) != 0 ? "1" : "0"}};
      record.m_strResult = "counted";
    }
    Record(std::move(record));
  }
}

CPortalSim::CPortalSim(CPortalSimOptions options)
    : m_pImpl(std::make_unique<CImpl>(std::move(options))) {}

// Defined here because unique_ptr needs the complete CImpl to delete it, and the header only
// declares that class.
CPortalSim::~CPortalSim() = default;

bool CPortalSim::Start(std::string& strError) { return m_pImpl->Start(strError); }
void CPortalSim::Stop() { m_pImpl->Stop(); }

uint16_t CPortalSim::HttpPort() const { return m_pImpl->m_portal.Port(); }
uint16_t CPortalSim::WebPort() const { return m_pImpl->m_web.Port(); }
// A plain member without a lock: it is 0 until Start has bound the socket, so ask after Start has
// returned.
uint16_t CPortalSim::HeartbeatPort() const { return m_pImpl->m_nHeartbeatPort; }
uint16_t CPortalSim::ProbePort() const { return m_pImpl->m_probe.Port(); }
uint16_t CPortalSim::SelfServicePort() const { return m_pImpl->m_selfService.Port(); }

void CPortalSim::AddAccount(const CPortalSimAccount& account) { m_pImpl->AddAccount(account); }
void CPortalSim::SetClockOffset(int64_t nSeconds) { m_pImpl->m_nClockOffset = nSeconds; }
int64_t CPortalSim::ServerTime() const { return m_pImpl->ServerTime(); }

// An empty string ends the forcing and brings the normal checks back.
void CPortalSim::SetForcedLoginReply(std::string strReply) {
  std::lock_guard lock(m_pImpl->m_mutex);
  m_pImpl->m_options.m_strLoginReply = std::move(strReply);
}

void CPortalSim::SetForcedLogoutReply(std::string strReply) {
  std::lock_guard lock(m_pImpl->m_mutex);
  m_pImpl->m_options.m_strLogoutReply = std::move(strReply);
}

void CPortalSim::SetNotice(std::string strCp936) {
  std::lock_guard lock(m_pImpl->m_mutex);
  m_pImpl->m_options.m_strNotice = std::move(strCp936);
}

bool CPortalSim::PushMessage(std::string_view strTo, int nKind, std::string_view strTextUtf8,
                             uint16_t nPort) {
  std::string strPayload = std::to_string(nKind) + "&" + Utf8ToCp936(strTextUtf8);
  return m_pImpl->Push(strTo, nPort, strPayload,
                       {{"kind", std::to_string(nKind)}, {"text", std::string(strTextUtf8)}});
}

bool CPortalSim::PushMessage(uint32_t dwTo, int nKind, std::string_view strTextUtf8,
                             uint16_t nPort) {
  return PushMessage(FormatIpv4(dwTo), nKind, strTextUtf8, nPort);
}

bool CPortalSim::PushPayload(std::string_view strTo, std::string_view strPayload, uint16_t nPort) {
  return m_pImpl->Push(strTo, nPort, strPayload, {});
}

int64_t CPortalSim::HeartbeatCount(int64_t nUid) const {
  std::lock_guard lock(m_pImpl->m_mutex);
  // Uses find because operator[] would add an entry for each uid asked about.
  auto it = m_pImpl->m_heartbeats.find(nUid);
  return it == m_pImpl->m_heartbeats.end() ? 0 : it->second;
}

size_t CPortalSim::ForgetSessions() { return m_pImpl->ForgetSessions(); }

bool CPortalSim::IsSessionLive(int64_t nUid) const {
  std::lock_guard lock(m_pImpl->m_mutex);
  return m_pImpl->m_liveSessions.count(nUid) != 0;
}

// Returns a copy, so the caller can walk through it while new requests arrive.
std::vector<CSimRequest> CPortalSim::Requests() const {
  std::lock_guard lock(m_pImpl->m_mutex);
  return m_pImpl->m_records;
}

bool CPortalSim::WaitForRequests(size_t nCount, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_pImpl->m_mutex);
  // The wait gives up m_mutex while it sleeps, so Record can add entries. Records are never
  // removed, so nCount is the total since construction and not the number of new ones.
  return m_pImpl->m_recordAdded.wait_for(lock, timeout,
                                         [&] { return m_pImpl->m_records.size() >= nCount; });
}
