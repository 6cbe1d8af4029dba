#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/tray.h"

// Text that worker threads read while the window thread may replace it.
class CSharedText {
 public:
  std::string Get() const {
    std::lock_guard lock(m_mutex);
    return m_strText;
  }
  void Set(std::string strText) {
    std::lock_guard lock(m_mutex);
    m_strText = std::move(strText);
  }
  // Compares without copying, for a filter that runs on every datagram.
  bool Is(std::string_view strText) const {
    std::lock_guard lock(m_mutex);
    return m_strText == strText;
  }

 private:
  mutable std::mutex m_mutex;
  std::string m_strText;
};

// The session record: what the user typed, what the last login and the
// stored settings left behind, and the tray. Only CClientDlg and its own
// mediators write it; everyone else reads it through CClientDlg::Record().
struct CSessionRecord {
  CSharedText m_strServerIp;      // as typed, discovered or stored
  int32_t m_nTimeDiff = 0;        // local clock minus portal clock, seconds
  uint32_t m_tCheckout = 0;       // 0 = no date reported
  uint32_t m_nRemainSeconds = 0;  // 0 = no time limit
  int64_t m_nRemainFlux = 0;      // 0 or less = no traffic limit
  std::string m_strLastDay;       // day of month of the last stored login
  std::string m_strMac;           // "aa:bb:cc:dd:ee:ff", empty when unread
  uint32_t m_dwClientIp = 0;      // as the portal saw it, first octet lowest
  std::atomic<int32_t> m_nShareState{0};
  int32_t m_nKeepAlive = 0;         // 1 = heartbeat and enforcement
  std::atomic<int64_t> m_nUid{-1};  // a session exists when > 0
  CTrayIconRecord m_nid;
  CTrayMenu m_menuTray;
  std::string m_strUserName;
  std::string m_strPassword;  // in clear, in memory only
  int m_bDrop = 0;
  int m_bSavePassword = 0;
  std::string m_strVersion;
};
