#pragma once

#include <QPointer>
#include <QWidget>
#include <deque>
#include <map>
#include <memory>

#include "platform/message_queue.h"
#include "platform/qt/chime.h"
#include "platform/qt/gui_invoker.h"
#include "platform/window.h"

class CMessageDlg;
class CQtMainDialog;
class CStatusNotifierWatch;
class QMenu;
class QSystemTrayIcon;

// The main window (dialog 102) on Qt Widgets. Create it on the GUI thread;
// every IWindow call may come from any thread and is carried over to the GUI
// thread, where the caller waits for it. What the user does comes back
// through the queue: buttons as WM_COMMAND with their id, tray clicks as
// WM_TRAY_NOTIFY (lParam 513 left, 516 right), chosen tray menu items as
// WM_COMMAND, and the close box and Escape as WM_CLOSE with wParam
// CLOSE_FROM_WINDOW. Minimising hides the
// window while the desktop shows the tray icon, which (or a second start)
// brings it back; without a shown icon it stays minimised in the task bar.
//
// The tray is Qt's: where a StatusNotifierWatcher with a host is on the
// session bus when the icon is added, an item of that protocol whose menu
// (the published one) the desktop draws itself over com.canonical.dbusmenu;
// elsewhere an XEmbed icon whose right click pops the menu up here. A tray
// item that the desktop stops showing brings a hidden window back.
class CQtWindow : public IWindow {
 public:
  explicit CQtWindow(IMessageQueue& queue);
  ~CQtWindow() override;
  CQtWindow(const CQtWindow&) = delete;
  CQtWindow& operator=(const CQtWindow&) = delete;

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
  bool IsTrayIconShown() override;
  void TrackTrayMenu(const CTrayMenu& menu) override;
  void PublishTrayMenu(const CTrayMenu& menu) override;
  void OpenMessagePopup(const std::string& strText, bool bRestoreMain) override;
  bool AddToMessagePopup(const std::string& strText, bool bRestoreMain) override;
  void PlayChime() override;

  void ShowAboutDialog() override;

  // False where the desktop shows no tray icons (neither a StatusNotifier
  // host nor an XEmbed tray): the client runs all the same, and a second
  // start is then the way back to a hidden window.
  static bool IsTrayAvailable();

  // Afterwards calls from other threads return at once without effect (a
  // question is answered No), also those waiting at that moment. Call on the
  // GUI thread before joining workers that may still use the window.
  void Shutdown();

  QWidget& Widget();

 private:
  QWidget* Item(int nId) const;
  void ConnectButtons();
  void DrawTrayIcon(const CTrayIconRecord& record);
  void ExportTrayMenu();
  void OnTrayItemShown(bool bShown);
  bool TrayIconShown() const;  // on the GUI thread

  IMessageQueue& m_queue;
  std::unique_ptr<CQtMainDialog> m_pDialog;
  std::map<int, QWidget*> m_items;
  QSystemTrayIcon* m_pTray = nullptr;  // a child of the dialog
  // Only where the desktop draws the tray's menu itself; children of the dialog.
  QMenu* m_pTrayMenu = nullptr;
  CStatusNotifierWatch* m_pStatusNotifier = nullptr;
  std::deque<QPointer<CMessageDlg>> m_popups;  // children of the dialog, oldest first
  CChime m_chime;
  // Declared last, so it goes before the dialog whose thread it calls on.
  CGuiInvoker m_invoker;
};
