#pragma once

#include "platform/log.h"
#include "platform/notifications.h"
#include "platform/secret_store.h"
#include "platform/session_watch.h"

// What the bus module (libquorvel-bus.so) exports: each makes one object on
// the heap, which the caller deletes; pLogSink is where the object's log
// lines go.
extern "C" {
using FnMakeSecretStore = ISecretStore* (*)(ILogSink* pLogSink);
using FnMakeSessionWatch = ISessionWatch* (*)(ILogSink* pLogSink);
using FnMakeNotifications = INotifications* (*)(ILogSink* pLogSink);
}
