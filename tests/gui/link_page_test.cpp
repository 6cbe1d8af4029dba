// The page through which a link with a secret reaches the browser, as a
// browser takes it: the hand-off of the real opener to a stand-in xdg-open
// that keeps the page it was given, then the page in a real web engine,
// which must ask the portal for the link byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdlib>
#include <fstream>
#include <string>

#include "gui_test_support.h"
#include "http/scripted_http_server.h"
#include "platform/linux/url_opener_xdg.h"
#include "platform/qt/web_engine_setup.h"
#include "web/web_links.h"

#ifdef __SANITIZE_ADDRESS__
// Chromium inside Qt WebEngine frees some objects through a base of another
// size, and leaves allocations behind at exit; only those are let pass.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}
#endif

namespace {

const bool g_bWebEnginePrepared = (PrepareWebEngine(), true);

TEST(LinkPageTest, ThePageHandedToTheBrowserLeadsToTheWholeLink) {
  ASSERT_TRUE(g_bWebEnginePrepared);
  char szDir[] = "/tmp/link-page-test.XXXXXX";
  const std::string strDir = mkdtemp(szDir);
  const std::string strRuntime = strDir + "/run";
  mkdir(strRuntime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", strRuntime.c_str(), 1);
  std::ofstream(strDir + "/xdg-open")
      << "#!/bin/sh\ncp \"${1#file://}\" '" << strDir << "/page.new' && mv '" << strDir
      << "/page.new' '" << strDir << "/page.html'\n";
  chmod((strDir + "/xdg-open").c_str(), 0755);

  // The self-service port of a portal of this test's own.
  CScriptedHttpServer portal("127.0.89.1", 8800);
  ASSERT_TRUE(portal.Start());
  portal.Script(CScriptedResponse::Body(200, "self-service"));

  // What would end a script string or an attribute early, in the user name
  // as typed; the password's escapes in lower case.
  const std::string strUser = "a\"b'c</script><!--&d e\\f";
  const std::string strLink = MakeSelfServiceUrl("127.0.89.1", strUser, "pw:1");
  CXdgUrlOpener(strDir + "/xdg-open", 0).OpenSecretUrl(strLink);
  ASSERT_TRUE(WaitUntil([&] { return access((strDir + "/page.html").c_str(), F_OK) == 0; }));

  QWebEngineView view;
  // As a desktop browser does, a local page may send the engine on to the
  // web; the engine's own default keeps local pages away from it.
  view.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  view.load(QUrl::fromLocalFile(QString::fromStdString(strDir + "/page.html")));
  view.show();
  ASSERT_TRUE(WaitUntil([&] { return !portal.Requests().empty(); }));
  // The link's path and query as it was built; of its bytes the browser
  // itself encodes the blank, the quotes and the angle brackets, as it
  // does for any address it is given.
  std::string strTarget = strLink.substr(strLink.find("/services1.php"));
  for (const auto& [strFrom, strTo] : {std::pair<std::string, std::string>{" ", "%20"},
                                       {"\"", "%22"},
                                       {"'", "%27"},
                                       {"<", "%3C"},
                                       {">", "%3E"}}) {
    for (size_t nAt = strTarget.find(strFrom); nAt != std::string::npos;
         nAt = strTarget.find(strFrom, nAt + strTo.size()))
      strTarget.replace(nAt, strFrom.size(), strTo);
  }
  EXPECT_EQ(portal.Requests().front().m_strRequestLine, "GET " + strTarget + " HTTP/1.1");
  std::system(("rm -rf '" + strDir + "'").c_str());
}

}  // namespace
