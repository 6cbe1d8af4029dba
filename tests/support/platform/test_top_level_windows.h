#pragma once

#include <set>
#include <string>
#include <string_view>

#include "platform/top_level_windows.h"

// A desktop whose windows are the titles that the test opens.
class CTestTopLevelWindows : public ITopLevelWindows {
 public:
  bool Exists(std::string_view strTitle) override {
    return m_titles.count(std::string(strTitle)) > 0;
  }

  void Open(const std::string& strTitle) { m_titles.insert(strTitle); }
  void Close(const std::string& strTitle) { m_titles.erase(strTitle); }

 private:
  std::set<std::string> m_titles;
};
