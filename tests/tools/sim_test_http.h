/*
 * Sends blocking GET and POST requests for tests and returns status and body. Each request first
 * resets the shared handle, which drops the options of the one before but keeps its live
 * connection, then sets its own options and goes through Perform for the rest.
 */
#pragma once

#include <curl/curl.h>

#include <string>

// A minimal blocking HTTP client over one libcurl handle, so successive
// requests reuse the connection like the client's repeated login post does.
class CTestHttp {
 public:
  struct CResult {
    long m_nStatus = 0;  // 0 = transfer failed
    std::string m_strBody;
  };

  // strLocalAddress: bind the client side to this loopback address.
  explicit CTestHttp(const std::string& strLocalAddress = "") : m_pCurl(curl_easy_init()) {
    // With the "host!" prefix libcurl takes the rest as a host name or address, never as an
    // interface name.
    if (!strLocalAddress.empty()) m_strInterface = "host!" + strLocalAddress;
  }
  ~CTestHttp() { curl_easy_cleanup(m_pCurl); }
  CTestHttp(const CTestHttp&) = delete;
  CTestHttp& operator=(const CTestHttp&) = delete;

  CResult Post(const std::string& strUrl, const std::string& strBody) {
    curl_easy_reset(m_pCurl);
    // libcurl does not copy these bytes, so strBody must live until Perform returns; the explicit
    // size lets it hold NUL bytes.
    curl_easy_setopt(m_pCurl, CURLOPT_POSTFIELDS, strBody.data());
    curl_easy_setopt(m_pCurl, CURLOPT_POSTFIELDSIZE, static_cast<long>(strBody.size()));
    return Perform(strUrl);
  }

  CResult Get(const std::string& strUrl) {
    curl_easy_reset(m_pCurl);
    return Perform(strUrl);
  }

 private:
  static size_t Collect(char* pData, size_t nSize, size_t nCount, void* pUser) {
    static_cast<std::string*>(pUser)->append(pData, nSize * nCount);
    // Any other count would make libcurl abort the transfer.
    return nSize * nCount;
  }

  CResult Perform(const std::string& strUrl) {
    CResult result;
    curl_easy_setopt(m_pCurl, CURLOPT_URL, strUrl.c_str());
    curl_easy_setopt(m_pCurl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(m_pCurl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, &CTestHttp::Collect);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, &result.m_strBody);
    if (!m_strInterface.empty())
      curl_easy_setopt(m_pCurl, CURLOPT_INTERFACE, m_strInterface.c_str());
    // A failed transfer leaves the status 0, though m_strBody may already hold part of a reply.
    if (curl_easy_perform(m_pCurl) == CURLE_OK)
      curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &result.m_nStatus);
    return result;
  }

  CURL* m_pCurl;
  std::string m_strInterface;
};
