#pragma once

#include <QLibrary>

// The message chime (sound resource 134), played without waiting for it.
// The player module is loaded on the first Play; where it or a sound device
// is missing, the chime is silence, never an error. Use on the GUI thread.
class CChime {
 public:
  // True when the player module was found and asked to play.
  bool Play();

 private:
  using FnPlay = void (*)();
  QLibrary m_module;
  FnPlay m_fnPlay = nullptr;
  bool m_bTried = false;
};
