/*
 * Sets process-wide state through the scheme registry, the environment and an application
 * attribute, so it must run before the application object is created.
 */
#include "platform/qt/web_engine_setup.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QWebEngineUrlScheme>
#include <QtGlobal>

void PrepareWebEngine() {
  QWebEngineUrlScheme scheme("app");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  QWebEngineUrlScheme::registerScheme(scheme);

  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // Flags already set are kept: "--a" becomes "--a --disable-gpu".
  if (!flags.contains("--disable-gpu")) {
    if (!flags.isEmpty()) flags += ' ';
    flags += "--disable-gpu";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
