#!/usr/bin/env bash
# The two desktop options under openbox with a tray, and a stand-in
# notification server on a session bus of the script's own. Both switches
# are stored without a display. With notifications on, a pushed message is
# a notification and no popup; kind 0 still logs out, and invoking its
# notification shows the window. With close to tray on, Escape and the
# close box hide the window and the session stays; with both off, a pushed
# message is a popup whose frame offers neither minimise nor maximise and
# whose caption moves it, a later --notifications=on meets no server (gone
# from the bus) and the popups stay, and the close box and Escape end the
# client with its logout.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop trayer openbox dbus-daemon curl
/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null || {
  echo "SKIP: python3-dbus and python3-gi are needed for the notification server"
  exit 77
}
HERE=$(cd "$(dirname "$0")" && pwd)

e2e_start_xvfb
openbox >"$E2E_TMP/openbox.log" 2>&1 &
E2E_PIDS+=($!)
e2e_wait_until 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  e2e_fail "openbox did not start"
e2e_start_tray_host
e2e_start_sim 127.0.76.1
e2e_prepare_client_env

# The session bus and the notification server on it.
source "$HERE/../support/dbus/session_bus_lib.sh"
session_bus_start "$E2E_TMP" || e2e_fail "the session bus did not come up"
E2E_PIDS+=("$SESSION_BUS_PID")
NOTIFY_LOG=$E2E_TMP/notify.log
touch "$NOTIFY_LOG"
/usr/bin/python3 "$HERE/../support/dbus/notifications_standin.py" "$E2E_TMP/standin.ready" "$NOTIFY_LOG" \
  --markup >"$E2E_TMP/standin.log" 2>&1 &
E2E_PIDS+=($!)
standin=$!
e2e_wait_until 20 test -s "$E2E_TMP/standin.ready" || e2e_fail "the notification server did not start"

push() {
  curl -sf "http://$E2E_SERVER:$E2E_WEB_PORT/sim/push?to=127.0.0.1&kind=$1&text=$2" >/dev/null ||
    e2e_fail "the simulator did not push $1&$2"
}
# notified BODY: a Notify with that body (line breaks as \n) has come.
# (The body through the environment: awk would read escapes in -v.)
notified() { BODY=$1 awk -F '\t' '$6 == ENVIRON["BODY"] { found = 1 } END { exit !found }' "$NOTIFY_LOG"; }
notify_field() { BODY=$1 awk -F '\t' -v field="$2" '$6 == ENVIRON["BODY"] { print $field; exit }' "$NOTIFY_LOG"; }
logouts() { e2e_sim_count logout; }
# show: a second start hands over to the running client, which shows its window.
show() {
  e2e_start_client "show$1"
  e2e_wait_until 10 e2e_is_mapped "$win" || e2e_fail "$1: a second start did not show the window"
  e2e_wait_exit "$E2E_STARTED_PID" 20 || e2e_fail "$1: the second start did not end"
}
settings=$XDG_CONFIG_HOME/quorvel/login.conf

# Both switches answer without a display.
env -u DISPLAY "$E2E_CLIENT" --notifications=on --close-to-tray=on ||
  e2e_fail "the switches failed without a display"
grep -qx "notifications=1" "$settings" && grep -qx "close_to_tray=1" "$settings" ||
  e2e_fail "the switches stored nothing: $(cat "$settings")"

# Both on.
e2e_start_client on
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"
e2e_login_and_hide "$win"
push 2 hello
e2e_wait_until 20 notified hello || e2e_fail "no notification for the message: $(cat "$NOTIFY_LOG")"
[ "$(notify_field hello 3)/$(notify_field hello 4)/$(notify_field hello 5)" = "Quorvel/Quorvel/" ] ||
  e2e_fail "the notification is not Quorvel's plain one: $(cat "$NOTIFY_LOG")"
! e2e_has_window Message || e2e_fail "a popup came up beside the notification"

# Escape and the close box hide the window; the session stays.
for way in Escape alt+F4; do
  show "$way"
  xdotool windowactivate --sync "$win" key "$way"
  e2e_wait_until 10 e2e_is_unmapped "$win" || e2e_fail "$way did not hide the window"
  e2e_is_running "$client" || e2e_fail "$way ended the client"
done
[ "$(logouts)" -eq 0 ] || e2e_fail "closing into the tray logged the session out"

# Kind 0: offline with the session's logout; its notification's action
# brings the window back.
push 0 timeout_error
body='Your are offline.\nTime out.'
e2e_wait_until 20 notified "$body" || e2e_fail "no notification for kind 0: $(cat "$NOTIFY_LOG")"
[ "$(notify_field "$body" 5)" = "default,Show Quorvel" ] ||
  e2e_fail "the kind-0 notification has no default action: $(cat "$NOTIFY_LOG")"
e2e_wait_until 10 eval '[ "$(logouts)" -eq 1 ]' || e2e_fail "kind 0 did not log the session out"
e2e_is_unmapped "$win" || e2e_fail "the window came back before the action"
dbus-send --session --print-reply --dest=org.freedesktop.Notifications \
  /org/freedesktop/Notifications org.quorvel.Test.InvokeAction \
  "uint32:$(notify_field "$body" 1)" string:default >/dev/null || e2e_fail "no action was invoked"
e2e_wait_until 10 e2e_is_mapped "$win" || e2e_fail "the notification's action did not show the window"
! e2e_has_window Message || e2e_fail "a popup came up beside the kind-0 notification"
# The tray's Exit is not the close box: SIGTERM ends the client the same way.
kill -TERM "$client"
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end on SIGTERM"

# Both off.
env -u DISPLAY "$E2E_CLIENT" --notifications=off --close-to-tray=off ||
  e2e_fail "the switches failed without a display"
e2e_start_client off
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"
# The server and the user name are remembered, the password is not.
e2e_click_control "$win" 100 63
xdotool type --delay 20 "$E2E_PASSWORD"
e2e_login_and_hide "$win" typed
notifies=$(wc -l <"$NOTIFY_LOG")
push 2 plain
e2e_wait_until 20 e2e_has_window Message || e2e_fail "no popup for the message"
popup=$(e2e_visible_windows Message | head -n 1)
actions=$(xprop -id "$popup" _NET_WM_ALLOWED_ACTIONS)
case $actions in
  *MINIMIZE* | *MAXIMIZE*) e2e_fail "the popup's frame offers minimise or maximise: $actions" ;;
esac
e2e_screenshot "$popup" desktop-options-popup.png
# Its caption bar moves it.
corner() { xwininfo -id "$popup" | awk '/Absolute upper-left/ { c = c $NF " " } END { print c }'; }
read -r x y < <(corner)
xdotool mousemove --sync "$((x + 60))" "$((y + 6))" mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove --sync "$((x + 60 - 20 * step))" "$((y + 6 - 10 * step))"; done
xdotool mouseup 1
e2e_wait_until 10 eval '[ "$(corner)" = "$((x - 100)) $((y - 50)) " ]' ||
  e2e_fail "dragging the caption from $x,$y by -100,-50 left the popup at $(corner)"
xdotool windowfocus --sync "$popup" key Return
e2e_wait_until 10 eval '! e2e_has_window Message' || e2e_fail "Close did not close the popup"

# Chosen by a later start while no notification server is on the bus: the
# popups stay.
kill "$standin"
e2e_wait_exit "$standin" 10 || e2e_fail "the notification server did not end"
env -u DISPLAY "$E2E_CLIENT" --notifications=on || e2e_fail "--notifications=on failed"
for text in first second; do
  push 2 "$text"
  e2e_wait_until 20 e2e_has_window Message || e2e_fail "no popup for '$text' without a server"
  xdotool windowfocus --sync "$(e2e_visible_windows Message | head -n 1)" key Return
  e2e_wait_until 10 eval '! e2e_has_window Message' || e2e_fail "Close did not close the popup"
done
[ "$(wc -l <"$NOTIFY_LOG")" -eq "$notifies" ] || e2e_fail "a notification came with them off"

# The close box and Escape end the client, each with the logout.
env -u DISPLAY "$E2E_CLIENT" --notifications=off || e2e_fail "--notifications=off failed"
for way in alt+F4 Escape; do
  if [ "$way" = Escape ]; then
    e2e_start_client escape
    client=$E2E_STARTED_PID
    win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"
    e2e_click_control "$win" 100 63
    xdotool type --delay 20 "$E2E_PASSWORD"
    e2e_login_and_hide "$win" typed
  fi
  before=$(logouts)
  show "end-$way"
  xdotool windowactivate --sync "$win" key "$way"
  e2e_wait_exit "$client" 20 || e2e_fail "$way did not end the client"
  [ "$(logouts)" -eq $((before + 1)) ] || e2e_fail "$way ended the client without its logout"
done
echo "PASS"
