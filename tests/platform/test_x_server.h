#pragma once

#include <sys/types.h>

#include <string>

// An X server of the test's own: Xvfb on a display it picks or on a given
// one, with openbox as its window manager when asked. Both end with Stop or
// with the object.
class CTestXServer {
 public:
  CTestXServer() = default;
  ~CTestXServer();
  CTestXServer(const CTestXServer&) = delete;
  CTestXServer& operator=(const CTestXServer&) = delete;

  // Xvfb and openbox are on PATH.
  static bool ToolsInstalled();
  // A display that no server holds, far above those that servers of their
  // own choice take, so it stays free while this test needs it.
  static int UnusedDisplay();

  // Starts Xvfb and waits until it takes connections; nDisplay < 0: a free
  // display of the server's choice.
  bool Start(int nDisplay = -1);
  // Starts openbox and waits until it manages new windows.
  bool StartWindowManager();
  // Ends the window manager and then the server, and waits for both.
  void Stop();

  int Display() const { return m_nDisplay; }
  std::string DisplayName() const { return ":" + std::to_string(m_nDisplay); }

 private:
  pid_t m_nServerPid = -1;
  pid_t m_nWindowManagerPid = -1;
  int m_nDisplay = -1;
};
