#include "portal/login.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/log.h"
#include "platform/resource_ids.h"
#include "platform/text_codec.h"
#include "portal/login_cancel.h"
#include "portal/login_reply.h"
#include "portal/logout.h"
#include "portal/portal_connection.h"
#include "text/decimal.h"
#include "text/dotted_address.h"
#include "text/scramble.h"
#include "text/url_encode.h"

namespace {

constexpr const char* LOGIN_PATH = "/cgi-bin/do_login";
constexpr const char* NOTICE_PATH = "/get_msg.php";
// A correction is worth a second post only beyond this drift, in seconds.
constexpr int64_t CLOCK_TOLERANCE = 30;

std::string BuildLoginForm(const CLoginInput& input, const std::string& strKey) {
  // The portal reads code page 936; the user name goes as typed, the two
  // secrets scrambled and form-encoded.
  const std::string strPassword = UrlEncode(ScrambleText(Utf8ToCp936(input.strPassword), strKey));
  const std::string strMac = UrlEncode(ScrambleText(input.strMac, strKey));
  return "username=" + Utf8ToCp936(input.strUserName) + "&password=" + strPassword +
         "&drop=" + std::to_string(input.bDrop == 1 ? 1 : 0) +
         "&type=2&n=" + std::to_string(CLIENT_VERSION) + "&mac=" + strMac;
}

// Finds the portal through the page that it serves in place of the probe
// address. Only a plain dotted address is taken: the page can come from
// anyone on the path, and the host goes on into requests and links.
bool DiscoverServer(CLoginInput& input, ILoginContext& context, CLoginCancel& cancel) {
  CPortalConnection probe;
  probe.SetCancel(&cancel);
  const std::string strPage = probe.GetUrl("http://" + input.strDiscoveryProbeAddress);
  if (cancel.IsCancelled()) return false;
  const std::string strHost = DiscoveredHost(strPage).value_or("");
  if (ParseDottedAddress(strHost) == 0 || !IsPlainDottedAddress(strHost)) {
    Log(LogCategory::Portal, "discovery: no portal address in the intercepted page");
    if (cancel.Conclude()) context.ShowFailure("Can not find Authentication server.");
    return false;
  }
  Log(LogCategory::Portal, "discovery: portal found at " + strHost);
  input.strServerIp = strHost;
  context.CommitServerIp(strHost);
  context.ReportProgress(ELoginProgress::Exchanging);
  return true;
}

// Posts the login form, and once more when the portal's clock says that
// the key was built on a wrong estimate. The last reply counts.
std::string PostLogin(CLoginInput& input, ILoginContext& context, const IClock& clock,
                      CPortalConnection& connection, const CLoginCancel& cancel) {
  const int64_t t1 = clock.Now();
  const int32_t nTimeDiffUsed = input.nTimeDiff;
  std::string strReply;
  connection.PostForm(LOGIN_PATH, BuildLoginForm(input, LoginKey(t1, nTimeDiffUsed)), strReply);
  context.ReportProgress(ELoginProgress::Answered);

  const std::optional<int64_t> serverClock = ServerClockOf(strReply);
  if (!serverClock) return strReply;
  // 32-bit arithmetic, as the offset is kept and stored.
  const auto nServerTime = static_cast<uint32_t>(*serverClock);
  const auto nDrift = static_cast<int32_t>(nServerTime - static_cast<uint32_t>(t1 - nTimeDiffUsed));
  const int64_t tNow = clock.Now();
  input.nTimeDiff = static_cast<int32_t>(static_cast<uint32_t>(tNow) - nServerTime);
  context.CommitTimeDiff(input.nTimeDiff);
  // A reply that asks for a second post holds no session: a cancelled
  // login ends here.
  if (std::llabs(nDrift) > CLOCK_TOLERANCE && !cancel.IsCancelled()) {
    Log(LogCategory::Portal,
        "login: the portal's clock is " + std::to_string(nDrift) + " s off the key, posting again");
    connection.PostForm(LOGIN_PATH, BuildLoginForm(input, LoginKey(tNow, input.nTimeDiff)),
                        strReply);
  }
  return strReply;
}

// Once a day of the month the portal's notice is shown.
// A cancelled login leaves the day as it was, so the notice comes next time.
void ShowDailyNotice(const CLoginInput& input, ILoginContext& context, const IClock& clock,
                     CLoginCancel& cancel) {
  const std::string strDay = std::to_string(clock.LocalDate(clock.Now()).nDay);
  if (strDay == input.strLastDay) return;
  CPortalConnection connection;
  connection.SetCancel(&cancel);
  const std::string strNotice = connection.GetUrl("http://" + input.strServerIp + NOTICE_PATH);
  if (cancel.IsCancelled()) return;
  // A page that could not be fetched is no notice.
  if (!strNotice.empty() && strNotice != CPortalConnection::TransferErrorText())
    context.ShowNotice(Cp936ToUtf8(NoticeText(strNotice)));
  context.CommitLastDay(strDay);
}

// The session that a cancelled login's request created at the portal: the
// portal knows it by its id alone, and would hold it (and refuse the next
// login from this address) until it times out.
void LogOutCancelled(const CLoginInput& input, int64_t nUid) {
  if (nUid <= 0) return;
  Log(LogCategory::Portal, "logout: the login was cancelled after the portal had let it in");
  SendLogout(input.strServerIp, nUid, EXIT_LOGOUT_SECONDS);
}

// The session id that a reply carries; 0 for none.
int64_t SessionOf(const CLoginVerdict& verdict, const std::string& strReply) {
  switch (verdict.outcome) {
    case LoginOutcome::OnlineRecord:
      return ParseOnlineRecord(strReply).nUid;
    case LoginOutcome::PlainId:
      return ParseInt64(strReply);
    case LoginOutcome::Message:
    case LoginOutcome::ClientUpdate:
      break;
  }
  return 0;
}

// The outcome row that decided, never the reply: a refusal by the fixed text
// the user is shown, a session by its kind.
void LogVerdict(const CLoginVerdict& verdict, const std::string& strReply) {
  switch (verdict.outcome) {
    case LoginOutcome::Message:
    case LoginOutcome::ClientUpdate:
      Log(LogCategory::Portal, std::string("login refused: ") + verdict.pszMessage);
      break;
    case LoginOutcome::OnlineRecord:
      Log(LogCategory::Portal, "login accepted: online record, heartbeat mode " +
                                   std::to_string(ParseOnlineRecord(strReply).nKeepAlive));
      break;
    case LoginOutcome::PlainId:
      Log(LogCategory::Portal, "login accepted: session id alone");
      break;
  }
}

}  // namespace

std::string LoginKey(int64_t tNow, int32_t nTimeDiff) {
  const auto nServerTime = static_cast<uint32_t>(tNow - nTimeDiff);
  return std::to_string(nServerTime / 60);
}

const char* LoginProgressText(ELoginProgress progress) {
  switch (progress) {
    case ELoginProgress::Discovering:
      return "Looking for Authentication servers now,Please Waiting....";
    case ELoginProgress::Exchanging:
      return "Is login,Please Waiting...";
    case ELoginProgress::Answered:
      return "";
    case ELoginProgress::NoConnection:
      return "Failed to connect to server";
  }
  return "";
}

void PrepareLogin() {
  CPortalConnection::PrepareLibrary();
  // The converter's first use loads its module.
  (void)Utf8ToCp936("\xe9\x80\x9a");
}

unsigned LoginThreadProc(CLoginInput input, ILoginContext& context, const IClock& clock,
                         CLoginCancel& cancel) {
  if (input.strServerIp.empty() && !DiscoverServer(input, context, cancel)) return 0;

  CPortalConnection connection(input.strServerIp);
  connection.SetCancel(&cancel);
  if (!connection.Connect()) {
    Log(LogCategory::Portal, "login: cannot connect to the portal at " + input.strServerIp,
        LogLevel::Warning);
    context.ReportProgress(ELoginProgress::NoConnection);
    return 0;
  }
  const std::string strReply = PostLogin(input, context, clock, connection, cancel);
  const std::string strPortalAddress = connection.ConnectedAddress();
  connection.CloseConnection();

  const CLoginVerdict verdict = JudgeLoginReply(strReply);
  if (cancel.IsCancelled()) {
    Log(LogCategory::Portal, "login cancelled");
    LogOutCancelled(input, SessionOf(verdict, strReply));
    return 0;
  }
  LogVerdict(verdict, strReply);
  switch (verdict.outcome) {
    case LoginOutcome::Message:
      if (cancel.Conclude()) context.ShowFailure(verdict.pszMessage);
      break;
    case LoginOutcome::ClientUpdate:
      if (!cancel.Conclude()) break;
      context.ShowFailure(verdict.pszMessage);
      context.RequestClientUpdate();
      break;
    case LoginOutcome::OnlineRecord:
    case LoginOutcome::PlainId: {
      const int64_t nUid = SessionOf(verdict, strReply);
      std::optional<COnlineRecord> record;
      if (verdict.outcome == LoginOutcome::OnlineRecord) {
        record = ParseOnlineRecord(strReply);
        ShowDailyNotice(input, context, clock, cancel);
      }
      // The last moment a cancel counts; the session goes at the portal.
      if (!cancel.Conclude()) {
        Log(LogCategory::Portal, "login cancelled");
        LogOutCancelled(input, nUid);
        break;
      }
      if (context.CommitSession({nUid, record, strPortalAddress})) context.ReportOnline();
      break;
    }
  }
  return 0;
}
