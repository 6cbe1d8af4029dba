#pragma once

#include <memory>

#include "platform/session_watch.h"

// How often the time slept is looked at, for a resume that logind did not
// announce (hibernation, or no logind at all).
inline constexpr unsigned RESUME_CHECK_SECONDS = 10;
// Start waits at most this long for the watch to listen, so a bus that
// hangs never holds up the client's start.
inline constexpr unsigned SESSION_WATCH_START_WAIT_MS = 5000;

// The session watch on the system bus: NetworkManager's Connectivity
// property (a turn to PORTAL or LIMITED is a loss; CheckConnectivity asks
// again) and logind's PrepareForSleep, through GDBus on a thread of its own
// with its own main context, beside the periodic look at the time slept.
// Without a system bus, or without either service on it, the rest works.
class CGdbusSessionWatch : public ISessionWatch {
 public:
  CGdbusSessionWatch();
  ~CGdbusSessionWatch() override;
  CGdbusSessionWatch(const CGdbusSessionWatch&) = delete;
  CGdbusSessionWatch& operator=(const CGdbusSessionWatch&) = delete;

  // Returns once the watch listens (what is sent afterwards is heard), or
  // after SESSION_WATCH_START_WAIT_MS.
  void Start(ISessionWatchEvents& events) override;
  void Stop() override;
  void RequestConnectivityCheck() override;

 private:
  // GLib stays out of this header: Qt's keywords clash with its names.
  class CLoop;
  std::unique_ptr<CLoop> m_pLoop;
};
