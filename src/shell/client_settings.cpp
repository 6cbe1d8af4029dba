#include <string>
#include <string_view>

#include "portal/text_primitives.h"
#include "shell/client_dlg.h"

namespace {

// The unscrambled password lands in a 32-byte zeroed buffer: whatever comes
// back is taken up to its first zero byte and never beyond 31 bytes.
constexpr size_t MAX_LOADED_PASSWORD = 31;

std::string CutPassword(const std::string& strClear) {
  const std::string_view strView(strClear);
  const size_t nZero = strView.find('\0');
  const size_t nLen = nZero == std::string_view::npos ? strView.size() : nZero;
  return std::string(strView.substr(0, nLen < MAX_LOADED_PASSWORD ? nLen : MAX_LOADED_PASSWORD));
}

}  // namespace

void CClientDlg::LoadSettings() {
  ISettingsStore& settings = m_platform.settings;

  std::string strServerIp = GetServerIp();
  if (settings.ReadSetting("ip", strServerIp)) SetServerIp(strServerIp);
  settings.ReadSetting("uname", m_strUserName);

  std::string strStoredPassword;
  settings.ReadSetting("pass", strStoredPassword);
  m_strPassword =
      CutPassword(UnscrambleText(strStoredPassword, m_buildSettings.strSettingsPasswordKey));

  std::string strDrop;
  if (settings.ReadSetting("drop", strDrop)) {
    if (strDrop == "1")
      m_bDrop = 1;
    else if (strDrop == "0")
      m_bDrop = 0;
  }

  std::string strSavePassword;
  settings.ReadSetting("savepass", strSavePassword);
  m_bSavePassword = strSavePassword == "1" ? 1 : 0;

  settings.ReadSetting("day", m_strLastDay);

  std::string strTimeDiff;
  settings.ReadSetting("time_diff", strTimeDiff);
  m_nTimeDiff = ParseStoredTimeDiff(strTimeDiff);
}

void CClientDlg::StoreSettings() {
  ISettingsStore& settings = m_platform.settings;
  settings.WriteSetting("ip", GetServerIp());
  settings.WriteSetting("uname", m_strUserName);
  settings.WriteSetting("mac", m_strMac);
  if (m_bSavePassword == 1) {
    settings.WriteSetting("pass",
                          ScrambleText(m_strPassword, m_buildSettings.strSettingsPasswordKey));
    settings.WriteSetting("savepass", "1");
  } else {
    settings.WriteSetting("pass", "");
    settings.WriteSetting("savepass", "0");
  }
  settings.WriteSetting("drop", m_bDrop == 1 ? "1" : "0");
  settings.WriteSetting("time_diff", std::to_string(static_cast<uint32_t>(m_nTimeDiff)));
  const IClock& clock = m_platform.clock;
  settings.WriteSetting("day", std::to_string(clock.LocalDate(clock.Now()).nDay));
}

void CClientDlg::OnClearPassword() {
  IWindow& window = m_platform.window;
  if (window.MessageBox("Do you want to clear the registry information?", "Clear",
                        MessageBoxButtons::YesNo,
                        MessageBoxIcon::Question) != MessageBoxAnswer::Yes)
    return;
  ISettingsStore& settings = m_platform.settings;
  settings.WriteSetting("ip", "");
  settings.WriteSetting("uname", "");
  settings.WriteSetting("mac", "");
  settings.WriteSetting("pass", "");
  settings.WriteSetting("savepass", "0");
  settings.WriteSetting("drop", "");
}
