// Plays the message chime once through the client's own loader and exits:
// the package check runs it from the client's folder to hear the installed
// chime module. Prints whether the module was found.

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "platform/qt/chime.h"

namespace {
constexpr int PLAY_MS = 4000;  // the chime and a null sink's 2 s of latency
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  CChime chime;
  const bool bFound = chime.Play();
  std::puts(bFound ? "chime played" : "no chime module");
  QTimer::singleShot(PLAY_MS, &app, &QCoreApplication::quit);
  app.exec();
  return bFound ? 0 : 1;
}
