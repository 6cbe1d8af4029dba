/*
 * Fills an empty QT_QPA_PLATFORM from the display variables, X11 first; if both are empty, Qt's
 * own default applies.
 */
#include "platform/qt/qt_platform_choice.h"

#include <QByteArray>
#include <QtGlobal>

void ChooseQtPlatform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  if (!qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
  else if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("wayland"));
}
