#!/usr/bin/env bash
# The online status page of a logged-in client: the "Online status" button
# opens the portal's page for the session in the viewer; its "Self-service"
# hands the self-service link to the desktop's browser (a stand-in here that
# records its arguments) and leaves the page open; "Close" ends it and the
# main window takes input again.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop trayer import
# The page is "http://SERVER/user_info.php": port 80, which only root may open.
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the status page is served on port 80, which needs root"
  exit 77
fi

e2e_start_xvfb
# The login hides the window into the tray only where a tray shows it.
e2e_start_tray_host
e2e_start_sim 127.0.72.1
e2e_prepare_client_env

e2e_fake_browser

e2e_start_client first
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"
e2e_login_and_hide "$win"

# A second start brings the hidden window back.
e2e_start_client second
e2e_wait_exit "$E2E_STARTED_PID" 20 || e2e_fail "the second start did not end"
win=$(e2e_find_main_window) || e2e_fail "the second start did not bring the window back"

# "Online status" (66, 99, 62 x 17 dialog units).
e2e_click_control "$win" 97 107
viewer_window() { xdotool search --onlyvisible --classname '^quorvel-status-page$' 2>/dev/null | head -n 1; }
viewer_shown() { [ -n "$(viewer_window)" ]; }
e2e_wait_until 30 viewer_shown || e2e_fail "the status page did not open"
page=$(viewer_window)
viewer=$(xdotool getwindowpid "$page")
e2e_wait_until 30 e2e_sim_has status_page "uid=\"$E2E_UID\"" ||
  e2e_fail "the portal served no status page for uid $E2E_UID"
sleep 2 # let the page paint before the picture
e2e_screenshot "$page" status-page.png

# "Self-service" (92, 139, 55 x 14): one argument, the link of this user.
e2e_click_control "$page" 119 146 167 160
e2e_wait_until 20 test -s "$E2E_BROWSER_LOG" || e2e_fail "no link reached the browser"
mapfile -t call <"$E2E_BROWSER_LOG"
[ "${call[0]}" = 1 ] || e2e_fail "the browser got ${call[0]} arguments"
case "${call[1]}" in
  "http://127.0.72.1:8800/services1.php?checkid="[0-9][0-9][0-9][0-9]"&user_login_name=$E2E_USER&user_password="?*) ;;
  *) e2e_fail "unexpected self-service link: ${call[1]}" ;;
esac
e2e_is_mapped "$page" || e2e_fail "Self-service closed the status page"

# "Close" (14, 139, 47 x 14) ends the page; the client goes on.
e2e_click_control "$page" 37 146 167 160
e2e_wait_until 20 e2e_is_unmapped "$page" || e2e_fail "Close did not end the status page"
e2e_is_running "$client" || e2e_fail "the client ended with the status page"
e2e_wait_until 10 e2e_has_exited "$viewer" || e2e_fail "the viewer is still running"

# Escape ends the client, which logs the session out on the way. The window
# takes keys again once the client has seen the viewer end, which a slow
# build may take a moment for: Escape until it ends.
escape_ends_client() {
  xdotool windowfocus --sync "$win" key Escape 2>/dev/null || true
  e2e_wait_until 2 e2e_has_exited "$client"
}
e2e_wait_until 20 escape_ends_client || e2e_fail "the client did not end after Escape"
e2e_wait_exit "$client" 5 || e2e_fail "the client did not end after Escape"
e2e_wait_until 10 e2e_sim_has logout "uid=\"$E2E_UID\"" || e2e_fail "no logout on the way out"
echo "PASS"
