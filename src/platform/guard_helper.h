#pragma once

#include <cstddef>
#include <string_view>

// The privileged capture helper as the client reaches it: a program of its
// own joined by a pipe each way. Closing the client's end ends the helper.
class IGuardHelper {
 public:
  virtual ~IGuardHelper() = default;
  // Starts the helper; false when it cannot be started at all.
  virtual bool Start() = 0;
  // Writes one line (a newline is added); false once the helper is gone.
  virtual bool Send(std::string_view strLine) = 0;
  // Blocks until the helper writes; the number of bytes read into pBuffer,
  // 0 once the helper has ended or Stop was called.
  virtual size_t Receive(char* pBuffer, size_t nSize) = 0;
  // Closes the pipe, waits for the helper to end and wakes a Receive under
  // way. Safe to call more than once.
  virtual void Stop() = 0;
};
