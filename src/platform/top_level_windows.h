#pragma once

#include <string_view>

// The desktop's top-level windows, searched by title. A window counts when
// the desktop lists it among the applications' windows it manages (shown or
// minimised) and its title is exactly strTitle, byte for byte, in UTF-8.
class ITopLevelWindows {
 public:
  virtual ~ITopLevelWindows() = default;
  // True when such a window exists now; false as well when the desktop
  // cannot be asked.
  virtual bool Exists(std::string_view strTitle) = 0;
};
