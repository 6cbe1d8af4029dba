#include "web/web_links.h"

#include "platform/text_codec.h"
#include "text/scramble.h"
#include "text/url_encode.h"

std::string MakeStatusPageUrl(std::string_view strServer, int64_t nUid) {
  return "http://" + std::string(strServer) + "/user_info.php?uid=" + std::to_string(nUid);
}

std::string MakeSelfServiceUrl(std::string_view strServer, std::string_view strUser,
                               std::string_view strPassword) {
  // The portal knows the password as the login sends it: CP936 bytes.
  const std::string strScrambled = ScrambleText(Utf8ToCp936(strPassword), SELF_SERVICE_KEY);
  std::string strUrl = "http://";
  strUrl += strServer;
  strUrl += ":8800/services1.php?checkid=";
  strUrl += SELF_SERVICE_CHECKID;
  strUrl += "&user_login_name=";
  strUrl += strUser;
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
