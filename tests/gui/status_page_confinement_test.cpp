// The status page as anyone on the path to the portal may write it: the
// real view and dialog on Qt WebEngine, with hostile pages served on
// loopback by the "portal" and a second server standing for every other
// origin.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "http/scripted_http_server.h"
#include "platform/qt/status_page_dlg.h"
#include "platform/qt/web_engine_setup.h"
#include "web/app_link.h"

#ifdef __SANITIZE_ADDRESS__
// Chromium inside Qt WebEngine frees some objects through a base of another
// size, and leaves allocations behind at exit; only those are let pass.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}
#endif

// What reaches the desktop's URL handlers, where the toolkit would hand a
// link to xdg-open.
class CDesktopHandler : public QObject {
  Q_OBJECT

 public:
  std::vector<std::string> m_urls;

 public slots:
  void Open(const QUrl& url) { m_urls.push_back(url.toString().toStdString()); }
};

namespace {

// Before the application object of the test program exists.
const bool g_bWebEnginePrepared = (PrepareWebEngine(), true);

// Every scheme a page below links to.
const char* const SCHEMES[] = {"http", "https", "mailto", "ssh", "foo"};

// A link over the whole page, so that a click anywhere follows it; the
// page's title tells that it was clicked.
std::string PageWideLink(const std::string& strHref) {
  return "<a id=\"all\" href=\"" + strHref +
         "\" onclick=\"document.title = 'clicked'\""
         " style=\"position:fixed;left:0;top:0;width:100%;height:100%\">go</a>";
}

class StatusPageConfinementTest : public ::testing::Test {
 protected:
  StatusPageConfinementTest() {
    EXPECT_TRUE(g_bWebEnginePrepared);
    EXPECT_TRUE(m_portal.Start());
    EXPECT_TRUE(m_foreign.Start());
    for (const char* pszScheme : SCHEMES)
      QDesktopServices::setUrlHandler(pszScheme, &m_desktop, "Open");
  }
  ~StatusPageConfinementTest() override {
    for (const char* pszScheme : SCHEMES) QDesktopServices::unsetUrlHandler(pszScheme);
  }

  // The next answer of the portal: an HTML page with this body.
  void ServePage(const std::string& strBody) {
    // The icon is given, so the engine asks the portal for nothing else.
    CScriptedResponse response = CScriptedResponse::Body(
        200, "<!DOCTYPE html><html><head><link rel=\"icon\" href=\"data:,\"></head><body>" +
                 strBody + "</body></html>");
    response.m_headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    m_portal.Script(std::move(response));
  }

  std::string PortalUrl(const std::string& strPath) const { return m_portal.BaseUrl() + strPath; }
  std::string ForeignUrl(const std::string& strPath) const { return m_foreign.BaseUrl() + strPath; }
  // Nothing is ever sent to these two.
  std::string HttpsForeignUrl(const std::string& strPath) const {
    return "https://127.0.90.2:" + std::to_string(m_foreign.Port()) + strPath;
  }
  std::string OtherPortUrl(const std::string& strPath) const {
    return "http://127.0.90.1:" + std::to_string(m_foreign.Port()) + strPath;
  }

  // Opens the dialog on the portal's first page and waits until it loaded.
  std::unique_ptr<CStatusPageDlg> Open() {
    auto pDlg = std::make_unique<CStatusPageDlg>(
        PortalUrl("/user_info.php?uid=4711"), [] {}, AppLinkCommand,
        [this](const std::string& strLink) { m_handedOver.push_back(strLink); });
    QSignalSpy loaded(&pDlg->Page(), &QWebEngineView::loadFinished);
    pDlg->show();
    EXPECT_TRUE(loaded.wait(WAIT_MS));
    return pDlg;
  }

  // Once the page has fetched from the portal after what the test did and
  // told the view so, the engine has decided on every navigation the page
  // started before. A fetch, not a navigation, which would cancel one that
  // is still being decided.
  void Settle(CStatusPageDlg& dlg) {
    m_portal.Script(CScriptedResponse::Body(200, "settled"));
    dlg.Page().page()->runJavaScript(
        QStringLiteral("fetch('/settle').then(r => r.text()).then(t => { document.title = t; })"));
    ASSERT_TRUE(WaitUntil([&] { return dlg.Page().title() == QStringLiteral("settled"); }));
  }

  // A click of the user's own in the middle of the page. A page that has
  // just loaded may not take input yet: clicked again until the page saw it.
  static void UserClick(CStatusPageDlg& dlg) {
    for (int i = 0; i < 10 && dlg.Page().title() != QStringLiteral("clicked"); ++i) {
      QWidget* pInput = dlg.Page().focusProxy();
      ASSERT_NE(pInput, nullptr);
      QTest::mouseClick(pInput, Qt::LeftButton, {}, pInput->rect().center());
      // A click the page missed is repeated; the bound below decides.
      (void)QTest::qWaitFor([&] { return dlg.Page().title() == QStringLiteral("clicked"); }, 1000);
    }
    ASSERT_EQ(dlg.Page().title(), QStringLiteral("clicked"));
  }

  CScriptedHttpServer m_portal{"127.0.90.1", 0};
  CScriptedHttpServer m_foreign{"127.0.90.2", 0};
  CDesktopHandler m_desktop;
  std::vector<std::string> m_handedOver;
};

TEST_F(StatusPageConfinementTest, ThePageStaysOnThePortalAndOnlyUserLinksGoToTheBrowser) {
  struct {
    const char* pszName;
    std::string strBody;
    bool bUserClick;
    std::string strHandedOver;  // "" for nothing
  } const CASES[] = {
      {"a link to another origin that the user follows", PageWideLink(ForeignUrl("/clicked")), true,
       ForeignUrl("/clicked")},
      {"https on another origin", PageWideLink(HttpsForeignUrl("/tls")), true,
       HttpsForeignUrl("/tls")},
      {"another port of the portal's host", PageWideLink(OtherPortUrl("/port")), true,
       OtherPortUrl("/port")},
      {"a link that the page clicks itself",
       PageWideLink(ForeignUrl("/scripted")) +
           "<script>document.getElementById('all').click()</script>",
       false, ""},
      {"the page sending itself away",
       "<script>location.replace('" + ForeignUrl("/replaced") + "')</script>", false, ""},
      {"a form sent to another origin",
       "<form id=\"f\" method=\"post\" action=\"" + ForeignUrl("/form") +
           "\"><input name=\"a\" value=\"b\"></form><script>document.getElementById('f').submit()"
           "</script>",
       false, ""},
      {"a frame of another origin", "<iframe src=\"" + ForeignUrl("/frame") + "\"></iframe>", false,
       ""},
      {"mailto", PageWideLink("mailto:someone@example.invalid"), true, ""},
      {"ssh", PageWideLink("ssh://host/"), true, ""},
      {"an unknown scheme", PageWideLink("foo:bar"), true, ""},
      {"a file", PageWideLink("file:///etc/passwd"), true, ""},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.pszName);
    m_handedOver.clear();
    ServePage(c.strBody);
    const std::unique_ptr<CStatusPageDlg> pDlg = Open();
    const QUrl page = pDlg->Page().url();
    if (c.bUserClick) UserClick(*pDlg);
    if (!c.strHandedOver.empty()) {
      EXPECT_TRUE(WaitUntil([&] { return !m_handedOver.empty(); }));
    }
    // The view has not moved.
    EXPECT_EQ(pDlg->Page().url(), page);
    Settle(*pDlg);
    const std::vector<std::string> expected = c.strHandedOver.empty()
                                                  ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.strHandedOver};
    EXPECT_EQ(m_handedOver, expected);
    EXPECT_TRUE(m_desktop.m_urls.empty()) << m_desktop.m_urls.front();
    m_desktop.m_urls.clear();
  }
  EXPECT_TRUE(m_foreign.Requests().empty()) << m_foreign.Requests().front().m_strRequestLine;
}

TEST_F(StatusPageConfinementTest, ARedirectOffThePortalIsRefused) {
  ServePage(PageWideLink("/go"));
  m_portal.Script(CScriptedResponse::Redirect(302, ForeignUrl("/redirected")));
  const std::unique_ptr<CStatusPageDlg> pDlg = Open();
  const QUrl page = pDlg->Page().url();
  UserClick(*pDlg);
  ASSERT_TRUE(WaitUntil([&] { return m_portal.Requests().size() == 2; }));
  Settle(*pDlg);
  EXPECT_EQ(pDlg->Page().url(), page);
  EXPECT_TRUE(m_handedOver.empty());
  EXPECT_TRUE(m_foreign.Requests().empty());
}

TEST_F(StatusPageConfinementTest, TheCaptionShowsTheAddressInView) {
  ServePage("<a id=\"next\" href=\"/user_info.php?uid=4711&amp;view=details\">next</a>");
  const std::unique_ptr<CStatusPageDlg> pDlg = Open();
  EXPECT_EQ(pDlg->windowTitle().toStdString(), PortalUrl("/user_info.php?uid=4711"));
  ServePage("<p>details</p>");
  pDlg->Page().page()->runJavaScript(QStringLiteral("document.getElementById('next').click()"));
  EXPECT_TRUE(WaitUntil([&] {
    return pDlg->windowTitle().toStdString() == PortalUrl("/user_info.php?uid=4711&view=details");
  }));
}

// Pages that would hold the dialog open: script dialogs one after the other
// (each a modal box of the engine's own), a page that takes every key, and
// one that never stops running.
TEST_F(StatusPageConfinementTest, CloseAndEscapeEndTheDialogWhateverThePageDoes) {
  const char* const PAGES[] = {
      "<script>while (true) alert('again')</script>",
      "<script>while (true) confirm('again')</script>",
      "<script>while (true) prompt('again')</script>",
      "<script>onbeforeunload = e => { e.preventDefault(); return 'stay'; };"
      "onkeydown = e => { document.title = 'key ' + e.key; e.preventDefault(); "
      "e.stopPropagation(); };</script><input id=\"i\" autofocus>",
      "<script>setTimeout(() => { while (true) {} }, 0)</script>",
  };
  for (const char* pszPage : PAGES) {
    for (const bool bEscape : {true, false}) {
      SCOPED_TRACE(std::string(pszPage) + (bEscape ? " Escape" : " Close"));
      ServePage(pszPage);
      const size_t nRequests = m_portal.Requests().size();
      CStatusPageDlg dlg(
          PortalUrl("/user_info.php?uid=4711"), [] {}, AppLinkCommand);
      dlg.show();
      ASSERT_TRUE(WaitUntil([&] { return m_portal.Requests().size() > nRequests; }));
      // The page has been given time to start whatever it does.
      QTest::qWait(300);
      if (bEscape) {
        // As the user has it: the page's window active, the page focused.
        dlg.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
        dlg.Page().setFocus();
        QWidget* pFocus = QApplication::focusWidget();
        ASSERT_NE(pFocus, nullptr);
        QTest::keyClick(pFocus, Qt::Key_A);
        QTest::qWait(200);
        fprintf(stderr, "FOCUS %s title=%s\n", pFocus->metaObject()->className(),
                qPrintable(dlg.Page().title()));
        QTest::keyClick(pFocus, Qt::Key_Escape);
      } else {
        auto* pClose = Child<QPushButton>(dlg, QStringLiteral("item1"));
        ASSERT_NE(pClose, nullptr);
        QTest::mouseClick(pClose, Qt::LeftButton);
      }
      EXPECT_TRUE(WaitUntil([&] { return !dlg.isVisible(); }));
      EXPECT_EQ(dlg.result(), bEscape ? QDialog::Rejected : QDialog::Accepted);
    }
  }
}

}  // namespace

#include "status_page_confinement_test.moc"
