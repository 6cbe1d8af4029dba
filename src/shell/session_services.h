#pragma once

class CClientDlg;

// Work of other subsystems that the session record starts at its transitions
// and ticks; each runs where the record calls it (the window thread unless
// said otherwise).
class ISessionServices {
 public:
  virtual ~ISessionServices() = default;
  // Fills the account texts and raises the low-account warnings; runs on a
  // worker thread of its own after each online transition.
  virtual void AccountStatusThreadProc(CClientDlg& dlg) = 0;
  // The periodic sharing checks.
  virtual void RunShareChecks(CClientDlg& dlg) = 0;
  // One tick of the gateway ARP pinning.
  virtual void PinGatewayArp(CClientDlg& dlg) = 0;
  // Opens the download of a newer client and closes the main window; called
  // from the login thread when the portal refuses an old client.
  virtual void StartClientUpdate(CClientDlg& dlg) = 0;
};
