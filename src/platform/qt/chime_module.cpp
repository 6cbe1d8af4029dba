// The chime's player, built as a module of its own: Qt Multimedia and the
// sound system behind it are loaded only when the first chime plays
// (CChime), so a client that never chimes pays nothing for them.

#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

extern "C" Q_DECL_EXPORT void QuorvelPlayChime() {
  // Made once and kept: a repeated chime restarts the loaded sound. Without
  // a sound device the effect reports an error and stays silent.
  static QSoundEffect* pEffect = [] {
    auto* pNew = new QSoundEffect(QCoreApplication::instance());
    pNew->setSource(QUrl(QStringLiteral("qrc:/sounds/134.wav")));
    return pNew;
  }();
  pEffect->play();
}
