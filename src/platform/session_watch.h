#pragma once

// What the system learns about the network and the machine's sleep that
// tells the client its portal session is likely gone.
class ISessionWatchEvents {
 public:
  virtual ~ISessionWatchEvents() = default;
  // The system's connectivity check turned to a captive portal or to a
  // network without the Internet.
  virtual void OnConnectivityLost() = 0;
  // The machine has woken from a suspend or a hibernation; once per resume.
  virtual void OnResumed() = 0;
};

// Watches the system's connectivity check and the machine's sleep. Events
// arrive on a thread of the watch's own, from Start until Stop returns.
class ISessionWatch {
 public:
  virtual ~ISessionWatch() = default;
  virtual void Start(ISessionWatchEvents& events) = 0;
  // Returns once no event can arrive any more.
  virtual void Stop() = 0;
  // Asks the system to check its connectivity again now, e.g. after the
  // link changed; harmless where the system has no such check.
  virtual void RequestConnectivityCheck() = 0;
};
