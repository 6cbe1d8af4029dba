#include "platform/qt/html_ctrl.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace {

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
  CHtmlPage(QWebEngineProfile* pProfile, CHtmlCtrl& ctrl)
      : QWebEnginePage(pProfile), m_ctrl(ctrl) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType /*type*/,
                               bool /*isMainFrame*/) override {
    return !m_ctrl.OnBeforeNavigate2(url);
  }

 private:
  CHtmlCtrl& m_ctrl;
};

}  // namespace

CHtmlCtrl::CHtmlCtrl(AppLinkFilter fnAppLink)
    : m_fnAppLink(fnAppLink), m_pProfile(new QWebEngineProfile(this)) {
  m_pProfile->installUrlSchemeHandler("app", new CAppSchemeHandler(m_pProfile));
  setPage(new CHtmlPage(m_pProfile, *this));
}

CHtmlCtrl::~CHtmlCtrl() {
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
  load(QUrl(QString::fromStdString(strUrl)));
}

bool CHtmlCtrl::OnBeforeNavigate2(const QUrl& url) {
  const std::optional<std::string> strCommand =
      m_fnAppLink(url.toString(QUrl::FullyEncoded).toStdString());
  if (!strCommand) return false;
  OnAppCmd(*strCommand);
  return true;
}

void CHtmlCtrl::OnAppCmd(const std::string& /*strRest*/) {}
