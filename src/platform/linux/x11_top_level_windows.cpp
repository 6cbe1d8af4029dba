#include "platform/linux/x11_top_level_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/log.h"

namespace {

struct CFreeReply {
  void operator()(void* pReply) const { std::free(pReply); }
};
using CPropertyReply = std::unique_ptr<xcb_get_property_reply_t, CFreeReply>;

// Lengths of property requests count 32-bit words. A quarter of the range
// keeps a server's byte count from overflowing.
constexpr uint32_t WHOLE_PROPERTY = UINT32_MAX / 4;

bool IsTitle(const xcb_get_property_reply_t& reply, std::string_view strTitle) {
  if (reply.format != 8) return false;
  // The request asked for more bytes than strTitle has, so a value of the
  // same length is the whole title.
  const int nLength = xcb_get_property_value_length(&reply);
  return static_cast<size_t>(nLength) == strTitle.size() &&
         std::memcmp(xcb_get_property_value(&reply), strTitle.data(), strTitle.size()) == 0;
}

}  // namespace

CX11TopLevelWindows::CX11TopLevelWindows(std::string strDisplayName)
    : m_strDisplayName(std::move(strDisplayName)) {}

CX11TopLevelWindows::~CX11TopLevelWindows() { Disconnect(); }

bool CX11TopLevelWindows::Exists(std::string_view strTitle) {
  if (m_pConnection != nullptr && xcb_connection_has_error(m_pConnection)) Disconnect();
  if (m_pConnection == nullptr && !Connect()) return false;
  xcb_connection_t* pConnection = m_pConnection;

  // Every request goes out before the first reply is awaited, so a call
  // costs two round trips however many windows there are.
  std::vector<xcb_get_property_cookie_t> listCookies;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(pConnection)); it.rem; xcb_screen_next(&it))
    listCookies.push_back(xcb_get_property(pConnection, 0, it.data->root, m_dwClientListAtom,
                                           XCB_ATOM_WINDOW, 0, WHOLE_PROPERTY));
  std::vector<xcb_window_t> windows;
  for (const auto& cookie : listCookies) {
    const CPropertyReply reply(xcb_get_property_reply(pConnection, cookie, nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32) continue;
    const auto* pWindows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    windows.insert(windows.end(), pWindows,
                   pWindows + xcb_get_property_value_length(reply.get()) / 4);
  }

  // One word more than the title needs, so that a longer title shows.
  const auto nTitleWords = static_cast<uint32_t>(strTitle.size() / 4 + 1);
  std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> titleCookies;
  titleCookies.reserve(windows.size());
  for (const xcb_window_t window : windows)
    titleCookies.emplace_back(xcb_get_property(pConnection, 0, window, m_dwNetWmNameAtom,
                                               m_dwUtf8StringAtom, 0, nTitleWords),
                              xcb_get_property(pConnection, 0, window, XCB_ATOM_WM_NAME,
                                               XCB_GET_PROPERTY_TYPE_ANY, 0, nTitleWords));
  // Every reply is collected, even after a match; a window gone meanwhile
  // answers with an error, which xcb frees.
  bool bFound = false;
  for (const auto& [netWmName, wmName] : titleCookies) {
    const CPropertyReply netWmNameReply(xcb_get_property_reply(pConnection, netWmName, nullptr));
    const CPropertyReply wmNameReply(xcb_get_property_reply(pConnection, wmName, nullptr));
    if (netWmNameReply && netWmNameReply->type == m_dwUtf8StringAtom)
      bFound = bFound || IsTitle(*netWmNameReply, strTitle);
    else if (wmNameReply && wmNameReply->type != XCB_ATOM_NONE)
      bFound = bFound || IsTitle(*wmNameReply, strTitle);
  }
  return bFound;
}

bool CX11TopLevelWindows::Connect() {
  m_pConnection =
      xcb_connect(m_strDisplayName.empty() ? nullptr : m_strDisplayName.c_str(), nullptr);
  if (xcb_connection_has_error(m_pConnection)) {
    Disconnect();
    if (!std::exchange(m_bToldNoDisplay, true))
      Log(LogCategory::Guards,
          "no X display: the search for sharing tools' windows cannot run on this desktop",
          LogLevel::Warning);
    return false;
  }
  // Interned for good, not only looked up: a window manager that starts
  // later uses the same atoms.
  const auto intern = [this](const char* pszName) {
    return xcb_intern_atom(m_pConnection, 0, static_cast<uint16_t>(std::strlen(pszName)), pszName);
  };
  const xcb_intern_atom_cookie_t cookies[] = {intern("_NET_CLIENT_LIST"), intern("_NET_WM_NAME"),
                                              intern("UTF8_STRING")};
  uint32_t* atoms[] = {&m_dwClientListAtom, &m_dwNetWmNameAtom, &m_dwUtf8StringAtom};
  bool bInterned = true;
  for (size_t i = 0; i < std::size(cookies); ++i) {
    std::unique_ptr<xcb_intern_atom_reply_t, CFreeReply> reply(
        xcb_intern_atom_reply(m_pConnection, cookies[i], nullptr));
    if (reply)
      *atoms[i] = reply->atom;
    else
      bInterned = false;
  }
  if (!bInterned) Disconnect();
  return bInterned;
}

void CX11TopLevelWindows::Disconnect() {
  if (m_pConnection != nullptr) xcb_disconnect(m_pConnection);
  m_pConnection = nullptr;
}
