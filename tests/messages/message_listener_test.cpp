#include "messages/message_listener.h"
#include "messages/server_message.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/udp_socket_linux.h"
#include "platform/text_codec.h"
#include "platform/window_messages.h"
#include "portal_sim.h"
#include "shell/popup_coalescer.h"
#include "support/client/client_dlg_access.h"
#include "support/client/client_fixture.h"
#include "support/platform/test_network_info.h"

namespace {

using MessageListenerTest = ::testing::Test;

uint32_t Address(const char* pszDotted) { return inet_addr(pszDotted); }

// A client whose listener runs on the test platform, bound to a free port
// of 127.0.0.1 in place of port 10333 on every address.
class CListeningClient : public CClientFixture {
 public:
  explicit CListeningClient(const std::string& strServerIp) {
    SetUpRecord().m_strServerIp.Set(strServerIp);
  }

  void Start() {
    const std::vector<unsigned char> mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    m_network = CTestNetworkInfo::WithPermanentAddress(&mac);
    OnWindowThread([&] {
      Dlg().OnInitDialog();
      Dlg().AfterFirstPaint();
    });
  }
  uint16_t Port() {
    const uint16_t nPort = m_udp.WaitForBoundPort();
    EXPECT_NE(nPort, 0);
    return nPort;
  }
  bool WaitForPopups(size_t nCount) {
    return m_window.WaitUntil([&] { return m_window.Popups().size() >= nCount; });
  }
  // The kinds of the messages the window was sent, in order.
  std::vector<uintptr_t> Kinds() const {
    std::vector<uintptr_t> kinds;
    for (const auto& record : m_queue.DispatchLog())
      if (record.nMsg == WM_SHOW_MESSAGE) kinds.push_back(record.wParam);
    return kinds;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& popup : m_window.Popups()) texts.push_back(popup.strText);
    return texts;
  }
};

// A raw socket on a loopback address of its own.
std::unique_ptr<CLinuxUdpSocket> Sender(const char* pszAddress) {
  auto socket = CLinuxUdpSocket::Create();
  EXPECT_TRUE(socket && socket->BindTo(Address(pszAddress), 0));
  return socket;
}

void Send(CLinuxUdpSocket& sender, uint16_t nPort, const std::string& strPayload) {
  EXPECT_TRUE(sender.SendTo(Address("127.0.0.1"), nPort, strPayload.data(), strPayload.size()));
}

uintptr_t Kind(intptr_t nKind) { return static_cast<uintptr_t>(nKind); }

TEST_F(MessageListenerTest, DatagramsFromTheServerReachTheWindowDecoded) {
  CListeningClient f("127.0.81.1");
  f.Start();
  const uint16_t nPort = f.Port();
  EXPECT_EQ(f.m_udp.RequestedPorts(), std::vector<uint16_t>{SERVER_MESSAGE_PORT});
  auto server = Sender("127.0.81.1");
  auto neighbour = Sender("127.0.81.2");

  // Every length a datagram can have, NULs, and a neighbour in between: only
  // the server's reach the window, in order, each with its NUL. One at a
  // time, so that no datagram is lost to a full receive queue.
  const struct {
    CLinuxUdpSocket* pFrom;
    std::string strPayload;
  } DATAGRAMS[] = {
      {neighbour.get(), "0&timeout_error"},
      {server.get(), "2&\xC4\xE3\xBA\xC3`GBK"},
      {server.get(), ""},
      {neighbour.get(), std::string(65507, 'n')},
      {server.get(), std::string("1&a\0b", 5)},
      {server.get(), "-5&" + std::string(65504, 'x')},
      {server.get(), "0&timeout_error"},
  };
  size_t nShown = 0;
  for (const auto& datagram : DATAGRAMS) {
    Send(*datagram.pFrom, nPort, datagram.strPayload);
    if (datagram.pFrom == server.get()) {
      ASSERT_TRUE(f.WaitForPopups(++nShown));
    }
  }
  ASSERT_TRUE(f.Settle());

  EXPECT_EQ(f.Texts(), (std::vector<std::string>{"你好\r\nGBK", "", "a", std::string(2044, 'x'),
                                                 "Your are offline.\r\nTime out."}));
  EXPECT_EQ(f.Kinds(), (std::vector<uintptr_t>{2, Kind(KIND_WITHOUT_NUMBER), 1, Kind(-5), 0}));
  // Kind 0 took the client offline.
  EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel Client,Not connected.");
}

TEST_F(MessageListenerTest, FilterFollowsTheServerAddressTheWindowHolds) {
  CListeningClient f("127.0.82.1");
  f.Start();
  const uint16_t nPort = f.Port();
  auto first = Sender("127.0.82.1");
  auto second = Sender("127.0.82.2");

  Send(*second, nPort, "2&dropped");
  Send(*first, nPort, "2&first");
  ASSERT_TRUE(f.WaitForPopups(1));
  // Login found another server: the filter follows at once.
  f.SetUpRecord().m_strServerIp.Set("127.0.82.2");
  Send(*first, nPort, "2&dropped");
  Send(*second, nPort, "2&second");
  ASSERT_TRUE(f.WaitForPopups(2));
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.Texts(), (std::vector<std::string>{"first", "second"}));

  // Only the whole dotted text matches: no name lookup, no trimming.
  f.SetUpRecord().m_strServerIp.Set("127.0.82.1");
  EXPECT_TRUE(f.Dlg().Record().m_strServerIp.Is("127.0.82.1"));
  for (const char* pszHeld : {"localhost", "127.0.82.01", " 127.0.82.1", "127.0.82.1 ", ""}) {
    f.SetUpRecord().m_strServerIp.Set(pszHeld);
    EXPECT_FALSE(f.Dlg().Record().m_strServerIp.Is("127.0.82.1")) << '"' << pszHeld << '"';
  }
}

TEST_F(MessageListenerTest, SimulatorPushTakesTheClientOffline) {
  CPortalSimOptions options;
  options.m_strAddress = "127.0.83.1";
  options.m_nHttpPort = 0;
  options.m_nWebPort = 0;
  options.m_nHeartbeatPort = 0;
  CPortalSim sim(options);
  std::string strError;
  ASSERT_TRUE(sim.Start(strError)) << strError;
  CListeningClient f("127.0.83.1");
  f.SetUpRecord().m_nUid = 77;
  f.Start();
  const uint16_t nPort = f.Port();

  ASSERT_TRUE(sim.PushMessage("127.0.0.1", 1, "通知`第二行", nPort));
  ASSERT_TRUE(sim.PushMessage("127.0.0.1", 0, "timeout_error", nPort));
  ASSERT_TRUE(f.WaitForPopups(2));
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.Texts(),
            (std::vector<std::string>{"通知\r\n第二行", "Your are offline.\r\nTime out."}));
  EXPECT_EQ(f.m_window.Popups()[1].bRestoreMain, true);
  EXPECT_EQ(f.Dlg().Record().m_nUid, -1);
}

TEST_F(MessageListenerTest, FloodFromANeighbourLeavesTheListenerWorking) {
  CListeningClient f("127.0.84.1");
  f.Start();
  const uint16_t nPort = f.Port();
  auto server = Sender("127.0.84.1");
  auto neighbour = Sender("127.0.84.2");
  for (int i = 0; i < 5000; ++i) Send(*neighbour, nPort, "0&timeout_error");
  // The flood may have filled the receive queue: the server tries again
  // until it is heard.
  for (int i = 0; i < 100 && f.m_window.Popups().empty(); ++i) {
    Send(*server, nPort, "2&after");
    f.m_window.WaitUntil([&] { return !f.m_window.Popups().empty(); },
                         std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(f.Settle());
  ASSERT_FALSE(f.Texts().empty());
  EXPECT_EQ(f.Texts()[0], "after");
  EXPECT_EQ(f.Kinds()[0], 2u);
}

TEST_F(MessageListenerTest, AFloodFromTheServerSharesPopupsBeyondABurst) {
  CListeningClient f("127.0.86.1");
  f.Start();
  const uint16_t nPort = f.Port();
  auto server = Sender("127.0.86.1");
  // One at a time, each handled before the next, at the clock's second now.
  const auto SendAll = [&](const std::vector<std::string>& payloads) {
    for (const std::string& strPayload : payloads) {
      const size_t nBefore = f.Kinds().size();
      Send(*server, nPort, strPayload);
      ASSERT_TRUE(f.m_window.WaitUntil([&] { return f.Kinds().size() == nBefore + 1; }));
    }
    ASSERT_TRUE(f.Settle());
  };
  const auto Notices = [](int nFirst, int nLast) {
    std::vector<std::string> payloads;
    for (int i = nFirst; i <= nLast; ++i) payloads.push_back("2&m" + std::to_string(i));
    return payloads;
  };

  // Twenty in one second: the burst opens eight, the rest join the eighth.
  SendAll(Notices(1, 20));
  std::vector<std::string> expected;
  for (int i = 1; i <= 7; ++i) expected.push_back("m" + std::to_string(i));
  std::string strEighth = "m8";
  for (int i = 9; i <= 20; ++i) strEighth += "\r\nm" + std::to_string(i);
  expected.push_back(strEighth);
  EXPECT_EQ(f.Texts(), expected);
  EXPECT_EQ(f.m_window.ChimeCount(), POPUP_BURST);

  // A second later one new popup, which kind 0 joins: its Close brings the
  // main window back, and the kind still has its effect.
  f.m_clock.Advance(1);
  SendAll({"2&m21", "0&timeout_error"});
  ASSERT_EQ(f.Texts().size(), 9u);
  EXPECT_EQ(f.Texts().back(), "m21\r\nYour are offline.\r\nTime out.");
  EXPECT_TRUE(f.m_window.Popups().back().bRestoreMain);
  EXPECT_EQ(f.Kinds().back(), 0u);
  EXPECT_EQ(f.m_window.TrayIcon().strTip, "Quorvel Client,Not connected.");

  // Three quiet seconds are worth three new popups.
  f.m_clock.Advance(3);
  SendAll(Notices(22, 25));
  ASSERT_EQ(f.Texts().size(), 12u);
  EXPECT_EQ(f.Texts()[9], "m22");
  EXPECT_EQ(f.Texts()[11], "m24\r\nm25");

  // What joins a popup is bounded; beyond the bound a message adds nothing
  // to it but its effect.
  const std::string strLong(2000, 'x');
  std::vector<std::string> longs(MAX_ADDED_POPUP_TEXT / strLong.size() + 3, "2&" + strLong);
  longs.push_back("0&timeout_error");
  f.m_clock.Advance(1);
  SendAll({"2&first"});
  SendAll(longs);
  ASSERT_EQ(f.Texts().size(), 13u);
  const std::string strJoined = f.Texts().back();
  EXPECT_EQ(strJoined.rfind("first\r\n", 0), 0u);
  EXPECT_LE(strJoined.size(), std::string("first").size() + MAX_ADDED_POPUP_TEXT +
                                  2 * (MAX_ADDED_POPUP_TEXT / strLong.size()));
  EXPECT_GE(strJoined.size(), MAX_ADDED_POPUP_TEXT - strLong.size());
  EXPECT_TRUE(f.m_window.Popups().back().bRestoreMain);
}

TEST_F(MessageListenerTest, StartupFailuresAreShownAndTheClientRunsOn) {
  const struct {
    const char* pszCase;
    const char* pszText;
  } CASES[] = {{"no socket", "SOCKET create error"}, {"port taken", "SOCKET bind error"}};
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.pszCase);
    CListeningClient f("127.0.85.1");
    auto holder = Sender("127.0.0.1");
    if (std::string(c.pszCase) == "no socket")
      f.m_udp.FailOpen();
    else
      f.m_udp.UsePort(holder->LocalPort());
    f.Start();
    ASSERT_TRUE(f.m_window.WaitForMessageBoxes(1));
    const auto boxes = f.m_window.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strText, c.pszText);
    EXPECT_EQ(boxes[0].strCaption, "");
    EXPECT_EQ(boxes[0].buttons, MessageBoxButtons::Ok);
  }
}

}  // namespace
