#pragma once

#include <string>

// The desktop's default web browser. The URL reaches it byte for byte as one
// argument, never through a shell; whether a browser opened it is not known.
class IUrlOpener {
 public:
  virtual ~IUrlOpener() = default;
  virtual void OpenUrl(const std::string& strUrl) = 0;
};
