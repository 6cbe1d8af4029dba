#include "web/web_links.h"

#include "platform/text_codec.h"
#include "text/scramble.h"
#include "text/url_encode.h"

std::string MakeStatusPageUrl(std::string_view strServer, int64_t nUid) {
  return "http://" + std::string(strServer) + "/user_info.php?uid=" + std::to_string(nUid);
}

namespace {

// The user name's CP936 bytes, as the login sends them: ASCII as typed, and
// each byte above it as %xx, so that the bytes reach the portal unchanged
// through a link, which holds ASCII alone.
std::string UserNameForLink(std::string_view strUser) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string strLink;
  for (const unsigned char ch : Utf8ToCp936(strUser)) {
    if (ch < 0x80) {
      strLink += static_cast<char>(ch);
      continue;
    }
    strLink += '%';
    strLink += HEX[ch >> 4];
    strLink += HEX[ch & 0x0F];
  }
  return strLink;
}

}  // namespace

std::string MakeSelfServiceUrl(std::string_view strServer, std::string_view strUser,
                               std::string_view strPassword) {
  // The portal knows the password as the login sends it: CP936 bytes.
  const std::string strScrambled = ScrambleText(Utf8ToCp936(strPassword), SELF_SERVICE_KEY);
  std::string strUrl = "http://";
  strUrl += strServer;
  strUrl += ":8800/services1.php?checkid=";
  strUrl += SELF_SERVICE_CHECKID;
  strUrl += "&user_login_name=";
  strUrl += UserNameForLink(strUser);
  strUrl += "&user_password=";
  strUrl += UrlEncode(strScrambled);
  return strUrl;
}

std::string MakeUpdateUrl(std::string_view strServer) {
  return "http://" + std::string(strServer) + QUORVEL_UPDATE_PATH;
}

std::string ProgramFolder(std::string_view strProgramPath) {
  const size_t nSlash = strProgramPath.rfind('/');
  return nSlash == std::string_view::npos ? std::string()
                                          : std::string(strProgramPath.substr(0, nSlash));
}
