#include "platform/qt/chime.h"

#include <QCoreApplication>
#include <QStringList>

bool CChime::Play() {
  if (!m_bTried) {
    m_bTried = true;
    // Beside the binary, where the build puts it, then in the program's own
    // library folder, where an install puts it.
    const QString strBinDir = QCoreApplication::applicationDirPath();
    for (const QString& strDir :
         {strBinDir, strBinDir + QStringLiteral("/" QUORVEL_CHIME_MODULE_DIR_FROM_BIN)}) {
      m_module.setFileName(strDir + QStringLiteral("/quorvel-chime"));
      if (m_module.load()) break;
    }
    if (m_module.isLoaded())
      m_fnPlay = reinterpret_cast<FnPlay>(m_module.resolve("QuorvelPlayChime"));
  }
  if (!m_fnPlay) return false;
  m_fnPlay();
  return true;
}
