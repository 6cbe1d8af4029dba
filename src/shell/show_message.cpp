/*
 * Packs kind and text pointer into WM_SHOW_MESSAGE and copies the text out again, reading a null
 * pointer as empty text.
 */
#include "shell/show_message.h"

#include "platform/window_messages.h"

void SendShowMessage(IMessageQueue& queue, int32_t nKind, const char* pszText) {
  queue.Send(WM_SHOW_MESSAGE, static_cast<uintptr_t>(static_cast<intptr_t>(nKind)),
             reinterpret_cast<intptr_t>(pszText));
}

std::string ShowMessageText(intptr_t lParam) {
  return lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
}
