#include "platform/linux/url_opener_xdg.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using UrlOpenerXdgTest = ::testing::Test;

// A stand-in for xdg-open that appends how many arguments it got and each
// of them, one a line, to a file of the test's own.
class CFakeOpener {
 public:
  CFakeOpener() {
    char szDir[] = "/tmp/url-opener-test.XXXXXX";
    m_strDir = mkdtemp(szDir);
    m_strProgram = m_strDir + "/xdg-open";
    std::ofstream(m_strProgram)
        << "#!/bin/sh\n"
           "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> "
        << m_strDir << "/args\n";
    chmod(m_strProgram.c_str(), 0755);
  }
  ~CFakeOpener() { std::system(("rm -rf '" + m_strDir + "'").c_str()); }

  // The recorded lines, once the opener has run; "" after 10 s without.
  std::string Args() const {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream file(m_strDir + "/args");
      if (file) {
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
  const std::string& Dir() const { return m_strDir; }

 private:
  std::string m_strDir;
  std::string m_strProgram;
};

TEST(UrlOpenerXdgTest, TheUrlIsOneArgumentByteForByte) {
  // What a shell or QUrl would change: blanks, quotes, ';', '$', lower-case
  // escapes, '&'.
  const std::string URL =
      "http://10.0.0.1:8800/services1.php?checkid=1234&user_login_name=a b'\"$(id);`x`"
      "&user_password=fe%3b9d%40";
  CFakeOpener fake;
  const std::string strPath = getenv("PATH");
  setenv("PATH", (fake.Dir() + ":" + strPath).c_str(), 1);
  CXdgUrlOpener().OpenUrl(URL);
  setenv("PATH", strPath.c_str(), 1);
  EXPECT_EQ(fake.Args(), "1\n" + URL + "\n");
}

TEST(UrlOpenerXdgTest, NothingIsStartedForAnOptionOrAMissingProgram) {
  CFakeOpener fake;
  CXdgUrlOpener(fake.Dir() + "/xdg-open").OpenUrl("--help");
  CXdgUrlOpener(fake.Dir() + "/none").OpenUrl("http://10.0.0.1/");
  CXdgUrlOpener(fake.Dir() + "/xdg-open").OpenUrl("http://10.0.0.1/");
  ASSERT_NE(fake.Args(), "");
  // Long enough for a refused start that slipped through to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(fake.Args(), "1\nhttp://10.0.0.1/\n");
}

}  // namespace
