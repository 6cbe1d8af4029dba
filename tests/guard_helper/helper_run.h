#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The helper as the client starts it: its stdin and stdout one end of a
// socket pair. Started by the test itself, so that its exit status shows.
class CHelperRun {
 public:
  CHelperRun() = default;
  CHelperRun(const CHelperRun&) = delete;
  CHelperRun& operator=(const CHelperRun&) = delete;
  ~CHelperRun();

  bool Start(const std::vector<std::string>& arguments);
  pid_t Pid() const { return m_pid; }

  bool Send(const std::string& strLine);
  // The next line without its newline; "" when the helper ended first.
  std::string ReadLine();
  // Ends its input, as the client does, and waits for it: its wait status.
  int Finish();

 private:
  pid_t m_pid = -1;
  int m_nSocket = -1;
  std::string m_strBuffered;
};
