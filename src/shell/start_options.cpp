/*
 * Decides what a start does and puts its options into words, for a running client or for the
 * desktop's autostart. HandoverRequest writes the line that ParseHandoverRequest reads, so both
 * must keep the same words.
 */
#include "shell/start_options.h"

#include <sstream>

CStartDecision DecideStart(const CStartOptions& options, const CStartState& state) {
  CStartDecision decision;
  decision.bLogin = options.bLogin && !state.bOnline;
  const bool bLoginWarns = decision.bLogin && !state.bLoginInput;
  decision.bExplainNoTray = options.bHidden && !state.bTrayAvailable;
  // A hidden start shows the window after all when there is no tray or when the login would stop
  // at its warning.
  decision.bShowWindow = !options.bHidden || !state.bTrayAvailable || bLoginWarns;
  return decision;
}

std::string HandoverRequest(const CStartOptions& options) {
  if (options == CStartOptions{}) return "show\n";
  std::string strLine = "start";
  if (options.bHidden) strLine += " hidden";
  if (options.bLogin) strLine += " login";
  return strLine + "\n";
}

std::optional<CStartOptions> ParseHandoverRequest(const std::string& strLine) {
  std::istringstream words(strLine);
  std::string strWord;
  // Reading by words drops the line break; an empty line leaves strWord empty and ends in nullopt.
  words >> strWord;
  if (strWord == "show") return CStartOptions{};
  if (strWord != "start") return std::nullopt;
  CStartOptions options;
  while (words >> strWord) {
    if (strWord == "hidden") options.bHidden = true;
    if (strWord == "login") options.bLogin = true;
  }
  return options;
}

std::string AutostartEntry(const std::string& strExec) {
  // Exec quoting as desktop entries define it: the path in double quotes,
  // '"', '`', '$' and '\' escaped with a backslash, and that backslash
  // escaped once more as in every string value; '%' doubled.
  std::string strQuoted = "\"";
  for (char c : strExec) {
    if (c == '\\')
      strQuoted += "\\\\\\";
    else if (c == '"' || c == '`' || c == '$')
      strQuoted += "\\\\";
    else if (c == '%')
      strQuoted += '%';
    strQuoted += c;
  }
  strQuoted += '"';
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quorvel\n"
         "Comment=Log in to the broadband portal when the desktop starts\n"
         "Exec=" +
         strQuoted +
         " --hidden --login\n"
         "Icon=quorvel\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}
