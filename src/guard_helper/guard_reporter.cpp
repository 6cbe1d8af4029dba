/*
 * Sends a line with its newline as one unit: the lock is held across every partial write, so a
 * second thread cannot get in between the pieces.
 */
#include "guard_helper/guard_reporter.h"

#include <unistd.h>

#include <cerrno>
#include <string>

bool CGuardReporter::Report(std::string_view strLine) {
  std::string strMessage(strLine);
  strMessage += '\n';
  std::lock_guard lock(m_mutex);
  std::string_view strRest = strMessage;
  while (!strRest.empty()) {
    const ssize_t nWritten = write(m_nFd, strRest.data(), strRest.size());
    // A signal before any byte went out leaves strRest as it was, so the same bytes are tried
    // again.
    if (nWritten < 0 && errno == EINTR) continue;
    if (nWritten <= 0) return false;
    strRest.remove_prefix(static_cast<size_t>(nWritten));
  }
  return true;
}
