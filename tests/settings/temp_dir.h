/*
 * Gives a test its own folder: mkdtemp() creates it under an unused name, Join() only builds paths
 * inside it, and the destructor deletes it all.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

// A fresh folder under /tmp, removed with everything in it at the end.
class CTempDir {
 public:
  CTempDir() {
    char szTemplate[] = "/tmp/quorvel-settings-test.XXXXXX";
    const char* pszDir = mkdtemp(szTemplate);
    EXPECT_NE(pszDir, nullptr);
    if (pszDir != nullptr) m_strPath = pszDir;
  }
  ~CTempDir() {
    std::error_code error;
    // The error code keeps remove_all() from throwing out of the destructor.
    if (!m_strPath.empty()) std::filesystem::remove_all(m_strPath, error);
  }
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;

  const std::string& Path() const { return m_strPath; }
  std::string Join(const std::string& strName) const { return m_strPath + "/" + strName; }

 private:
  std::string m_strPath;
};
