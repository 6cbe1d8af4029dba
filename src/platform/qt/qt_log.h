#pragma once

#include "platform/log.h"

// The client's log through Qt's logging categories quorvel.shell,
// quorvel.portal and quorvel.settings, so QT_LOGGING_RULES can silence or
// select them. Qt writes them to stderr, which the desktop session keeps in
// its journal.
class CQtLogSink : public ILogSink {
 public:
  void Write(LogCategory category, LogLevel level, const std::string& strText) override;
};
