#include "platform/linux/settings_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/settings_file_format.h"

namespace {

class CFd {
 public:
  explicit CFd(int nFd) : m_nFd(nFd) {}
  ~CFd() {
    if (m_nFd >= 0) close(m_nFd);
  }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const { return m_nFd; }
  bool Close() {
    const int nFd = std::exchange(m_nFd, -1);
    return close(nFd) == 0;
  }

 private:
  int m_nFd;
};

std::string CutAtZero(const std::string& strText) { return strText.substr(0, strText.find('\0')); }

std::string ParentDir(const std::string& strPath) {
  const size_t nSlash = strPath.find_last_of('/');
  if (nSlash == std::string::npos) return ".";
  return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

// The whole file, or nullopt when it is missing, not a regular file, too
// big or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& strPath) {
  // Non-blocking, so a FIFO put in the file's place cannot stall the open.
  CFd fd(open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<uint64_t>(st.st_size) > MAX_SETTINGS_FILE_BYTES) return std::nullopt;
  std::string strText;
  char buffer[4096];
  for (;;) {
    const ssize_t nRead = read(fd.Get(), buffer, sizeof buffer);
    if (nRead < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (nRead == 0) break;
    strText.append(buffer, static_cast<size_t>(nRead));
    if (strText.size() > MAX_SETTINGS_FILE_BYTES) return std::nullopt;
  }
  return strText;
}

std::optional<std::vector<CSettingEntry>> LoadEntries(const std::string& strPath) {
  const std::optional<std::string> strText = ReadWholeFile(strPath);
  if (!strText) return std::nullopt;
  return ParseSettingsText(*strText);
}

// Creates the folder and any missing parents, 0700 as a per-user folder.
bool MakeDirs(const std::string& strDir) {
  struct stat st {};
  if (stat(strDir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string strParent = ParentDir(strDir);
  if (strParent != strDir && !MakeDirs(strParent)) return false;
  return mkdir(strDir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int nFd, std::string_view strText) {
  while (!strText.empty()) {
    const ssize_t nWritten = write(nFd, strText.data(), strText.size());
    if (nWritten < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    strText.remove_prefix(static_cast<size_t>(nWritten));
  }
  return true;
}

void SyncDir(const std::string& strDir) {
  CFd fd(open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) fsync(fd.Get());
}

// Writes strText to a new file beside strPath and renames it over strPath,
// so a reader sees the old file or the new one, never a part.
bool ReplaceFile(const std::string& strPath, std::string_view strText) {
  const std::string strDir = ParentDir(strPath);
  if (!MakeDirs(strDir)) return false;
  std::string strTemp = strPath + ".XXXXXX";
  CFd fd(mkostemp(strTemp.data(), O_CLOEXEC));  // created 0600
  if (fd.Get() < 0) return false;
  const bool bWritten = fchmod(fd.Get(), 0600) == 0 && WriteAll(fd.Get(), strText) &&
                        fsync(fd.Get()) == 0 && fd.Close();
  if (!bWritten || rename(strTemp.c_str(), strPath.c_str()) != 0) {
    unlink(strTemp.c_str());
    return false;
  }
  SyncDir(strDir);
  return true;
}

}  // namespace

CSettingsFile::CSettingsFile(std::string strPath) : m_strPath(std::move(strPath)) {}

std::string CSettingsFile::DefaultPath() {
  const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
  if (pszConfig != nullptr && pszConfig[0] == '/')
    return std::string(pszConfig) + "/quorvel/login.conf";
  std::string strHome;
  if (const char* pszHome = std::getenv("HOME"); pszHome != nullptr && pszHome[0] == '/') {
    strHome = pszHome;
  } else {
    struct passwd pwd {};
    struct passwd* pResult = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pwd, buffer, sizeof buffer, &pResult) == 0 && pResult != nullptr &&
        pResult->pw_dir != nullptr && pResult->pw_dir[0] == '/')
      strHome = pResult->pw_dir;
  }
  if (strHome.empty()) return "";
  return strHome + "/.config/quorvel/login.conf";
}

bool CSettingsFile::ReadSetting(const std::string& strName, std::string& strTarget) {
  if (m_strPath.empty()) return false;
  const std::string strKey = CutAtZero(strName);
  std::lock_guard lock(m_mutex);
  const std::optional<std::vector<CSettingEntry>> entries = LoadEntries(m_strPath);
  if (!entries) return false;
  for (const CSettingEntry& entry : *entries) {
    if (!SameSettingName(entry.strName, strKey)) continue;
    if (entry.strValue.size() > MAX_SETTING_VALUE) return false;
    strTarget = entry.strValue;
    return true;
  }
  return false;
}

bool CSettingsFile::WriteSetting(const std::string& strName, const std::string& strValue) {
  if (m_strPath.empty()) return false;
  // The values are zero-terminated texts: nothing after a zero byte is kept.
  const std::string strKey = CutAtZero(strName);
  std::string strText = CutAtZero(strValue);
  std::lock_guard lock(m_mutex);
  // A file that cannot be read or parsed holds nothing; this write replaces it.
  std::vector<CSettingEntry> entries =
      LoadEntries(m_strPath).value_or(std::vector<CSettingEntry>{});
  bool bFound = false;
  for (CSettingEntry& entry : entries) {
    if (SameSettingName(entry.strName, strKey)) {
      entry.strValue = std::move(strText);
      bFound = true;
      break;
    }
  }
  if (!bFound) entries.push_back({strKey, std::move(strText)});
  const std::string strFile = FormatSettingsText(entries);
  if (strFile.size() > MAX_SETTINGS_FILE_BYTES) return false;
  return ReplaceFile(m_strPath, strFile);
}
