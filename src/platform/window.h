#pragma once

#include <cstddef>
#include <string>

#include "platform/tray.h"

// How the session record drives its window. Every call may come from any
// thread; an implementation carries it over to the window thread and returns
// when it is done there, so a worker sees its change in place afterwards.
enum class ShowState { Normal, Hidden, Minimised };

enum class MessageBoxButtons { Ok, YesNo };
enum class MessageBoxIcon { None, Error, Warning, Question, Information };
enum class MessageBoxAnswer { Ok, Yes, No };

// Message popups that stand open (or hidden) at once; opening one more
// takes the place of the oldest, so a flood of messages cannot exhaust the
// desktop. The oldest that does not bring the main window back goes first.
// Every popup lies at the same place, so only the newest are ever seen.
constexpr size_t MAX_MESSAGE_POPUPS = 8;

class IWindow {
 public:
  virtual ~IWindow() = default;

  // Dialog items by control id.
  virtual void SetItemText(int nId, const std::string& strText) = 0;
  virtual std::string GetItemText(int nId) = 0;
  virtual void SetItemLimit(int nId, int nMaxChars) = 0;
  virtual void SetCheck(int nId, bool bChecked) = 0;
  virtual bool GetCheck(int nId) = 0;
  virtual void EnableItem(int nId, bool bEnabled) = 0;
  virtual void SetFocusItem(int nId) = 0;

  // Normal shows and restores a hidden or minimised window; Hidden takes it
  // off the screen and the taskbar.
  virtual void Show(ShowState state) = 0;
  virtual void BringToForeground() = 0;

  // Modal, owned by the main window; returns the button that closed it.
  virtual MessageBoxAnswer MessageBox(const std::string& strText, const std::string& strCaption,
                                      MessageBoxButtons buttons, MessageBoxIcon icon) = 0;

  // The one tray icon, drawn from its record.
  virtual void AddTrayIcon(const CTrayIconRecord& record) = 0;
  virtual void ModifyTrayIcon(const CTrayIconRecord& record) = 0;
  virtual void RemoveTrayIcon() = 0;
  // True while the desktop really shows the icon: only then does a hidden
  // window have a way back (a desktop without a tray shows none).
  virtual bool IsTrayIconShown() = 0;

  // Pops the menu up at the cursor; the chosen item comes back to the
  // window's queue as WM_COMMAND with its command id.
  virtual void TrackTrayMenu(const CTrayMenu& menu) = 0;
  // The menu as it stands now, for a desktop that draws the tray's menu
  // itself and asks for it before any click: it shows the newest one given,
  // its chosen item comes back as WM_COMMAND as above, and its opening is
  // posted as WM_TRAY_MENU_OPENING. A window that only pops the menu up in
  // TrackTrayMenu needs nothing of it.
  virtual void PublishTrayMenu(const CTrayMenu& /*menu*/) {}

  // A new modeless message popup, owned by the main window, that fades in;
  // bRestoreMain makes its Close button show the main window again. At most
  // MAX_MESSAGE_POPUPS stand at once.
  virtual void OpenMessagePopup(const std::string& strText, bool bRestoreMain) = 0;
  // Adds the text, on a line of its own (none when it is empty), to the
  // newest popup while it stands on the screen; bRestoreMain then makes its
  // Close show the main window too. False when it does not stand (closed,
  // or hidden by Escape): nothing changed then.
  virtual bool AddToMessagePopup(const std::string& strText, bool bRestoreMain) = 0;
  // The short notification chime, played without waiting for it.
  virtual void PlayChime() = 0;

  // The About dialog, modal, owned by the main window.
  virtual void ShowAboutDialog() = 0;
};
