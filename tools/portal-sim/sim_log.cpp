/*
 * Turns request records into single text lines and appends them to a file or to standard output.
 * Write formats and flushes under the mutex that Open and Close also take, so lines from several
 * threads do not mix and the stream cannot be closed in the middle of one. A null stream means
 * logging is off, which makes Write do nothing before Open and after Close.
 */
#include "sim_log.h"

#include <cerrno>
#include <cstring>

#include "platform/text_codec.h"

namespace {

std::string Quote(const std::string& strText) {
  static const char HEX[] = "0123456789abcdef";
  std::string strOut = "\"";
  // Read as unsigned so that UTF-8 bytes from 0x80 up do not look like control bytes; they pass
  // unchanged, while a newline becomes \x0a.
  for (unsigned char c : strText) {
    if (c == '"' || c == '\\') {
      strOut += '\\';
      strOut += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      strOut += "\\x";
      strOut += HEX[c >> 4];
      strOut += HEX[c & 15];
    } else {
      strOut += static_cast<char>(c);
    }
  }
  return strOut + "\"";
}

}  // namespace

std::string FormatLogLine(const CSimRequest& request) {
  std::string strLine = SimRequestKindName(request.m_eKind);
  strLine += " " + request.m_strPeer;
  if (!request.m_strMethod.empty()) strLine += " " + request.m_strMethod;
  if (!request.m_strPath.empty()) strLine += " " + Quote(request.m_strPath);
  for (const auto& [strName, strValue] : request.m_fields)
    strLine += " " + strName + "=" + Quote(strValue);
  // Replies are portal text (CP936); the log is read as UTF-8.
  strLine += " result=" + Quote(Cp936ToUtf8(request.m_strResult));
  return strLine;
}

CSimLog::~CSimLog() { Close(); }

bool CSimLog::Open(const std::string& strTarget, std::string& strError) {
  std::lock_guard lock(m_mutex);
  if (strTarget.empty()) return true;
  if (strTarget == "-") {
    m_pFile = stdout;
    return true;
  }
  m_pFile = std::fopen(strTarget.c_str(), "a");
  if (m_pFile == nullptr) {
    strError = "cannot open the log " + strTarget + ": " + std::strerror(errno);
    return false;
  }
  // Only a stream opened here is closed by Close; standard output is left open.
  m_bOwnsFile = true;
  return true;
}

void CSimLog::Close() {
  std::lock_guard lock(m_mutex);
  if (m_bOwnsFile) std::fclose(m_pFile);
  m_pFile = nullptr;
  m_bOwnsFile = false;
}

void CSimLog::Write(const CSimRequest& request) {
  std::lock_guard lock(m_mutex);
  if (m_pFile == nullptr) return;
  std::string strLine = FormatLogLine(request) + "\n";
  std::fwrite(strLine.data(), 1, strLine.size(), m_pFile);
  std::fflush(m_pFile);
}
