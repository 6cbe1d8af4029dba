#pragma once

#include <atomic>
#include <optional>
#include <thread>

#include "guards/guard_context.h"
#include "platform/guard_helper.h"
#include "platform/network_info.h"
#include "platform/top_level_windows.h"

// What the guards use of the platform.
struct CGuardPlatform {
  INetworkInfo& network;
  ITopLevelWindows& topLevelWindows;
  IGuardHelper& helper;  // captures and pins, with the privileges for both
};

// The sharing detector and the gateway pinning on the client's side. The
// capture and the ARP writes run in the helper, which reports findings; the
// verdict moves here, with the same transitions whichever side saw the
// packet.
class CNetworkGuards {
 public:
  CNetworkGuards(const CGuardPlatform& platform, IGuardContext& context);
  ~CNetworkGuards();
  CNetworkGuards(const CNetworkGuards&) = delete;
  CNetworkGuards& operator=(const CNetworkGuards&) = delete;

  // Starts the helper with the current g_localAddrs and the thread that
  // reads its reports. A helper that cannot start, cannot capture or ends
  // while the client runs is reported through the context, once.
  void StartCapture();
  // The periodic checks, on the window thread: refreshes g_localAddrs (and
  // the helper's copy), then the client address, then the tools' windows,
  // each later finding overwriting an earlier one.
  void RunShareChecks();
  // One gateway pin, done by the helper; its result is only logged, and
  // only when it differs from the last one.
  void PinGatewayArp();
  // The session has ended: the helper removes the pin that it made.
  void Unpin();
  // Ends the helper and joins the reader. Nothing is reported after it.
  void Stop();

 private:
  void ReadReports();
  void OnHelperLine(std::string_view strLine);

  CGuardPlatform m_platform;
  IGuardContext& m_context;
  std::atomic<bool> m_bStopping{false};
  bool m_bReady = false;                // reader thread only
  std::optional<int> m_nLastPinResult;  // reader thread only; none since a removal
  std::thread m_reader;
};
