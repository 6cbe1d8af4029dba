#include "platform/qt/font_config_warm_up.h"

#include <fontconfig/fontconfig.h>

// FcInit makes the library's current configuration once, atomically, so
// Qt's own FcInit afterwards returns at once.
CFontConfigWarmUp::CFontConfigWarmUp() : m_thread([] { FcInit(); }) {}

CFontConfigWarmUp::~CFontConfigWarmUp() { Wait(); }

void CFontConfigWarmUp::Wait() {
  if (m_thread.joinable()) m_thread.join();
}
