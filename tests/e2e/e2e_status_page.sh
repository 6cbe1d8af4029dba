#!/usr/bin/env bash
# The online status page of a logged-in client: the "Online status" button
# opens the portal's page for the session in the viewer; its "Self-service"
# hands the self-service link to the desktop's browser (a stand-in here that
# records its arguments, its command line as /proc shows it to every local
# user, and the page it was given) without the scrambled password on any
# command line, and leaves the page open; "Close" ends it and the main
# window takes input again.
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
E2E_BROWSER_CMDLINE=$E2E_TMP/browser-cmdline.log
cat >"$E2E_TMP/bin/xdg-open" <<SCRIPT
#!/bin/sh
tr '\\0' '\\n' </proc/\$\$/cmdline >>"$E2E_BROWSER_CMDLINE"
case "\$1" in file://*)
  stat -c %a "\${1#file://}" >"$E2E_TMP/browser-page.mode"
  cp "\${1#file://}" "$E2E_TMP/browser-page.html" ;;
esac
{ echo "\$#"; for a in "\$@"; do printf '%s\\n' "\$a"; done; } >>"$E2E_BROWSER_LOG"
SCRIPT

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

# "Self-service" (92, 139, 55 x 14): one argument, a page of the user's own
# in the runtime folder that leads to the link of this user.
e2e_click_control "$page" 119 146 167 160
e2e_wait_until 20 test -s "$E2E_BROWSER_LOG" || e2e_fail "nothing reached the browser"
mapfile -t call <"$E2E_BROWSER_LOG"
[ "${call[0]}" = 1 ] || e2e_fail "the browser got ${call[0]} arguments"
case "${call[1]}" in
  "file://$XDG_RUNTIME_DIR/quorvel-link-"*.html) ;;
  *) e2e_fail "the browser was not given a page of the runtime folder: ${call[1]}" ;;
esac
[ "$(cat "$E2E_TMP/browser-page.mode")" = 600 ] || e2e_fail "the page is readable by others"
link=$(sed -n 's/.*location.replace("\([^"]*\)").*/\1/p' "$E2E_TMP/browser-page.html")
case "$link" in
  "http://127.0.72.1:8800/services1.php?checkid="[0-9][0-9][0-9][0-9]"&user_login_name=$E2E_USER&user_password="?*) ;;
  *) e2e_fail "the page does not lead to the self-service link: $(cat "$E2E_TMP/browser-page.html")" ;;
esac
scrambled=${link##*user_password=}
for secret in "$scrambled" "$E2E_PASSWORD" user_password; do
  ! grep -qF -- "$secret" "$E2E_BROWSER_CMDLINE" || e2e_fail "the browser's command line holds $secret"
done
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
