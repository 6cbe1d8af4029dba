#include "web/web_links.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text_codec.h"
#include "text/scramble.h"
#include "text/url_encode.h"
#include "web/app_link.h"

namespace {

using WebLinksTest = ::testing::Test;

TEST(WebLinksTest, StatusPageAddress) {
  struct {
    const char* pszServer;
    int64_t nUid;
    const char* pszUrl;
  } const CASES[] = {
      {"10.0.0.1", 123456, "http://10.0.0.1/user_info.php?uid=123456"},
      {"portal.example", 1, "http://portal.example/user_info.php?uid=1"},
      {"10.0.0.1", INT64_MAX, "http://10.0.0.1/user_info.php?uid=9223372036854775807"},
  };
  for (const auto& c : CASES) EXPECT_EQ(MakeStatusPageUrl(c.pszServer, c.nUid), c.pszUrl);
}

TEST(WebLinksTest, TheBuildSettingsHaveTheirForm) {
  EXPECT_EQ(SELF_SERVICE_KEY.size(), 6u);
  EXPECT_EQ(SELF_SERVICE_CHECKID.size(), 4u);
  for (char ch : SELF_SERVICE_CHECKID) EXPECT_TRUE(ch >= '0' && ch <= '9');
}

TEST(WebLinksTest, SelfServiceLink) {
  const std::string strPrefix =
      "http://10.0.0.1:8800/services1.php?checkid=" + std::string(SELF_SERVICE_CHECKID) +
      "&user_login_name=";
  struct {
    const char* pszUser;
    const char* pszPassword;
    const char* pszUserInLink;
  } const CASES[] = {
      {"alice", "secret", "alice"},
      {"a&b c", "pw", "a&b c"},   // an ASCII user name goes in as typed
      {"bob", "", "bob"},         // the link then ends with "&user_password="
      {"chen", "密码1", "chen"},  // the password's CP936 bytes are scrambled
      {"max", "0123456789abcdef", "max"},
      // The user name's CP936 bytes, as the login sends them (陈 is B3 C2,
      // 张 D5 C5), the bytes above ASCII escaped.
      {"陈a", "pw", "%b3%c2a"},
      {"张三", "pw", "%d5%c5%c8%fd"},
  };
  for (const auto& c : CASES) {
    const std::string strUrl = MakeSelfServiceUrl("10.0.0.1", c.pszUser, c.pszPassword);
    const std::string strHead = strPrefix + c.pszUserInLink + "&user_password=";
    ASSERT_EQ(strUrl.rfind(strHead, 0), 0u) << strUrl;
    const std::string strEncoded = strUrl.substr(strHead.size());
    const std::string strPassword936 = Utf8ToCp936(c.pszPassword);
    // Two scrambled characters per byte, of which those from ':' to '@' are
    // escaped as %3a to %40: between 2 and 4 characters per byte.
    EXPECT_EQ(strEncoded, UrlEncode(ScrambleText(strPassword936, SELF_SERVICE_KEY))) << c.pszUser;
    EXPECT_GE(strEncoded.size(), 2 * strPassword936.size());
    EXPECT_LE(strEncoded.size(), 4 * strPassword936.size());
    for (size_t nAt = strEncoded.find('%'); nAt != std::string::npos;
         nAt = strEncoded.find('%', nAt + 1)) {
      const std::string strEscape = strEncoded.substr(nAt, 3);
      EXPECT_TRUE(strEscape >= "%3a" && strEscape <= "%40") << strEscape;
    }
  }
}

TEST(WebLinksTest, UpdateAddressAndProgramFolder) {
  EXPECT_EQ(MakeUpdateUrl("10.0.0.1"), std::string("http://10.0.0.1") + QUORVEL_UPDATE_PATH);
  EXPECT_EQ(MakeUpdateUrl(""), std::string("http://") + QUORVEL_UPDATE_PATH);
  // On Linux the download is the package, not a Windows program.
  const std::string strPath = QUORVEL_UPDATE_PATH;
  EXPECT_EQ(strPath.rfind('/', 0), 0u);
  EXPECT_EQ(strPath.find(".exe"), std::string::npos);
  struct {
    const char* pszPath;
    const char* pszFolder;
  } const CASES[] = {
      {"/opt/Quorvel Client/quorvel", "/opt/Quorvel Client"},
      {"/usr/bin/quorvel", "/usr/bin"},
      {"/quorvel", ""},
      {"quorvel", ""},
      {"", ""},
  };
  for (const auto& c : CASES) EXPECT_EQ(ProgramFolder(c.pszPath), c.pszFolder) << c.pszPath;
}

TEST(WebLinksTest, AppLinksInAnyCase) {
  struct {
    const char* pszUrl;
    std::optional<std::string> command;
  } const CASES[] = {
      {"app:refresh", "refresh"},
      {"APP:refresh", "refresh"},
      {"aPp:open?x=1&y=2", "open?x=1&y=2"},
      {"app:", ""},
      {"app", std::nullopt},
      {"apps:refresh", std::nullopt},
      {"http://10.0.0.1/app:refresh", std::nullopt},
      {" app:refresh", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : CASES) EXPECT_EQ(AppLinkCommand(c.pszUrl), c.command) << c.pszUrl;
}

}  // namespace
