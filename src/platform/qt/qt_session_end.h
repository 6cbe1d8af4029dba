#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

// The end of the user's log-on as the client must see it: the session
// manager's end-of-session request, and SIGTERM, SIGHUP and SIGINT (what a
// logout or shutdown sends to processes that the session manager does not
// know). Each runs the handler once on the GUI thread; a second signal
// while the handler runs ends the process at once.
class CQtSessionEnd : public QObject {
 public:
  explicit CQtSessionEnd(std::function<void()> fnSessionEnds);
  ~CQtSessionEnd() override;

 private:
  void OnSignal();

  std::function<void()> m_fnSessionEnds;
  std::unique_ptr<QSocketNotifier> m_pNotifier;
};
