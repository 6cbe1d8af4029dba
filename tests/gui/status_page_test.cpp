/*
 * Drives the status page view, the dialog around it and the launcher that runs a separate viewer
 * program. The view and dialog load real pages from a simulated portal on loopback, and results
 * are read from recorded app commands, the view's address and the portal's request list. The
 * launcher gets a missing program or a shell script as its viewer, whose output lines must come
 * back as callbacks. Page loads and page scripts finish asynchronously, so tests wait for a signal
 * or condition before checking what they caused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "platform/qt/dialog_builder.h"
#include "platform/qt/html_ctrl.h"
#include "platform/qt/qt_status_page.h"
#include "platform/qt/status_page_dlg.h"
#include "platform/qt/web_engine_setup.h"
#include "portal_sim.h"
#include "web/app_link.h"

#ifdef __SANITIZE_ADDRESS__
// Chromium inside Qt WebEngine frees some objects through a base of another
// size, and leaves allocations behind at exit; only those are let pass.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}
#endif

namespace {

// Before the application object of the test program exists.
const bool g_bWebEnginePrepared = (PrepareWebEngine(), true);

class CRecordingHtmlCtrl : public CHtmlCtrl {
 public:
  CRecordingHtmlCtrl() : CHtmlCtrl(AppLinkCommand) {}
  // Stores the command instead of acting on it, so a test can check both its text and how many
  // arrived.
  void OnAppCmd(const std::string& strRest) override { m_commands.push_back(strRest); }
  std::vector<std::string> m_commands;
};

// The portal's pages on an address of this test's own, with one session.
class StatusPageTest : public ::testing::Test {
 protected:
  StatusPageTest() {
    CPortalSimOptions options;
    options.m_strAddress = "127.0.88.1";
    // Port 0 lets the system pick a free port, so the page address can be built only after
    // Start(), from the port that WebPort() then reports.
    options.m_nHttpPort = options.m_nWebPort = options.m_nHeartbeatPort = 0;
    options.m_nSelfServicePort = 0;
    CPortalSimAccount account;
    account.m_strUser = "demo";
    account.m_strPassword = "demo123";
    account.m_nUid = 4711;
    options.m_accounts = {account};
    m_pSim = std::make_unique<CPortalSim>(options);
    std::string strError;
    // A fatal ASSERT cannot be used in a constructor, so a failed start is recorded here and the
    // test body still runs.
    EXPECT_TRUE(m_pSim->Start(strError)) << strError;
    m_strPage =
        "http://127.0.88.1:" + std::to_string(m_pSim->WebPort()) + "/user_info.php?uid=4711";
  }

  // Counts status page requests by their "view" field. The first page's address has no such field
  // and is counted with "", while the details link is counted with "details".
  size_t PageRequests(const std::string& strView) const {
    size_t nCount = 0;
    for (const CSimRequest& request : m_pSim->Requests())
      if (request.m_eKind == ESimRequestKind::STATUS_PAGE && request.Field("view") == strView)
        ++nCount;
    return nCount;
  }

  // Clicks by element id from inside the page. runJavaScript() returns before the script has run,
  // so callers must wait for the effect of the click.
  static void Click(CHtmlCtrl& ctrl, const char* pszId) {
    ctrl.page()->runJavaScript(QStringLiteral("document.getElementById('%1').click()").arg(pszId));
  }

  std::unique_ptr<CPortalSim> m_pSim;
  std::string m_strPage;
};

TEST(WebEngineSetupTest, SandboxOffOnlyAsRootAndNoGpu) {
  ASSERT_TRUE(g_bWebEnginePrepared);
  EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX") == "1", geteuid() == 0);
  EXPECT_TRUE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--disable-gpu"));
}

TEST_F(StatusPageTest, AppLinksGoToTheHookAndOrdinaryLinksLoad) {
  QDialog dialog;
  auto* pPlaceholder = new QLabel(QStringLiteral("Static"), &dialog);
  pPlaceholder->setGeometry(3, 4, 250, 200);
  std::map<int, QWidget*> items = {{1011, pPlaceholder}};
  // Declared after the dialog and therefore destroyed before it: a QWidget deletes the children it
  // still has, which must not include an object on the stack.
  CRecordingHtmlCtrl ctrl;
  // Id 1012 is not in the map, so the call fails and must leave the label usable. The next call,
  // with 1011, takes over the label's geometry, gets the name "item1011" and leaves no QLabel in
  // the dialog.
  EXPECT_FALSE(ctrl.CreateFromStatic(1012, &dialog, items));
  ASSERT_TRUE(ctrl.CreateFromStatic(1011, &dialog, items));
  EXPECT_EQ(ctrl.geometry(), QRect(3, 4, 250, 200));
  EXPECT_EQ(ctrl.objectName(), QStringLiteral("item1011"));
  EXPECT_EQ(dialog.findChildren<QLabel*>().size(), 0);
  dialog.show();

  // The spy is connected before Navigate(), since it records only signals emitted after its
  // creation. takeFirst() below reads the success flag and also removes the entry.
  QSignalSpy loaded(&ctrl, &QWebEngineView::loadFinished);
  ctrl.Navigate(m_strPage);
  ASSERT_TRUE(loaded.wait(WAIT_MS));
  EXPECT_TRUE(loaded.takeFirst().at(0).toBool());
  EXPECT_EQ(PageRequests(""), 1u);

  // "APP:refresh" is stopped: the hook gets the command, the view stays.
  Click(ctrl, "refresh-link");
  ASSERT_TRUE(WaitUntil([&] { return !ctrl.m_commands.empty(); }));
  EXPECT_EQ(ctrl.m_commands, std::vector<std::string>{"refresh"});
  EXPECT_EQ(ctrl.url().toString().toStdString(), m_strPage);

  // An ordinary link loads in the view.
  loaded.clear();
  Click(ctrl, "details-link");
  // Both sides must agree: the last load succeeded and the portal has logged one details request.
  // Clearing the spy beforehand keeps the first page's load from satisfying this.
  ASSERT_TRUE(WaitUntil([&] {
    return !loaded.isEmpty() && loaded.last().at(0).toBool() && PageRequests("details") == 1;
  }));
  EXPECT_EQ(ctrl.url().toString().toStdString(), m_strPage + "&view=details");
  EXPECT_EQ(ctrl.m_commands.size(), 1u);
  EXPECT_EQ(PageRequests(""), 1u);
}

TEST_F(StatusPageTest, TheDialogShowsThePageWithCloseAndSelfService) {
  int nSelfService = 0;
  CStatusPageDlg dlg(
      m_strPage, [&] { ++nSelfService; }, AppLinkCommand);
  // The view has the placeholder's place in the template.
  QDialog reference;
  // Builds template 131 a second time, without the view, to get the expected size of the dialog
  // and the geometry of placeholder 1011 that the view must have taken.
  const auto referenceItems = BuildDialog(reference, *LoadDialogTemplate(131));
  EXPECT_EQ(dlg.Page().geometry(), referenceItems.at(1011)->geometry());
  EXPECT_EQ(dlg.Page().objectName(), QStringLiteral("item1011"));
  EXPECT_EQ(dlg.size(), reference.size());
  // Checked before the dialog is shown and the page has loaded, so no page address is in the
  // caption yet.
  EXPECT_TRUE(dlg.windowTitle().isEmpty());
  EXPECT_FALSE(dlg.windowFlags() & Qt::WindowSystemMenuHint);

  QSignalSpy loaded(&dlg.Page(), &QWebEngineView::loadFinished);
  dlg.show();
  ASSERT_TRUE(loaded.wait(WAIT_MS));
  EXPECT_EQ(PageRequests(""), 1u);

  auto* pSelfService = Child<QPushButton>(dlg, QStringLiteral("item32772"));
  auto* pClose = Child<QPushButton>(dlg, QStringLiteral("item1"));
  ASSERT_TRUE(pSelfService && pClose);
  EXPECT_EQ(pSelfService->text(), QStringLiteral("Self-service"));
  EXPECT_EQ(pClose->text(), QStringLiteral("Close"));
  // Self-service runs the callback and leaves the dialog open, whereas Close hides it with the
  // result Accepted.
  QTest::mouseClick(pSelfService, Qt::LeftButton);
  EXPECT_EQ(nSelfService, 1);
  EXPECT_TRUE(dlg.isVisible());
  QTest::mouseClick(pClose, Qt::LeftButton);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(StatusPageTest, AViewerThatCannotStartShowsNothing) {
  QWidget mainWindow;
  CQtStatusPage statusPage(mainWindow, QStringLiteral("/nonexistent/quorvel-status-page"));
  int nSelfService = 0;
  // The program path does not exist. The call must still return with the main window enabled, and
  // neither the callback nor the portal may see any activity.
  statusPage.ShowStatusPage(
      m_strPage, [&] { ++nSelfService; }, [](const std::string&) {});
  EXPECT_TRUE(mainWindow.isEnabled());
  EXPECT_EQ(nSelfService, 0);
  EXPECT_EQ(PageRequests(""), 0u);
}

TEST(QtStatusPageTest, TheViewersLinesReachTheClientWhileTheMainWindowWaits) {
  // A stand-in viewer that writes what the real one writes for a press of
  // "Self-service" and a link off the portal, and a line of nothing known.
  char szDir[] = "/tmp/status-page-test.XXXXXX";
  // mkdtemp() replaces the X's in the buffer itself, which is why szDir is a writable array and
  // not a pointer to a literal.
  const std::string strDir = mkdtemp(szDir);
  const std::string strViewer = strDir + "/viewer";
  // The temporary stream is closed at the end of this statement. The script is thus completely
  // written before it is run; Linux refuses to execute a file that is still open for writing.
  std::ofstream(strViewer) << "#!/bin/sh\n"
                              "echo self-service\n"
                              "echo \"open http://10.0.0.9/news?a=%3b\"\n"
                              "echo \"close $1\"\n";
  chmod(strViewer.c_str(), 0755);
  QWidget mainWindow;
  CQtStatusPage statusPage(mainWindow, QString::fromStdString(strViewer));
  int nSelfService = 0;
  std::vector<std::string> links;
  bool bDisabledMeanwhile = false;
  statusPage.ShowStatusPage(
      "http://10.0.0.1/user_info.php?uid=1",
      [&] {
        ++nSelfService;
        // Sampled inside the callback, because the window is enabled again by the time
        // ShowStatusPage() returns.
        bDisabledMeanwhile = !mainWindow.isEnabled();
      },
      [&](const std::string& strLink) { links.push_back(strLink); });
  EXPECT_EQ(nSelfService, 1);
  EXPECT_TRUE(bDisabledMeanwhile);
  // The "open " prefix is removed and the rest arrives unchanged: "%3b" must not be decoded to
  // ";". The unknown "close" line adds no link.
  EXPECT_EQ(links, std::vector<std::string>{"http://10.0.0.9/news?a=%3b"});
  EXPECT_TRUE(mainWindow.isEnabled());
  std::system(("rm -rf '" + strDir + "'").c_str());
}

}  // namespace
