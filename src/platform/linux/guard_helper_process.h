#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>

#include "platform/guard_helper.h"

// The helper as a child process: its stdin and stdout are one end of a
// socket pair (a socket, so that writing to a helper that has died fails
// instead of raising SIGPIPE), its stderr is ours, and nothing else of ours
// is inherited.
class CGuardHelperProcess : public IGuardHelper {
 public:
  explicit CGuardHelperProcess(std::string strProgram);
  ~CGuardHelperProcess() override;
  CGuardHelperProcess(const CGuardHelperProcess&) = delete;
  CGuardHelperProcess& operator=(const CGuardHelperProcess&) = delete;

  // quorvel-guard beside the running program.
  static std::string DefaultProgram();

  bool Start() override;
  bool Send(std::string_view strLine) override;
  size_t Receive(char* pBuffer, size_t nSize) override;
  void Stop() override;

 private:
  const std::string m_strProgram;
  std::mutex m_mutex;  // the child's state
  pid_t m_pid = -1;
  int m_nSocket = -1;  // our end; closed with the object, after any reader
};
