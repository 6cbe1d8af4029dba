/*
 * Drives a lost session through Idle, Waiting and Trying. A loss arms the one timer; each tick
 * either looks again later or starts a login, whose end comes back through OnOnline or
 * OnLoginEnded. The failure count sets both the next delay and the point of giving up. Every wait
 * goes through Schedule, which arms the same timer again and rewrites the tray tip.
 */
#include "shell/reconnect_policy.h"

#include <algorithm>
#include <cstdio>

#include "platform/log.h"
#include "shell/timers.h"

namespace {

constexpr const char* RECONNECT_SETTING = "reconnect";
constexpr const char* OFFLINE_TIP = "Quorvel Client,Not connected.";

void LogStep(const std::string& strText) { Log(LogCategory::Shell, "reconnect: " + strText); }

}  // namespace

bool ReadReconnectSetting(ISettingsStore& settings) {
  std::string strValue;
  return settings.ReadSetting(RECONNECT_SETTING, strValue) && strValue == "1";
}

bool StoreReconnectSetting(ISettingsStore& settings, bool bOn) {
  return settings.WriteSetting(RECONNECT_SETTING, bOn ? "1" : "0");
}

CReconnectPolicy::CReconnectPolicy(IReconnectHost& host, IMessageQueue& queue, const IClock& clock,
                                   ISettingsStore& settings, uint32_t nSeed)
    : m_host(host), m_queue(queue), m_clock(clock), m_settings(settings), m_random(nSeed) {}

bool CReconnectPolicy::IsEnabled() const { return ReadReconnectSetting(m_settings); }

void CReconnectPolicy::SetEnabled(bool bOn) {
  StoreReconnectSetting(m_settings, bOn);
  LogStep(bOn ? "turned on" : "turned off");
  if (!bOn) Cancel("turned off");
}

void CReconnectPolicy::OnSessionLost(const std::string& strReason) {
  if (!IsEnabled()) return;
  m_nFailures = 0;
  Schedule(DelayAfter(0), "after the loss (" + strReason + ")");
}

void CReconnectPolicy::Cancel(const std::string& strWhy) {
  if (m_state == EState::Idle) return;
  LogStep("cancelled: " + strWhy);
  Stop();
}

void CReconnectPolicy::OnOnline() {
  if (m_state == EState::Idle) return;
  LogStep("online again at try " + std::to_string(m_nFailures + 1));
  m_queue.KillTimer(TIMER_RECONNECT);
  m_state = EState::Idle;
  m_nFailures = 0;
}

void CReconnectPolicy::OnLoginEnded() {
  // Only a try of the policy's own counts: in Idle or Waiting, the end of a login changes nothing.
  if (m_state != EState::Trying || m_host.IsOnline()) return;
  ++m_nFailures;
  if (m_nFailures >= RECONNECT_MAX_FAILURES) {
    const std::string strText =
        "Automatic login stopped after " + std::to_string(m_nFailures) + " failed tries.";
    LogStep(strText);
    m_host.ShowStatus(strText);
    Stop();
    return;
  }
  Schedule(DelayAfter(m_nFailures), "after failed try " + std::to_string(m_nFailures));
}

void CReconnectPolicy::OnTimer() {
  // Killed first, so that a wait ends in one tick; the paths that wait on arm it again through
  // Schedule.
  m_queue.KillTimer(TIMER_RECONNECT);
  if (m_state != EState::Waiting) return;
  if (m_host.IsOnline()) {
    Stop();
    return;
  }
  if (m_host.IsExchangeRunning()) {
    WaitFor("a login or logout is under way");
    return;
  }
  if (!m_host.IsNetworkUp()) {
    WaitFor("no default route yet");
    return;
  }
  m_strWaitingFor.clear();
  LogStep("try " + std::to_string(m_nFailures + 1) + " of " +
          std::to_string(RECONNECT_MAX_FAILURES));
  // Set before StartLogin, so that a login ending during the call would already be counted as a
  // try.
  m_state = EState::Trying;
  m_host.ShowOfflineTip(OFFLINE_TIP);
  if (!m_host.StartLogin()) {
    const std::string strText = "Automatic login stopped: no user name or password.";
    LogStep(strText);
    m_host.ShowStatus(strText);
    Stop();
  }
}

void CReconnectPolicy::Schedule(unsigned nDelayMs, const std::string& strWhy, bool bLog) {
  m_state = EState::Waiting;
  m_queue.SetTimer(TIMER_RECONNECT, nDelayMs);
  // Rounded up to whole seconds, so the time shown is not before the timer is due: 4200 ms counts
  // as 5 seconds.
  const CLocalDate when = m_clock.LocalDate(m_clock.Now() + (nDelayMs + 999) / 1000);
  char szWhen[16] = {};
  std::snprintf(szWhen, sizeof szWhen, "%02d:%02d:%02d", when.nHour, when.nMinute, when.nSecond);
  if (bLog)
    LogStep("next login at " + std::string(szWhen) + ", in " + std::to_string(nDelayMs) + " ms, " +
            strWhy);
  m_host.ShowOfflineTip(std::string(OFFLINE_TIP) + " Next login " + szWhen);
}

void CReconnectPolicy::WaitFor(const std::string& strWhat) {
  // Logged once, not at every look of a long wait.
  const bool bNew = strWhat != m_strWaitingFor;
  m_strWaitingFor = strWhat;
  Schedule(RECONNECT_RECHECK_MS, "waiting: " + strWhat, bNew);
}

unsigned CReconnectPolicy::DelayAfter(int nFailures) {
  unsigned nDelayMs = RECONNECT_FIRST_DELAY_MS;
  // 5000 ms doubles to 160000 after five failures; the sixth gives 320000, which is then capped at
  // 300000. Ending the loop at the cap also keeps the product from overflowing.
  for (int i = 0; i < nFailures && nDelayMs < RECONNECT_MAX_DELAY_MS; ++i) nDelayMs *= 2;
  nDelayMs = std::min(nDelayMs, RECONNECT_MAX_DELAY_MS);
  // For 5000 ms the cut is 0 to 1000, which leaves 4000 to 5000 ms. It is taken after the cap, so
  // the longest waits are spread too.
  std::uniform_int_distribution<unsigned> cut(0, nDelayMs / 100 * RECONNECT_JITTER_PERCENT);
  return nDelayMs - cut(m_random);
}

void CReconnectPolicy::Stop() {
  m_queue.KillTimer(TIMER_RECONNECT);
  m_strWaitingFor.clear();
  m_state = EState::Idle;
  m_nFailures = 0;
  // Takes the time of the next login out of the tip; once online, the tip is left alone.
  if (!m_host.IsOnline()) m_host.ShowOfflineTip(OFFLINE_TIP);
}
