#include "platform/qt/chime.h"

#include <QCoreApplication>

void CChime::Play() {
  if (!m_bTried) {
    m_bTried = true;
    // Beside the binary, where the build puts it.
    m_module.setFileName(QCoreApplication::applicationDirPath() + QStringLiteral("/quorvel-chime"));
    if (m_module.load()) m_fnPlay = reinterpret_cast<FnPlay>(m_module.resolve("QuorvelPlayChime"));
  }
  if (m_fnPlay) m_fnPlay();
}
