// Top-level windows found by title on a real X server of the test's own,
// with openbox managing the windows that the test makes.

#include "platform/linux/x11_top_level_windows.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "test_x_server.h"

namespace {

constexpr char HOME_SHARE[] = "HomeShare";
// The two blanks before the bracket belong to the title; the cases below check that a title with
// one blank does not match.
constexpr char SYGATE[] = "Sygate Manager  [ Server ]";

// Generous: the window manager of a loaded machine may take its time.
bool WaitUntil(const std::function<bool()>& fnDone) {
  // The steady clock does not follow changes of the system time, so the 30 seconds hold even if
  // the clock is set meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fnDone()) {
    // Checked only after fnDone has failed, so the condition is tried at least once and a result
    // that is already there costs no sleep.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// XCB hands out replies from malloc, so they are released with free. The deleter is a function
// pointer and has to be passed at each construction; a null reply is never given to it.
template <class T>
using CReply = std::unique_ptr<T, decltype(&std::free)>;

// $DISPLAY set or unset for the object's life.
class CDisplayVariable {
 public:
  // Copies the old value first, because setenv and unsetenv may invalidate the pointer that getenv
  // returned. An empty optional removes the variable, which is not the same as setting it to an
  // empty text.
  explicit CDisplayVariable(const std::optional<std::string>& value) {
    if (const char* pszSaved = std::getenv("DISPLAY")) m_saved = pszSaved;
    if (value)
      setenv("DISPLAY", value->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  ~CDisplayVariable() {
    if (m_saved)
      setenv("DISPLAY", m_saved->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

 private:
  // Empty when DISPLAY was not set before; the destructor then unsets it again.
  std::optional<std::string> m_saved;
};

// The test's own X client: makes top-level windows and sees what the
// window manager does with them.
class CWindowMaker {
 public:
  // xcb_connect never returns null: a failure is kept in the connection object. IsConnected reads
  // it from there, and the destructor must disconnect in either case.
  explicit CWindowMaker(const std::string& strDisplayName)
      : m_pConnection(xcb_connect(strDisplayName.c_str(), nullptr)) {}
  ~CWindowMaker() { xcb_disconnect(m_pConnection); }

  bool IsConnected() const { return !xcb_connection_has_error(m_pConnection); }

  // A mapped window titled through WM_NAME, _NET_WM_NAME, both or neither.
  xcb_window_t Make(const std::optional<std::string>& wmName,
                    const std::optional<std::string>& netWmName) {
    // The titles are set before the window is mapped, so the window manager can read them as soon
    // as it takes the window over. The final Sync covers the X server only; the window manager
    // acts later in its own process, which is why MakeListed polls.
    const xcb_window_t window = xcb_generate_id(m_pConnection);
    xcb_create_window(m_pConnection, XCB_COPY_FROM_PARENT, window, Screen().root, 0, 0, 100, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, Screen().root_visual, 0, nullptr);
    if (wmName) SetText(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, *wmName);
    if (netWmName) SetText(window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), *netWmName);
    xcb_map_window(m_pConnection, window);
    Sync();
    return window;
  }

  void Destroy(xcb_window_t window) {
    xcb_destroy_window(m_pConnection, window);
    Sync();
  }

  // Asks the window manager to minimise the window (ICCCM's WM_CHANGE_STATE).
  void Minimise(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom("WM_CHANGE_STATE");
    message.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
    // Sent to the root window with the two substructure masks, since the window manager selects
    // those events there. Sync then shows only that the server has handled the request, so callers
    // wait on IsMinimised for the effect.
    xcb_send_event(m_pConnection, 0, Screen().root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    Sync();
  }

  bool IsMinimised(xcb_window_t window) {
    // WM_STATE names both the property and its type, hence the same atom twice in the request
    // below.
    const xcb_atom_t state = Atom("WM_STATE");
    CReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            m_pConnection, xcb_get_property(m_pConnection, 0, window, state, state, 0, 1), nullptr),
        &std::free);
    // One 32-bit unit is asked for, so a state that is present has 4 bytes. A window without the
    // property gives length 0 and one already destroyed gives no reply; both count as not
    // minimised.
    return reply && xcb_get_property_value_length(reply.get()) == 4 &&
           *static_cast<const uint32_t*>(xcb_get_property_value(reply.get())) ==
               XCB_ICCCM_WM_STATE_ICONIC;
  }

  // The window is in the root window's _NET_CLIENT_LIST.
  bool IsListed(xcb_window_t window) {
    // The limit of 4096 is in 32-bit units, one per window id, so a window further down the list
    // would not be seen.
    CReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_pConnection,
                               xcb_get_property(m_pConnection, 0, Screen().root,
                                                Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096),
                               nullptr),
        &std::free);
    if (!reply) return false;
    const auto* pWindows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    // The length comes in bytes and an id takes 4, so 12 bytes are 3 windows. Without the property
    // the count is 0 and the search finds nothing.
    const int nCount = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(pWindows, pWindows + nCount, window) != pWindows + nCount;
  }

 private:
  // The ICCCM's IconicState: sent as the wanted state in WM_CHANGE_STATE and read back as the
  // current one from WM_STATE.
  static constexpr uint32_t XCB_ICCCM_WM_STATE_ICONIC = 3;

  // The first screen of the setup data. The connection owns that data, so the reference holds only
  // while the connection is open, and a failed connection has none to give.
  const xcb_screen_t& Screen() const {
    return *xcb_setup_roots_iterator(xcb_get_setup(m_pConnection)).data;
  }

  // Costs a round trip per call. The 0 for only_if_exists makes the server create an unknown name,
  // so XCB_ATOM_NONE comes back only when the request itself fails.
  xcb_atom_t Atom(const char* pszName) {
    CReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            m_pConnection,
            xcb_intern_atom(m_pConnection, 0, static_cast<uint16_t>(std::strlen(pszName)), pszName),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  void SetText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
               const std::string& strText) {
    xcb_change_property(m_pConnection, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<uint32_t>(strText.size()), strText.data());
  }

  // A round trip: everything sent before has been handled by the server.
  void Sync() {
    // The server handles one client's requests in order, so the reply to this cheap query proves
    // that the earlier ones are done. The reply itself is of no use, and free accepts null.
    std::free(
        xcb_get_input_focus_reply(m_pConnection, xcb_get_input_focus(m_pConnection), nullptr));
  }

  xcb_connection_t* m_pConnection;
};

// An X server with openbox running, as a desktop offers it.
class X11TopLevelWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CTestXServer::ToolsInstalled()) GTEST_SKIP() << "Xvfb or openbox is not installed";
    ASSERT_TRUE(StartDesktop(-1));
  }

  bool StartDesktop(int nDisplay) {
    // The window manager has to run before the first window is made, since the tests wait for it
    // to list their windows.
    if (!m_server.Start(nDisplay) || !m_server.StartWindowManager()) return false;
    m_pMaker = std::make_unique<CWindowMaker>(m_server.DisplayName());
    return m_pMaker->IsConnected();
  }

  // A window of the given titles, once the window manager lists it.
  xcb_window_t MakeListed(const std::optional<std::string>& wmName,
                          const std::optional<std::string>& netWmName) {
    // A window that is never listed records a failure but is still returned, as ASSERT macros
    // cannot be used in a function with a result.
    const xcb_window_t window = m_pMaker->Make(wmName, netWmName);
    EXPECT_TRUE(WaitUntil([&] { return m_pMaker->IsListed(window); }))
        << "the window manager never listed the window";
    return window;
  }

  // Waits until the window manager has dropped the window, so a stale entry cannot answer the next
  // search.
  void DestroyUnlisted(xcb_window_t window) {
    m_pMaker->Destroy(window);
    EXPECT_TRUE(WaitUntil([&] { return !m_pMaker->IsListed(window); }));
  }

  CTestXServer m_server;
  // Declared after m_server and so destroyed before it: the client disconnects while its server is
  // still there.
  std::unique_ptr<CWindowMaker> m_pMaker;
};

// An empty optional means that the property is not set at all, not that the title is empty.
struct CTitleCase {
  std::optional<std::string> wmName;
  std::optional<std::string> netWmName;
  const char* pszSearched;
  bool bFound;
};

TEST_F(X11TopLevelWindowsTest, FindsExactTitlesOnly) {
  const CTitleCase cases[] = {
      {HOME_SHARE, {}, HOME_SHARE, true},
      {{}, HOME_SHARE, HOME_SHARE, true},
      {SYGATE, {}, SYGATE, true},
      {{}, SYGATE, SYGATE, true},
      {"HomeShare ", {}, HOME_SHARE, false},
      {{}, "Sygate Manager [ Server ]", SYGATE, false},
      {"Sygate Manager  [ Server", {}, SYGATE, false},
      {"homeshare", {}, HOME_SHARE, false},
      {HOME_SHARE, {}, "HomeShare ", false},
      // The UTF-8 title is the one shown; WM_NAME stands in only without it.
      {HOME_SHARE, "Other", HOME_SHARE, false},
      {"Other", HOME_SHARE, HOME_SHARE, true},
      {{}, "家庭共享 HomeShare", "家庭共享 HomeShare", true},
      {{}, {}, HOME_SHARE, false},
  };
  CX11TopLevelWindows windows(m_server.DisplayName());
  // Each case has its window alone on the desktop, so a match can come only from the titles under
  // test. The searching object stays the same throughout and has to notice each change.
  for (const auto& titleCase : cases) {
    SCOPED_TRACE(std::string(titleCase.wmName.value_or("(none)")) + " / " +
                 titleCase.netWmName.value_or("(none)") + " searched as " + titleCase.pszSearched);
    const xcb_window_t window = MakeListed(titleCase.wmName, titleCase.netWmName);
    EXPECT_EQ(windows.Exists(titleCase.pszSearched), titleCase.bFound);
    DestroyUnlisted(window);
  }
}

TEST_F(X11TopLevelWindowsTest, FindsBothToolsAmongOtherWindows) {
  for (const char* pszOther : {"Terminal", "Files", "HomeShare - Settings"})
    MakeListed(pszOther, {});
  MakeListed(HOME_SHARE, {});
  MakeListed({}, SYGATE);
  CX11TopLevelWindows windows(m_server.DisplayName());
  EXPECT_TRUE(windows.Exists(HOME_SHARE));
  EXPECT_TRUE(windows.Exists(SYGATE));
  // The start of a listed title is not enough, just as "HomeShare - Settings" above must not stand
  // in for "HomeShare".
  EXPECT_FALSE(windows.Exists("Sygate Manager"));
}

TEST_F(X11TopLevelWindowsTest, ByDefaultAsksTheDisplayOfTheEnvironment) {
  MakeListed(HOME_SHARE, {});
  const CDisplayVariable display(m_server.DisplayName());
  // The object has to be made while display is in scope, because the variable gets its old value
  // back at the end of the test.
  EXPECT_TRUE(CX11TopLevelWindows().Exists(HOME_SHARE));
}

TEST_F(X11TopLevelWindowsTest, AWindowDestroyedIsGone) {
  // One object is asked before and after, so an answer remembered from the first call would show.
  CX11TopLevelWindows windows(m_server.DisplayName());
  const xcb_window_t window = MakeListed(HOME_SHARE, {});
  ASSERT_TRUE(windows.Exists(HOME_SHARE));
  DestroyUnlisted(window);
  EXPECT_FALSE(windows.Exists(HOME_SHARE));
}

TEST_F(X11TopLevelWindowsTest, AMinimisedWindowIsFound) {
  const xcb_window_t window = MakeListed({}, SYGATE);
  m_pMaker->Minimise(window);
  // Without this wait the search could run before the window manager has acted, and would then
  // test an ordinary window.
  ASSERT_TRUE(WaitUntil([&] { return m_pMaker->IsMinimised(window); }));
  EXPECT_TRUE(CX11TopLevelWindows(m_server.DisplayName()).Exists(SYGATE));
}

// The server goes away and another takes its display: the calls after the
// loss answer false, a later one finds the new server's windows.
TEST_F(X11TopLevelWindowsTest, ConnectsAnewAfterTheServerIsGone) {
  // The desktop from SetUp runs on a display the server chose. This test has to claim the same
  // number twice, so it moves to one that others leave alone.
  const int nDisplay = CTestXServer::UnusedDisplay();
  m_pMaker.reset();
  m_server.Stop();
  ASSERT_TRUE(StartDesktop(nDisplay));
  CX11TopLevelWindows windows(m_server.DisplayName());
  MakeListed(HOME_SHARE, {});
  ASSERT_TRUE(windows.Exists(HOME_SHARE));

  m_pMaker.reset();
  m_server.Stop();
  // Asked twice: the first call still comes from the time of the lost server, the second has to
  // cope with a display where nobody answers.
  EXPECT_FALSE(windows.Exists(HOME_SHARE));
  EXPECT_FALSE(windows.Exists(HOME_SHARE));

  // The same number again, since windows was made with that display name and keeps asking for it.
  ASSERT_TRUE(StartDesktop(nDisplay));
  MakeListed(HOME_SHARE, {});
  EXPECT_TRUE(windows.Exists(HOME_SHARE));
}

using X11TopLevelWindowsWithoutDesktopTest = ::testing::Test;

// Without a window manager nobody keeps the client list.
TEST(X11TopLevelWindowsWithoutDesktopTest, FindsNothingWithoutAWindowManager) {
  if (!CTestXServer::ToolsInstalled()) GTEST_SKIP() << "Xvfb or openbox is not installed";
  CTestXServer server;
  ASSERT_TRUE(server.Start());
  CWindowMaker maker(server.DisplayName());
  // The window is mapped, carries both titles and lives as long as maker, so only the absent
  // client list can explain a false.
  maker.Make(HOME_SHARE, HOME_SHARE);
  EXPECT_FALSE(CX11TopLevelWindows(server.DisplayName()).Exists(HOME_SHARE));
}

TEST(X11TopLevelWindowsWithoutDesktopTest, FindsNothingWithoutADisplay) {
  // Two ways to have no display: a name where no server answers, and no DISPLAY variable for the
  // default constructor to use.
  EXPECT_FALSE(
      CX11TopLevelWindows(":" + std::to_string(CTestXServer::UnusedDisplay())).Exists(HOME_SHARE));
  const CDisplayVariable noDisplay(std::nullopt);
  EXPECT_FALSE(CX11TopLevelWindows().Exists(HOME_SHARE));
}

}  // namespace
