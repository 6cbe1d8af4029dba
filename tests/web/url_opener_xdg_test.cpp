#include "platform/linux/url_opener_xdg.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/text_codec.h"
#include "text/scramble.h"
#include "text/url_encode.h"
#include "web/web_links.h"

namespace {

using UrlOpenerXdgTest = ::testing::Test;

// A stand-in for xdg-open that appends how many arguments it got and each
// of them, one a line, to a file of the test's own, in one write, so that
// a reader sees a run's lines all or not at all.
class CFakeOpener {
 public:
  CFakeOpener() {
    char szDir[] = "/tmp/url-opener-test.XXXXXX";
    m_strDir = mkdtemp(szDir);
    m_strProgram = m_strDir + "/xdg-open";
    std::ofstream(m_strProgram) << "#!/bin/sh\n"
                                   "r=\"$#\"\n"
                                   "for a in \"$@\"; do r=\"$r\n$a\"; done\n"
                                   "printf '%s\\n' \"$r\" >> "
                                << m_strDir << "/args\n";
    chmod(m_strProgram.c_str(), 0755);
  }
  ~CFakeOpener() { std::system(("rm -rf '" + m_strDir + "'").c_str()); }

  // The recorded lines, once the opener has run; "" after 10 s without. The
  // shell creates the file a moment before it writes to it.
  std::string Args() const {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream file(m_strDir + "/args");
      std::stringstream text;
      if (file) text << file.rdbuf();
      if (!text.str().empty()) return text.str();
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
  EXPECT_TRUE(CXdgUrlOpener().OpenUrl(URL));
  setenv("PATH", strPath.c_str(), 1);
  EXPECT_EQ(fake.Args(), "1\n" + URL + "\n");
}

TEST(UrlOpenerXdgTest, NothingIsStartedForAnOptionOrAMissingProgram) {
  CFakeOpener fake;
  EXPECT_FALSE(CXdgUrlOpener(fake.Dir() + "/xdg-open").OpenUrl("--help"));
  EXPECT_FALSE(CXdgUrlOpener(fake.Dir() + "/none").OpenUrl("http://10.0.0.1/"));
  EXPECT_FALSE(CXdgUrlOpener(fake.Dir() + "/none").OpenSecretUrl("http://10.0.0.1/"));
  EXPECT_TRUE(CXdgUrlOpener(fake.Dir() + "/xdg-open").OpenUrl("http://10.0.0.1/"));
  ASSERT_NE(fake.Args(), "");
  // Long enough for a refused start that slipped through to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(fake.Args(), "1\nhttp://10.0.0.1/\n");
}

// An opener that is there but cannot be run is a failed start, for plain
// links and for those with a secret, whose page then goes at once.
TEST(UrlOpenerXdgTest, AProgramThatCannotRunIsAFailedStart) {
  CFakeOpener fake;
  const std::string strBroken = fake.Dir() + "/broken-open";
  std::ofstream(strBroken) << "\x7f"
                              "ELF not really\n";
  chmod(strBroken.c_str(), 0755);
  const std::string strRuntime = fake.Dir() + "/runtime";
  mkdir(strRuntime.c_str(), 0700);
  const char* pszOld = getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> strOld =
      pszOld ? std::optional<std::string>(pszOld) : std::nullopt;
  setenv("XDG_RUNTIME_DIR", strRuntime.c_str(), 1);
  EXPECT_FALSE(CXdgUrlOpener(strBroken).OpenUrl("http://10.0.0.1/"));
  EXPECT_FALSE(CXdgUrlOpener(strBroken, 0).OpenSecretUrl("http://10.0.0.1/?p=secret"));
  if (strOld)
    setenv("XDG_RUNTIME_DIR", strOld->c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + strRuntime + "')\"").c_str()), 0);
}

// Whether the file has gone, waiting up to 10 s for it to.
bool Gone(const std::string& strPath) {
  for (int i = 0; i < 1000; ++i) {
    if (access(strPath.c_str(), F_OK) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A stand-in for xdg-open as any local user sees it: its own command line
// read from /proc, and the page it was given, copied while it runs.
class CProcOpener {
 public:
  CProcOpener() {
    char szDir[] = "/tmp/url-opener-test.XXXXXX";
    m_strDir = mkdtemp(szDir);
    m_strRuntime = m_strDir + "/run";
    mkdir(m_strRuntime.c_str(), 0700);
    std::ofstream(m_strDir + "/xdg-open")
        << "#!/bin/sh\n"
           "d='"
        << m_strDir
        << "'\n"
           "tr '\\0' '\\n' </proc/$$/cmdline >\"$d/cmdline\"\n"
           "ls /proc/$$/fd >\"$d/fds\"\n"
           "p=${1#file://}\n"
           "stat -c %a \"$p\" >\"$d/mode\"\n"
           "cp \"$p\" \"$d/page\"\n"
           "echo \"$1\" >\"$d/arg.new\" && mv \"$d/arg.new\" \"$d/arg\"\n";
    chmod((m_strDir + "/xdg-open").c_str(), 0755);
  }
  ~CProcOpener() { std::system(("rm -rf '" + m_strDir + "'").c_str()); }

  // The one argument, once the stand-in has recorded it; "" after 10 s.
  std::string Arg() const {
    for (int i = 0; i < 1000; ++i) {
      const std::string strArg = ReadFile(m_strDir + "/arg");
      if (!strArg.empty()) return strArg.substr(0, strArg.size() - 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
  std::string Recorded(const char* pszName) const { return ReadFile(m_strDir + "/" + pszName); }
  std::string Program() const { return m_strDir + "/xdg-open"; }
  const std::string& Runtime() const { return m_strRuntime; }

 private:
  std::string m_strDir;
  std::string m_strRuntime;
};

// Sets an environment variable for the life of the object.
class CEnvironment {
 public:
  CEnvironment(const char* pszName, const std::string& strValue) : m_pszName(pszName) {
    if (const char* pszOld = getenv(pszName)) m_old = pszOld;
    setenv(pszName, strValue.c_str(), 1);
  }
  ~CEnvironment() {
    if (m_old)
      setenv(m_pszName, m_old->c_str(), 1);
    else
      unsetenv(m_pszName);
  }

 private:
  const char* m_pszName;
  std::optional<std::string> m_old;
};

TEST(UrlOpenerXdgTest, ASecretUrlStandsInNoCommandLineAndItsPageLeadsToIt) {
  const std::string PASSWORD = "s3cret:pw";
  const std::string strLink = MakeSelfServiceUrl("127.0.0.1", "alice", PASSWORD);
  const std::string strScrambled = ScrambleText(Utf8ToCp936(PASSWORD), SELF_SERVICE_KEY);
  CProcOpener opener;
  const CEnvironment runtime("XDG_RUNTIME_DIR", opener.Runtime());
  // A page of an earlier run whose remover never came, and a file that is
  // not a page.
  const std::string strStale = opener.Runtime() + "/quorvel-link-AbCdEf.html";
  const std::string strOther = opener.Runtime() + "/other.html";
  std::ofstream(strStale) << "old";
  std::ofstream(strOther) << "other";
  const utimbuf old{time(nullptr) - 3600, time(nullptr) - 3600};
  utime(strStale.c_str(), &old);
  utime(strOther.c_str(), &old);

  // A socket of the caller's that is not closed on exec, such as the
  // single-instance one: the process that outlives the caller to remove the
  // page must not hold it, nor pass it on.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  CXdgUrlOpener(opener.Program(), 0).OpenSecretUrl(strLink);
  const std::string strArg = opener.Arg();
  close(pipeFds[0]);
  close(pipeFds[1]);
  ASSERT_FALSE(strArg.empty());
  std::stringstream fds(opener.Recorded("fds"));
  for (std::string strFd; fds >> strFd;)
    EXPECT_TRUE(strFd != std::to_string(pipeFds[0]) && strFd != std::to_string(pipeFds[1]))
        << strFd;
  const std::string strCmdline = opener.Recorded("cmdline");
  EXPECT_EQ(strCmdline, "/bin/sh\n" + opener.Program() + "\n" + strArg + "\n");
  for (const std::string& strSecret :
       {PASSWORD, strScrambled, UrlEncode(strScrambled), std::string("user_password")})
    EXPECT_EQ(strCmdline.find(strSecret), std::string::npos) << strSecret;

  // A page of the user's own in the runtime folder, which leads to the link.
  const std::string strPrefix = "file://" + opener.Runtime() + "/quorvel-link-";
  ASSERT_EQ(strArg.compare(0, strPrefix.size(), strPrefix), 0) << strArg;
  EXPECT_EQ(opener.Recorded("mode"), "600\n");
  EXPECT_NE(opener.Recorded("page").find("location.replace(\"" + strLink + "\")"),
            std::string::npos)
      << opener.Recorded("page");
  // Gone once the opener has ended (no time to keep it here), with the
  // stale page; what is not a page stays.
  EXPECT_TRUE(Gone(strArg.substr(7)));
  EXPECT_TRUE(Gone(strStale));
  EXPECT_EQ(access(strOther.c_str(), F_OK), 0);
}

// Counts the late failures that an opener reports, from its thread.
class CLateFailures {
 public:
  void Attach(CXdgUrlOpener& opener) {
    opener.SetLateFailureHandler([this] {
      std::lock_guard lock(m_mutex);
      ++m_nCount;
      m_changed.notify_all();
    });
  }
  bool WaitFor(int nCount) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_nCount >= nCount; });
  }
  int Count() {
    std::lock_guard lock(m_mutex);
    return m_nCount;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_nCount = 0;
};

// xdg-open's own statuses: 3 when no browser (or other tool it needs) is
// found, 4 when the browser refused; with a secret, after the page was
// written.
TEST(UrlOpenerXdgTest, AnOpenerThatFailsAfterItsStartIsReportedOnce) {
  CFakeOpener fake;
  const std::string strFailing = fake.Dir() + "/failing-open";
  // Exits with the number after "exit=" in its argument, or in the page
  // that the argument names.
  std::ofstream(strFailing) << "#!/bin/sh\n"
                               "case $1 in file:*) a=$(cat \"${1#file://}\") ;; *) a=$1 ;; esac\n"
                               "s=${a##*exit=}; exit \"${s%%[!0-9]*}\"\n";
  chmod(strFailing.c_str(), 0755);
  const std::string strRuntime = fake.Dir() + "/runtime";
  mkdir(strRuntime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", strRuntime.c_str(), 1);
  for (const bool bSecret : {false, true}) {
    for (const int nStatus : {3, 4}) {
      SCOPED_TRACE(std::to_string(bSecret) + " " + std::to_string(nStatus));
      CLateFailures failures;
      CXdgUrlOpener opener(strFailing, 0);
      failures.Attach(opener);
      const std::string strUrl = "http://10.0.0.1/?exit=" + std::to_string(nStatus);
      ASSERT_TRUE(bSecret ? opener.OpenSecretUrl(strUrl) : opener.OpenUrl(strUrl));
      EXPECT_TRUE(failures.WaitFor(1));
    }
  }
  // A browser found is no failure: of the two, only the second counts.
  {
    CLateFailures failures;
    CXdgUrlOpener opener(strFailing, 0);
    failures.Attach(opener);
    ASSERT_TRUE(opener.OpenUrl("http://10.0.0.1/?exit=0"));
    ASSERT_TRUE(opener.OpenUrl("http://10.0.0.1/?exit=3"));
    EXPECT_TRUE(failures.WaitFor(1));
    opener.SetLateFailureHandler(nullptr);
    EXPECT_EQ(failures.Count(), 1);
  }
  // A start that failed is the caller's to report, never reported again.
  {
    const std::string strBroken = fake.Dir() + "/broken-open";
    std::ofstream(strBroken) << "\x7f"
                                "ELF not really\n";
    chmod(strBroken.c_str(), 0755);
    CLateFailures failures;
    {
      CXdgUrlOpener opener(strBroken, 0);
      failures.Attach(opener);
      EXPECT_FALSE(opener.OpenUrl("http://10.0.0.1/"));
    }
    EXPECT_EQ(failures.Count(), 0);
  }
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
