#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The session as the message listener sees it. Every call comes from the
// listener's thread.
class IMessageContext {
 public:
  virtual ~IMessageContext() = default;
  // True when strDotted is, byte for byte, the server address the session
  // holds at this moment, or the address that its last login reached (both
  // change at login).
  virtual bool IsServerAddress(std::string_view strDotted) = 0;
  // Hands the message (UTF-8, NUL-terminated, valid only for the call) to
  // the window and returns once the window has handled it.
  virtual void ShowMessage(int32_t nKind, const char* pszText) = 0;
  // A start-up failure, in a box owned by the main window; returns when the
  // box is closed.
  virtual void ShowStartupFailure(const std::string& strText) = 0;
};
