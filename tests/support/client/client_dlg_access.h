#pragma once

#include "shell/client_dlg.h"

// What the tests reach inside a CClientDlg beyond its public face: the
// record, to set up the state a case starts from, and the routines that
// the window runs from within. Reads go through CClientDlg::Record().
class CClientDlgAccess {
 public:
  static CSessionRecord& Record(CClientDlg& dlg) { return dlg.m_record; }
  static void LoadSettings(CClientDlg& dlg) {
    dlg.LoadSettings();
    dlg.StartKeyringRead();
  }
  static void UpdateData(CClientDlg& dlg, bool bSaveAndValidate) {
    dlg.UpdateData(bSaveAndValidate);
  }
  static void WaitForKeyring(CClientDlg& dlg) { dlg.WaitForKeyring(); }
  static void OpenClientUpdate(CClientDlg& dlg) { dlg.OnClientUpdate(); }
  static bool LoginRunning(const CClientDlg& dlg) { return dlg.m_bLoginRunning; }
  static bool LogoutRunning(const CClientDlg& dlg) { return dlg.m_bLogoutRunning; }
};
