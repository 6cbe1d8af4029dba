#pragma once

#include <cstdint>
#include <string>

#include "platform/top_level_windows.h"

struct xcb_connection_t;

// Top-level windows as an EWMH window manager lists them in the root
// window's _NET_CLIENT_LIST; a window's title is its _NET_WM_NAME (UTF-8)
// or, where it has none, its WM_NAME. A desktop that keeps no such list (no
// EWMH window manager, or Wayland without XWayland) finds nothing, and
// neither do windows that their program has withdrawn (hidden) from it.
//
// One connection to the X server is kept between calls; when it is lost the
// call answers false and the next one connects anew. The first time no X
// server can be reached (a Wayland session without XWayland) the log says
// that the search cannot run. Not thread-safe: one
// thread calls it.
class CX11TopLevelWindows : public ITopLevelWindows {
 public:
  // strDisplayName as in $DISPLAY; empty: $DISPLAY itself.
  explicit CX11TopLevelWindows(std::string strDisplayName = {});
  ~CX11TopLevelWindows() override;
  CX11TopLevelWindows(const CX11TopLevelWindows&) = delete;
  CX11TopLevelWindows& operator=(const CX11TopLevelWindows&) = delete;

  bool Exists(std::string_view strTitle) override;

 private:
  bool Connect();
  void Disconnect();

  std::string m_strDisplayName;
  xcb_connection_t* m_pConnection = nullptr;
  bool m_bToldNoDisplay = false;
  uint32_t m_dwClientListAtom = 0;
  uint32_t m_dwNetWmNameAtom = 0;
  uint32_t m_dwUtf8StringAtom = 0;
};
