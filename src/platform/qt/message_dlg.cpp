#include "platform/qt/message_dlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "platform/qt/dialog_builder.h"

namespace {
constexpr int IDD_MESSAGE = 133;
constexpr int IDC_CLOSE = 1017;
constexpr int IDC_MESSAGE_TEXT = 1022;
// From the right and bottom edges of the primary screen to the top-left
// corner of the popup.
constexpr int PLACE_FROM_RIGHT = 370;
constexpr int PLACE_FROM_BOTTOM = 290;
// The caption bar: a small caption, as a tool window's, in the colours of
// the desktop's title bars.
constexpr int CAPTION_PADDING = 3;

// The portal breaks lines as CR LF; a Qt text breaks at LF alone.
QString DisplayText(const std::string& strText) {
  QString strDisplay = QString::fromStdString(strText);
  strDisplay.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return strDisplay;
}
}  // namespace

CMessageDlg::CMessageDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_pFade(new QPropertyAnimation(this, "windowOpacity", this)) {}

void CMessageDlg::SetText(const std::string& strText) { m_strText = strText; }

void CMessageDlg::Create() {
  if (auto dialogTemplate = LoadDialogTemplate(IDD_MESSAGE)) {
    const auto items = BuildDialog(*this, *dialogTemplate);
    if (auto it = items.find(IDC_MESSAGE_TEXT); it != items.end()) {
      m_pText = static_cast<QPlainTextEdit*>(it->second);
      // Read only, nothing to undo: a stack would keep every added message.
      m_pText->setUndoRedoEnabled(false);
    }
    ShowText();
    if (auto it = items.find(IDC_CLOSE); it != items.end())
      connect(static_cast<QPushButton*>(it->second), &QPushButton::clicked, this,
              &CMessageDlg::OnCloseButton);
    AddCaption();
  }
  // A tool window as the window manager knows it: openbox offers minimise
  // to a utility window whatever the window asks, but not to a toolbar; a
  // window manager that knows no toolbars takes the utility type after it.
  // Set on the native window, before it is first mapped.
  winId();
  setAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
  OnInitDialog();
}

void CMessageDlg::AddCaption() {
  m_pCaption = new QLabel(windowTitle(), this);
  m_pCaption->setObjectName(QStringLiteral("caption"));
  m_pCaption->setAutoFillBackground(true);
  QPalette palette = m_pCaption->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::WindowText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  m_pCaption->setPalette(palette);
  m_pCaption->setContentsMargins(CAPTION_PADDING * 2, 0, 0, 0);
  const int nHeight = m_pCaption->fontMetrics().height() + 2 * CAPTION_PADDING;
  for (QWidget* pChild : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (pChild != m_pCaption) pChild->move(pChild->x(), pChild->y() + nHeight);
  setFixedSize(width(), height() + nHeight);
  m_pCaption->setGeometry(0, 0, width(), nHeight);
  m_pCaption->installEventFilter(this);
}

int CMessageDlg::CaptionHeight() const { return m_pCaption ? m_pCaption->height() : 0; }

bool CMessageDlg::eventFilter(QObject* pWatched, QEvent* pEvent) {
  const QEvent::Type type = pEvent->type();
  if (pWatched != m_pCaption || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
                                 type != QEvent::MouseButtonRelease))
    return QDialog::eventFilter(pWatched, pEvent);
  const auto* pMouse = static_cast<QMouseEvent*>(pEvent);
  if (type == QEvent::MouseButtonPress && pMouse->button() == Qt::LeftButton) {
    // It moves itself, except where a client cannot place its windows
    // (Wayland): there the compositor moves it. (Moved by openbox, a popup
    // whose main window is hidden jumps by its own position.)
    m_bDragging = QGuiApplication::platformName() != QStringLiteral("wayland") ||
                  !(windowHandle() && windowHandle()->startSystemMove());
    m_dragOffset = pMouse->globalPosition().toPoint() - pos();
    return true;
  }
  if (type == QEvent::MouseMove && m_bDragging && (pMouse->buttons() & Qt::LeftButton)) {
    move(pMouse->globalPosition().toPoint() - m_dragOffset);
    return true;
  }
  if (type == QEvent::MouseButtonRelease) m_bDragging = false;
  return QDialog::eventFilter(pWatched, pEvent);
}

void CMessageDlg::ShowText() {
  if (m_pText) m_pText->setPlainText(DisplayText(m_strText));
}

void CMessageDlg::Reuse(const std::string& strText, bool bRestoreMain) {
  SetText(strText);
  m_bRestoreMain = bRestoreMain ? 1 : 0;
  ShowText();
  OnInitDialog();
  if (isVisible())
    FadeIn();
  else
    show();
}

void CMessageDlg::AddText(const std::string& strText) {
  m_strText += "\r\n" + strText;
  if (m_pText) m_pText->appendPlainText(DisplayText(strText));
}

bool CMessageDlg::IsStanding() const { return isVisible() && !m_bLeaving; }

void CMessageDlg::OnInitDialog() {
  if (const QScreen* pScreen = QGuiApplication::primaryScreen()) {
    const QRect screen = pScreen->geometry();
    move(screen.width() - PLACE_FROM_RIGHT, screen.height() - PLACE_FROM_BOTTOM);
  }
}

void CMessageDlg::showEvent(QShowEvent* pEvent) {
  QDialog::showEvent(pEvent);
  FadeIn();
}

void CMessageDlg::FadeIn() {
  m_bLeaving = false;
  setWindowOpacity(0.0);
  Fade(1.0, FADE_IN_MS);
  // The Close button has the focus, so Enter presses it.
  raise();
  activateWindow();
}

void CMessageDlg::closeEvent(QCloseEvent* pEvent) {
  // Only the application ends asks a popup to close (it has no close box):
  // a popup must never hold the program open.
  pEvent->accept();
}

void CMessageDlg::reject() {
  m_bLeaving = true;
  Fade(0.0, FADE_OUT_MS);
  connect(m_pFade, &QPropertyAnimation::finished, this, &QWidget::hide, Qt::SingleShotConnection);
}

void CMessageDlg::Fade(double dTo, int nMs) {
  m_pFade->stop();
  QObject::disconnect(m_pFade, nullptr, this, nullptr);
  m_pFade->setDuration(nMs);
  m_pFade->setStartValue(windowOpacity());
  m_pFade->setEndValue(dTo);
  m_pFade->start();
}

void CMessageDlg::OnCloseButton() {
  if (m_bRestoreMain == 1 && parentWidget()) parentWidget()->showNormal();
  hide();
  deleteLater();
}
