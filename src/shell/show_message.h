#pragma once

#include <cstdint>
#include <string>

#include "platform/message_queue.h"

// WM_SHOW_MESSAGE carries its text as a pointer that lives only for the
// send; these two are the only places that make it and read it back.

// Sends the text (kind 2 for a notice or a warning; a server message keeps
// its own kind, widened with its sign) and returns once it is shown.
void SendShowMessage(IMessageQueue& queue, int32_t nKind, const char* pszText);
// The text of a WM_SHOW_MESSAGE, copied while the sender still waits.
std::string ShowMessageText(intptr_t lParam);
