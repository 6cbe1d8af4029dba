/*
 * Parses one client line, then either rewrites the shared address list without an answer or works
 * the gateway pin.
 */
#include "guard_helper/guard_commands.h"

#include <chrono>
#include <optional>

#include "guards/guard_protocol.h"

void CGuardCommands::OnLine(std::string_view strLine) {
  const std::optional<CClientCommand> command = ParseClientCommand(strLine);
  if (!command) return;
  switch (command->kind) {
    case CClientCommand::EKind::Addresses:
      // Slot by slot, each whole, while the capture thread reads them.
      for (size_t i = 0; i < m_localAddrs.size(); ++i) m_localAddrs[i] = command->addresses[i];
      break;
    case CClientCommand::EKind::Pin:
      m_reporter.Report(FormatPinned(m_pin.Pin(std::chrono::steady_clock::now())));
      break;
    case CClientCommand::EKind::Unpin:
      // Unlike a pin, which is answered each time, an unpin is reported only when Unpin returns
      // true.
      if (m_pin.Unpin()) m_reporter.Report(FormatUnpinned());
      break;
  }
}
