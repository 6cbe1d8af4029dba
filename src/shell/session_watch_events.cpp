/*
 * Turns each watch event into a post that carries its ESessionLoss value in wParam.
 */
#include "shell/session_watch_events.h"

#include "shell/client_dlg.h"

void CSessionLossPoster::OnConnectivityLost() {
  m_queue.Post(WM_SESSION_LOST, static_cast<uintptr_t>(ESessionLoss::Connectivity), 0);
}

void CSessionLossPoster::OnResumed() {
  m_queue.Post(WM_SESSION_LOST, static_cast<uintptr_t>(ESessionLoss::Resume), 0);
}
