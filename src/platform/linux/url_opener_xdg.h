#pragma once

#include <string>

#include "platform/url_opener.h"

// The default browser through xdg-open (found on PATH), started detached
// with one argument: no shell ever reads it, and the client neither waits
// for the browser nor leaves a zombie behind.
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
                         unsigned nKeepPageSeconds = KEEP_PAGE_SECONDS)
      : m_strProgram(std::move(strProgram)), m_nKeepPageSeconds(nKeepPageSeconds) {}
  bool OpenUrl(const std::string& strUrl) override;
  bool OpenSecretUrl(const std::string& strUrl) override;

 private:
  const std::string m_strProgram;
  const unsigned m_nKeepPageSeconds;
};
