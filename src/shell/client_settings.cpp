#include <cstdint>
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

// Decimal text to a signed 32-bit value: leading blanks, an optional sign,
// then digits up to the first other character. The arithmetic wraps modulo
// 2^32, so the stored unsigned text of a negative value reads back as it.
int32_t ParseTimeDiff(std::string_view strText) {
  size_t nPos = 0;
  while (nPos < strText.size() && (strText[nPos] == ' ' || strText[nPos] == '\t')) ++nPos;
  bool bNegative = false;
  if (nPos < strText.size() && (strText[nPos] == '-' || strText[nPos] == '+')) {
    bNegative = strText[nPos] == '-';
    ++nPos;
  }
  uint32_t dwValue = 0;
  for (; nPos < strText.size() && strText[nPos] >= '0' && strText[nPos] <= '9'; ++nPos)
    dwValue = dwValue * 10u + static_cast<uint32_t>(strText[nPos] - '0');
  if (bNegative) dwValue = 0u - dwValue;
  return static_cast<int32_t>(dwValue);
}

}  // namespace

void CClientDlg::LoadSettings() {
  ISettingsStore& settings = Platform().settings;

  std::string strServerIp = GetServerIp();
  if (settings.ReadSetting("ip", strServerIp)) SetServerIp(strServerIp);
  settings.ReadSetting("uname", m_strUserName);

  std::string strStoredPassword;
  settings.ReadSetting("pass", strStoredPassword);
  m_strPassword =
      CutPassword(UnscrambleText(strStoredPassword, BuildSettings().strSettingsPasswordKey));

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
  m_nTimeDiff = ParseTimeDiff(strTimeDiff);
}

void CClientDlg::OnClearPassword() {
  IWindow& window = Platform().window;
  if (window.MessageBox("Do you want to clear the registry information?", "Clear",
                        MessageBoxButtons::YesNo,
                        MessageBoxIcon::Question) != MessageBoxAnswer::Yes)
    return;
  ISettingsStore& settings = Platform().settings;
  settings.WriteSetting("ip", "");
  settings.WriteSetting("uname", "");
  settings.WriteSetting("mac", "");
  settings.WriteSetting("pass", "");
  settings.WriteSetting("savepass", "0");
  settings.WriteSetting("drop", "");
}
