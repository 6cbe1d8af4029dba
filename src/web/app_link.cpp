/*
 * Folds only A to Z while matching the first four bytes, so "APP:Quit" gives "Quit" and a bare
 * "app:" an empty command.
 */
#include "web/app_link.h"

std::optional<std::string> AppLinkCommand(std::string_view strUrl) {
  constexpr std::string_view SCHEME = "app:";
  if (strUrl.size() < SCHEME.size()) return std::nullopt;
  for (size_t i = 0; i < SCHEME.size(); ++i) {
    char ch = strUrl[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != SCHEME[i]) return std::nullopt;
  }
  return std::string(strUrl.substr(SCHEME.size()));
}
