#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/message_queue.h"

// Every wait of these tests ends after this long at the latest.
inline constexpr int WAIT_MS = 10000;

// Processes events until the condition holds or WAIT_MS has passed.
bool WaitUntil(const std::function<bool()>& fnCondition);

// The child of a top-level widget by object name, or nullptr.
template <typename T>
T* Child(QWidget& parent, const QString& strName) {
  return parent.findChild<T*>(strName);
}

// Once a modal dialog or popup menu is up (within WAIT_MS), runs fnAct on
// it from the event loop: how a test answers what blocks in exec().
void ActOnNextModal(std::function<void(QWidget&)> fnAct);
void ActOnNextPopup(std::function<void(QWidget&)> fnAct);

struct CDispatched {
  unsigned nMsg;
  uintptr_t wParam;
  intptr_t lParam;
};

// Records the messages and timer ticks that reach it, from any thread.
class CRecordingProc : public IWindowProc {
 public:
  intptr_t WindowProc(unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
  void OnTimer(unsigned nIdEvent) override;

  std::vector<CDispatched> Messages() const;
  std::vector<unsigned> Ticks() const;
  // The first recorded message with this number, waiting for it if need be.
  bool WaitForMessage(unsigned nMsg, CDispatched* pFound = nullptr) const;

  // What WindowProc returns.
  intptr_t m_nResult = 0;

 private:
  mutable std::mutex m_mutex;
  std::vector<CDispatched> m_messages;
  std::vector<unsigned> m_ticks;
};
