#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tray.h"
#include "platform/window.h"
#include "support/platform/test_wait.h"

struct CMessageBoxRecord {
  std::string strText;
  std::string strCaption;
  MessageBoxButtons buttons;
  MessageBoxIcon icon;
  MessageBoxAnswer answer;  // what the box returned
};

enum class TrayOp { Added, Modified, Removed };

struct CTrayEvent {
  TrayOp op;
  CTrayIconRecord record;  // the icon as it stood after the call
};

struct CPopupRecord {
  std::string strText;
  bool bRestoreMain;
};

// A window that only records what it is told, for tests. Every call is safe
// from any thread, as the window calls of worker threads require.
//
// Message boxes return the answers queued with QueueAnswer, in order; with
// none queued an Ok box answers Ok and a YesNo box answers No, the cautious
// choice, so an unscripted question never agrees to anything.
class CTestWindow : public IWindow {
 public:
  void SetItemText(int nId, const std::string& strText) override;
  std::string GetItemText(int nId) override;
  void SetItemLimit(int nId, int nMaxChars) override;
  void SetCheck(int nId, bool bChecked) override;
  bool GetCheck(int nId) override;
  void EnableItem(int nId, bool bEnabled) override;
  void SetFocusItem(int nId) override;
  void Show(ShowState state) override;
  void BringToForeground() override;
  MessageBoxAnswer MessageBox(const std::string& strText, const std::string& strCaption,
                              MessageBoxButtons buttons, MessageBoxIcon icon) override;
  void AddTrayIcon(const CTrayIconRecord& record) override;
  void ModifyTrayIcon(const CTrayIconRecord& record) override;
  void RemoveTrayIcon() override;
  // The icon is shown while present, unless SetTrayShown(false): a desktop
  // without a tray.
  bool IsTrayIconShown() override;
  void SetTrayShown(bool bShown);
  void TrackTrayMenu(const CTrayMenu& menu) override;
  void PublishTrayMenu(const CTrayMenu& menu) override;
  void OpenMessagePopup(const std::string& strText, bool bRestoreMain) override;
  // Adds to the newest popup recorded; none stands before the first.
  bool AddToMessagePopup(const std::string& strText, bool bRestoreMain) override;
  void PlayChime() override;
  void ShowAboutDialog() override;

  // Items: an item never touched reads as empty text, enabled, unchecked,
  // limit 0 (none set).
  std::string ItemText(int nId) const;
  // Every text set on the item, presets by the test included, oldest first.
  std::vector<std::string> TextHistory(int nId) const;
  bool IsEnabled(int nId) const;
  std::vector<bool> EnableHistory(int nId) const;
  bool IsChecked(int nId) const;
  int Limit(int nId) const;
  // The item that last got the focus; 0 when none did.
  int Focus() const;

  // The window starts shown (Normal).
  ShowState CurrentShowState() const;
  std::vector<ShowState> ShowHistory() const;
  int ForegroundCount() const;

  void QueueAnswer(MessageBoxAnswer answer);
  // Runs fnShown in every box, before it answers: what stands while a box
  // is up.
  void OnMessageBox(std::function<void(const CMessageBoxRecord&)> fnShown);
  std::vector<CMessageBoxRecord> MessageBoxes() const;
  // True once at least nCount boxes were shown; false on time-out.
  bool WaitForMessageBoxes(size_t nCount,
                           std::chrono::milliseconds timeout = DEFAULT_TEST_WAIT) const;

  bool IsTrayIconPresent() const;
  // The icon as last added or modified.
  CTrayIconRecord TrayIcon() const;
  std::vector<CTrayEvent> TrayHistory() const;
  std::vector<CTrayMenu> TrackedMenus() const;
  // Every menu published, oldest first.
  std::vector<CTrayMenu> PublishedMenus() const;

  std::vector<CPopupRecord> Popups() const;
  int ChimeCount() const;
  int AboutDialogCount() const;

  // Waits until bDone() holds; false on time-out. bDone runs without the
  // window's lock, so it may call the accessors above; it is tried again at
  // every change of the window and every few milliseconds besides, so it may
  // also look at state outside the window.
  bool WaitUntil(const std::function<bool()>& bDone,
                 std::chrono::milliseconds timeout = DEFAULT_TEST_WAIT) const;

 private:
  struct CItem {
    std::string strText;
    bool bEnabled = true;
    bool bChecked = false;
    int nLimit = 0;
    std::vector<std::string> textHistory;
    std::vector<bool> enableHistory;
  };

  // Called with m_mutex held after every change.
  void Changed();
  const CItem* FindItem(int nId) const;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cvChanged;
  uint64_t m_nVersion = 0;

  std::map<int, CItem> m_items;
  int m_nFocus = 0;
  ShowState m_showState = ShowState::Normal;
  std::vector<ShowState> m_showHistory;
  int m_nForeground = 0;
  std::deque<MessageBoxAnswer> m_answers;
  std::vector<CMessageBoxRecord> m_messageBoxes;
  std::function<void(const CMessageBoxRecord&)> m_fnBoxShown;
  bool m_bTrayPresent = false;
  bool m_bTrayShown = true;
  CTrayIconRecord m_trayIcon;
  std::vector<CTrayEvent> m_trayHistory;
  std::vector<CTrayMenu> m_trackedMenus;
  std::vector<CTrayMenu> m_publishedMenus;
  std::vector<CPopupRecord> m_popups;
  int m_nChimes = 0;
  int m_nAboutDialogs = 0;
};
