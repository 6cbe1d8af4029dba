/*
 * Uses a nonblocking eventfd counter as a flag, so neither Set nor Clear can stall.
 */
#include "platform/linux/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

CWakeEvent::CWakeEvent() : m_nFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CWakeEvent::~CWakeEvent() {
  if (m_nFd >= 0) close(m_nFd);
}

void CWakeEvent::Set() const {
  const uint64_t nOne = 1;
  // A counter already at its limit is readable anyway.
  [[maybe_unused]] const ssize_t nWritten = write(m_nFd, &nOne, sizeof nOne);
}

void CWakeEvent::Clear() const {
  uint64_t nCount = 0;
  // One read zeroes the counter, however many Set calls came before.
  [[maybe_unused]] const ssize_t nRead = read(m_nFd, &nCount, sizeof nCount);
}
