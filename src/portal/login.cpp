#include "portal/login.h"

#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "platform/resource_ids.h"
#include "platform/text_codec.h"
#include "portal/login_reply.h"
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
bool DiscoverServer(CLoginInput& input, ILoginContext& context) {
  context.ShowStatus("Looking for Authentication servers now,Please Waiting....");
  CPortalConnection probe;
  const std::string strPage = probe.GetUrl("http://" + input.strDiscoveryProbeAddress);
  const std::string strHost = DiscoveredHost(strPage).value_or("");
  if (ParseDottedAddress(strHost) == 0 || !IsPlainDottedAddress(strHost)) {
    Log(LogCategory::Portal, "discovery: no portal address in the intercepted page");
    context.ShowFailure("Can not find Authentication server.");
    return false;
  }
  Log(LogCategory::Portal, "discovery: portal found at " + strHost);
  input.strServerIp = strHost;
  context.CommitServerIp(strHost);
  return true;
}

// Posts the login form, and once more when the portal's clock says that
// the key was built on a wrong estimate. The last reply counts.
std::string PostLogin(CLoginInput& input, ILoginContext& context, const IClock& clock,
                      CPortalConnection& connection) {
  const int64_t t1 = clock.Now();
  const int32_t nTimeDiffUsed = input.nTimeDiff;
  std::string strReply;
  connection.PostForm(LOGIN_PATH, BuildLoginForm(input, LoginKey(t1, nTimeDiffUsed)), strReply);
  context.ShowStatus("");
  context.EnableLogin(true);

  const std::optional<int64_t> serverClock = ServerClockOf(strReply);
  if (!serverClock) return strReply;
  // 32-bit arithmetic, as the offset is kept and stored.
  const auto nServerTime = static_cast<uint32_t>(*serverClock);
  const auto nDrift = static_cast<int32_t>(nServerTime - static_cast<uint32_t>(t1 - nTimeDiffUsed));
  const int64_t tNow = clock.Now();
  input.nTimeDiff = static_cast<int32_t>(static_cast<uint32_t>(tNow) - nServerTime);
  context.CommitTimeDiff(input.nTimeDiff);
  if (std::llabs(nDrift) > CLOCK_TOLERANCE) {
    Log(LogCategory::Portal,
        "login: the portal's clock is " + std::to_string(nDrift) + " s off the key, posting again");
    connection.PostForm(LOGIN_PATH, BuildLoginForm(input, LoginKey(tNow, input.nTimeDiff)),
                        strReply);
  }
  return strReply;
}

// Once a day of the month the portal's notice is shown.
void ShowDailyNotice(const CLoginInput& input, ILoginContext& context, const IClock& clock) {
  const std::string strDay = std::to_string(clock.LocalDate(clock.Now()).nDay);
  if (strDay == input.strLastDay) return;
  CPortalConnection connection;
  const std::string strNotice = connection.GetUrl("http://" + input.strServerIp + NOTICE_PATH);
  // A page that could not be fetched is no notice.
  if (!strNotice.empty() && strNotice != CPortalConnection::TransferErrorText())
    context.ShowNotice(Cp936ToUtf8(NoticeText(strNotice)));
  context.CommitLastDay(strDay);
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

unsigned LoginThreadProc(CLoginInput input, ILoginContext& context, const IClock& clock) {
  if (input.strServerIp.empty() && !DiscoverServer(input, context)) return 0;

  context.ShowStatus("Is login,Please Waiting...");
  context.EnableLogin(false);
  CPortalConnection connection(input.strServerIp);
  if (!connection.Connect()) {
    Log(LogCategory::Portal, "login: cannot connect to the portal at " + input.strServerIp,
        LogLevel::Warning);
    context.ShowStatus("Failed to connect to server");
    context.EnableLogin(true);
    return 0;
  }
  const std::string strReply = PostLogin(input, context, clock, connection);
  const std::string strPortalAddress = connection.ConnectedAddress();
  connection.CloseConnection();

  const CLoginVerdict verdict = JudgeLoginReply(strReply);
  LogVerdict(verdict, strReply);
  switch (verdict.outcome) {
    case LoginOutcome::Message:
      context.ShowFailure(verdict.pszMessage);
      break;
    case LoginOutcome::ClientUpdate:
      context.ShowFailure(verdict.pszMessage);
      context.RequestClientUpdate();
      break;
    case LoginOutcome::OnlineRecord: {
      const COnlineRecord record = ParseOnlineRecord(strReply);
      if (!context.CommitSession({record.nUid, record, strPortalAddress})) break;
      ShowDailyNotice(input, context, clock);
      context.ReportOnline();
      break;
    }
    case LoginOutcome::PlainId:
      if (context.CommitSession({ParseInt64(strReply), std::nullopt, strPortalAddress}))
        context.ReportOnline();
      break;
  }
  return 0;
}
