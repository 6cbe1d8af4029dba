#include "platform/qt/html_ctrl.h"

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace {

constexpr int HTTP_PORT = 80;

// The engine asks the hook about "app:" links only when the scheme has a
// handler; the hook cancels them all, so a request that still comes here
// is refused.
class CAppSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* pJob) override {
    pJob->fail(QWebEngineUrlRequestJob::RequestDenied);
  }
};

class CHtmlPage : public QWebEnginePage {
 public:
  CHtmlPage(QWebEngineProfile* pProfile, CHtmlCtrl& ctrl) : QWebEnginePage(pProfile), m_ctrl(ctrl) {
    // Links of other schemes are never handed to the desktop's handlers.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    return !m_ctrl.OnBeforeNavigate2(url, type == NavigationTypeLinkClicked && isMainFrame);
  }
  // The engine's own dialogs would be modal and could come one after the
  // other for ever, leaving no way to close the page.
  void javaScriptAlert(const QUrl& /*origin*/, const QString& /*text*/) override {}
  bool javaScriptConfirm(const QUrl& /*origin*/, const QString& /*text*/) override { return false; }
  bool javaScriptPrompt(const QUrl& /*origin*/, const QString& /*text*/, const QString& /*default*/,
                        QString* /*result*/) override {
    return false;
  }

 private:
  CHtmlCtrl& m_ctrl;
};

}  // namespace

CHtmlCtrl::CHtmlCtrl(AppLinkFilter fnAppLink, std::function<void(const std::string&)> fnOpenLink)
    : m_fnAppLink(fnAppLink),
      m_fnOpenLink(std::move(fnOpenLink)),
      m_pProfile(new QWebEngineProfile(this)) {
  m_pProfile->installUrlSchemeHandler("app", new CAppSchemeHandler(m_pProfile));
  setPage(new CHtmlPage(m_pProfile, *this));
  // The engine puts the widget that takes the input inside the view, made
  // and remade as it sees fit; the user's clicks and keys are seen on
  // their way there.
  qApp->installEventFilter(this);
}

CHtmlCtrl::~CHtmlCtrl() {
  qApp->removeEventFilter(this);
  // The page before its profile, as the engine requires.
  delete page();
}

bool CHtmlCtrl::CreateFromStatic(int nId, QWidget* pParent, std::map<int, QWidget*>& items) {
  auto it = items.find(nId);
  if (pParent == nullptr || it == items.end() || it->second->parentWidget() != pParent)
    return false;
  const QRect rect = it->second->geometry();
  delete it->second;
  setParent(pParent);
  setGeometry(rect);
  setObjectName(QStringLiteral("item%1").arg(nId));
  it->second = this;
  show();
  return true;
}

void CHtmlCtrl::Navigate(const std::string& strUrl) {
  // Parsed leniently, as the browser control takes a typed address.
  m_home = QUrl(QString::fromStdString(strUrl));
  load(m_home);
}

bool CHtmlCtrl::IsHome(const QUrl& url) const {
  return m_home.scheme() == QLatin1String("http") && url.scheme() == m_home.scheme() &&
         url.host() == m_home.host() && url.port(HTTP_PORT) == m_home.port(HTTP_PORT);
}

bool CHtmlCtrl::OnBeforeNavigate2(const QUrl& url, bool bFollowedLink) {
  const std::string strUrl = url.toString(QUrl::FullyEncoded).toStdString();
  if (const std::optional<std::string> strCommand = m_fnAppLink(strUrl)) {
    OnAppCmd(*strCommand);
    return true;
  }
  if (IsHome(url)) return false;
  const bool bWeb = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
  if (bWeb && bFollowedLink && m_bUserInput && m_fnOpenLink) {
    m_bUserInput = false;
    m_fnOpenLink(strUrl);
  }
  return true;
}

void CHtmlCtrl::OnAppCmd(const std::string& /*strRest*/) {}

bool CHtmlCtrl::eventFilter(QObject* pWatched, QEvent* pEvent) {
  const QEvent::Type eType = pEvent->type();
  if ((eType == QEvent::MouseButtonRelease || eType == QEvent::KeyPress) && pEvent->spontaneous() &&
      pWatched->isWidgetType() && isAncestorOf(static_cast<QWidget*>(pWatched)))
    m_bUserInput = true;
  return false;
}
