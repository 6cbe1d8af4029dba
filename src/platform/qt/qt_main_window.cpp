/*
 * Carries the application's window calls to Qt widgets and the user's actions back as window
 * messages. Calls that touch widgets run on the dialog's thread through m_invoker, and their
 * lambdas write into the caller's locals. Clicks, tray events and close requests are not acted on
 * here but posted to m_queue. AddTrayIcon settles which of two tray modes holds until
 * RemoveTrayIcon: with m_pTrayMenu and m_pStatusNotifier set the desktop draws the menu, with both
 * null TrackTrayMenu pops it up. Whether a minimised window may hide depends on TrayIconShown.
 */
#include "platform/qt/qt_main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <algorithm>
#include <functional>

#include "platform/log.h"
#include "platform/qt/about_dialog.h"
#include "platform/qt/dialog_builder.h"
#include "platform/qt/label_fit.h"
#include "platform/qt/message_dlg.h"
#include "platform/qt/qt_tray_menu.h"
#include "platform/qt/status_notifier_watch.h"
#include "platform/resource_ids.h"
#include "platform/window_messages.h"

namespace {

constexpr int IDD_MAIN = 102;
constexpr int QT_MAX_LENGTH = 32767;  // QLineEdit's own limit

QMessageBox::Icon ToQtIcon(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::Error:
      return QMessageBox::Critical;
    case MessageBoxIcon::Warning:
      return QMessageBox::Warning;
    case MessageBoxIcon::Question:
      return QMessageBox::Question;
    case MessageBoxIcon::Information:
      return QMessageBox::Information;
    case MessageBoxIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

// The dialog itself: closing and Escape become WM_CLOSE (CLOSE_FROM_WINDOW)
// for the application to act on, and a minimised window hides when fnCanHide says there is a way
// back.
class CQtMainDialog : public QDialog {
 public:
  // Set by CQtWindow after construction. While it is empty, a minimised window stays minimised.
  std::function<bool()> m_fnCanHide;

  explicit CQtMainDialog(IMessageQueue& queue)
      : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                             Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
        m_queue(queue) {}

  // QDialog calls this for Escape. The base method is left out on purpose, since it would hide the
  // dialog before the application has decided.
  void reject() override { m_queue.Post(WM_CLOSE, CLOSE_FROM_WINDOW, 0); }

 protected:
  void closeEvent(QCloseEvent* pEvent) override {
    // The window goes only with the program, after the destroy routine.
    pEvent->ignore();
    m_queue.Post(WM_CLOSE, CLOSE_FROM_WINDOW, 0);
  }

  // Mapped again, a window is placed by its client area and comes back
  // shifted by its frame under some window managers: it returns to where it
  // was hidden. The client area's place is kept, not the frame's: a hidden
  // window's frame margins are not known for sure.
  void hideEvent(QHideEvent* pEvent) override {
    QDialog::hideEvent(pEvent);
    // Spontaneous events come from the window system, not from a hide() of the program, and must
    // not overwrite the saved place.
    if (pEvent->spontaneous()) return;
    m_lastPos = geometry().topLeft();
    m_bRestorePos = true;
  }

  void showEvent(QShowEvent* pEvent) override {
    QDialog::showEvent(pEvent);
    // One hide() is answered by one restore. If the flag stayed set, a later show would pull the
    // window back from where the user has moved it since.
    if (!m_bRestorePos || pEvent->spontaneous()) return;
    m_bRestorePos = false;
    // setGeometry() takes the client area, which matches the geometry() saved in hideEvent. move()
    // would place the frame instead and shift the window.
    setGeometry(QRect(m_lastPos, size()));
  }

  void changeEvent(QEvent* pEvent) override {
    QDialog::changeEvent(pEvent);
    if (pEvent->type() == QEvent::WindowStateChange && isMinimized())
      // After the state change has been handled: hiding inside it confuses
      // some window managers.
      QMetaObject::invokeMethod(
          this,
          [this] {
            // Asked again because this runs later from the event loop, when the user may already
            // have restored the window.
            if (isMinimized() && m_fnCanHide && m_fnCanHide()) hide();
          },
          Qt::QueuedConnection);
  }

 private:
  IMessageQueue& m_queue;
  // Meaningful only while m_bRestorePos is set.
  QPoint m_lastPos;
  bool m_bRestorePos = false;
};

CQtWindow::CQtWindow(IMessageQueue& queue)
    : m_queue(queue), m_pDialog(std::make_unique<CQtMainDialog>(queue)), m_invoker(*m_pDialog) {
  // Without a template m_items stays empty: Item() then gives null for each id, setters do nothing
  // and getters return their defaults.
  if (auto dialogTemplate = LoadDialogTemplate(IDD_MAIN))
    m_items = BuildDialog(*m_pDialog, *dialogTemplate);
  m_pDialog->setWindowIcon(IconForGroup(IDI_OFFLINE));
  m_pDialog->m_fnCanHide = [this] { return TrayIconShown(); };
  ConnectButtons();
}

// Calls from other threads end before the members they use are destroyed.
CQtWindow::~CQtWindow() { m_invoker.Shutdown(); }

QWidget& CQtWindow::Widget() { return *m_pDialog; }

// An unknown id gives null. qobject_cast passes null through, so callers can cast the result
// without testing it first.
QWidget* CQtWindow::Item(int nId) const {
  auto it = m_items.find(nId);
  return it == m_items.end() ? nullptr : it->second;
}

void CQtWindow::ConnectButtons() {
  // Check boxes only toggle; the record reads them when it needs them.
  for (const auto& [nId, pWidget] : m_items) {
    // A QCheckBox is not a QPushButton, so this cast leaves check boxes out.
    auto* pButton = qobject_cast<QPushButton*>(pWidget);
    if (!pButton) continue;
    // The id is copied into the lambda, because the click comes long after the loop and its
    // binding are gone.
    QObject::connect(pButton, &QPushButton::clicked, m_pDialog.get(),
                     [this, nId = nId] { m_queue.Post(WM_COMMAND, uintptr_t(nId), 0); });
  }
}

void CQtWindow::SetItemText(int nId, const std::string& strText) {
  m_invoker.Call([&] {
    const QString strQText = QString::fromStdString(strText);
    QWidget* pItem = Item(nId);
    // The widget's type picks the setter. QAbstractButton covers push buttons and check boxes
    // alike, and an item of another type is left unchanged.
    if (auto* pEdit = qobject_cast<QLineEdit*>(pItem))
      pEdit->setText(strQText);
    else if (auto* pLabel = qobject_cast<QLabel*>(pItem))
      SetLabelTextWhole(*pLabel, strQText);
    else if (auto* pButton = qobject_cast<QAbstractButton*>(pItem))
      pButton->setText(strQText);
    else if (auto* pText = qobject_cast<QPlainTextEdit*>(pItem))
      pText->setPlainText(strQText);
    else if (auto* pGroup = qobject_cast<QGroupBox*>(pItem))
      pGroup->setTitle(strQText);
  });
}

// Returns an empty string for an unknown id, for a widget type not listed, and when the invoker
// does not run the lambda.
std::string CQtWindow::GetItemText(int nId) {
  QString strText;
  m_invoker.Call([&] {
    QWidget* pItem = Item(nId);
    if (auto* pEdit = qobject_cast<QLineEdit*>(pItem))
      strText = pEdit->text();
    else if (auto* pLabel = qobject_cast<QLabel*>(pItem))
      strText = pLabel->text();
    else if (auto* pButton = qobject_cast<QAbstractButton*>(pItem))
      strText = pButton->text();
    else if (auto* pText = qobject_cast<QPlainTextEdit*>(pItem))
      strText = pText->toPlainText();
    else if (auto* pGroup = qobject_cast<QGroupBox*>(pItem))
      strText = pGroup->title();
  });
  return strText.toStdString();
}

// Zero or a negative number lifts the limit as far as Qt allows: 40 gives 40, while 0 and 50000
// both give 32767. Text already longer than the new limit is cut by setMaxLength().
void CQtWindow::SetItemLimit(int nId, int nMaxChars) {
  m_invoker.Call([&] {
    if (auto* pEdit = qobject_cast<QLineEdit*>(Item(nId)))
      pEdit->setMaxLength(nMaxChars > 0 ? std::min(nMaxChars, QT_MAX_LENGTH) : QT_MAX_LENGTH);
  });
}

void CQtWindow::SetCheck(int nId, bool bChecked) {
  m_invoker.Call([&] {
    if (auto* pCheck = qobject_cast<QCheckBox*>(Item(nId))) pCheck->setChecked(bChecked);
  });
}

// False also stands for an id that is no check box and for a call that was not run.
bool CQtWindow::GetCheck(int nId) {
  bool bChecked = false;
  m_invoker.Call([&] {
    if (auto* pCheck = qobject_cast<QCheckBox*>(Item(nId))) bChecked = pCheck->isChecked();
  });
  return bChecked;
}

void CQtWindow::EnableItem(int nId, bool bEnabled) {
  m_invoker.Call([&] {
    if (QWidget* pItem = Item(nId)) pItem->setEnabled(bEnabled);
  });
}

void CQtWindow::SetFocusItem(int nId) {
  m_invoker.Call([&] {
    if (QWidget* pItem = Item(nId)) pItem->setFocus(Qt::OtherFocusReason);
  });
}

void CQtWindow::Show(ShowState state) {
  m_invoker.Call([&] {
    switch (state) {
      case ShowState::Normal:
        m_pDialog->showNormal();
        break;
      case ShowState::Hidden:
        m_pDialog->hide();
        break;
      case ShowState::Minimised:
        // Takes the same path as minimising by the user: changeEvent sees the new state and hides
        // the window if the tray icon is shown.
        m_pDialog->showMinimized();
        break;
    }
  });
}

void CQtWindow::BringToForeground() {
  m_invoker.Call([&] {
    // raise() changes the stacking order and activateWindow() asks for the keyboard focus; neither
    // does the other's work.
    m_pDialog->raise();
    m_pDialog->activateWindow();
  });
}

MessageBoxAnswer CQtWindow::MessageBox(const std::string& strText, const std::string& strCaption,
                                       MessageBoxButtons buttons, MessageBoxIcon icon) {
  const bool bYesNo = buttons == MessageBoxButtons::YesNo;
  // This default is what the caller gets if the box is not shown or is closed without Yes.
  MessageBoxAnswer answer = bYesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
  m_invoker.Call([&] {
    QMessageBox box(ToQtIcon(icon), QString::fromStdString(strCaption),
                    QString::fromStdString(strText),
                    bYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, m_pDialog.get());
    box.setObjectName(QStringLiteral("messageBox"));
    SetDialogColours(box);
    // exec() runs a nested event loop, so posted messages and timer ticks are still handled while
    // the box is open.
    if (bYesNo && box.exec() == QMessageBox::Yes) answer = MessageBoxAnswer::Yes;
    if (!bYesNo) box.exec();
  });
  return answer;
}

// Needs m_pTray to exist, which both callers make sure of. The property keeps the group number
// readable, as the icon itself does not give it back.
void CQtWindow::DrawTrayIcon(const CTrayIconRecord& record) {
  m_pTray->setIcon(IconForGroup(record.nIconGroup));
  m_pTray->setToolTip(QString::fromStdString(record.strTip));
  m_pTray->setProperty("iconGroup", record.nIconGroup);
}

void CQtWindow::AddTrayIcon(const CTrayIconRecord& record) {
  m_invoker.Call([&] {
    // A second add skips the creation and only redraws, so the signals are not connected twice.
    if (!m_pTray) {
      // Asked as Qt asks when it makes the icon below, so both choose alike.
      const bool bStatusNotifier = CStatusNotifierWatch::IsHostPresent();
      m_pTray = new QSystemTrayIcon(m_pDialog.get());
      m_pTray->setObjectName(QStringLiteral("trayIcon"));
      QObject::connect(m_pTray, &QSystemTrayIcon::activated, m_pDialog.get(),
                       [this](QSystemTrayIcon::ActivationReason reason) {
                         // Trigger is a plain click and Context a request for the menu. Double and
                         // middle clicks post nothing.
                         if (reason == QSystemTrayIcon::Trigger)
                           m_queue.Post(WM_TRAY_NOTIFY, CTrayIconRecord::ID, WM_LBUTTONDOWN);
                         else if (reason == QSystemTrayIcon::Context)
                           m_queue.Post(WM_TRAY_NOTIFY, CTrayIconRecord::ID, WM_RBUTTONDOWN);
                       });
      if (bStatusNotifier) ExportTrayMenu();
      Log(LogCategory::Shell, bStatusNotifier ? "tray: a StatusNotifierItem, its menu exported"
                                              : "tray: an XEmbed icon");
    }
    DrawTrayIcon(record);
    // Shown last, when picture, tip and any exported menu are in place.
    m_pTray->show();
  });
}

// Call it only once m_pTray exists. It creates the menu and the watch as a pair, and their being
// non-null marks the exported mode for the other methods.
void CQtWindow::ExportTrayMenu() {
  // Set before the icon is shown: the desktop reads where the menu is once,
  // when the item registers.
  m_pTrayMenu = new QMenu(m_pDialog.get());
  m_pTrayMenu->setObjectName(QStringLiteral("exportedTrayMenu"));
  // Each action carries its command id in data(), so a chosen entry reaches the application just
  // as a button with that id does.
  QObject::connect(m_pTrayMenu, &QMenu::triggered, m_pDialog.get(), [this](QAction* pChosen) {
    m_queue.Post(WM_COMMAND, uintptr_t(pChosen->data().toInt()), 0);
  });
  // The message is only queued, so a PublishTrayMenu it leads to comes after this signal has
  // returned.
  QObject::connect(m_pTrayMenu, &QMenu::aboutToShow, m_pDialog.get(),
                   [this] { m_queue.Post(WM_TRAY_MENU_OPENING, 0, 0); });
  m_pTray->setContextMenu(m_pTrayMenu);
  m_pStatusNotifier = new CStatusNotifierWatch(m_pDialog.get());
  QObject::connect(m_pStatusNotifier, &CStatusNotifierWatch::ShownChanged, m_pDialog.get(),
                   [this](bool bShown) { OnTrayItemShown(bShown); });
}

void CQtWindow::OnTrayItemShown(bool bShown) {
  Log(LogCategory::Shell,
      bShown ? "tray: the desktop shows the item" : "tray: the desktop shows the item no more");
  // Nothing would bring a hidden window back.
  if (!bShown && m_pDialog->isHidden()) m_pDialog->showNormal();
}

// Does nothing for an XEmbed icon, whose menu is handed to TrackTrayMenu at each opening.
void CQtWindow::PublishTrayMenu(const CTrayMenu& menu) {
  m_invoker.Call([&] {
    if (m_pTrayMenu) SyncTrayMenu(*m_pTrayMenu, menu);
  });
}

void CQtWindow::ModifyTrayIcon(const CTrayIconRecord& record) {
  m_invoker.Call([&] {
    if (m_pTray) DrawTrayIcon(record);
  });
}

void CQtWindow::RemoveTrayIcon() {
  m_invoker.Call([&] {
    // The watch goes first, so that the vanishing icon cannot reach OnTrayItemShown and bring up a
    // hidden window. The icon goes before the menu it refers to. Null pointers let a later
    // AddTrayIcon start afresh and choose the mode again.
    delete m_pStatusNotifier;
    m_pStatusNotifier = nullptr;
    delete m_pTray;
    m_pTray = nullptr;
    delete m_pTrayMenu;
    m_pTrayMenu = nullptr;
  });
}

// A true result lets changeEvent hide the window, so the icon must really be reachable.
// isVisible() tells only that show() was called, hence the further question to the watch or to Qt.
bool CQtWindow::TrayIconShown() const {
  if (!m_pTray || !m_pTray->isVisible()) return false;
  // The watcher's word: an item of this process registered, and a host.
  if (m_pStatusNotifier) return m_pStatusNotifier->IsShown();
  return QSystemTrayIcon::isSystemTrayAvailable();
}

bool CQtWindow::IsTrayIconShown() {
  bool bShown = false;
  m_invoker.Call([&] { bShown = TrayIconShown(); });
  return bShown;
}

void CQtWindow::TrackTrayMenu(const CTrayMenu& menu) {
  m_invoker.Call([&] {
    QMenu popup(m_pDialog.get());
    popup.setObjectName(QStringLiteral("trayMenu"));
    FillTrayMenu(popup, menu);
    // exec() blocks until the menu closes and gives null when nothing was chosen. The action
    // belongs to popup, so its id is read before popup leaves the scope.
    if (QAction* pChosen = popup.exec(QCursor::pos()))
      m_queue.Post(WM_COMMAND, uintptr_t(pChosen->data().toInt()), 0);
  });
}

void CQtWindow::OpenMessagePopup(const std::string& strText, bool bRestoreMain) {
  m_invoker.Call([&] {
    // Popups closed by their button have gone by themselves.
    std::erase_if(m_popups, [](const QPointer<CMessageDlg>& pPopup) { return pPopup.isNull(); });
    // With A, B and C standing at the limit and only A leading back to the main window, B takes
    // the text and the order becomes A, C, B.
    if (m_popups.size() >= MAX_MESSAGE_POPUPS) {
      // The oldest takes the new message, unless its Close is the way back
      // to the main window: then the oldest of the others. A new widget
      // would cost memory that Qt's caches do not give back.
      auto it = std::find_if(
          m_popups.begin(), m_popups.end(),
          [](const QPointer<CMessageDlg>& pPopup) { return pPopup->m_bRestoreMain != 1; });
      if (it == m_popups.end()) it = m_popups.begin();
      const QPointer<CMessageDlg> pPopup = *it;
      m_popups.erase(it);
      pPopup->Reuse(strText, bRestoreMain);
      // Moved to the back, it counts as the newest, the one AddToMessagePopup extends.
      m_popups.push_back(pPopup);
      return;
    }
    auto* pPopup = new CMessageDlg(m_pDialog.get());
    pPopup->SetText(strText);
    pPopup->Create();
    pPopup->m_bRestoreMain = bRestoreMain ? 1 : 0;
    pPopup->show();
    m_popups.emplace_back(pPopup);
  });
}

bool CQtWindow::AddToMessagePopup(const std::string& strText, bool bRestoreMain) {
  bool bAdded = false;
  m_invoker.Call([&] {
    // Only the newest popup is considered. If it is gone, older ones still open are not tried, and
    // false tells the caller that the text was not taken.
    if (m_popups.empty() || m_popups.back().isNull() || !m_popups.back()->IsStanding()) return;
    CMessageDlg& popup = *m_popups.back();
    if (!strText.empty()) popup.AddText(strText);
    // The mark is set but not cleared here, so a later message without it cannot take away the way
    // back to the main window.
    if (bRestoreMain) popup.m_bRestoreMain = 1;
    bAdded = true;
  });
  return bAdded;
}

void CQtWindow::PlayChime() {
  m_invoker.Call([&] { m_chime.Play(); });
}

void CQtWindow::ShowAboutDialog() {
  // The leading :: picks the free function; the bare name would find this method, which takes no
  // argument.
  m_invoker.Call([&] { ::ShowAboutDialog(m_pDialog.get()); });
}

// Asks about the desktop, not about an icon of this window, so it also works before one is added.
bool CQtWindow::IsTrayAvailable() {
  return CStatusNotifierWatch::IsHostPresent() || QSystemTrayIcon::isSystemTrayAvailable();
}

void CQtWindow::Shutdown() { m_invoker.Shutdown(); }
