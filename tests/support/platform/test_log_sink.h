#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"

// Keeps every log line with its category and level, installed as the sink
// for its own lifetime.
class CTestLogSink : public ILogSink {
 public:
  struct CLine {
    LogCategory category;
    LogLevel level;
    std::string strText;
  };

  CTestLogSink() { SetLogSink(this); }
  ~CTestLogSink() override { SetLogSink(nullptr); }
  CTestLogSink(const CTestLogSink&) = delete;
  CTestLogSink& operator=(const CTestLogSink&) = delete;

  void Write(LogCategory category, LogLevel level, const std::string& strText) override {
    std::lock_guard lock(m_mutex);
    m_lines.push_back({category, level, strText});
  }
  std::vector<CLine> Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  // Every line's text, one a line.
  std::string Text() const {
    std::string strText;
    for (const CLine& line : Lines()) strText += line.strText + "\n";
    return strText;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<CLine> m_lines;
};
