/*
 * Turns the kernel's network events into news that another thread collects. Run sleeps until
 * events or a stop arrive, Gather merges them into m_news under the mutex, and the queue gets a
 * message only when no earlier one is still unanswered. TakeNews empties the news and allows the
 * next message. The queue given to Start must live until Stop has joined the thread.
 */
#include "platform/linux/network_watch_linux.h"

#include <errno.h>
#include <libmnl/libmnl.h>
#include <linux/if.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "platform/linux/netlink_exchange.h"

namespace {

bool HasCarrier(const CNetworkChanges::CLinkChange& link) {
  return !link.bRemoved && link.bUp && link.bCarrier;
}

// Every link's state as it stands: what lost events leave unknown.
std::vector<CNetworkNews::CLinkState> ReadLinkStates() {
  std::vector<CNetworkNews::CLinkState> states;
  alignas(nlmsghdr) char buffer[64];
  nlmsghdr* pRequest = mnl_nlmsg_put_header(buffer);
  pRequest->nlmsg_type = RTM_GETLINK;
  pRequest->nlmsg_flags = NLM_F_DUMP;
  auto* pHeader = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(pRequest, sizeof(ifinfomsg)));
  pHeader->ifi_family = AF_UNSPEC;
  NetlinkExchange(pRequest, [&](const nlmsghdr* pMessage) {
    if (pMessage->nlmsg_type != RTM_NEWLINK) return;
    const auto* pLink = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(pMessage));
    // Up alone means that the link is enabled; lower-up adds the carrier. Both must be set, as in
    // HasCarrier.
    const unsigned nUpAndCarrier = IFF_UP | IFF_LOWER_UP;
    states.push_back(
        {pLink->ifi_index, false, (pLink->ifi_flags & nUpAndCarrier) == nUpAndCarrier});
  });
  return states;
}

}  // namespace

// Destroying a std::thread that is still joinable would end the program.
CLinuxNetworkWatch::~CLinuxNetworkWatch() { Stop(); }

bool CLinuxNetworkWatch::Start(IMessageQueue& queue, unsigned nMsg) {
  // The thread stays joinable until Stop joins it, so a second Start keeps the first queue and
  // message; changing them takes a Stop first.
  if (m_thread.joinable()) return true;
  auto pEvents = std::make_unique<CNetlinkEvents>();
  if (!pEvents->IsOpen()) return false;
  const int nStopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (nStopFd < 0) return false;
  // Members are set only once both descriptors exist, and before the thread starts, since Run
  // reads them without a lock.
  m_pEvents = std::move(pEvents);
  m_nStopFd = nStopFd;
  m_thread = std::thread([this, &queue, nMsg] { Run(queue, nMsg); });
  return true;
}

void CLinuxNetworkWatch::Stop() {
  if (m_thread.joinable()) {
    const uint64_t nOne = 1;
    // Raises the eventfd's counter, which makes it readable and wakes the poll; a signal in
    // between only repeats the write.
    while (write(m_nStopFd, &nOne, sizeof nOne) < 0 && errno == EINTR) {
    }
    // The join comes before the descriptors are closed, because Run still polls them until it
    // returns.
    m_thread.join();
  }
  if (m_nStopFd >= 0) close(m_nStopFd);
  m_nStopFd = -1;
  m_pEvents.reset();
}

CNetworkNews CLinuxNetworkWatch::TakeNews() {
  std::lock_guard lock(m_mutex);
  // Cleared under the same lock that takes the news: a change gathered later finds the flag down
  // and posts again, so none is left without a message.
  m_bWoken = false;
  return std::exchange(m_news, {});
}

void CLinuxNetworkWatch::Run(IMessageQueue& queue, unsigned nMsg) {
  pollfd fds[2] = {{m_pEvents->Fd(), POLLIN, 0}, {m_nStopFd, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at first, so that a steady stream of events cannot hold up Stop.
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLNVAL) return;
    if (fds[0].revents == 0) continue;
    // A queue that ran over shows as an error, which the read clears and
    // reports as lost news.
    const CNetworkChanges changes = m_pEvents->Read();
    // An error that reading does not clear would wake the loop for ever.
    if ((fds[0].revents & POLLERR) && !changes.Any()) return;
    if (Gather(changes)) queue.Post(nMsg, 0, 0);
  }
}

bool CLinuxNetworkWatch::Gather(const CNetworkChanges& changes) {
  if (!changes.Any()) return false;
  std::vector<CNetworkNews::CLinkState> states;
  for (const CNetworkChanges::CLinkChange& link : changes.links)
    states.push_back({link.nIfIndex, link.bRemoved, HasCarrier(link)});
  // The dump is read after the events, so its states go behind them in the list. It is done before
  // the lock, so TakeNews does not wait for the kernel.
  if (changes.bOverflow)
    for (const CNetworkNews::CLinkState& state : ReadLinkStates()) states.push_back(state);
  std::lock_guard lock(m_mutex);
  // After an overflow nobody knows what was lost, so addresses and routes count as changed.
  m_news.bAddressesOrRoutes |= changes.bAddresses || changes.bRoutes || changes.bOverflow;
  m_news.links.insert(m_news.links.end(), states.begin(), states.end());
  // Of three changes before a TakeNews the first returns true and posts; the other two only add to
  // the news.
  return !std::exchange(m_bWoken, true);
}
