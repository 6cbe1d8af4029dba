/*
 * Maps each log category to a Qt logging category and writes the text at critical, warning or info
 * severity, so Qt's filter rules decide what is printed.
 */
#include "platform/qt/qt_log.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcShell, "quorvel.shell")
Q_LOGGING_CATEGORY(lcPortal, "quorvel.portal")
Q_LOGGING_CATEGORY(lcSettings, "quorvel.settings")
Q_LOGGING_CATEGORY(lcGuards, "quorvel.guards")

namespace {

const QLoggingCategory& CategoryOf(LogCategory category) {
  switch (category) {
    case LogCategory::Portal:
      return lcPortal();
    case LogCategory::Settings:
      return lcSettings();
    case LogCategory::Guards:
      return lcGuards();
    case LogCategory::Shell:
      break;
  }
  // Shell leaves the switch by its break, and a value outside the enum would end here too, so a
  // line still gets a category.
  return lcShell();
}

}  // namespace

void CQtLogSink::Write(LogCategory category, LogLevel level, const std::string& strText) {
  const QLoggingCategory& qtCategory = CategoryOf(category);
  const QString strQText = QString::fromStdString(strText);
  if (level == LogLevel::Error)
    qCCritical(qtCategory).noquote() << strQText;
  else if (level == LogLevel::Warning)
    qCWarning(qtCategory).noquote() << strQText;
  else
    qCInfo(qtCategory).noquote() << strQText;
}
