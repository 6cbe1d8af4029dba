#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window.h"

// The main window of a client without a desktop: the items live in memory,
// what a user would see goes to the log instead (boxes with a level by
// their icon, popups, the status texts as they change), and a question is
// answered from a table of its texts; any other question gets No, the
// answer that starts nothing. Texts are UTF-8 at this boundary, as in
// every window. Calls may come from any thread; none of them waits.
class CHeadlessWindow : public IWindow {
 public:
  // Question text -> the answer it gets.
  using CAnswers = std::map<std::string, MessageBoxAnswer>;
  explicit CHeadlessWindow(CAnswers answers = {});

  void SetItemText(int nId, const std::string& strText) override;
  std::string GetItemText(int nId) override;
  void SetItemLimit(int nId, int nMaxChars) override;
  void SetCheck(int nId, bool bChecked) override;
  bool GetCheck(int nId) override;
  void EnableItem(int nId, bool bEnabled) override;
  void SetFocusItem(int /*nId*/) override {}

  void Show(ShowState /*state*/) override {}
  void BringToForeground() override {}

  MessageBoxAnswer MessageBox(const std::string& strText, const std::string& strCaption,
                              MessageBoxButtons buttons, MessageBoxIcon icon) override;

  // The tray's tip says where the session stands; a service manager can be told.
  void SetTipHandler(std::function<void(const std::string&)> fnOnTip);
  void AddTrayIcon(const CTrayIconRecord& record) override;
  void ModifyTrayIcon(const CTrayIconRecord& record) override;
  void RemoveTrayIcon() override {}
  bool IsTrayIconShown() override { return false; }
  void TrackTrayMenu(const CTrayMenu& /*menu*/) override {}

  void OpenMessagePopup(const std::string& strText, bool bRestoreMain) override;
  // There is no popup to close, so every message joins "the newest one".
  bool AddToMessagePopup(const std::string& strText, bool bRestoreMain) override;
  void PlayChime() override {}
  void ShowAboutDialog() override {}

  // The text of the last error or warning box; nullopt before the first.
  std::optional<std::string> LastFailure();

 private:
  struct CItem {
    std::string strText;
    int nMaxChars = -1;  // -1: no limit
    bool bChecked = false;
    bool bEnabled = true;
  };

  const CAnswers m_answers;
  std::mutex m_mutex;
  std::map<int, CItem> m_items;
  std::optional<std::string> m_strLastFailure;
  std::string m_strTip;
  std::function<void(const std::string&)> m_fnOnTip;  // set before any thread
};
