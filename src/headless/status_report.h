#pragma once

#include <optional>
#include <string>

#include "headless/control_protocol.h"

// quorvelctl's view of a status answer. Fields of the answer:
//   state           "offline", "logging-in", "online" or "waiting-for-network"
//   server, user    as the settings or the last login left them
//   traffic, time, checkout            online: the texts the window shows
//   remain_flux, remain_seconds, checkout_time   online: the numbers behind them
//   last_failure    the text of the last failure; none before the first
// Both return nullopt for an answer without state, server and user, with a
// state of another name, or with a number that is not a whole decimal.

// One JSON object on one line; last_failure is null when there is none,
// fields the answer does not have are left out, and invalid UTF-8 becomes
// U+FFFD.
std::optional<std::string> StatusJson(const CControlAnswer& answer);
// "name: value" lines for a terminal, control characters shown as '?'.
std::optional<std::string> StatusText(const CControlAnswer& answer);
