#include "shell/guard_mediator.h"

#include "platform/window_messages.h"
#include "shell/client_dlg.h"

std::atomic<int32_t>& CGuardMediator::ShareVerdict() { return m_dlg.m_record.m_nShareState; }

uint32_t CGuardMediator::ClientAddress() { return m_dlg.m_record.m_dwClientIp; }

void CGuardMediator::ReportCaptureFailure() {
  const CPlatform& platform = m_dlg.m_platform;
  platform.window.MessageBox("检测本地网卡失败。", "Quorvel", MessageBoxButtons::Ok,
                             MessageBoxIcon::None);
  platform.queue.Post(WM_CLOSE, 0, 0);
}
