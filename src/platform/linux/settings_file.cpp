/*
 * Reads and rewrites a small settings file, holding nothing but its path between calls. A read
 * parses the head of the file and picks out one name; a write loads all entries, merges the new
 * values by folded name, drops old entries if the text would grow too large and has ReplaceFile
 * swap the file. The mutex spans the whole load, merge and replace, so two threads cannot undo
 * each other's values. The folder lock guards the temporary name, which the constructor's cleanup
 * and ReplaceFile both touch. With an empty path every read and write returns false.
 */
#include "platform/linux/settings_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/linux/settings_file_format.h"

namespace {

constexpr std::string_view TEMP_SUFFIX = ".tmp";

// Owns one descriptor and closes it at the end of the scope. A negative number stands for a failed
// open and is left alone.
class CFd {
 public:
  explicit CFd(int nFd) : m_nFd(nFd) {}
  ~CFd() {
    if (m_nFd >= 0) close(m_nFd);
  }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const { return m_nFd; }
  // Gives the number up before closing, so the destructor cannot close it a second time. The
  // result matters because some file systems report a failed write only at close.
  bool Close() {
    const int nFd = std::exchange(m_nFd, -1);
    return close(nFd) == 0;
  }

 private:
  int m_nFd;
};

std::string CutAtZero(const std::string& strText) { return strText.substr(0, strText.find('\0')); }

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".". The root and "." are their own
// parents, which is what ends the recursion in MakeDirs.
std::string ParentDir(const std::string& strPath) {
  const size_t nSlash = strPath.find_last_of('/');
  if (nSlash == std::string::npos) return ".";
  return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

// Without a slash, npos + 1 wraps to 0 and the whole path is the name.
std::string BaseName(const std::string& strPath) {
  return strPath.substr(strPath.find_last_of('/') + 1);
}

// The file's first MAX_SETTINGS_FILE_BYTES and one byte more, so the parser
// sees that it was cut; nullopt when it is missing, not a regular file or
// cannot be read.
std::optional<std::string> ReadFileHead(const std::string& strPath) {
  // Non-blocking, so a FIFO put in the file's place cannot stall the open.
  CFd fd(open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0) return std::nullopt;
  struct stat st {};
  // Asked of the open descriptor rather than the path, so the answer holds for the very file that
  // is read below.
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string strText;
  char buffer[4096];
  // Sixteen full reads give 65536 bytes, which still passes this test, so one more read looks for
  // further data. Whatever it finds takes the text over the limit, and the parser then cuts it at
  // a whole line.
  while (strText.size() <= MAX_SETTINGS_FILE_BYTES) {
    const ssize_t nRead = read(fd.Get(), buffer, sizeof buffer);
    if (nRead < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (nRead == 0) break;
    strText.append(buffer, static_cast<size_t>(nRead));
  }
  return strText;
}

// A missing file counts as an empty one, so the first write takes the same path as later ones.
std::vector<CSettingValue> LoadEntries(const std::string& strPath) {
  const std::optional<std::string> strText = ReadFileHead(strPath);
  return strText ? ParseSettingsText(*strText) : std::vector<CSettingValue>{};
}

// Creates the folder and any missing parents, 0700 as a per-user folder.
bool MakeDirs(const std::string& strDir) {
  struct stat st {};
  if (stat(strDir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string strParent = ParentDir(strDir);
  if (strParent != strDir && !MakeDirs(strParent)) return false;
  // Another process may make the folder between the stat and this call, so EEXIST counts as
  // success. Should the name belong to something else, the O_DIRECTORY open in CLockedDir fails.
  return mkdir(strDir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The settings folder, locked against writers of other processes where the
// file system can lock (the one temporary name is shared), and tightened to
// 0700 when it is the user's own.
class CLockedDir {
 public:
  explicit CLockedDir(const std::string& strDir)
      : m_fd(open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_fd.Get() < 0) return;
    // Waits until the lock is free. Only an interrupted wait is repeated; with another error the
    // work goes on unlocked.
    while (flock(m_fd.Get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st {};
    // Only group and other bits are taken away, so 0755 becomes 0700 while the owner's bits stay
    // as they are.
    if (fstat(m_fd.Get(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) != 0)
      fchmod(m_fd.Get(), st.st_mode & 0700);
  }
  bool IsOpen() const { return m_fd.Get() >= 0; }
  int Get() const { return m_fd.Get(); }

 private:
  CFd m_fd;  // closing it releases the lock
};

// A write may take only part of the text, so the view shrinks by what was taken until nothing is
// left.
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

// Looks at the directory entry itself: a symbolic link is not a regular file here, whatever it
// points to.
bool IsRegularFileOfOurs(int nDirFd, const char* pszName) {
  struct stat st {};
  return fstatat(nDirFd, pszName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         st.st_uid == geteuid();
}

// Earlier builds wrote through "<file>.XXXXXX" names from mkstemp; a kill
// left them behind.
bool IsOldTemporaryName(std::string_view strEntry, std::string_view strBase) {
  // The 7 is the dot and six letters or digits: for "login.conf" (10 bytes) an entry such as
  // "login.conf.aB3xY9" has 17.
  if (strEntry.size() != strBase.size() + 7 || strEntry.substr(0, strBase.size()) != strBase ||
      strEntry[strBase.size()] != '.')
    return false;
  for (char ch : strEntry.substr(strBase.size() + 1))
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')))
      return false;
  return true;
}

// The caller holds the folder lock; without it this could delete the temporary file another
// process is writing.
void RemoveLeftovers(const CLockedDir& dir, const std::string& strBase) {
  const std::string strTemp = strBase + std::string(TEMP_SUFFIX);
  unlinkat(dir.Get(), strTemp.c_str(), 0);
  // The listing needs a descriptor of its own, because closedir closes the one it was given. Being
  // opened anew and not duplicated, it can be closed without releasing the lock on dir.
  const int nListFd = openat(dir.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nListFd < 0) return;
  DIR* pDir = fdopendir(nListFd);
  if (pDir == nullptr) {
    close(nListFd);
    return;
  }
  while (const dirent* pEntry = readdir(pDir)) {
    if (IsOldTemporaryName(pEntry->d_name, strBase) &&
        IsRegularFileOfOurs(dir.Get(), pEntry->d_name))
      unlinkat(dir.Get(), pEntry->d_name, 0);
  }
  closedir(pDir);
}

// Writes strText to the temporary file and renames it over the file, so a
// reader sees the old file or the new one, never a part.
bool ReplaceFile(const std::string& strPath, std::string_view strText) {
  const std::string strDir = ParentDir(strPath);
  if (!MakeDirs(strDir)) return false;
  const CLockedDir dir(strDir);
  if (!dir.IsOpen()) return false;
  const std::string strBase = BaseName(strPath);
  const std::string strTemp = strBase + std::string(TEMP_SUFFIX);
  unlinkat(dir.Get(), strTemp.c_str(), 0);  // a crashed write's, or never there
  // O_EXCL insists on a new file, so the text never goes into an existing file or through a link.
  CFd fd(openat(dir.Get(), strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                0600));
  if (fd.Get() < 0) return false;
  // The order counts: fchmod restores bits the umask may have removed, and fsync comes before the
  // rename so that a crash cannot leave the final name on a half-stored file. A failure at any
  // step leaves the old file untouched.
  const bool bWritten = fchmod(fd.Get(), 0600) == 0 && WriteAll(fd.Get(), strText) &&
                        fsync(fd.Get()) == 0 && fd.Close();
  if (!bWritten || renameat(dir.Get(), strTemp.c_str(), dir.Get(), strBase.c_str()) != 0) {
    unlinkat(dir.Get(), strTemp.c_str(), 0);
    return false;
  }
  // Makes the rename itself durable. Its result is not used, since the new file is already in
  // place.
  fsync(dir.Get());
  return true;
}

}  // namespace

CSettingsFile::CSettingsFile(std::string strPath) : m_strPath(std::move(strPath)) {
  // A folder that does not exist yet is not created here; the open fails and there is nothing to
  // clean up.
  if (m_strPath.empty()) return;
  const CLockedDir dir(ParentDir(m_strPath));
  if (dir.IsOpen()) RemoveLeftovers(dir, BaseName(m_strPath));
}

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
    // The entry's strings lie in buffer, so the home folder is copied out before the block ends.
    // An entry too large for the buffer counts as no home folder.
    if (getpwuid_r(getuid(), &pwd, buffer, sizeof buffer, &pResult) == 0 && pResult != nullptr &&
        pResult->pw_dir != nullptr && pResult->pw_dir[0] == '/')
      strHome = pResult->pw_dir;
  }
  if (strHome.empty()) return "";
  return strHome + "/.config/quorvel/login.conf";
}

// The parser returns each name once, so the first match decides. On false, strTarget keeps what it
// held.
bool CSettingsFile::ReadSetting(const std::string& strName, std::string& strTarget) {
  if (m_strPath.empty()) return false;
  const std::string strKey = CutAtZero(strName);
  std::lock_guard lock(m_mutex);
  for (const CSettingValue& entry : LoadEntries(m_strPath)) {
    if (!SameSettingName(entry.strName, strKey)) continue;
    if (entry.strValue.size() > MAX_SETTING_VALUE) return false;
    strTarget = entry.strValue;
    return true;
  }
  return false;
}

bool CSettingsFile::WriteSetting(const std::string& strName, const std::string& strValue) {
  return WriteSettings({{strName, strValue}});
}

bool CSettingsFile::WriteSettings(const std::vector<CSettingValue>& values) {
  if (m_strPath.empty()) return false;
  std::lock_guard lock(m_mutex);
  std::vector<CSettingValue> entries = LoadEntries(m_strPath);
  // Maps each folded name to its position in entries, so a new value finds the old one in any
  // ASCII case.
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < entries.size(); ++i)
    index.emplace(FoldedSettingName(entries[i].strName), i);
  std::vector<bool> written(entries.size(), false);
  for (const CSettingValue& value : values) {
    // The values are zero-terminated texts: nothing after a zero byte is kept.
    CSettingValue entry{CutAtZero(value.strName), CutAtZero(value.strValue)};
    // For an unknown name, entries.size() is exactly the position push_back fills next. A name
    // given twice in values is found the second time, so its last value wins.
    const auto [it, bNew] = index.emplace(FoldedSettingName(entry.strName), entries.size());
    if (bNew) {
      entries.push_back(std::move(entry));
      written.push_back(true);
    } else {
      entries[it->second].strValue = std::move(entry.strValue);  // keeps the first spelling
      written[it->second] = true;
    }
  }

  size_t nSize = FormatSettingsText({}).size();
  for (const CSettingValue& entry : entries) nSize += FormattedEntrySize(entry);
  std::vector<bool> kept(entries.size(), true);
  // Goes from the end and stops as soon as the text fits: at 65600 bytes, dropping an old entry of
  // 100 leaves 65500 and ends the loop. Entries set by this call are passed over.
  for (size_t i = entries.size(); i-- > 0 && nSize > MAX_SETTINGS_FILE_BYTES;) {
    if (written[i]) continue;
    kept[i] = false;
    nSize -= FormattedEntrySize(entries[i]);
  }
  // The new values alone are too large: nothing is written and the file stays as it was.
  if (nSize > MAX_SETTINGS_FILE_BYTES) return false;
  std::vector<CSettingValue> fitting;
  for (size_t i = 0; i < entries.size(); ++i)
    if (kept[i]) fitting.push_back(std::move(entries[i]));
  return ReplaceFile(m_strPath, FormatSettingsText(fitting));
}
