#include "platform/qt/qt_single_instance.h"

#include <utility>

namespace {

// Starts made while the client itself is still starting: a handful at most.
constexpr size_t MAX_WAITING_REQUESTS = 8;

}  // namespace

CQtSingleInstance::CQtSingleInstance(std::unique_ptr<ISingleInstance> pPlace)
    : m_pPlace(std::move(pPlace)) {}

CQtSingleInstance::~CQtSingleInstance() { Release(); }

void CQtSingleInstance::Release() {
  // Only disabled: Release may run from a handler that the notifier called.
  if (m_pNotifier) m_pNotifier->setEnabled(false);
  m_pPlace->Release();
}

bool CQtSingleInstance::IsSingleInstance(const std::string& strRequest) {
  switch (m_pPlace->Claim(strRequest)) {
    case ISingleInstance::EClaim::HandedOver:
      m_bHandedOver = true;
      return false;
    case ISingleInstance::EClaim::NotTaken:
      return false;
    case ISingleInstance::EClaim::First:
      break;
  }
  const int nFd = m_pPlace->RequestsDescriptor();
  if (nFd >= 0) {
    m_pNotifier = std::make_unique<QSocketNotifier>(nFd, QSocketNotifier::Read);
    QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, m_pNotifier.get(),
                     [this] { TakeRequests(); });
  }
  return true;
}

void CQtSingleInstance::TakeRequests() {
  // Taken whole before any is delivered: a handler's dialog runs the event
  // loop, and with it this notifier again.
  for (std::string& strRequest : m_pPlace->TakeRequests()) Deliver(std::move(strRequest));
}

void CQtSingleInstance::SetActivationHandler(std::function<void(const std::string&)> fnActivate) {
  m_fnActivate = std::move(fnActivate);
  // The handler may run a dialog, in whose loop more requests arrive.
  for (std::string& strRequest : std::exchange(m_waitingRequests, {})) m_fnActivate(strRequest);
}

void CQtSingleInstance::Deliver(std::string strRequest) {
  if (m_fnActivate)
    m_fnActivate(strRequest);
  else if (m_waitingRequests.size() < MAX_WAITING_REQUESTS)
    m_waitingRequests.push_back(std::move(strRequest));
}
