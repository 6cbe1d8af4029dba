#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/url_opener.h"

// The default browser through xdg-open (found on PATH), started detached
// with one argument: no shell ever reads it, and the client neither waits
// for the browser nor leaves a zombie behind. The detached process that
// waits for xdg-open writes its exit status into a pipe that a thread of
// the opener's watches; a status other than 0 (no browser found, the
// action failed) runs the late failure handler.
//
// A URL with a secret is not that argument: it goes into a page readable by
// the user alone (0600, in $XDG_RUNTIME_DIR, else /tmp) that sends the
// browser on to it, and xdg-open gets the page's file: URL. The page is
// removed nKeepPageSeconds after xdg-open has ended, time enough for a
// browser to read it, by a process that holds none of the caller's files;
// a page that outlived its remover (the session ended first) is swept away
// at the next hand-off.
class CXdgUrlOpener : public IUrlOpener {
 public:
  static constexpr unsigned KEEP_PAGE_SECONDS = 60;

  explicit CXdgUrlOpener(std::string strProgram = "xdg-open",
                         unsigned nKeepPageSeconds = KEEP_PAGE_SECONDS);
  ~CXdgUrlOpener() override;
  CXdgUrlOpener(const CXdgUrlOpener&) = delete;
  CXdgUrlOpener& operator=(const CXdgUrlOpener&) = delete;

  bool OpenUrl(const std::string& strUrl) override;
  bool OpenSecretUrl(const std::string& strUrl) override;
  void SetLateFailureHandler(std::function<void()> fnFailed) override;

 private:
  // Starts argv with its status pipe followed; see StartDetached.
  bool Start(char* const argv[], const char* pszRemove, unsigned nKeepSeconds);
  void WatchStatuses();

  const std::string m_strProgram;
  const unsigned m_nKeepPageSeconds;
  int m_nWake = -1;  // an eventfd: a new status pipe, or the end
  std::mutex m_mutex;
  std::function<void()> m_fnFailed;  // under the mutex, also while it runs
  std::vector<int> m_newStatuses;    // under the mutex, for the watcher
  bool m_bStopping = false;          // under the mutex
  std::thread m_watcher;             // last: it starts on what the others hold
};
