#include "web/web_pages.h"

#include "web/browser_link.h"
#include "web/web_links.h"

void OpenOnlineStatus(IWebContext& context) {
  const std::string strServer = context.ServerIp();
  const int64_t nUid = context.SessionId();
  if (strServer.empty() || nUid <= 0) return;
  // The page keeps the address it was opened with, also when the session
  // ends while it is shown.
  // The viewer shows pages that anyone on the path can write: what it hands
  // over goes to the browser only as a plain web address.
  context.ShowStatusPage(
      MakeStatusPageUrl(strServer, nUid), [&context] { OpenSelfService(context); },
      [&context](const std::string& strLink) {
        if (IsBrowserLink(strLink)) context.OpenUrl(strLink);
      });
}

void OpenSelfService(IWebContext& context) {
  // The link carries the password, scrambled under a key that every copy of
  // the program holds.
  context.OpenSecretUrl(
      MakeSelfServiceUrl(context.ServerIp(), context.UserName(), context.Password()));
}

void OpenClientUpdate(IWebContext& context) {
  context.WriteDownloadDirectory(ProgramFolder(context.ProgramPath()));
  context.OpenUrl(MakeUpdateUrl(context.ServerIp()));
  context.CloseMainWindow();
}
