/*
 * Runs the capture helper for the session: commands go out on the calling thread, while a reader
 * thread turns the helper's lines into log entries and share verdicts. When the stream ends
 * without Stop having been called, that thread reports a capture failure. The verdict is written
 * from both sides, by the checks made here and by the helper's findings.
 */
#include "guards/network_guards.h"

#include "guards/guard_protocol.h"
#include "guards/local_addresses.h"
#include "guards/share_state.h"
#include "platform/log.h"

namespace {

constexpr const char* HOME_SHARE_TITLE = "HomeShare";
constexpr const char* SYGATE_TITLE = "Sygate Manager  [ Server ]";

// The default stands for -3, the one value left, as the parser lets through only -3 to 0.
std::string PinResultText(int nResult) {
  switch (nResult) {
    case 0:
      return "0, pinned";
    case -1:
      return "-1, no route to the gateway or no entry to replace";
    case -2:
      return "-2, the gateway did not answer";
    default:
      return "-3, the answers for the gateway disagreed; nothing pinned";
  }
}

}  // namespace

CNetworkGuards::CNetworkGuards(const CGuardPlatform& platform, IGuardContext& context)
    : m_platform(platform), m_context(context) {}

// Destroying a joinable std::thread would terminate the program, and the reader uses this object
// until it returns.
CNetworkGuards::~CNetworkGuards() { Stop(); }

void CNetworkGuards::StartCapture() {
  // A reader that has returned stays joinable until Stop joins it, so a helper that ended by
  // itself is not started again from here.
  if (m_reader.joinable()) return;
  if (m_platform.helper.Start()) m_platform.helper.Send(FormatAddresses(g_localAddrs));
  // The reader reports a helper that did not start as one that ended.
  m_reader = std::thread([this] { ReadReports(); });
}

void CNetworkGuards::RunShareChecks() {
  // Refilled first, so that the helper and the comparison below work with the same current
  // addresses.
  GetLocalAddresses(m_platform.network, g_localAddrs.data(), g_localAddrs.size());
  m_platform.helper.Send(FormatAddresses(g_localAddrs));
  // Later checks overwrite earlier ones: with both an address mismatch and the Sygate window,
  // SHARE_SYGATE remains. When none applies, the verdict keeps its value, so a finding of the
  // helper is not erased.
  std::atomic<int32_t>& nVerdict = m_context.ShareVerdict();
  if (IsInList(m_context.ClientAddress(), g_localAddrs.data(), g_localAddrs.size()) == 0)
    nVerdict = SHARE_ADDRESS_MISMATCH;
  if (m_platform.topLevelWindows.Exists(HOME_SHARE_TITLE)) nVerdict = SHARE_HOMESHARE;
  if (m_platform.topLevelWindows.Exists(SYGATE_TITLE)) nVerdict = SHARE_SYGATE;
}

void CNetworkGuards::PinGatewayArp() { m_platform.helper.Send(FormatPin()); }

void CNetworkGuards::Unpin() { m_platform.helper.Send(FormatUnpin()); }

void CNetworkGuards::Stop() {
  // Set before the helper is stopped: the end of the stream lets the reader go on to its check of
  // this flag, and finding it unset it would report a failure.
  m_bStopping = true;
  m_platform.helper.Stop();
  if (m_reader.joinable()) m_reader.join();
}

void CNetworkGuards::ReadReports() {
  // Lives across the reads, because one line may arrive in two of them; text without a newline
  // when the stream ends is never handled.
  CGuardLineSplitter splitter;
  char buffer[512];
  while (true) {
    const size_t nRead = m_platform.helper.Receive(buffer, sizeof buffer);
    if (nRead == 0) break;
    splitter.Feed(buffer, nRead, [this](std::string_view strLine) { OnHelperLine(strLine); });
  }
  if (m_bStopping) return;
  Log(LogCategory::Guards, m_bReady ? "capture helper ended" : "capture helper did not start",
      LogLevel::Warning);
  m_context.ReportCaptureFailure();
}

void CNetworkGuards::OnHelperLine(std::string_view strLine) {
  const std::optional<CHelperMessage> message = ParseHelperMessage(strLine);
  if (!message) {
    Log(LogCategory::Guards, "capture helper: unreadable line ignored", LogLevel::Warning);
    return;
  }
  switch (message->kind) {
    case CHelperMessage::EKind::Ready:
      if (!m_bReady) Log(LogCategory::Guards, "capture running");
      m_bReady = true;
      break;
    case CHelperMessage::EKind::Capturing:
      Log(LogCategory::Guards, "capture on " + message->strInterface);
      break;
    case CHelperMessage::EKind::Waiting:
      Log(LogCategory::Guards, "capture waits for a default route");
      break;
    case CHelperMessage::EKind::Failed:
      Log(LogCategory::Guards, "capture failed: " + message->strReason, LogLevel::Warning);
      break;
    case CHelperMessage::EKind::Finding:
      // Before "ready" nothing is captured, so a finding then is not the
      // helper's; it is ignored like any other stray line.
      if (m_bReady) ApplyShareFinding(m_context.ShareVerdict(), message->finding);
      break;
    case CHelperMessage::EKind::Pinned:
      // The same result can come back at every request, so only a change is logged.
      if (m_nLastPinResult != message->nPinResult)
        Log(LogCategory::Guards, "gateway pin: " + PinResultText(message->nPinResult));
      m_nLastPinResult = message->nPinResult;
      break;
    case CHelperMessage::EKind::Unpinned:
      Log(LogCategory::Guards, "gateway pin removed");
      // With the last result forgotten, the next pin is logged even if it is 0 again.
      m_nLastPinResult.reset();
      break;
  }
}
