#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "portal/login_reply.h"

// What a login starts from, copied from the session record on the window
// thread when Login is pressed; the login thread owns its copy.
struct CLoginInput {
  std::string strServerIp;  // empty: discover the portal first
  std::string strUserName;
  std::string strPassword;
  std::string strMac;
  std::string strLastDay;  // day of month of the last notice check
  int bDrop = 0;
  int32_t nTimeDiff = 0;
  std::string strDiscoveryProbeAddress;
};

// A login that went through: the session id, and the rest of the online
// record when the reply was one. A reply that was the id alone leaves every
// other field of the record as it was.
struct CLoginResult {
  int64_t nUid = 0;
  std::optional<COnlineRecord> record;
  // The address (dotted) that the login's post reached.
  std::string strPortalAddress;
};

// Where a login stands, as the status line beside "Time available" shows
// it (LoginProgressText).
enum class ELoginProgress {
  Discovering,   // looking for the portal through the probe page
  Exchanging,    // the login form goes to the portal
  Answered,      // the portal's answer is in
  NoConnection,  // no connection to the portal could be set up
};

// The session as the login thread sees it: what it shows and what it hands
// back. Every call comes from the login thread and returns once done.
class ILoginContext {
 public:
  virtual ~ILoginContext() = default;

  // The status line; the window shows the start of a login itself, so
  // nothing here waits for it.
  virtual void ReportProgress(ELoginProgress progress) = 0;
  // A "Login Failed" box with the error icon; returns when it is closed.
  virtual void ShowFailure(const std::string& strText) = 0;

  // The server that discovery found, shown in the address box.
  virtual void CommitServerIp(const std::string& strServerIp) = 0;
  // The clock offset corrected by the portal's reply.
  virtual void CommitTimeDiff(int32_t nTimeDiff) = 0;

  // Shows the notice (UTF-8) in a popup and waits until it is up.
  virtual void ShowNotice(const std::string& strText) = 0;
  virtual void CommitLastDay(const std::string& strDay) = 0;

  // The session enters the record (and the sharing verdict starts afresh
  // for an online record); from here a destroy routine logs it out. False
  // when the session is closing: the session has then been logged out
  // again, and the login ends.
  virtual bool CommitSession(const CLoginResult& result) = 0;
  // After CommitSession and the day's notice: the window is told that the
  // session is online, and hides itself.
  virtual void ReportOnline() = 0;

  // The portal refuses this client: the window is asked to open the
  // download of a newer one.
  virtual void RequestClientUpdate() = 0;
};
