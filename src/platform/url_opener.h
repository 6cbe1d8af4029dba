#pragma once

#include <string>

// The desktop's default web browser; whether a browser opened a URL is not
// known.
class IUrlOpener {
 public:
  virtual ~IUrlOpener() = default;
  // The URL reaches the browser byte for byte as one argument, never
  // through a shell.
  virtual void OpenUrl(const std::string& strUrl) = 0;
  // For a URL that carries a secret: it reaches the browser byte for byte
  // without standing in any process's arguments, where every local user
  // could read it.
  virtual void OpenSecretUrl(const std::string& strUrl) = 0;
};
