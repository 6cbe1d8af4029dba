/*
 * Turns the end signals into calls of a handler on an ordinary thread. BlockEndSignals has to run
 * before other threads exist, since a signal left unblocked in some thread can take its default
 * action there instead of reaching the descriptor. Start then polls the signal descriptor beside a
 * stop descriptor, and Stop writes to the latter to end the thread.
 */
#include "platform/linux/signal_watch_linux.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace {

sigset_t EndSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // A daemon started from a terminal that goes away: the session is logged
  // out as for the other two, not left standing at the portal.
  sigaddset(&signals, SIGHUP);
  return signals;
}

}  // namespace

void CSignalWatch::BlockEndSignals() {
  const sigset_t signals = EndSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

CSignalWatch::~CSignalWatch() { Stop(); }

bool CSignalWatch::Start(std::function<void(int)> fnOnSignal) {
  const sigset_t signals = EndSignals();
  m_nSignalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  m_nStopFd = eventfd(0, EFD_CLOEXEC);
  // Stop closes whichever of the two did open.
  if (m_nSignalFd < 0 || m_nStopFd < 0) {
    Stop();
    return false;
  }
  m_thread = std::thread([this, fnOnSignal = std::move(fnOnSignal)] {
    pollfd fds[2] = {{m_nSignalFd, POLLIN, 0}, {m_nStopFd, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked first, so once a stop is seen no further signal is handed out.
      if (fds[1].revents != 0) return;
      signalfd_siginfo info{};
      if (read(m_nSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        fnOnSignal(static_cast<int>(info.ssi_signo));
    }
  });
  return true;
}

// The join comes before the closes because the thread still polls both descriptors. The handler
// must not call this, as the thread would be joining itself.
void CSignalWatch::Stop() {
  if (m_thread.joinable()) {
    const uint64_t nOne = 1;
    [[maybe_unused]] const ssize_t nWritten = write(m_nStopFd, &nOne, sizeof nOne);
    m_thread.join();
  }
  if (m_nSignalFd >= 0) close(std::exchange(m_nSignalFd, -1));
  if (m_nStopFd >= 0) close(std::exchange(m_nStopFd, -1));
}
