#!/usr/bin/env bash
# A Wayland session: weston's headless back end with XWayland, and the
# client started with both WAYLAND_DISPLAY and DISPLAY given, as a Wayland
# desktop starts it. It chooses X11 through XWayland, starts and shows its
# main window there. Then a session with no X display at all: the client
# runs on Wayland itself and maps its main window as a toplevel surface.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require weston Xwayland xdotool xwininfo xprop

e2e_start_sim 127.0.71.4
e2e_prepare_client_env
# The desktop's own choice, not the scripts' X11 one.
unset QT_QPA_PLATFORM DISPLAY
weston --backend=headless-backend.so --xwayland --socket=wayland-e2e --idle-time=0 \
  --log="$E2E_TMP/weston.log" >"$E2E_TMP/weston.out" 2>&1 &
E2E_PIDS+=($!)
weston_pid=$!
xwayland_display() { sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$E2E_TMP/weston.log"; }
e2e_wait_until 20 eval '[ -n "$(xwayland_display 2>/dev/null)" ]' || {
  e2e_is_running "$weston_pid" || {
    echo "SKIP: weston's headless back end does not run here: $(tail -n 5 "$E2E_TMP/weston.log")"
    exit 77
  }
  e2e_fail "weston offered no XWayland display"
}
export WAYLAND_DISPLAY=wayland-e2e
DISPLAY=$(xwayland_display)
export DISPLAY
# XWayland starts on the first X client; the first answer may take a moment.
e2e_wait_until 20 xdotool getmouselocation >/dev/null 2>&1 || e2e_fail "XWayland does not answer"

e2e_start_client wayland
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_client_fail wayland "$client" "no main window on XWayland"
echo "the main window $win on XWayland's $DISPLAY"
e2e_is_running "$client" || e2e_client_fail wayland "$client" "the client ended"
kill -TERM "$client"
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end"
kill -TERM "$weston_pid"

# No X display: Qt's own Wayland platform. The headless compositor has no
# seat, which Qt 6.4's Wayland text input does not survive in a line edit,
# so the input method is the plain compose one here (a desktop has a seat).
unset DISPLAY
weston --backend=headless-backend.so --socket=wayland-native --idle-time=0 \
  --log="$E2E_TMP/weston-native.log" >"$E2E_TMP/weston-native.out" 2>&1 &
E2E_PIDS+=($!)
export WAYLAND_DISPLAY=wayland-native
e2e_wait_until 20 test -S "$XDG_RUNTIME_DIR/wayland-native" || e2e_fail "weston offered no socket"
WAYLAND_DEBUG=1 QT_IM_MODULE=compose e2e_start_client native
client=$E2E_STARTED_PID
# The protocol log shows the window's toplevel and the compositor's
# configure acknowledged, after which the surface is on the screen.
mapped() {
  grep -q 'xdg_toplevel@[0-9]*\.set_title("Quorvel")' "$E2E_TMP/client-native.out" &&
    grep -q 'xdg_surface@[0-9]*\.ack_configure' "$E2E_TMP/client-native.out"
}
e2e_wait_until 20 mapped || e2e_client_fail native "$client" "no toplevel surface on Wayland"
grep -q 'wl_registry.*"wl_compositor"' "$E2E_TMP/client-native.out" ||
  e2e_client_fail native "$client" "the client did not speak Wayland itself"
e2e_is_running "$client" || e2e_client_fail native "$client" "the client ended"
kill -TERM "$client"
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end on Wayland"
echo "PASS"
