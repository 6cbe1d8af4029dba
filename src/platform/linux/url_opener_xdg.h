#pragma once

#include <string>

#include "platform/url_opener.h"

// The default browser through xdg-open (found on PATH), started detached
// with the URL as its one argument: no shell ever reads the URL, and the
// client neither waits for the browser nor leaves a zombie behind.
class CXdgUrlOpener : public IUrlOpener {
 public:
  explicit CXdgUrlOpener(std::string strProgram = "xdg-open")
      : m_strProgram(std::move(strProgram)) {}
  void OpenUrl(const std::string& strUrl) override;

 private:
  const std::string m_strProgram;
};
