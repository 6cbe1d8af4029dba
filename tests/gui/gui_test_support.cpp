/*
 * Keeps a QApplication alive for the GUI tests and lets them wait without blocking its event loop.
 * WaitUntil processes events while it waits; ActOnNextModal and ActOnNextPopup start a timer and
 * return, so a test calls them before the call that blocks in exec(). CRecordingProc stores what
 * reaches it under a mutex, and tests read copies.
 */
#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>

namespace {

// One QApplication for the whole test program, on the offscreen platform so
// that no display is needed.
class CQtApplicationEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // Must come before the QApplication, whose constructor picks the platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    m_pApp = std::make_unique<QApplication>(m_nArgc, m_argv);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { m_pApp.reset(); }

 private:
  // QApplication keeps references to argc and argv, so both are members declared before m_pApp and
  // outlive it.
  int m_nArgc = 1;
  char m_szName[9] = "gui_test";
  char* m_argv[2] = {m_szName, nullptr};
  std::unique_ptr<QApplication> m_pApp;
};

const auto* const g_pQtEnvironment =
    testing::AddGlobalTestEnvironment(new CQtApplicationEnvironment);

void ActWhenUp(std::function<QWidget*()> fnFind, std::function<void(QWidget&)> fnAct) {
  auto* pTimer = new QTimer;
  auto deadline = std::make_shared<QDeadlineTimer>(WAIT_MS);
  QObject::connect(pTimer, &QTimer::timeout, [pTimer, fnFind, fnAct, deadline] {
    QWidget* pWidget = fnFind();
    if (!pWidget && !deadline->hasExpired()) return;
    // Stopped before fnAct, which may run an event loop of its own in which the timer would fire
    // again; deleted later because this is the timer's own signal.
    pTimer->stop();
    pTimer->deleteLater();
    if (pWidget) {
      fnAct(*pWidget);
      return;
    }
    // Never left waiting: whatever blocks in exec() is closed.
    ADD_FAILURE() << "no modal dialog or popup came up";
    for (QWidget* pTop : QApplication::topLevelWidgets())
      if (pTop->isVisible() && (qobject_cast<QMenu*>(pTop) || qobject_cast<QMessageBox*>(pTop)))
        pTop->close();
  });
  pTimer->start(10);
}

}  // namespace

bool WaitUntil(const std::function<bool()>& fnCondition) {
  return QTest::qWaitFor(fnCondition, WAIT_MS);
}

void ActOnNextModal(std::function<void(QWidget&)> fnAct) {
  ActWhenUp([] { return QApplication::activeModalWidget(); }, std::move(fnAct));
}

void ActOnNextPopup(std::function<void(QWidget&)> fnAct) {
  ActWhenUp([] { return QApplication::activePopupWidget(); }, std::move(fnAct));
}

intptr_t CRecordingProc::WindowProc(unsigned nMsg, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard lock(m_mutex);
  m_messages.push_back({nMsg, wParam, lParam});
  return m_nResult;
}

void CRecordingProc::OnTimer(unsigned nIdEvent) {
  std::lock_guard lock(m_mutex);
  m_ticks.push_back(nIdEvent);
}

std::vector<CDispatched> CRecordingProc::Messages() const {
  std::lock_guard lock(m_mutex);
  return m_messages;
}

std::vector<unsigned> CRecordingProc::Ticks() const {
  std::lock_guard lock(m_mutex);
  return m_ticks;
}

// Searches from the first record on, so a message that came before the call counts too. Each try
// copies the list, leaving the mutex free between tries for other threads to record. On a timeout
// *pFound stays as it was.
bool CRecordingProc::WaitForMessage(unsigned nMsg, CDispatched* pFound) const {
  return WaitUntil([&] {
    for (const auto& message : Messages()) {
      if (message.nMsg != nMsg) continue;
      if (pFound) *pFound = message;
      return true;
    }
    return false;
  });
}
