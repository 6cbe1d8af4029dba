#include "platform/qt/qt_session_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <csignal>

namespace {

// Written by the signal handler, read on the GUI thread: the only thing a
// handler may safely do is write a byte.
int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_bSignalled = 0;

void WriteSignalByte(int nSignal) {
  // The first request ends the session in order; a second one, while the
  // final logout is on its way, ends the process at once.
  if (g_bSignalled) _exit(128 + nSignal);
  g_bSignalled = 1;
  const char cSignal = static_cast<char>(nSignal);
  [[maybe_unused]] ssize_t nWritten = write(g_signalPipe[1], &cSignal, 1);
}

}  // namespace

CQtSessionEnd::CQtSessionEnd(std::function<void()> fnSessionEnds)
    : m_fnSessionEnds(std::move(fnSessionEnds)) {
  g_bSignalled = 0;
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    m_pNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, this, [this] { OnSignal(); });
    struct sigaction action = {};
    action.sa_handler = WriteSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int nSignal : {SIGTERM, SIGHUP, SIGINT}) sigaction(nSignal, &action, nullptr);
  }
  // The session manager asks before the log-on ends; the answer is yes once
  // the session is logged out.
  QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
                   [this](QSessionManager&) { m_fnSessionEnds(); });
}

CQtSessionEnd::~CQtSessionEnd() {
  for (int nSignal : {SIGTERM, SIGHUP, SIGINT}) signal(nSignal, SIG_DFL);
  m_pNotifier.reset();
  for (int& nFd : g_signalPipe) {
    if (nFd >= 0) close(nFd);
    nFd = -1;
  }
}

void CQtSessionEnd::OnSignal() {
  char szBuffer[16];
  while (read(g_signalPipe[0], szBuffer, sizeof szBuffer) > 0) {
  }
  m_fnSessionEnds();
}
