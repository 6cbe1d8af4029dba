#pragma once

#include <string>

// Tells the service manager about the service (sd_notify's protocol): one
// datagram with strState ("READY=1", "STATUS=...") to $NOTIFY_SOCKET. False
// when there is no such socket or the datagram did not go.
bool NotifyServiceManager(const std::string& strState);
