/*
 * Two checks decide: every byte must be visible ASCII, then a scheme must match and be followed by
 * something that can begin a host.
 */
#include "web/browser_link.h"

namespace {

bool StartsWithNoCase(std::string_view strText, std::string_view strPrefix) {
  if (strText.size() < strPrefix.size()) return false;
  for (size_t i = 0; i < strPrefix.size(); ++i) {
    char ch = strText[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != strPrefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsBrowserLink(std::string_view strUrl) {
  for (const char ch : strUrl) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte <= 0x20 || byte >= 0x7f) return false;
  }
  for (const std::string_view strScheme : {"http://", "https://"}) {
    // No text matches both schemes, so the first match settles the answer.
    if (!StartsWithNoCase(strUrl, strScheme)) continue;
    const std::string_view strRest = strUrl.substr(strScheme.size());
    return !strRest.empty() && strRest.front() != '/' && strRest.front() != '?' &&
           strRest.front() != '#';
  }
  return false;
}
