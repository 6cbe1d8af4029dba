/*
 * Answers desktop calls where there is no desktop: nothing is opened or shown, and the calls that
 * have a result return false.
 */
#include "headless/headless_desktop.h"

#include "platform/log.h"

bool CNoTopLevelWindows::Exists(std::string_view /*strTitle*/) {
  // The exchange sets the flag and returns its old value in one step, so of several threads
  // calling at once just one logs.
  if (!m_bTold.exchange(true))
    Log(LogCategory::Guards, "no display: the sharing tools' windows are not looked for");
  return false;
}

bool CNoBrowser::OpenUrl(const std::string& /*strUrl*/) {
  Log(LogCategory::Shell, "no desktop: a link cannot be opened here", LogLevel::Warning);
  return false;
}

bool CNoBrowser::OpenSecretUrl(const std::string& strUrl) { return OpenUrl(strUrl); }

void CNoStatusPage::ShowStatusPage(const std::string& /*strUrl*/,
                                   const std::function<void()>& /*fnSelfService*/,
                                   const std::function<void(const std::string&)>& /*fnOpenLink*/) {
  Log(LogCategory::Shell, "no desktop: the status page cannot be shown", LogLevel::Warning);
}
