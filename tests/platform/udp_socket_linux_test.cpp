/*
 * Exercises the Linux UDP socket over real loopback traffic, with addresses in 127.0.31.x that
 * keep the tests apart. BoundSocket binds to port 0, so the system picks a free port, and the peer
 * learns it through LocalPort. Receives carry a time-out except in the last test, so a lost
 * datagram shows up as a failed check and not as a hang. The last test does without one because it
 * must show that Shutdown alone ends a blocked receive.
 */
#include "platform/linux/udp_socket_linux.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

namespace {

using UdpSocketLinuxTest = ::testing::Test;

// Loopback addresses of this test file only, in packet order.
uint32_t Loopback(const char* pText) {
  in_addr addr{};
  EXPECT_EQ(inet_pton(AF_INET, pText, &addr), 1);
  return addr.s_addr;
}

constexpr int RECEIVE_BOUND_MS = 10000;  // keeps a broken test from hanging

std::unique_ptr<CLinuxUdpSocket> BoundSocket(const char* pAddr) {
  auto socket = CLinuxUdpSocket::Create();
  EXPECT_NE(socket, nullptr);
  // EXPECT_NE only records the failure and goes on, so null has to be caught here; callers then
  // stop at their own ASSERT_TRUE.
  if (!socket) return nullptr;
  EXPECT_TRUE(socket->BindTo(Loopback(pAddr), 0));
  EXPECT_TRUE(socket->SetReceiveTimeout(RECEIVE_BOUND_MS));
  return socket;
}

TEST_F(UdpSocketLinuxTest, DatagramRoundTripReportsSenderInPacketOrder) {
  auto receiver = BoundSocket("127.0.31.1");
  auto sender = BoundSocket("127.0.31.2");
  ASSERT_TRUE(receiver && sender);
  const uint16_t nPort = receiver->LocalPort();
  ASSERT_NE(nPort, 0);

  // The explicit length keeps the bytes from the NUL on; without it the string would end after
  // "id".
  const std::string strPayload("id\0\x01\xff", 5);
  ASSERT_TRUE(sender->SendTo(Loopback("127.0.31.1"), nPort, strPayload.data(), strPayload.size()));

  char buffer[64] = {};
  uint32_t dwFrom = 0;
  ASSERT_EQ(receiver->ReceiveFrom(buffer, sizeof(buffer), dwFrom), 5);
  EXPECT_EQ(std::string(buffer, 5), strPayload);
  // First octet in the lowest byte.
  EXPECT_EQ(dwFrom, 0x021F007Fu);

  // And back, to the port the sender was given.
  ASSERT_TRUE(receiver->SendTo(dwFrom, sender->LocalPort(), "ok", 2));
  EXPECT_EQ(sender->ReceiveFrom(buffer, sizeof(buffer), dwFrom), 2);
  EXPECT_EQ(dwFrom, Loopback("127.0.31.1"));
}

TEST_F(UdpSocketLinuxTest, LongDatagramIsCutToCapacity) {
  auto receiver = BoundSocket("127.0.31.3");
  // Same address as the receiver: port 0 gives each socket a port of its own, and that tells them
  // apart.
  auto sender = BoundSocket("127.0.31.3");
  ASSERT_TRUE(receiver && sender);
  const std::string strPayload(3000, 'm');
  ASSERT_TRUE(sender->SendTo(Loopback("127.0.31.3"), receiver->LocalPort(), strPayload.data(),
                             strPayload.size()));
  char buffer[2048];
  uint32_t dwFrom = 0;
  // Of the 3000 bytes sent 2048 are kept, and the result counts the bytes stored, not the
  // datagram's full length.
  EXPECT_EQ(receiver->ReceiveFrom(buffer, sizeof(buffer), dwFrom), 2048);
}

TEST_F(UdpSocketLinuxTest, OpenThroughInterfaceAndBindAnyAddress) {
  CLinuxUdpSockets sockets;
  std::unique_ptr<IUdpSocket> receiver = sockets.Open();
  auto sender = BoundSocket("127.0.31.4");
  ASSERT_TRUE(receiver && sender);
  ASSERT_TRUE(receiver->Bind(0));
  // The cast is valid only as long as Open makes CLinuxUdpSocket objects.
  auto& concrete = static_cast<CLinuxUdpSocket&>(*receiver);
  ASSERT_TRUE(concrete.SetReceiveTimeout(RECEIVE_BOUND_MS));
  ASSERT_TRUE(sender->SendTo(Loopback("127.0.31.4"), concrete.LocalPort(), "hb", 2));
  char buffer[8];
  uint32_t dwFrom = 0;
  EXPECT_EQ(receiver->ReceiveFrom(buffer, sizeof(buffer), dwFrom), 2);
  EXPECT_EQ(dwFrom, Loopback("127.0.31.4"));
}

TEST_F(UdpSocketLinuxTest, PortHeldByAnotherSocketIsRefused) {
  auto first = BoundSocket("127.0.31.5");
  ASSERT_TRUE(first);
  auto second = CLinuxUdpSocket::Create();
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->BindTo(Loopback("127.0.31.5"), first->LocalPort()));
}

TEST_F(UdpSocketLinuxTest, ReceiveTimeoutFails) {
  auto receiver = BoundSocket("127.0.31.6");
  ASSERT_TRUE(receiver);
  // Replaces the 10 seconds set by BoundSocket, so the expected failure comes quickly.
  ASSERT_TRUE(receiver->SetReceiveTimeout(50));
  char buffer[8];
  uint32_t dwFrom = 0;
  EXPECT_EQ(receiver->ReceiveFrom(buffer, sizeof(buffer), dwFrom), -1);
}

TEST_F(UdpSocketLinuxTest, ShutdownWakesBlockedReceiver) {
  auto receiver = CLinuxUdpSocket::Create();
  ASSERT_TRUE(receiver);
  ASSERT_TRUE(receiver->BindTo(Loopback("127.0.31.7"), 0));  // no time-out: blocks for ever
  auto result = std::async(std::launch::async, [&receiver] {
    char buffer[8];
    uint32_t dwFrom = 0;
    return receiver->ReceiveFrom(buffer, sizeof(buffer), dwFrom);
  });
  // May run before or after the thread enters ReceiveFrom; both orders have to end in -1.
  receiver->Shutdown();
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Free the receiver before failing, so the test ends.
    auto waker = CLinuxUdpSocket::Create();
    // The future of std::async waits for its thread when destroyed, so leaving with the receiver
    // still blocked would hang the test.
    if (waker) waker->SendTo(Loopback("127.0.31.7"), receiver->LocalPort(), "x", 1);
    result.wait();
    FAIL() << "Shutdown did not wake the receiver";
  }
  EXPECT_EQ(result.get(), -1);
  char buffer[8];
  uint32_t dwFrom = 0;
  // With no time-out set, a receive after Shutdown has to fail at once, or it would block here.
  EXPECT_EQ(receiver->ReceiveFrom(buffer, sizeof(buffer), dwFrom), -1);
}

}  // namespace
