/*
 * Formats log texts for the journal and writes them to a stdio stream. Write builds the whole
 * block before it takes the lock, then writes and flushes it in one go, so the lines of one text
 * stay together among the writes of this sink.
 */
#include "headless/journal_log.h"

namespace {

int SyslogLevel(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return 3;
    case LogLevel::Warning:
      return 4;
    case LogLevel::Notice:
      return 5;
    case LogLevel::Info:
      break;
  }
  return 6;
}

const char* CategoryName(LogCategory category) {
  switch (category) {
    case LogCategory::Portal:
      return "quorvel.portal";
    case LogCategory::Settings:
      return "quorvel.settings";
    case LogCategory::Guards:
      return "quorvel.guards";
    case LogCategory::Shell:
      break;
  }
  return "quorvel.shell";
}

}  // namespace

std::string JournalLines(LogCategory category, LogLevel level, std::string_view strText) {
  const std::string strPrefix =
      "<" + std::to_string(SyslogLevel(level)) + ">" + CategoryName(category) + ": ";
  std::string strLines;
  // Runs at least once, so an empty text still gives one prefixed line. "a\r\nb\n" gives three:
  // "a", "b" and an empty one after the last line break.
  for (;;) {
    const size_t nEnd = strText.find('\n');
    std::string_view strLine = strText.substr(0, nEnd);
    if (!strLine.empty() && strLine.back() == '\r') strLine.remove_suffix(1);
    strLines += strPrefix;
    strLines += strLine;
    strLines += '\n';
    if (nEnd == std::string_view::npos) break;
    strText.remove_prefix(nEnd + 1);
  }
  return strLines;
}

void CJournalLogSink::Write(LogCategory category, LogLevel level, const std::string& strText) {
  const std::string strLines = JournalLines(category, level, strText);
  std::lock_guard lock(m_mutex);
  std::fwrite(strLines.data(), 1, strLines.size(), m_pStream);
  std::fflush(m_pStream);
}
