#include "web/web_pages.h"

#include "web/web_links.h"

void OpenOnlineStatus(IWebContext& context) {
  const std::string strServer = context.ServerIp();
  const int64_t nUid = context.SessionId();
  if (strServer.empty() || nUid <= 0) return;
  // The page keeps the address it was opened with, also when the session
  // ends while it is shown.
  context.ShowStatusPage(MakeStatusPageUrl(strServer, nUid),
                         [&context] { OpenSelfService(context); });
}

void OpenSelfService(IWebContext& context) {
  context.OpenUrl(MakeSelfServiceUrl(context.ServerIp(), context.UserName(), context.Password()));
}

void OpenClientUpdate(IWebContext& context) {
  context.WriteDownloadDirectory(ProgramFolder(context.ProgramPath()));
  context.OpenUrl(MakeUpdateUrl(context.ServerIp()));
  context.CloseMainWindow();
}
