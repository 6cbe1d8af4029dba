// The window thread's latency and the heap while the message listener takes
// a flood of datagrams (10,000 and 100,000 unless told), against the same
// client idle: a probe thread asks the window thread to run a tiny call
// every 2 ms and measures how long each waits. Floods from a neighbour
// (every one dropped by the sender filter, sent as fast as the socket
// takes them) and from the portal's address, notices alone and then the
// kinds 0, 1 and 2 in turn (every one shown: the sender keeps at most
// FLOOD_WINDOW datagrams ahead of the window, so none is lost to a full
// receive queue). The heap in use (mallinfo2) is sampled at each tenth of
// the portal's floods; its growth over the second half shows whether it
// levels off. Prints the figures; asserts nothing.
//
// Usage: message-flood [DATAGRAMS...]   (QT_QPA_PLATFORM offscreen unless set)
#include <arpa/inet.h>
#include <malloc.h>

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/network_watch_linux.h"
#include "platform/linux/system_clock.h"
#include "platform/linux/udp_socket_linux.h"
#include "platform/linux/url_opener_xdg.h"
#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_message_queue.h"
#include "platform/qt/qt_status_page.h"
#include "platform/window_messages.h"
#include "shell/client_dlg.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* SERVER = "127.0.91.1";
constexpr const char* NEIGHBOUR = "127.0.91.2";
constexpr const char* LISTENER = "127.0.91.3";
// Datagrams of the portal's flood that may wait unshown at once: well below
// what the listener's receive queue holds.
constexpr int FLOOD_WINDOW = 64;

// The listener's socket on a loopback address and a free port of the
// bench's own, never port 10333 on every address.
class CBenchSockets : public IUdpSockets {
 public:
  std::unique_ptr<IUdpSocket> Open() override {
    auto socket = CLinuxUdpSocket::Create();
    if (!socket || !socket->BindTo(inet_addr(LISTENER), 0)) return nullptr;
    m_nPort = socket->LocalPort();
    return std::make_unique<CBoundSocket>(std::move(socket));
  }
  std::atomic<uint16_t> m_nPort{0};

 private:
  class CBoundSocket : public IUdpSocket {
   public:
    explicit CBoundSocket(std::unique_ptr<CLinuxUdpSocket> socket) : m_socket(std::move(socket)) {}
    bool Bind(uint16_t) override { return true; }
    bool SendTo(uint32_t dwAddr, uint16_t nPort, const void* pData, size_t nLen) override {
      return m_socket->SendTo(dwAddr, nPort, pData, nLen);
    }
    int ReceiveFrom(void* pBuf, size_t nCapacity, uint32_t& dwFrom) override {
      return m_socket->ReceiveFrom(pBuf, nCapacity, dwFrom);
    }
    void Shutdown() override { m_socket->Shutdown(); }

   private:
    std::unique_ptr<CLinuxUdpSocket> m_socket;
  };
};

// Holds the server address alone, as a user's stored settings would.
class CServerOnlySettings : public ISettingsStore {
 public:
  bool ReadSetting(const std::string& strName, std::string& strValue) override {
    if (strName != "ip") return false;
    strValue = SERVER;
    return true;
  }
  bool WriteSetting(const std::string&, const std::string&) override { return true; }
  bool WriteSettings(const std::vector<CSettingValue>&) override { return true; }
};

// One adapter on the default route whose driver reports its permanent
// address, so that no start-up box waits for an answer.
class CBenchNetwork : public INetworkInfo {
 public:
  int ReadForwardTable(std::vector<CRouteRow>& rows) override {
    rows = {{0, 0, 2, 100}};
    return 0;
  }
  bool ReadInterface(int, CInterfaceRow& row) override {
    row = {{0x02, 0, 0, 0, 0, 0x01}, "eth0"};
    return true;
  }
  bool ReadAdapterList(std::vector<CAdapterEntry>& adapters) override {
    adapters = {{"eth0", "eth0"}};
    return true;
  }
  bool QueryPermanentAddress(const std::string&, std::array<unsigned char, 6>& address) override {
    address = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    return true;
  }
  std::vector<uint32_t> ReadLocalAddresses() override { return {inet_addr(LISTENER)}; }
};

// The capture is not what this bench measures: a helper that says it runs
// and then stays quiet, and a desktop without the sharing tools.
// No connectivity check and no sleep during a benchmark.
class CQuietSessionWatch : public ISessionWatch {
 public:
  void Start(ISessionWatchEvents&) override {}
  void Stop() override {}
  void RequestConnectivityCheck() override {}
};

class CQuietGuardHelper : public IGuardHelper {
 public:
  bool Start() override { return true; }
  bool Send(std::string_view) override { return true; }
  size_t Receive(char* pBuffer, size_t nSize) override {
    std::unique_lock lock(m_mutex);
    if (!m_bSaidReady) {
      m_bSaidReady = true;
      const std::string_view strReady = "ready\n";
      const size_t nCount = std::min(nSize, strReady.size());
      std::copy_n(strReady.data(), nCount, pBuffer);
      return nCount;
    }
    m_stopped.wait(lock, [&] { return m_bStopped; });
    return 0;
  }
  void Stop() override {
    std::lock_guard lock(m_mutex);
    m_bStopped = true;
    m_stopped.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_stopped;
  bool m_bSaidReady = false;
  bool m_bStopped = false;
};

class CNoTopLevelWindows : public ITopLevelWindows {
 public:
  bool Exists(std::string_view) override { return false; }
};

// Passes everything on to the client and counts the messages it is sent.
class CCountingProc : public IWindowProc {
 public:
  explicit CCountingProc(CClientDlg& dlg) : m_dlg(dlg) {}
  intptr_t WindowProc(unsigned nMsg, uintptr_t wParam, intptr_t lParam) override {
    if (nMsg == WM_SHOW_MESSAGE) ++m_nShown;
    return m_dlg.WindowProc(nMsg, wParam, lParam);
  }
  void OnTimer(unsigned nIdEvent) override { m_dlg.OnTimer(nIdEvent); }
  std::atomic<int> m_nShown{0};

 private:
  CClientDlg& m_dlg;
};

struct CLatencies {
  std::vector<double> waitsMs;
  double Percentile(double dP) {
    if (waitsMs.empty()) return 0;
    std::sort(waitsMs.begin(), waitsMs.end());
    return waitsMs[std::min(waitsMs.size() - 1, static_cast<size_t>(dP * waitsMs.size()))];
  }
};

// Probes the window thread every 2 ms until fnDone holds.
CLatencies Probe(QObject& gui, const std::function<bool()>& fnDone) {
  CLatencies latencies;
  while (!fnDone()) {
    const auto tStart = Clock::now();
    std::atomic<bool> bRan{false};
    QMetaObject::invokeMethod(
        &gui, [&] { bRan = true; }, Qt::QueuedConnection);
    while (!bRan) std::this_thread::sleep_for(std::chrono::microseconds(50));
    latencies.waitsMs.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - tStart).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return latencies;
}

size_t HeapKb() { return mallinfo2().uordblks / 1024; }

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string strLine;
  while (std::getline(status, strLine))
    if (strLine.rfind("VmRSS:", 0) == 0) return std::atol(strLine.c_str() + 6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> floods;
  for (int i = 1; i < argc; ++i) floods.push_back(std::atoi(argv[i]));
  if (floods.empty()) floods = {10000, 100000};
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  CQtMessageQueue queue;
  CQtWindow window(queue);
  CSystemClock clock;
  CServerOnlySettings settings;
  CBenchSockets udp;
  CBenchNetwork network;
  CNoTopLevelWindows topLevelWindows;
  CQuietGuardHelper guardHelper;
  CLinuxNetworkWatch networkWatch;
  CQuietSessionWatch sessionWatch;
  CXdgUrlOpener urlOpener;
  CQtStatusPage statusPage(window.Widget(), CQtStatusPage::DefaultViewer());
  auto pDlg = std::make_unique<CClientDlg>(CPlatform{window, queue, clock, settings, udp, urlOpener,
                                                     statusPage, network, topLevelWindows,
                                                     guardHelper, networkWatch, sessionWatch});
  CCountingProc proc(*pDlg);
  queue.Attach(proc);
  pDlg->OnCreate();
  pDlg->OnInitDialog();
  pDlg->AfterFirstPaint();

  std::thread bench([&] {
    while (udp.m_nPort == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint16_t nPort = udp.m_nPort;
    std::printf("message flood to the listener, platform %s\n",
                qPrintable(QGuiApplication::platformName()));

    const auto tIdleEnd = Clock::now() + std::chrono::seconds(1);
    CLatencies idle = Probe(window.Widget(), [&] { return Clock::now() > tIdleEnd; });
    const double dIdle99 = idle.Percentile(0.99);
    std::printf("  %-30s  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", "idle", idle.Percentile(0.5),
                dIdle99, idle.Percentile(1.0));

    auto neighbour = CLinuxUdpSocket::Create();
    neighbour->BindTo(inet_addr(NEIGHBOUR), 0);
    auto server = CLinuxUdpSocket::Create();
    server->BindTo(inet_addr(SERVER), 0);
    for (const int nDatagrams : floods) {
      // A neighbour; the portal with notices; the portal with the kinds in
      // turn (0 ends the session, 1 starts the popup timer, 2 a notice).
      for (const int nFlood : {0, 1, 2}) {
        const bool bFromServer = nFlood > 0;
        CLinuxUdpSocket& sender = bFromServer ? *server : *neighbour;
        const int nShownBefore = proc.m_nShown;
        std::atomic<bool> bSent{false};
        double dSendSeconds = 0;
        std::vector<size_t> heapKb;
        const auto tStart = Clock::now();
        std::thread flood([&] {
          for (int i = 0; i < nDatagrams; ++i) {
            if (bFromServer) {
              while (i - (proc.m_nShown - nShownBefore) >= FLOOD_WINDOW)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
              if (i % std::max(1, nDatagrams / 10) == 0) heapKb.push_back(HeapKb());
            }
            const int nKind = nFlood == 2 ? i % 3 : 2;
            const std::string strPayload = std::to_string(nKind) + "&flood" + std::to_string(i);
            sender.SendTo(inet_addr(LISTENER), nPort, strPayload.data(), strPayload.size());
          }
          dSendSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
          bSent = true;
        });
        // Until the flood is sent and the listener has had nothing for 500 ms.
        int nLastShown = -1;
        auto tLastChange = Clock::now();
        CLatencies flooded = Probe(window.Widget(), [&] {
          if (proc.m_nShown != nLastShown) {
            nLastShown = proc.m_nShown;
            tLastChange = Clock::now();
          }
          return bSent && Clock::now() - tLastChange > std::chrono::milliseconds(500);
        });
        flood.join();
        const int nShown = proc.m_nShown - nShownBefore;
        const std::string strLabel = std::to_string(nDatagrams) + " from " +
                                     (nFlood == 0   ? "a neighbour"
                                      : nFlood == 1 ? "the portal"
                                                    : "the portal, mixed");
        const double d99 = flooded.Percentile(0.99);
        std::printf("  %-30s  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms  p99/idle %.1f\n",
                    strLabel.c_str(), flooded.Percentile(0.5), d99, flooded.Percentile(1.0),
                    dIdle99 > 0 ? d99 / dIdle99 : 0.0);
        std::printf("  %-30s  sent in %.3f s; %d shown\n", "", dSendSeconds, nShown);
        if (bFromServer && heapKb.size() >= 2) {
          heapKb.push_back(HeapKb());
          const size_t nHalf = heapKb[heapKb.size() / 2];
          std::printf(
              "  %-30s  heap %zu kB before, %zu kB after; over the second half %+ld kB "
              "(%+.1f B per message)\n",
              "", heapKb.front(), heapKb.back(),
              static_cast<long>(heapKb.back()) - static_cast<long>(nHalf),
              (static_cast<double>(heapKb.back()) - static_cast<double>(nHalf)) * 1024.0 /
                  (nDatagrams / 2.0));
        }
      }
    }
    int nPopups = 0;
    QMetaObject::invokeMethod(
        &window.Widget(),
        [&] {
          for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (pWidget->objectName() == "dialog133") ++nPopups;
        },
        Qt::BlockingQueuedConnection);
    std::printf("  popups standing afterwards: %d (bound %zu); RSS %ld kB\n", nPopups,
                MAX_MESSAGE_POPUPS, RssKb());
    QMetaObject::invokeMethod(
        &app, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });

  QApplication::exec();
  bench.join();
  queue.Shutdown();
  window.Shutdown();
  pDlg.reset();
  return 0;
}
