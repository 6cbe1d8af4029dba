// The reference of the login bench: the two exchanges of a first login of
// the day (the login post and the notice) made by libcurl alone, each on a
// handle of its own as the client makes them, against the same simulator.
// libcurl is initialised before the clock starts, as the client's start-up
// does it. Prints one line per run: the milliseconds of both exchanges.
//
// Usage: login-exchanges SERVER USER PASSWORD RUNS
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "portal/login.h"
#include "text/scramble.h"
#include "text/url_encode.h"

namespace {

size_t Collect(char* pData, size_t nSize, size_t nCount, void* pUser) {
  static_cast<std::string*>(pUser)->append(pData, nSize * nCount);
  return nSize * nCount;
}

// One exchange on a fresh handle; the body, or empty on failure.
std::string Exchange(const std::string& strUrl, const std::string* pForm) {
  std::string strBody;
  CURL* pCurl = curl_easy_init();
  if (pCurl == nullptr) return strBody;
  curl_easy_setopt(pCurl, CURLOPT_URL, strUrl.c_str());
  curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &strBody);
  if (pForm) {
    curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, pForm->c_str());
    curl_easy_setopt(pCurl, CURLOPT_POSTFIELDSIZE, static_cast<long>(pForm->size()));
  }
  if (curl_easy_perform(pCurl) != CURLE_OK) strBody.clear();
  curl_easy_cleanup(pCurl);
  return strBody;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s SERVER USER PASSWORD RUNS\n", argv[0]);
    return 2;
  }
  const std::string strServer = argv[1], strUser = argv[2], strPassword = argv[3];
  const int nRuns = std::atoi(argv[4]);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  const std::string strMac = "00:00:00:00:00:00";
  for (int i = 0; i < nRuns; ++i) {
    // The form as the client builds it, the key of this minute.
    const std::string strKey = LoginKey(std::time(nullptr), 0);
    const std::string strForm =
        "username=" + strUser + "&password=" + UrlEncode(ScrambleText(strPassword, strKey)) +
        "&drop=0&type=2&n=13&mac=" + UrlEncode(ScrambleText(strMac, strKey));
    const auto tStart = std::chrono::steady_clock::now();
    const std::string strReply =
        Exchange("http://" + strServer + ":3333/cgi-bin/do_login", &strForm);
    Exchange("http://" + strServer + "/get_msg.php", nullptr);
    const double dMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart)
            .count();
    if (strReply.find(',') == std::string::npos) {
      std::fprintf(stderr, "the portal did not let the login in: %s\n", strReply.c_str());
      return 1;
    }
    std::printf("%.3f\n", dMs);
  }
  curl_global_cleanup();
  return 0;
}
