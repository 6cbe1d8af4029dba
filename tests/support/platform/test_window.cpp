/*
 * Records window calls in memory so that a test can play the user and check the outcome. Calls
 * through the window interface change the state under one mutex, append to a history where one is
 * kept, and call Changed, which raises a version number and wakes waiting threads. The accessors
 * return copies taken under the same mutex. MessageBox and WaitUntil run code of the test, and let
 * go of the mutex for it.
 */
#include "support/platform/test_window.h"

#include <algorithm>
#include <utility>

void CTestWindow::SetItemText(int nId, const std::string& strText) {
  std::lock_guard lock(m_mutex);
  // The first touch of an id creates its item with the defaults of CItem, so a text set here
  // leaves a new item enabled and unchecked.
  CItem& item = m_items[nId];
  item.strText = strText;
  item.textHistory.push_back(strText);
  Changed();
}

// ItemText takes the mutex, which is not recursive, so locking here as well would deadlock.
std::string CTestWindow::GetItemText(int nId) { return ItemText(nId); }

void CTestWindow::SetItemLimit(int nId, int nMaxChars) {
  std::lock_guard lock(m_mutex);
  m_items[nId].nLimit = nMaxChars;
  Changed();
}

void CTestWindow::SetCheck(int nId, bool bChecked) {
  std::lock_guard lock(m_mutex);
  m_items[nId].bChecked = bChecked;
  Changed();
}

bool CTestWindow::GetCheck(int nId) { return IsChecked(nId); }

void CTestWindow::EnableItem(int nId, bool bEnabled) {
  std::lock_guard lock(m_mutex);
  CItem& item = m_items[nId];
  item.bEnabled = bEnabled;
  item.enableHistory.push_back(bEnabled);
  Changed();
}

void CTestWindow::SetFocusItem(int nId) {
  std::lock_guard lock(m_mutex);
  m_nFocus = nId;
  Changed();
}

void CTestWindow::Show(ShowState state) {
  std::lock_guard lock(m_mutex);
  m_showState = state;
  m_showHistory.push_back(state);
  Changed();
}

void CTestWindow::BringToForeground() {
  std::lock_guard lock(m_mutex);
  ++m_nForeground;
  Changed();
}

// The answer is settled before fnShown runs, so an answer queued from inside it goes to a later
// box.
MessageBoxAnswer CTestWindow::MessageBox(const std::string& strText, const std::string& strCaption,
                                         MessageBoxButtons buttons, MessageBoxIcon icon) {
  std::function<void(const CMessageBoxRecord&)> fnShown;
  CMessageBoxRecord box{
      strText, strCaption, buttons, icon,
      buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok};
  {
    std::lock_guard lock(m_mutex);
    if (!m_answers.empty()) {
      box.answer = m_answers.front();
      m_answers.pop_front();
    }
    // A copy, so that the handler can be called after the mutex is released even if OnMessageBox
    // replaces it meanwhile.
    fnShown = m_fnBoxShown;
  }
  // Without the lock, so that it may look at the window.
  if (fnShown) fnShown(box);
  // The box is recorded only after fnShown has returned: inside it MessageBoxes() does not list
  // the box yet, and WaitForMessageBoxes counts it once the handler is done.
  std::lock_guard lock(m_mutex);
  m_messageBoxes.push_back(box);
  Changed();
  return box.answer;
}

void CTestWindow::AddTrayIcon(const CTrayIconRecord& record) {
  std::lock_guard lock(m_mutex);
  m_bTrayPresent = true;
  m_trayIcon = record;
  m_trayHistory.push_back({TrayOp::Added, record});
  Changed();
}

// Leaves m_bTrayPresent alone: modifying an icon that was never added records the event but does
// not make the icon present.
void CTestWindow::ModifyTrayIcon(const CTrayIconRecord& record) {
  std::lock_guard lock(m_mutex);
  m_trayIcon = record;
  m_trayHistory.push_back({TrayOp::Modified, record});
  Changed();
}

void CTestWindow::RemoveTrayIcon() {
  std::lock_guard lock(m_mutex);
  m_bTrayPresent = false;
  // The last icon is kept, so this event and later calls of TrayIcon() still show what was
  // removed.
  m_trayHistory.push_back({TrayOp::Removed, m_trayIcon});
  Changed();
}

void CTestWindow::TrackTrayMenu(const CTrayMenu& menu) {
  std::lock_guard lock(m_mutex);
  m_trackedMenus.push_back(menu);
  Changed();
}

void CTestWindow::PublishTrayMenu(const CTrayMenu& menu) {
  std::lock_guard lock(m_mutex);
  m_publishedMenus.push_back(menu);
  Changed();
}

void CTestWindow::OpenMessagePopup(const std::string& strText, bool bRestoreMain) {
  std::lock_guard lock(m_mutex);
  m_popups.push_back({strText, bRestoreMain});
  Changed();
}

bool CTestWindow::AddToMessagePopup(const std::string& strText, bool bRestoreMain) {
  std::lock_guard lock(m_mutex);
  if (m_popups.empty()) return false;
  CPopupRecord& popup = m_popups.back();
  // The new text goes on a line of its own: "a" and then "b" give "a\r\nb". An empty text adds no
  // line but can still set the flag below, which stays set from then on.
  if (!strText.empty()) popup.strText += "\r\n" + strText;
  popup.bRestoreMain = popup.bRestoreMain || bRestoreMain;
  Changed();
  return true;
}

void CTestWindow::PlayChime() {
  std::lock_guard lock(m_mutex);
  ++m_nChimes;
  Changed();
}

void CTestWindow::ShowAboutDialog() {
  std::lock_guard lock(m_mutex);
  ++m_nAboutDialogs;
  Changed();
}

std::string CTestWindow::ItemText(int nId) const {
  std::lock_guard lock(m_mutex);
  const CItem* pItem = FindItem(nId);
  return pItem ? pItem->strText : std::string();
}

std::vector<std::string> CTestWindow::TextHistory(int nId) const {
  std::lock_guard lock(m_mutex);
  const CItem* pItem = FindItem(nId);
  return pItem ? pItem->textHistory : std::vector<std::string>();
}

bool CTestWindow::IsEnabled(int nId) const {
  std::lock_guard lock(m_mutex);
  const CItem* pItem = FindItem(nId);
  return pItem ? pItem->bEnabled : true;
}

std::vector<bool> CTestWindow::EnableHistory(int nId) const {
  std::lock_guard lock(m_mutex);
  const CItem* pItem = FindItem(nId);
  return pItem ? pItem->enableHistory : std::vector<bool>();
}

bool CTestWindow::IsChecked(int nId) const {
  std::lock_guard lock(m_mutex);
  const CItem* pItem = FindItem(nId);
  return pItem ? pItem->bChecked : false;
}

int CTestWindow::Limit(int nId) const {
  std::lock_guard lock(m_mutex);
  const CItem* pItem = FindItem(nId);
  return pItem ? pItem->nLimit : 0;
}

int CTestWindow::Focus() const {
  std::lock_guard lock(m_mutex);
  return m_nFocus;
}

ShowState CTestWindow::CurrentShowState() const {
  std::lock_guard lock(m_mutex);
  return m_showState;
}

std::vector<ShowState> CTestWindow::ShowHistory() const {
  std::lock_guard lock(m_mutex);
  return m_showHistory;
}

int CTestWindow::ForegroundCount() const {
  std::lock_guard lock(m_mutex);
  return m_nForeground;
}

void CTestWindow::OnMessageBox(std::function<void(const CMessageBoxRecord&)> fnShown) {
  std::lock_guard lock(m_mutex);
  m_fnBoxShown = std::move(fnShown);
}

void CTestWindow::QueueAnswer(MessageBoxAnswer answer) {
  std::lock_guard lock(m_mutex);
  m_answers.push_back(answer);
}

std::vector<CMessageBoxRecord> CTestWindow::MessageBoxes() const {
  std::lock_guard lock(m_mutex);
  return m_messageBoxes;
}

bool CTestWindow::WaitForMessageBoxes(size_t nCount, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // The predicate is checked before the first sleep and with the mutex held, so boxes recorded
  // earlier count and a zero timeout just tests the count.
  return m_cvChanged.wait_for(lock, timeout, [&] { return m_messageBoxes.size() >= nCount; });
}

bool CTestWindow::IsTrayIconPresent() const {
  std::lock_guard lock(m_mutex);
  return m_bTrayPresent;
}

CTrayIconRecord CTestWindow::TrayIcon() const {
  std::lock_guard lock(m_mutex);
  return m_trayIcon;
}

std::vector<CTrayEvent> CTestWindow::TrayHistory() const {
  std::lock_guard lock(m_mutex);
  return m_trayHistory;
}

std::vector<CTrayMenu> CTestWindow::PublishedMenus() const {
  std::lock_guard lock(m_mutex);
  return m_publishedMenus;
}

std::vector<CTrayMenu> CTestWindow::TrackedMenus() const {
  std::lock_guard lock(m_mutex);
  return m_trackedMenus;
}

std::vector<CPopupRecord> CTestWindow::Popups() const {
  std::lock_guard lock(m_mutex);
  return m_popups;
}

int CTestWindow::ChimeCount() const {
  std::lock_guard lock(m_mutex);
  return m_nChimes;
}

int CTestWindow::AboutDialogCount() const {
  std::lock_guard lock(m_mutex);
  return m_nAboutDialogs;
}

bool CTestWindow::WaitUntil(const std::function<bool()>& bDone,
                            std::chrono::milliseconds timeout) const {
  // Short slices let a condition on state outside the window come true
  // without a change of the window to wake us.
  constexpr std::chrono::milliseconds SLICE{10};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    uint64_t nSeen;
    {
      std::lock_guard lock(m_mutex);
      // The version is read before bDone runs. A change made while bDone runs, say from 7 to 8,
      // then ends the wait below at once instead of being missed.
      nSeen = m_nVersion;
    }
    if (bDone()) return true;
    const auto now = std::chrono::steady_clock::now();
    // The deadline is checked after bDone, so the condition gets one try even with a zero timeout.
    if (now >= deadline) return false;
    std::unique_lock lock(m_mutex);
    // With 4 ms left the sleep ends at the deadline, not after the full 10 ms slice.
    m_cvChanged.wait_until(lock, std::min(deadline, now + SLICE),
                           [&] { return m_nVersion != nSeen; });
  }
}

void CTestWindow::Changed() {
  // The number only has to differ from the one a waiter saw. Several threads may wait on different
  // conditions, so all are woken.
  ++m_nVersion;
  m_cvChanged.notify_all();
}

const CTestWindow::CItem* CTestWindow::FindItem(int nId) const {
  auto it = m_items.find(nId);
  // Uses find, not operator[], so that asking about an unknown id creates no item. The callers
  // read through the pointer while they still hold m_mutex.
  return it == m_items.end() ? nullptr : &it->second;
}

bool CTestWindow::IsTrayIconShown() {
  std::lock_guard lock(m_mutex);
  return m_bTrayPresent && m_bTrayShown;
}

void CTestWindow::SetTrayShown(bool bShown) {
  std::lock_guard lock(m_mutex);
  m_bTrayShown = bShown;
}
