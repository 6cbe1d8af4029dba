#pragma once

#include <cstdint>

#include "messages/listener_stop.h"
#include "messages/message_context.h"
#include "platform/udp_socket.h"

constexpr uint16_t SERVER_MESSAGE_PORT = 10333;

// The message listener: binds UDP port 10333 on every local address, takes
// datagrams from the server address only, decodes each and shows it through
// the context, one at a time, until stop is requested. Returns 0 then, or -1
// after a start-up failure, which the context has shown.
int MessageThreadProc(IMessageContext& context, IUdpSockets& udp, CListenerStop& stop);
