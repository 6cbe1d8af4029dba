#include "shell/guard_mediator.h"

#include <mutex>

#include "platform/log.h"
#include "platform/window_messages.h"
#include "portal/logout.h"
#include "shell/client_dlg.h"

std::atomic<int32_t>& CGuardMediator::ShareVerdict() { return m_dlg.m_record.m_nShareState; }

uint32_t CGuardMediator::ClientAddress() { return m_dlg.m_record.m_dwClientIp; }

void CGuardMediator::ReportCaptureFailure() {
  const CPlatform& platform = m_dlg.m_platform;
  // Nothing runs online without the capture, and the box below stands for
  // as long as the user leaves it. The client is closing from here on, so a
  // login still on its way logs its own session out; the session that
  // stands ends at the portal first, then in the window, before the box.
  int64_t nUid = 0;
  {
    std::lock_guard lock(m_dlg.m_closingMutex);
    m_dlg.m_bClosing = true;
    nUid = m_dlg.m_record.m_nUid;
  }
  if (nUid > 0) {
    Log(LogCategory::Shell, "logout: the capture has ended");
    SendLogout(m_dlg.m_record.m_strServerIp.Get(), nUid, EXIT_LOGOUT_SECONDS);
    // Sent, not posted: the session's timers are stopped before the box.
    platform.queue.Send(WM_SESSION_STATE, 0, 0);
  }
  platform.window.MessageBox("检测本地网卡失败。", "Quorvel", MessageBoxButtons::Ok,
                             MessageBoxIcon::None);
  platform.queue.Post(WM_CLOSE, 0, 0);
}
