#pragma once

#include <atomic>
#include <cstdint>

// What the network guards reach of the session.
class IGuardContext {
 public:
  virtual ~IGuardContext() = default;
  // The sharing verdict; any thread.
  virtual std::atomic<int32_t>& ShareVerdict() = 0;
  // The client address as the portal saw it, packet order; window thread.
  virtual uint32_t ClientAddress() = 0;
  // The capture cannot run: ends the session that stands, tells the user
  // and closes the client. Called once, on the guards' own thread.
  virtual void ReportCaptureFailure() = 0;
};
