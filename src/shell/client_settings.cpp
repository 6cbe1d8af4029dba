#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/resource_ids.h"
#include "shell/client_dlg.h"
#include "text/decimal.h"
#include "text/scramble.h"

namespace {

// Why the client may not remember what was typed: the settings folder is
// read-only or full, or the keyring would not take the cleared password.
constexpr char SETTINGS_NOT_SAVED[] =
    "The settings could not be saved, so the next start will not remember them.";

bool IsContinuation(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) == 0x80; }

// The bytes of the UTF-8 character at the start of strText; a byte that
// starts none counts as a character of its own.
size_t CharacterSize(std::string_view strText) {
  const auto c = static_cast<unsigned char>(strText[0]);
  const size_t nExpected = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
  size_t nSize = 1;
  while (nSize < nExpected && nSize < strText.size() && IsContinuation(strText[nSize])) ++nSize;
  return nSize;
}

// The password as the control holds it: up to its first zero byte and at
// most the control's input limit of characters, so a password in any script
// comes back whole and a longer text is never cut inside a character.
std::string CutPassword(std::string_view strClear) {
  strClear = strClear.substr(0, strClear.find('\0'));
  size_t nEnd = 0;
  for (size_t nChars = 0; nChars < PASSWORD_INPUT_LIMIT && nEnd < strClear.size(); ++nChars)
    nEnd += CharacterSize(strClear.substr(nEnd));
  return std::string(strClear.substr(0, nEnd));
}

}  // namespace

void CClientDlg::LoadSettings() {
  ISettingsStore& settings = m_platform.settings;

  std::string strServerIp = m_record.m_strServerIp.Get();
  if (settings.ReadSetting("ip", strServerIp)) m_record.m_strServerIp.Set(strServerIp);
  settings.ReadSetting("uname", m_record.m_strUserName);

  std::string strStoredPassword;
  settings.ReadSetting("pass", strStoredPassword);
  m_record.m_strPassword =
      CutPassword(UnscrambleText(strStoredPassword, m_buildSettings.strSettingsPasswordKey));

  std::string strDrop;
  if (settings.ReadSetting("drop", strDrop)) {
    if (strDrop == "1")
      m_record.m_bDrop = 1;
    else if (strDrop == "0")
      m_record.m_bDrop = 0;
  }

  std::string strSavePassword;
  settings.ReadSetting("savepass", strSavePassword);
  m_record.m_bSavePassword = strSavePassword == "1" ? 1 : 0;

  settings.ReadSetting("day", m_record.m_strLastDay);

  std::string strTimeDiff;
  settings.ReadSetting("time_diff", strTimeDiff);
  m_record.m_nTimeDiff = ParseStoredTimeDiff(strTimeDiff);

  // The file holds "" for a password kept in the keyring; one the file
  // holds itself is the newer (the keyring refused it). A user who does not
  // save passwords is not asked to unlock a keyring.
  m_bKeyringMayHold = m_record.m_bSavePassword == 1;
  m_bKeyringReadDue =
      strStoredPassword.empty() && m_record.m_bSavePassword == 1 && m_keyring.HasKeyring();
}

void CClientDlg::StartKeyringRead() {
  if (std::exchange(m_bKeyringReadDue, false)) LoadKeyringPassword();
}

void CClientDlg::LoadKeyringPassword() {
  m_keyringWorker.Run([this] {
    const std::optional<CKeyringPassword> password = m_keyring.LookupPassword();
    if (!password) return;
    const std::string strClear =
        password->bScrambled
            ? UnscrambleText(password->strText, m_buildSettings.strSettingsPasswordKey)
            : password->strText;
    {
      std::lock_guard lock(m_keyringPasswordMutex);
      m_strKeyringPassword = CutPassword(strClear);
    }
    m_platform.queue.Post(WM_KEYRING_PASSWORD, 0, 0);
  });
}

void CClientDlg::OnKeyringPassword() {
  std::string strPassword;
  {
    std::lock_guard lock(m_keyringPasswordMutex);
    strPassword.swap(m_strKeyringPassword);
  }
  // It fills the field as loading would have, unless the user has begun:
  // typed a password of their own or pressed Login.
  IWindow& window = m_platform.window;
  if (m_bLoginRunning || !m_record.m_strPassword.empty() ||
      !window.GetItemText(IDC_PASSWORD).empty())
    return;
  m_record.m_strPassword = strPassword;
  window.SetItemText(IDC_PASSWORD, m_record.m_strPassword);
}

void CClientDlg::RunSettingsJob(std::function<void()> fnJob) {
  if (m_keyring.HasKeyring())
    m_keyringWorker.Run(std::move(fnJob));
  else
    fnJob();
}

void CClientDlg::WaitForKeyring() { m_keyringWorker.WaitIdle(); }

void CClientDlg::StoreSettings() {
  const IClock& clock = m_platform.clock;
  std::vector<CSettingValue> group = {
      {"ip", m_record.m_strServerIp.Get()},
      {"uname", m_record.m_strUserName},
      {"mac", m_record.m_strMac},
      {"pass", ""},
      {"savepass", m_record.m_bSavePassword == 1 ? "1" : "0"},
      {"drop", m_record.m_bDrop == 1 ? "1" : "0"},
      {"time_diff", std::to_string(static_cast<uint32_t>(m_record.m_nTimeDiff))},
      {"day", std::to_string(clock.LocalDate(clock.Now()).nDay)},
  };
  // The transition goes on regardless of a failure to store; the user is
  // told once.
  if (m_record.m_bSavePassword == 1) {
    m_bKeyringMayHold = true;
    RunSettingsJob([this, group = std::move(group), strPassword = m_record.m_strPassword,
                    strScrambled = ScrambleText(m_record.m_strPassword,
                                                m_buildSettings.strSettingsPasswordKey)] {
      if (!m_keyring.WriteWithPassword(group, strPassword, strScrambled)) ReportSettingsNotSaved();
    });
  } else {
    RunSettingsJob([this, group = std::move(group), bClear = m_bKeyringMayHold] {
      if (!m_keyring.WriteWithoutPassword(group, bClear)) ReportSettingsNotSaved();
    });
    m_bKeyringMayHold = false;
  }
}

void CClientDlg::OnClearPassword() {
  IWindow& window = m_platform.window;
  if (window.MessageBox("Do you want to clear the registry information?", "Clear",
                        MessageBoxButtons::YesNo,
                        MessageBoxIcon::Question) != MessageBoxAnswer::Yes)
    return;
  // Asked for by the user, so the keyring is cleared in any case.
  m_bKeyringMayHold = false;
  RunSettingsJob([this] {
    if (!m_keyring.WriteWithoutPassword(
            {{"ip", ""}, {"uname", ""}, {"mac", ""}, {"pass", ""}, {"savepass", "0"}, {"drop", ""}},
            true))
      ReportSettingsNotSaved();
  });
}

void CClientDlg::ReportSettingsNotSaved() {
  if (m_bSettingsFailureTold.exchange(true)) return;
  m_platform.window.MessageBox(SETTINGS_NOT_SAVED, "Notes", MessageBoxButtons::Ok,
                               MessageBoxIcon::Warning);
}
