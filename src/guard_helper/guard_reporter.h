#pragma once

#include <mutex>
#include <string_view>

// Writes the helper's lines to the client, whole and one at a time, from the
// capture thread and the command thread alike.
class CGuardReporter {
 public:
  explicit CGuardReporter(int nFd) : m_nFd(nFd) {}
  // False once the client is gone.
  bool Report(std::string_view strLine);

 private:
  const int m_nFd;
  std::mutex m_mutex;
};
