#pragma once

#include <thread>

// fontconfig's configuration and font cache, loaded on a thread of its own
// while the application object starts (its platform plugin, the display):
// Qt's font database loads the same at the first font that the window
// resolves, on the critical path, and then finds it loaded. Wait() before
// that first font, or both load it at once; the destructor waits too.
class CFontConfigWarmUp {
 public:
  CFontConfigWarmUp();
  ~CFontConfigWarmUp();
  CFontConfigWarmUp(const CFontConfigWarmUp&) = delete;
  CFontConfigWarmUp& operator=(const CFontConfigWarmUp&) = delete;

  void Wait();

 private:
  std::thread m_thread;
};
