#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/linux/control_socket_linux.h"
#include "settings/temp_dir.h"

namespace {

using ControlSocketTest = ::testing::Test;
using EListen = CControlSocketServer::EListen;

mode_t ModeOf(const std::string& strPath) {
  struct stat st {};
  EXPECT_EQ(lstat(strPath.c_str(), &st), 0) << strPath;
  return st.st_mode & 0777;
}

// A socket file that nobody listens on any more, as a killed server leaves it.
void LeaveStaleSocket(const std::string& strPath) {
  const int nFd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, strPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(nFd);
}

TEST(ControlSocketTest, OneServerAPathInAPrivateFolderAndAStaleFileReplaced) {
  CTempDir dir;
  const std::string strFolder = dir.Join("quorvel");
  const std::string strPath = strFolder + "/control";
  std::string strError;
  {
    CControlSocketServer first;
    ASSERT_EQ(first.Listen(strPath, strError), EListen::Listening) << strError;
    EXPECT_EQ(ModeOf(strFolder), 0700u);
    EXPECT_EQ(ModeOf(strPath), 0600u);
    CControlSocketServer second;
    EXPECT_EQ(second.Listen(strPath, strError), EListen::AnotherRunning);
  }
  // The first one's end removed its file, and the second one's refusal left it.
  EXPECT_NE(access(strPath.c_str(), F_OK), 0);

  ASSERT_EQ(chmod(strFolder.c_str(), 0755), 0);
  LeaveStaleSocket(strPath);
  CControlSocketServer replacing;
  EXPECT_EQ(replacing.Listen(strPath, strError), EListen::Listening) << strError;
  EXPECT_EQ(ModeOf(strFolder), 0700u);
}

TEST(ControlSocketTest, WhatIsNoSocketIsNeverReplaced) {
  CTempDir dir;
  const std::string strPath = dir.Join("control");
  std::ofstream(strPath) << "a file of the user's";
  CControlSocketServer server;
  std::string strError;
  EXPECT_EQ(server.Listen(strPath, strError), EListen::Failed);
  EXPECT_FALSE(strError.empty());
  std::string strText;
  std::getline(std::ifstream(strPath), strText);
  EXPECT_EQ(strText, "a file of the user's");
}

TEST(ControlSocketTest, ARequestLineGetsItsAnswerAndAnythingElseNone) {
  CTempDir dir;
  const std::string strPath = dir.Join("run/control");
  CControlSocketServer server;
  std::string strError;
  ASSERT_EQ(server.Listen(strPath, strError), EListen::Listening) << strError;
  server.Start([](const std::string& strRequest) { return "got " + strRequest + "\n"; });

  std::string strAnswer;
  EXPECT_EQ(SendControlRequest(strPath, "status\n", 100, strAnswer), EControlRequest::Answered);
  EXPECT_EQ(strAnswer, "got status\n");
  // A line longer than a request can be, or none at all: no answer.
  // (The client may see the connection reset: the server left bytes unread.)
  EXPECT_NE(SendControlRequest(strPath, std::string(300, 'x') + "\n", 100, strAnswer),
            EControlRequest::NoServer);
  EXPECT_EQ(strAnswer, "");
  // An answer longer than the client takes fails.
  EXPECT_EQ(SendControlRequest(strPath, std::string(50, 'y') + "\n", 10, strAnswer),
            EControlRequest::Failed);

  server.Stop();
  EXPECT_EQ(SendControlRequest(strPath, "status\n", 100, strAnswer), EControlRequest::NoServer);
  EXPECT_EQ(SendControlRequest(dir.Join("nothing/control"), "status\n", 100, strAnswer),
            EControlRequest::NoServer);
}

}  // namespace
