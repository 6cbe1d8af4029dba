#include "platform/qt/qt_autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString AutostartEntryPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/autostart/quorvel.desktop";
}

bool WriteAutostartEntry(const QByteArray& strEntry) {
  const QString strPath = AutostartEntryPath();
  if (!QDir().mkpath(QFileInfo(strPath).path())) return false;
  // Replaced in one step: a session starting meanwhile sees the old entry
  // or the new one, never half of one.
  QSaveFile file(strPath);
  return file.open(QIODevice::WriteOnly) && file.write(strEntry) == strEntry.size() &&
         file.commit();
}

bool RemoveAutostartEntry() {
  const QString strPath = AutostartEntryPath();
  return QFile::remove(strPath) || !QFileInfo::exists(strPath);
}
