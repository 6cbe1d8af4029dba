#!/usr/bin/env bash
# The main window under a real window manager (openbox): it offers no
# maximise action, comes back where it was each time it hides and shows
# again, and its message boxes share the dialogs' background.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop trayer openbox import

e2e_start_xvfb
openbox >"$E2E_TMP/openbox.log" 2>&1 &
E2E_PIDS+=($!)
e2e_wait_until 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  e2e_fail "openbox did not start"
# Minimising hides the window into the tray only where a tray shows it.
e2e_start_tray_host
e2e_start_sim 127.0.71.6
e2e_prepare_client_env

e2e_start_client first
win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"
actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
case $actions in
  *MINIMIZE*) ;;
  *) e2e_fail "the window manager offers no minimise: $actions" ;;
esac
case $actions in
  *MAXIMIZE*) e2e_fail "the window manager offers maximise: $actions" ;;
esac

position() { xwininfo -id "$win" | awk '/Absolute upper-left/ { printf "%s ", $NF }'; }
# Where the window manager has put the window once it has done so: two
# readings apart agree.
settled_position() {
  local last now
  last=$(position)
  for _ in $(seq 50); do
    sleep 0.2
    now=$(position)
    [ "$now" = "$last" ] && break
    last=$now
  done
  echo "$now"
}
before=$(settled_position)
for round in 1 2 3; do
  xdotool windowminimize "$win"
  e2e_wait_until 10 e2e_is_unmapped "$win" || e2e_fail "round $round: minimising did not hide"
  # The way back for a user: a second start hands over to the running
  # client and ends.
  e2e_start_client "again$round"
  e2e_wait_until 10 e2e_is_mapped "$win" || e2e_fail "round $round: a second start did not show it"
  e2e_wait_exit "$E2E_STARTED_PID" 20 || e2e_fail "round $round: the second start did not end"
  [ "$E2E_EXIT_STATUS" -eq 0 ] ||
    e2e_fail "round $round: the second start ended with status $E2E_EXIT_STATUS"
  after=$(settled_position)
  [ "$after" = "$before" ] || e2e_fail "round $round: the window moved from $before to $after"
done

# Login with empty fields: the "Login Failed" box.
xdotool windowfocus --sync "$win" key Return
e2e_wait_until 20 e2e_has_window "Login Failed" || e2e_fail "no \"Login Failed\" box appeared"
box=$(e2e_visible_windows "Login Failed" | head -n 1)
sleep 0.3
e2e_screenshot "$box" window-manager-message-box.png
colour=$(import -window "$box" -crop 1x1+3+3 txt:- | grep -o 'srgb([0-9,]*)' | head -n 1)
[ "$colour" = "srgb(200,220,255)" ] || e2e_fail "the message box background is $colour"
echo "PASS"
