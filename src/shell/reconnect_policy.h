#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/settings_store.h"

// The first try waits this long after the loss, each failed one twice as
// long as the one before, up to the cap; each wait is cut by a random share
// of up to RECONNECT_JITTER_PERCENT, so that clients that lost their
// sessions together do not come back together.
constexpr unsigned RECONNECT_FIRST_DELAY_MS = 5000;
constexpr unsigned RECONNECT_MAX_DELAY_MS = 300000;
constexpr unsigned RECONNECT_JITTER_PERCENT = 20;
// After this many failed logins in a row the policy gives up.
constexpr int RECONNECT_MAX_FAILURES = 8;
// How often a try that waits for the network, or for a login or logout
// under way, looks again; such waits count as no failure.
constexpr unsigned RECONNECT_RECHECK_MS = 5000;

// The stored choice: "reconnect" is "1" when the client logs in again by
// itself; anything else (and no value) is off.
bool ReadReconnectSetting(ISettingsStore& settings);
bool StoreReconnectSetting(ISettingsStore& settings, bool bOn);

// What the policy needs of the client.
class IReconnectHost {
 public:
  virtual ~IReconnectHost() = default;
  virtual bool IsOnline() const = 0;
  // A login or a logout is under way: a try must not meet either, since a
  // late logout of the old session may end the new one.
  virtual bool IsExchangeRunning() const = 0;
  // A default route exists.
  virtual bool IsNetworkUp() = 0;
  // Starts a login with what the client holds; false when it has no user
  // name or password to log in with, or a login runs.
  virtual bool StartLogin() = 0;
  virtual void ShowStatus(const std::string& strText) = 0;
  // The tray tip while offline.
  virtual void ShowOfflineTip(const std::string& strTip) = 0;
};

// Logs a lost session in again when the user has asked for it: after a
// growing delay, once the network is back, never beside another login, and
// not after RECONNECT_MAX_FAILURES failures in a row. Runs on the window
// thread; its one timer goes through the window's queue.
class CReconnectPolicy {
 public:
  CReconnectPolicy(IReconnectHost& host, IMessageQueue& queue, const IClock& clock,
                   ISettingsStore& settings, uint32_t nSeed = std::random_device{}());

  bool IsEnabled() const;
  // Stores the choice; turned off, a pending try is dropped.
  void SetEnabled(bool bOn);

  // The session was lost (not ended by the user, the portal or a verdict);
  // the client has gone offline already.
  void OnSessionLost(const std::string& strReason);
  // Drops a pending try, and a try under way counts no more: the user
  // logged in or out, the portal ended the session, a verdict logged out.
  void Cancel(const std::string& strWhy);
  // The client went online.
  void OnOnline();
  // A login has ended, whichever way.
  void OnLoginEnded();
  // TIMER_RECONNECT.
  void OnTimer();

 private:
  enum class EState { Idle, Waiting, Trying };

  // Arms the timer for a try in nDelayMs, with the time in the tip.
  void Schedule(unsigned nDelayMs, const std::string& strWhy, bool bLog = true);
  // Looks again in RECONNECT_RECHECK_MS; a failure is not counted.
  void WaitFor(const std::string& strWhat);
  // The wait before the next try after nFailures failed ones, jitter cut.
  unsigned DelayAfter(int nFailures);
  void Stop();

  IReconnectHost& m_host;
  IMessageQueue& m_queue;
  const IClock& m_clock;
  ISettingsStore& m_settings;
  std::minstd_rand m_random;
  EState m_state = EState::Idle;
  int m_nFailures = 0;          // failed tries in a row since the loss
  std::string m_strWaitingFor;  // what the last look waited for; "" for none
};
