#include "portal/login.h"

#include <cstdlib>
#include <string>

#include "platform/text_codec.h"
#include "portal/login_reply.h"
#include "portal/portal_connection.h"
#include "portal/text_primitives.h"
#include "shell/client_dlg.h"
#include "shell/resource_ids.h"

namespace {

constexpr const char* kLoginPath = "/cgi-bin/do_login";
constexpr const char* kLoginFailed = "Login Failed";
// A correction is worth a second post only beyond this drift, in seconds.
constexpr int64_t kClockTolerance = 30;

std::string BuildLoginForm(const CClientDlg& dlg, const std::string& strKey) {
  // The portal reads code page 936; the user name goes as typed, the two
  // secrets scrambled and form-encoded.
  const std::string strPassword = UrlEncode(ScrambleText(Utf8ToCp936(dlg.m_strPassword), strKey));
  const std::string strMac = UrlEncode(ScrambleText(dlg.m_strMac, strKey));
  return "username=" + Utf8ToCp936(dlg.m_strUserName) + "&password=" + strPassword +
         "&drop=" + std::to_string(dlg.m_bDrop == 1 ? 1 : 0) +
         "&type=2&n=" + std::to_string(CLIENT_VERSION) + "&mac=" + strMac;
}

void ShowLoginError(CClientDlg& dlg, const char* pszText) {
  dlg.Platform().window.MessageBox(pszText, kLoginFailed, MessageBoxButtons::Ok,
                                   MessageBoxIcon::Error);
}

// Finds the portal through the page that it serves in place of the probe
// address. Only a plain dotted address is taken: the page can come from
// anyone on the path, and the host goes on into requests and links.
bool DiscoverServer(CClientDlg& dlg) {
  IWindow& window = dlg.Platform().window;
  window.SetItemText(IDC_TIME, "Looking for Authentication servers now,Please Waiting....");
  CPortalConnection probe;
  const std::string strPage =
      probe.GetUrl("http://" + dlg.BuildSettings().strDiscoveryProbeAddress);
  const std::string strHost = DiscoveredHost(strPage).value_or("");
  if (ParseDottedAddress(strHost) == 0 || !IsPlainDottedAddress(strHost)) {
    ShowLoginError(dlg, "Can not find Authentication server.");
    return false;
  }
  dlg.SetServerIp(strHost);
  dlg.UpdateData(false);
  return true;
}

// Posts the login form, and once more when the portal's clock says that
// the key was built on a wrong estimate. The last reply counts.
std::string PostLogin(CClientDlg& dlg, CPortalConnection& connection) {
  IWindow& window = dlg.Platform().window;
  const IClock& clock = dlg.Platform().clock;

  const int64_t t1 = clock.Now();
  const int32_t nTimeDiffUsed = dlg.m_nTimeDiff;
  std::string strReply;
  connection.PostForm(kLoginPath, BuildLoginForm(dlg, LoginKey(t1, nTimeDiffUsed)), strReply);
  window.SetItemText(IDC_TIME, "");
  window.EnableItem(IDC_LOGIN, true);

  const std::optional<int64_t> serverClock = ServerClockOf(strReply);
  if (!serverClock) return strReply;
  // 32-bit arithmetic, as the offset is kept and stored.
  const auto nServerTime = static_cast<uint32_t>(*serverClock);
  const auto nDrift = static_cast<int32_t>(nServerTime - static_cast<uint32_t>(t1 - nTimeDiffUsed));
  const int64_t tNow = clock.Now();
  dlg.m_nTimeDiff = static_cast<int32_t>(static_cast<uint32_t>(tNow) - nServerTime);
  if (std::llabs(nDrift) > kClockTolerance)
    connection.PostForm(kLoginPath, BuildLoginForm(dlg, LoginKey(tNow, dlg.m_nTimeDiff)), strReply);
  return strReply;
}

// Once a day of the month the portal's notice is shown.
void ShowDailyNotice(CClientDlg& dlg) {
  const IClock& clock = dlg.Platform().clock;
  const std::string strDay = std::to_string(clock.LocalDate(clock.Now()).nDay);
  if (strDay == dlg.m_strLastDay) return;
  const std::string strNotice = dlg.FetchNotice();
  if (!strNotice.empty()) {
    const std::string strText = Cp936ToUtf8(NoticeText(strNotice));
    dlg.Platform().queue.Send(WM_SHOW_MESSAGE, 2, reinterpret_cast<intptr_t>(strText.c_str()));
  }
  dlg.m_strLastDay = strDay;
}

void GoOnline(CClientDlg& dlg) {
  dlg.Platform().queue.Post(WM_SESSION_STATE, 1, 0);
  dlg.Platform().window.Show(ShowState::Hidden);
}

void ApplyOnlineRecord(CClientDlg& dlg, const COnlineRecord& record) {
  dlg.m_nUid = record.nUid;
  dlg.m_dwClientIp = record.dwClientIp;
  dlg.m_nKeepAlive = record.nKeepAlive;
  dlg.m_nRemainFlux = record.nRemainFlux;
  dlg.m_nRemainSeconds = record.nRemainSeconds;
  dlg.m_tCheckout = record.tCheckout;
  dlg.m_nShareState = 0;
}

}  // namespace

std::string LoginKey(int64_t tNow, int32_t nTimeDiff) {
  const auto nServerTime = static_cast<uint32_t>(tNow - nTimeDiff);
  return std::to_string(nServerTime / 60);
}

unsigned LoginThreadProc(CClientDlg* pDlg) {
  CClientDlg& dlg = *pDlg;
  IWindow& window = dlg.Platform().window;

  if (dlg.GetServerIp().empty() && !DiscoverServer(dlg)) return 0;

  window.SetItemText(IDC_TIME, "Is login,Please Waiting...");
  window.EnableItem(IDC_LOGIN, false);
  CPortalConnection connection(dlg.GetServerIp());
  if (!connection.Connect()) {
    window.SetItemText(IDC_TIME, "Failed to connect to server");
    window.EnableItem(IDC_LOGIN, true);
    return 0;
  }
  const std::string strReply = PostLogin(dlg, connection);
  connection.CloseConnection();

  const CLoginVerdict verdict = JudgeLoginReply(strReply);
  switch (verdict.outcome) {
    case LoginOutcome::Message:
      ShowLoginError(dlg, verdict.pszMessage);
      break;
    case LoginOutcome::ClientUpdate:
      ShowLoginError(dlg, verdict.pszMessage);
      dlg.Services().StartClientUpdate(dlg);
      break;
    case LoginOutcome::OnlineRecord:
      ApplyOnlineRecord(dlg, ParseOnlineRecord(strReply));
      ShowDailyNotice(dlg);
      GoOnline(dlg);
      break;
    case LoginOutcome::PlainId:
      dlg.m_nUid = ParseInt64(strReply);
      GoOnline(dlg);
      break;
  }
  return 0;
}

void CClientDlg::OnLogin() {
  // A login already on its way keeps the record to itself.
  if (m_bLoginRunning.exchange(true)) return;
  UpdateData(true);
  IWindow& window = m_platform.window;
  const char* pszMissing = m_strUserName.empty()   ? "Username are not correct"
                           : m_strPassword.empty() ? "Password are not correct"
                                                   : nullptr;
  if (pszMissing) {
    window.MessageBox(pszMissing, kLoginFailed, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    window.SetFocusItem(m_strUserName.empty() ? IDC_USERNAME : IDC_PASSWORD);
    m_bLoginRunning = false;
    return;
  }
  m_workers.Start([this] {
    LoginThreadProc(this);
    m_bLoginRunning = false;
  });
}

std::string CClientDlg::FetchNotice() {
  CPortalConnection connection;
  return connection.GetUrl("http://" + GetServerIp() + "/get_msg.php");
}
