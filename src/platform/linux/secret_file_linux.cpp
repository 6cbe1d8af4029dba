/*
 * Reads the first line of a small file into a string and tells a missing file, one of the wrong
 * kind, owner or mode, and a failed read apart. The checks run on the opened descriptor, not on
 * the path, so the file that was judged is the file that is read.
 */
#include "platform/linux/secret_file_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t MAX_SECRET_FILE = 4096;

}  // namespace

ESecretFile ReadSecretFile(const std::string& strPath, bool bOwnerOnly, std::string& strSecret,
                           std::string& strError) {
  strSecret.clear();
  // Not a FIFO that blocks the open, nor a link to somebody else's file
  // that the checks below would judge in its place.
  const int nFd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                                            (bOwnerOnly ? O_NOFOLLOW : 0));
  if (nFd < 0) {
    if (errno == ENOENT) return ESecretFile::Missing;
    if (errno == ELOOP) return ESecretFile::Exposed;
    strError = std::strerror(errno);
    return ESecretFile::Unreadable;
  }
  struct stat st {};
  // 066 is read and write for group and others: mode 0640 leaves 040 and is refused, 0600 leaves 0
  // and passes.
  if (fstat(nFd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (bOwnerOnly && (st.st_uid != geteuid() || (st.st_mode & 066) != 0))) {
    close(nFd);
    return ESecretFile::Exposed;
  }
  char buffer[MAX_SECRET_FILE];
  size_t nTotal = 0;
  for (;;) {
    const ssize_t nRead = read(nFd, buffer + nTotal, sizeof buffer - nTotal);
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead < 0) {
      strError = std::strerror(errno);
      close(nFd);
      return ESecretFile::Unreadable;
    }
    // A longer file is cut at 4096 bytes without an error.
    if (nRead == 0 || (nTotal += static_cast<size_t>(nRead)) == sizeof buffer) break;
  }
  close(nFd);
  std::string strText(buffer, nTotal);
  std::memset(buffer, 0, sizeof buffer);
  // Without a newline, find gives npos and the whole text is taken.
  strSecret = strText.substr(0, strText.find('\n'));
  if (!strSecret.empty() && strSecret.back() == '\r') strSecret.pop_back();
  std::fill(strText.begin(), strText.end(), '\0');
  return ESecretFile::Read;
}
