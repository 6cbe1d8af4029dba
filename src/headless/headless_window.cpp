/*
 * Keeps the items' state in a map and turns what would be shown into log lines. An item comes into
 * being with its defaults when its id is first used, even by a read. One mutex guards the items,
 * the last failure and the tip; it is released before logging and before the tip handler, so
 * neither runs while other callers are kept out. The answers are const and are read without it.
 */
#include "headless/headless_window.h"

#include <cstddef>
#include <utility>

#include "headless/utf8_limit.h"
#include "platform/log.h"
#include "platform/resource_ids.h"

namespace {

// The texts a user reads off the window while the client runs.
const char* StatusItemName(int nId) {
  switch (nId) {
    case IDC_TIME:
      return "status";
    case IDC_CHECKOUT:
      return "checkout";
    case IDC_TRAFFIC:
      return "traffic";
    default:
      // Marks an item whose changes are not logged.
      return nullptr;
  }
}

LogLevel LevelOf(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::Error:
      return LogLevel::Error;
    case MessageBoxIcon::Warning:
      return LogLevel::Warning;
    case MessageBoxIcon::Information:
      return LogLevel::Info;
    case MessageBoxIcon::Question:
    case MessageBoxIcon::None:
      break;
  }
  return LogLevel::Notice;
}

}  // namespace

CHeadlessWindow::CHeadlessWindow(CAnswers answers) : m_answers(std::move(answers)) {}

void CHeadlessWindow::SetItemText(int nId, const std::string& strText) {
  std::string strChanged;
  {
    std::lock_guard lock(m_mutex);
    CItem& item = m_items[nId];
    // A negative limit has to be caught here, because CutToCharacters gives an empty text for one.
    std::string strNew = item.nMaxChars < 0 ? strText : CutToCharacters(strText, item.nMaxChars);
    // Compared after the cut: with a limit of 3, "abcd" followed by "abce" is no change and logs
    // nothing.
    if (item.strText == strNew) return;
    item.strText = std::move(strNew);
    strChanged = item.strText;
  }
  if (const char* pszName = StatusItemName(nId); pszName && !strChanged.empty())
    Log(LogCategory::Shell, std::string(pszName) + ": " + strChanged);
}

std::string CHeadlessWindow::GetItemText(int nId) {
  std::lock_guard lock(m_mutex);
  return m_items[nId].strText;
}

void CHeadlessWindow::SetItemLimit(int nId, int nMaxChars) {
  std::lock_guard lock(m_mutex);
  CItem& item = m_items[nId];
  item.nMaxChars = nMaxChars;
  // The limit also applies to the text already held; what is cut off is lost, even if the limit is
  // raised later.
  item.strText = CutToCharacters(item.strText, nMaxChars);
}

void CHeadlessWindow::SetCheck(int nId, bool bChecked) {
  std::lock_guard lock(m_mutex);
  m_items[nId].bChecked = bChecked;
}

bool CHeadlessWindow::GetCheck(int nId) {
  std::lock_guard lock(m_mutex);
  return m_items[nId].bChecked;
}

void CHeadlessWindow::EnableItem(int nId, bool bEnabled) {
  std::lock_guard lock(m_mutex);
  m_items[nId].bEnabled = bEnabled;
}

MessageBoxAnswer CHeadlessWindow::MessageBox(const std::string& strText,
                                             const std::string& strCaption,
                                             MessageBoxButtons buttons, MessageBoxIcon icon) {
  MessageBoxAnswer answer = MessageBoxAnswer::Ok;
  if (buttons == MessageBoxButtons::YesNo) {
    // The question must match a key of the table exactly; the caption plays no part.
    const auto it = m_answers.find(strText);
    answer = it == m_answers.end() ? MessageBoxAnswer::No : it->second;
  }
  if (icon == MessageBoxIcon::Error || icon == MessageBoxIcon::Warning) {
    std::lock_guard lock(m_mutex);
    m_strLastFailure = strText;
  }
  std::string strLine = strCaption.empty() ? strText : strCaption + ": " + strText;
  if (buttons == MessageBoxButtons::YesNo)
    strLine += answer == MessageBoxAnswer::Yes ? " (answered Yes)" : " (answered No)";
  Log(LogCategory::Shell, strLine, LevelOf(icon));
  return answer;
}

void CHeadlessWindow::SetTipHandler(std::function<void(const std::string&)> fnOnTip) {
  m_fnOnTip = std::move(fnOnTip);
}

// Takes the same path as a change, so an icon whose tip equals the one held, at first the empty
// one, does not reach the handler.
void CHeadlessWindow::AddTrayIcon(const CTrayIconRecord& record) { ModifyTrayIcon(record); }

void CHeadlessWindow::ModifyTrayIcon(const CTrayIconRecord& record) {
  {
    std::lock_guard lock(m_mutex);
    if (m_strTip == record.strTip) return;
    m_strTip = record.strTip;
  }
  // Passes the caller's record rather than m_strTip, which another thread may change once the lock
  // is released.
  if (m_fnOnTip) m_fnOnTip(record.strTip);
}

void CHeadlessWindow::OpenMessagePopup(const std::string& strText, bool /*bRestoreMain*/) {
  Log(LogCategory::Shell, "message: " + strText, LogLevel::Notice);
}

bool CHeadlessWindow::AddToMessagePopup(const std::string& strText, bool bRestoreMain) {
  // An empty text is not logged but still counts as added.
  if (!strText.empty()) OpenMessagePopup(strText, bRestoreMain);
  return true;
}

std::optional<std::string> CHeadlessWindow::LastFailure() {
  std::lock_guard lock(m_mutex);
  return m_strLastFailure;
}
