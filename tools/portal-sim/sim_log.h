#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "portal_sim.h"

// "login 127.0.0.1:40000 POST "/cgi-bin/do_login" user="..." ... result="..."", in
// UTF-8. Texts are quoted; quotes, backslashes and control bytes are escaped so that
// one record always stays one line.
std::string FormatLogLine(const CSimRequest& request);

// The request log: one flushed line per record, so scripts can follow a
// running simulator.
class CSimLog {
 public:
  CSimLog() = default;
  ~CSimLog();
  CSimLog(const CSimLog&) = delete;
  CSimLog& operator=(const CSimLog&) = delete;

  // "" = no log, "-" = standard output, else a file opened for appending.
  bool Open(const std::string& strTarget, std::string& strError);
  void Close();
  void Write(const CSimRequest& request);

 private:
  std::mutex m_mutex;
  std::FILE* m_pFile = nullptr;
  bool m_bOwnsFile = false;
};
