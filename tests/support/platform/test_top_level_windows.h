/*
 * Answers window lookups from a set of titles the test fills and logs the titles asked for, under
 * one mutex.
 */
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/top_level_windows.h"

// A desktop whose windows the test opens and closes by title.
class CTestTopLevelWindows : public ITopLevelWindows {
 public:
  bool Exists(std::string_view strTitle) override {
    std::lock_guard lock(m_mutex);
    // Logged before the lookup, so a miss is recorded too, and repeated questions stay separate
    // entries.
    m_asked.emplace_back(strTitle);
    return m_titles.count(std::string(strTitle)) != 0;
  }
  void Open(const std::string& strTitle) {
    std::lock_guard lock(m_mutex);
    m_titles.insert(strTitle);
  }
  std::vector<std::string> Asked() const {
    std::lock_guard lock(m_mutex);
    return m_asked;
  }

 private:
  mutable std::mutex m_mutex;
  std::set<std::string> m_titles;
  std::vector<std::string> m_asked;
};
