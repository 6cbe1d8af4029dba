#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/log.h"

// The log in the journal's stream format: every line "<N>category: text"
// with N the syslog level (3 error, 4 warning, 5 notice, 6 info), which
// journald takes as the line's priority. A text of several lines becomes
// as many lines, each with the prefix, so that no text can forge a level.
class CJournalLogSink : public ILogSink {
 public:
  explicit CJournalLogSink(std::FILE* pStream) : m_pStream(pStream) {}
  void Write(LogCategory category, LogLevel level, const std::string& strText) override;

 private:
  std::FILE* const m_pStream;
  std::mutex m_mutex;
};

// The lines that Write puts out for one text.
std::string JournalLines(LogCategory category, LogLevel level, std::string_view strText);
