#pragma once

#include <string_view>

// The desktop's top-level windows, as its window manager lists them.
class ITopLevelWindows {
 public:
  virtual ~ITopLevelWindows() = default;
  // True when a top-level window with exactly this title exists.
  virtual bool Exists(std::string_view strTitle) = 0;
};
