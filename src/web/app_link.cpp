#include "web/app_link.h"

std::optional<std::string> AppLinkCommand(std::string_view strUrl) {
  constexpr std::string_view kScheme = "app:";
  if (strUrl.size() < kScheme.size()) return std::nullopt;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    char ch = strUrl[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != kScheme[i]) return std::nullopt;
  }
  return std::string(strUrl.substr(kScheme.size()));
}
