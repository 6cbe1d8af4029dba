/*
 * Builds the status page dialog from its template, wires the buttons by control id and puts the
 * web view in its place. The constructor fills m_items before OnInitDialog needs it to find the
 * placeholder. An event filter on the whole application handles Escape for as long as the dialog
 * object exists.
 */
#include "platform/qt/status_page_dlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include "platform/qt/dialog_builder.h"
#include "platform/resource_ids.h"

namespace {
constexpr int IDD_STATUS_PAGE = 131;
constexpr int IDC_PAGE = 1011;
constexpr int IDOK = 1;
}  // namespace

CStatusPageDlg::CStatusPageDlg(std::string strUrl, std::function<void()> fnSelfService,
                               AppLinkFilter fnAppLink,
                               std::function<void(const std::string&)> fnOpenLink, QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_page(fnAppLink, std::move(fnOpenLink)),
      m_strUrl(std::move(strUrl)),
      m_fnSelfService(std::move(fnSelfService)) {
  if (auto dialogTemplate = LoadDialogTemplate(IDD_STATUS_PAGE))
    m_items = BuildDialog(*this, *dialogTemplate);
  // An item that the template lacks, or a template that did not load, simply leaves its button
  // unconnected.
  if (auto it = m_items.find(IDOK); it != m_items.end())
    connect(static_cast<QPushButton*>(it->second), &QPushButton::clicked, this, &QDialog::accept);
  if (auto it = m_items.find(ID_TRAY_SELF_SERVICE); it != m_items.end())
    connect(static_cast<QPushButton*>(it->second), &QPushButton::clicked, this,
            [this] { OnSelfService(); });
  // Connected before OnInitDialog navigates, so the first address reaches the caption too.
  connect(&m_page, &QWebEngineView::urlChanged, this,
          [this](const QUrl& url) { setWindowTitle(url.toDisplayString()); });
  // Keys go to the focused widget, which may lie inside the web view, so a filter on the dialog
  // alone would miss them.
  qApp->installEventFilter(this);
  OnInitDialog();
}

// Runs before the members are destroyed, so events sent while m_page goes down no longer pass
// through this filter.
CStatusPageDlg::~CStatusPageDlg() { qApp->removeEventFilter(this); }

bool CStatusPageDlg::OnInitDialog() {
  // Without the placeholder the dialog opens without a page.
  if (m_page.CreateFromStatic(IDC_PAGE, this, m_items)) m_page.Navigate(m_strUrl);
  return true;
}

void CStatusPageDlg::OnSelfService() {
  if (m_fnSelfService) m_fnSelfService();
}

bool CStatusPageDlg::eventFilter(QObject* pWatched, QEvent* pEvent) {
  const QEvent::Type eType = pEvent->type();
  // Qt sends ShortcutOverride ahead of KeyPress. Both are swallowed, but only KeyPress closes the
  // dialog; the window test leaves Escape in other windows alone.
  if ((eType == QEvent::KeyPress || eType == QEvent::ShortcutOverride) &&
      static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Escape && pWatched->isWidgetType() &&
      static_cast<QWidget*>(pWatched)->window() == this) {
    if (eType == QEvent::KeyPress) reject();
    pEvent->accept();
    return true;
  }
  return false;
}
