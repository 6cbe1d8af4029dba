#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/single_instance.h"

// One client per user in the Qt event loop: the first start takes the place
// and is woken by a socket notifier when later starts hand over their
// requests (one line each, "show" unless it says more). Requests that arrive
// before the first has a handler (while it is still starting) wait for the
// handler.
class CQtSingleInstance {
 public:
  explicit CQtSingleInstance(std::unique_ptr<ISingleInstance> pPlace);
  ~CQtSingleInstance();
  CQtSingleInstance(const CQtSingleInstance&) = delete;
  CQtSingleInstance& operator=(const CQtSingleInstance&) = delete;

  // True when this is the only instance; otherwise strRequest, a line that
  // ends with '\n', was offered to the running one, and RequestHandedOver()
  // tells whether it took it.
  bool IsSingleInstance(const std::string& strRequest = "show\n");
  bool RequestHandedOver() const { return m_bHandedOver; }

  // Gives up the place, so that a new start works while this process still
  // finishes its work.
  void Release();

  // Called in the first instance with each later start's request line,
  // without its line break; first with those that came before it was set.
  void SetActivationHandler(std::function<void(const std::string&)> fnActivate);

 private:
  void TakeRequests();
  void Deliver(std::string strRequest);

  std::unique_ptr<ISingleInstance> m_pPlace;
  std::unique_ptr<QSocketNotifier> m_pNotifier;
  std::function<void(const std::string&)> m_fnActivate;
  std::vector<std::string> m_waitingRequests;
  bool m_bHandedOver = false;
};
