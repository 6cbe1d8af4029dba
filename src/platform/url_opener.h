#pragma once

#include <functional>
#include <string>

// The desktop's default web browser. Whether the browser then shows the URL
// is not known; only whether the hand-off could start, and, later, whether
// the opener that started found no browser after all.
class IUrlOpener {
 public:
  virtual ~IUrlOpener() = default;
  // The URL reaches the browser byte for byte as one argument, never
  // through a shell. False when nothing could be started: no opener
  // program, or it could not be run.
  virtual bool OpenUrl(const std::string& strUrl) = 0;
  // For a URL that carries a secret: it reaches the browser byte for byte
  // without standing in any process's arguments, where every local user
  // could read it. False as for OpenUrl.
  virtual bool OpenSecretUrl(const std::string& strUrl) = 0;
  // fnFailed runs, on a thread of the opener's, each time a hand-off that
  // started ends in failure after all (the opener found no browser). An
  // empty function removes it: once this returns, the old one no longer
  // runs. An opener that knows no later failure needs nothing of it.
  virtual void SetLateFailureHandler(std::function<void()> /*fnFailed*/) {}
};
