#pragma once

#include <sys/types.h>

#include <cstdint>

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

// A neighbour's DNS query for strHostName, sent from the named network
// namespace strFrom (under /run/netns) to this machine at dwSelf:53, on the
// wire past the capture.
bool SendNameQuery(const std::string& strFrom, uint32_t dwSelf, const std::string& strHostName);
