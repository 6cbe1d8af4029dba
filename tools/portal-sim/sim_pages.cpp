/*
 * Builds the HTML pages and download bodies of the simulated portal as plain strings, keeping no
 * state. The two page functions assemble a fragment and give it to Page, which adds the document
 * frame. Page escapes the title but inserts the body as it stands, so text from outside must go
 * through Escape before it joins a fragment.
 */
#include "sim_pages.h"

namespace {

std::string Escape(std::string_view strText) {
  std::string strOut;
  // One pass over the input means that the '&' of a replacement is not escaped again: "<b>"
  // becomes "&lt;b&gt;".
  for (char ch : strText) {
    switch (ch) {
      case '&':
        strOut += "&amp;";
        break;
      case '<':
        strOut += "&lt;";
        break;
      case '>':
        strOut += "&gt;";
        break;
      case '"':
        strOut += "&quot;";
        break;
      default:
        strOut += ch;
    }
  }
  return strOut;
}

std::string Page(std::string_view strTitle, const std::string& strBody) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + Escape(strTitle) +
         "</title><style>body{font-family:sans-serif;font-size:13px;margin:8px}"
         "table{border-collapse:collapse}td{padding:2px 6px}</style></head><body>" +
         strBody + "</body></html>";
}

}  // namespace

std::string StatusPageHtml(int64_t nUid, const CPortalSimAccount* pAccount, bool bDetails) {
  const std::string strUid = std::to_string(nUid);
  std::string strBody = "<h3 id=\"heading\">Online status</h3><table>";
  strBody += "<tr><td>Session</td><td id=\"uid\">" + strUid + "</td></tr>";
  if (pAccount != nullptr) {
    strBody += "<tr><td>User</td><td id=\"user\">" + Escape(pAccount->m_strUser) + "</td></tr>";
    // Whole-number division drops the remainder: 5000000 bytes show as 4 MB, and below, 90 seconds
    // show as 1 min.
    strBody += "<tr><td>Traffic</td><td>" + std::to_string(pAccount->m_nFlux / (1024 * 1024)) +
               " MB</td></tr>";
    strBody +=
        "<tr><td>Time</td><td>" + std::to_string(pAccount->m_nSeconds / 60) + " min</td></tr>";
  }
  strBody += "</table>";
  if (bDetails) strBody += "<p id=\"details\">No traffic recorded today.</p>";
  // Inside the attribute "&amp;" stands for a plain '&', so the browser requests
  // "uid=N&view=details".
  strBody += "<p><a id=\"details-link\" href=\"/user_info.php?uid=" + strUid +
             "&amp;view=details\">Details</a> | <a id=\"refresh-link\" "
             "href=\"APP:refresh\">Refresh</a></p>";
  return Page("Online status", strBody);
}

std::string SelfServicePageHtml(std::string_view strUser) {
  return Page("Self-service", "<h3>Self-service</h3><p id=\"user\">" + Escape(strUser) + "</p>");
}

std::string DownloadBody(std::string_view strPath) {
  // Each begins as the real file does (a Windows program, an ar archive), so
  // whatever takes the download recognises its kind.
  if (strPath.ends_with(".deb")) return "!<arch>\nportal-sim stand-in for quorvel.deb\n";
  return "MZ portal-sim stand-in for quorvel.exe\n";
}
