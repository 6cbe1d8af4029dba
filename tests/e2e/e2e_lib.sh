# shellcheck shell=bash disable=SC2034 # the scripts read what these helpers set
# Helpers shared by the end-to-end scripts; sourced, never run. Every script
# gets its own X server, its own portal simulator on a loopback address of its
# own, and private settings, runtime and keyring-less session directories, so
# the scripts can run side by side and never touch the user's own files.
#
# Arguments of every script: CLIENT SIMULATOR ARTIFACT_DIR.

set -euo pipefail

E2E_CLIENT=${1:?client binary}
E2E_SIM=${2:?portal simulator binary}
E2E_ARTIFACTS=${3:?artifact directory}
E2E_NAME=$(basename "$0" .sh)

# Every script runs in a network namespace of its own, with loopback and one
# card (a veth pair, both ends here) that holds the default route, through a
# gateway that nobody answers for: the client's capture helper watches a
# network that only the script has, whatever leaves by the route ends at the
# other end of the pair, and the fixed loopback addresses and the message
# port of one script never meet another.
if [ -z "${QUORVEL_E2E_OWN_NETWORK:-}" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the client's capture helper and the script's own network need root"
    exit 77
  fi
  exec unshare --net -- env QUORVEL_E2E_OWN_NETWORK=1 bash "$0" "$@"
fi
ip link set lo up
ip link add e2e0 type veth peer name e2e1
ip address add 10.99.0.1/24 dev e2e0
ip link set e2e0 up
ip link set e2e1 up
ip route add default via 10.99.0.2 dev e2e0

# The account every script logs in with; its uid is what the logout must carry.
E2E_USER=demo
E2E_PASSWORD=demo123
E2E_UID=20261222

E2E_PIDS=()
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/$E2E_NAME.XXXXXX")

e2e_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

e2e_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || {
      echo "SKIP: $tool is not installed"
      exit 77
    }
  done
}

# e2e_cleanup [STATUS]: the script's status, by default that of the last
# command (a trap of its own passes it, as it runs commands first).
e2e_cleanup() {
  local rc=${1:-$?} i
  # Newest first: the clients before the simulator and the X server.
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${E2E_PIDS[i]}" 2>/dev/null || continue
    e2e_wait_until 5 e2e_has_exited "${E2E_PIDS[i]}" || kill -9 "${E2E_PIDS[i]}" 2>/dev/null || true
    wait "${E2E_PIDS[i]}" 2>/dev/null || true
  done
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 77 ]; then
    local log
    for log in "$E2E_TMP"/*.log "$E2E_TMP"/*.out; do
      [ -f "$log" ] || continue
      echo "----- $(basename "$log")" >&2
      tail -n 40 "$log" >&2
    done
  fi
  rm -rf "$E2E_TMP"
  exit "$rc"
}
trap e2e_cleanup EXIT

# e2e_wait_until SECONDS COMMAND...: polls COMMAND every 0.1 s; fails once
# SECONDS have passed without success.
e2e_wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# The source tree, whose headers give the periods that the scripts wait for.
E2E_SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# e2e_code_constant FILE NAME: the number that "constexpr ... NAME = NUMBER;"
# gives in FILE under src/, so that a wait follows the client's own period;
# fails the script when FILE has no such constant.
e2e_code_constant() {
  local value
  value=$(sed -En "s/^\s*(static\s+)?constexpr\s+[a-z ]+\s$2\s*=\s*([0-9]+)\s*;.*/\2/p" \
    "$E2E_SOURCE_DIR/src/$1" 2>/dev/null) || true
  [[ "$value" =~ ^[0-9]+$ ]] || e2e_fail "src/$1 has no constant $2 that the script could read"
  echo "$value"
}

# e2e_code_seconds FILE NAME: such a constant in milliseconds, in whole
# seconds, rounded up.
e2e_code_seconds() {
  local ms
  ms=$(e2e_code_constant "$@") || return 1
  echo $(((ms + 999) / 1000))
}

# A child that has ended stays a zombie until waited for, so kill -0 alone
# would still find it.
e2e_has_exited() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || true
  [ -z "$state" ] || [ "$state" = Z ]
}
e2e_is_running() { ! e2e_has_exited "$1"; }

# e2e_wait_exit PID SECONDS: waits for a child to end and leaves its exit
# status in E2E_EXIT_STATUS; fails when it is still running after SECONDS.
e2e_wait_exit() {
  e2e_wait_until "$2" e2e_has_exited "$1" || return 1
  E2E_EXIT_STATUS=0
  wait "$1" || E2E_EXIT_STATUS=$?
}

# A private X server on a free display, no TCP, no access control needed for
# local clients; DISPLAY is exported for everything started afterwards.
# e2e_start_xvfb [NUMBER]: on display NUMBER rather than the first free one.
# In its own network namespace every script finds :0 free, since the
# abstract socket is per namespace; a client in another namespace reaches
# the server only by the socket file, which must then be the script's own.
e2e_start_xvfb() {
  rm -f "$E2E_TMP/display"
  # -noreset: a server that resets when its last client leaves (the check
  # below) closes a connection it has just accepted, and the client's start
  # fails with "could not connect to display".
  local options=(-screen 0 1024x768x24 -nolisten tcp -noreset)
  if [ -n "${1:-}" ]; then
    Xvfb ":$1" "${options[@]}" >"$E2E_TMP/xvfb.log" 2>&1 &
    echo "$1" >"$E2E_TMP/display"
  else
    Xvfb -displayfd 3 "${options[@]}" 3>"$E2E_TMP/display" >"$E2E_TMP/xvfb.log" 2>&1 &
  fi
  E2E_PIDS+=($!)
  e2e_wait_until 20 test -s "$E2E_TMP/display" || e2e_fail "Xvfb did not start"
  local display
  read -r display <"$E2E_TMP/display"
  export DISPLAY=":$display"
  unset XAUTHORITY
  # Clients in other network namespaces reach it only through the socket file.
  e2e_wait_until 10 test -S "/tmp/.X11-unix/X$display" ||
    e2e_fail "the X server on $DISPLAY made no socket file"
  e2e_wait_until 10 xdotool getmouselocation >/dev/null 2>&1 ||
    e2e_fail "the X server on $DISPLAY does not answer"
}

# A tray host on the X server: trayer's panel, top right.
e2e_start_tray_host() {
  trayer --edge top --align right --widthtype request --height 24 --SetDockType false \
    >"$E2E_TMP/trayer.log" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait_until 20 e2e_tray_panel >/dev/null || e2e_fail "trayer's panel did not appear"
}

# Prints trayer's panel window.
e2e_tray_panel() {
  xwininfo -root -children 2>/dev/null | awk '/\("panel" "trayer"\)/ { print $1; found = 1 }
    END { exit !found }'
}

# Prints the client's icon window docked below trayer's panel: the panel's
# own windows carry no class, a docked icon carries its program's.
e2e_tray_icon() {
  local panel
  panel=$(e2e_tray_panel) || return 1
  xwininfo -tree -id "$panel" 2>/dev/null |
    awk -v panel="$panel" '$1 != panel && /\("[^"]*" "[^"]*"\)/ { print $1; found = 1 }
      END { exit !found }'
}

# e2e_point_at WIN: moves the pointer onto the middle of the window.
e2e_point_at() {
  # shellcheck disable=SC2034 # all set by --shell
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  local x=$((X + WIDTH / 2)) y=$((Y + HEIGHT / 2))
  # --sync waits for the pointer to move, which it does not when already there.
  [[ "$(xdotool getmouselocation)" != "x:$x y:$y "* ]] || return 0
  xdotool mousemove --sync "$x" "$y"
}

# e2e_fake_browser: an xdg-open first on PATH that appends the number of its
# arguments and each of them, one a line, to $E2E_BROWSER_LOG; no browser and
# no traffic.
e2e_fake_browser() {
  E2E_BROWSER_LOG=$E2E_TMP/browser.log
  mkdir -p "$E2E_TMP/bin"
  cat >"$E2E_TMP/bin/xdg-open" <<SCRIPT
#!/bin/sh
{ echo "\$#"; for a in "\$@"; do printf '%s\n' "\$a"; done; } >>"$E2E_BROWSER_LOG"
SCRIPT
  chmod +x "$E2E_TMP/bin/xdg-open"
  export PATH="$E2E_TMP/bin:$PATH"
}

# e2e_start_sim ADDRESS [OPTION...]: the portal simulator on ADDRESS with the test
# account; its request log is $E2E_SIM_LOG.
e2e_start_sim() {
  E2E_SERVER=$1
  shift
  E2E_SIM_LOG=$E2E_TMP/sim-requests.log
  local checkout=$(($(date +%s) + 30 * 86400))
  # Plenty of traffic and time, so no low-figure warning comes up.
  echo "$E2E_USER $E2E_PASSWORD uid=$E2E_UID mode=1 flux=52428800000 seconds=36000" \
    "checkout=$checkout" >"$E2E_TMP/accounts"
  # The notice page is on port 80, which only root may open; elsewhere
  # another port, and the settings mark today's notice as seen (below).
  E2E_WEB_PORT=80
  [ "$(id -u)" -eq 0 ] || E2E_WEB_PORT=8080
  "$E2E_SIM" --address "$E2E_SERVER" --web-port "$E2E_WEB_PORT" --accounts "$E2E_TMP/accounts" \
    --log "$E2E_SIM_LOG" "$@" >"$E2E_TMP/sim.out" 2>&1 &
  E2E_PIDS+=($!)
  local sim=$!
  e2e_wait_until 20 grep -q "listening on heartbeat" "$E2E_TMP/sim.out" ||
    e2e_fail "the portal simulator did not start"
  e2e_is_running "$sim" || e2e_fail "the portal simulator ended"
}

# e2e_sim_count KIND [PATTERN]: how many requests of KIND the simulator logged,
# counting only lines that also match PATTERN.
e2e_sim_count() {
  [ -f "$E2E_SIM_LOG" ] || {
    echo 0
    return
  }
  awk -v kind="$1" -v pattern="${2:-}" '$1 == kind && index($0, pattern) { n++ } END { print n + 0 }' \
    "$E2E_SIM_LOG"
}

e2e_sim_has() { e2e_sim_count_above 0 "$@"; }

# e2e_sim_count_above N KIND [PATTERN]: more than N such requests were logged.
e2e_sim_count_above() {
  local floor=$1
  shift
  [ "$(e2e_sim_count "$@")" -gt "$floor" ]
}

# Private per-user directories: settings, runtime (single-instance lock and
# socket), home, and a session bus address that leads nowhere so a saved
# password never reaches a real keyring.
e2e_prepare_client_env() {
  mkdir -p "$E2E_TMP/config/quorvel" "$E2E_TMP/home" "$E2E_TMP/run"
  chmod 700 "$E2E_TMP/run"
  export XDG_CONFIG_HOME=$E2E_TMP/config XDG_RUNTIME_DIR=$E2E_TMP/run HOME=$E2E_TMP/home
  export XDG_CACHE_HOME=$E2E_TMP/home/.cache XDG_DATA_HOME=$E2E_TMP/home/.local/share
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/no-session-bus"
  export QT_QPA_PLATFORM=xcb
  unset SESSION_MANAGER
  if [ "${E2E_WEB_PORT:-80}" -ne 80 ]; then
    printf 'day=%d\n' "$(date +%-d)" >"$XDG_CONFIG_HOME/quorvel/login.conf"
    chmod 600 "$XDG_CONFIG_HOME/quorvel/login.conf"
  fi
}

# e2e_start_client TAG [OPTION...]: starts the client with OPTIONs; its pid is
# $E2E_STARTED_PID, its output $E2E_TMP/client-TAG.out.
e2e_start_client() {
  local tag=$1
  shift
  "$E2E_CLIENT" "$@" >"$E2E_TMP/client-$tag.out" 2>&1 &
  E2E_STARTED_PID=$!
  E2E_PIDS+=("$E2E_STARTED_PID")
}

# e2e_client_fail TAG PID WHY: fails the script for the client started as
# TAG, showing its whole output and whether and how it had ended.
e2e_client_fail() {
  local state="it still runs"
  if e2e_wait_exit "$2" 0; then
    state="it ended with status $E2E_EXIT_STATUS"
  fi
  echo "----- client-$1.out" >&2
  cat "$E2E_TMP/client-$1.out" >&2
  e2e_fail "$1: $3; $state"
}

# The client's windows all carry its class, and the main window and its
# message boxes all the caption "Quorvel"; what tells them apart is their
# kind. The main window is a normal window of its own; a message box (the
# start-up box of an unreadable MAC address among them) is a dialog
# transient for the main window; a message
# popup is a utility window, and menus and tips are override-redirect.

# e2e_window_class WIN: its WM_CLASS, as "instance", "class".
e2e_window_class() { xprop -id "$1" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = //p'; }

# Visible windows of the client whose name is exactly $1.
e2e_visible_windows() {
  local win
  for win in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    [ "$(e2e_window_class "$win")" = '"quorvel", "quorvel"' ] && echo "$win"
  done
  return 0
}
e2e_has_window() { [ -n "$(e2e_visible_windows "$1")" ]; }

# e2e_window_type WIN: the most specific of its _NET_WM_WINDOW_TYPE atoms,
# which comes first: _NET_WM_WINDOW_TYPE_NORMAL, ..._DIALOG, ...
e2e_window_type() {
  xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null |
    sed -n 's/^_NET_WM_WINDOW_TYPE(ATOM) = \([A-Z_]*\).*/\1/p'
}

# e2e_transient_for WIN: the window that WIN belongs to (WM_TRANSIENT_FOR),
# in hex; nothing for a window of its own.
e2e_transient_for() {
  xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p'
}

e2e_is_main_window() {
  [ "$(e2e_window_type "$1")" = _NET_WM_WINDOW_TYPE_NORMAL ] && [ -z "$(e2e_transient_for "$1")" ]
}

# A message box of the main window, shown or not.
e2e_is_message_box() {
  local owner
  [ "$(e2e_window_type "$1")" = _NET_WM_WINDOW_TYPE_DIALOG ] || return 1
  owner=$(e2e_transient_for "$1")
  [ -n "$owner" ] && e2e_is_main_window "$owner"
}

# The visible main windows, and the visible message boxes captioned Quorvel:
# the start-up box, and on a desktop without a tray the box that explains
# why the window stays shown.
e2e_visible_quorvel_windows_that() {
  local win
  for win in $(e2e_visible_windows Quorvel); do
    "$1" "$win" && echo "$win"
  done
  return 0
}
e2e_visible_main_windows() { e2e_visible_quorvel_windows_that e2e_is_main_window; }
e2e_startup_boxes() { e2e_visible_quorvel_windows_that e2e_is_message_box; }
e2e_has_startup_box() { [ -n "$(e2e_startup_boxes)" ]; }

# Answers a visible start-up message box, if there is one.
e2e_answer_startup_box() {
  local win
  for win in $(e2e_startup_boxes); do
    echo "answering the start-up message box $win" >&2
    timeout 5 xdotool windowfocus --sync "$win" key Return 2>/dev/null || true
  done
}

# Prints the visible main window; answers the start-up box with Return
# whenever it is up. Fails after 20 s.
e2e_find_main_window() {
  local deadline=$((SECONDS + 20)) win
  while ((SECONDS < deadline)); do
    win=$(e2e_visible_main_windows | head -n 1)
    if [ -n "$win" ]; then
      echo "$win"
      return 0
    fi
    e2e_answer_startup_box
    sleep 0.1
  done
  return 1
}

# The client's menus and tips on the screen: visible override-redirect
# windows of its class at the top of the tree.
e2e_popups() {
  local win info
  for win in $(xwininfo -root -children 2>/dev/null |
    awk '$1 ~ /^0x/ && /\("quorvel" "quorvel"\)/ { print $1 }'); do
    info=$(xwininfo -id "$win" 2>/dev/null) || continue
    grep -q "Map State: IsViewable" <<<"$info" &&
      grep -q "Override Redirect State: yes" <<<"$info" && echo "$win"
  done
  return 0
}
e2e_is_tip() { [ "$(e2e_window_type "$1")" = _NET_WM_WINDOW_TYPE_TOOLTIP ]; }
# A menu of the main window's, such as the tray's.
e2e_is_menu() {
  local owner
  owner=$(e2e_transient_for "$1")
  [ -n "$owner" ] && ! e2e_is_tip "$1" && e2e_is_main_window "$owner"
}
e2e_menus() {
  local win
  for win in $(e2e_popups); do
    e2e_is_menu "$win" && echo "$win"
  done
  return 0
}
e2e_has_menu() { [ -n "$(e2e_menus)" ]; }

e2e_is_mapped() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
e2e_is_unmapped() { ! e2e_is_mapped "$1"; }

# e2e_click_control WIN X Y [CX CY]: a left click at X, Y (dialog units) of
# a dialog of CX x CY dialog units, by default the 208 x 190 main window.
e2e_click_control() {
  local geometry width height
  geometry=$(xdotool getwindowgeometry "$1" | awk '/Geometry:/ { print $2 }')
  width=${geometry%x*}
  height=${geometry#*x}
  xdotool mousemove --sync --window "$1" $(($2 * width / ${4:-208})) $(($3 * height / ${5:-190})) \
    click 1
}

# e2e_answer_box CAPTION KEY: waits for the message box CAPTION and presses KEY in it.
e2e_answer_box() {
  local box deadline=$((SECONDS + 20))
  # The start-up box of an unreadable MAC address may stand in front of it.
  until e2e_has_window "$1"; do
    ((SECONDS < deadline)) || e2e_fail "no \"$1\" box appeared"
    [ "$1" = Quorvel ] || e2e_answer_startup_box
    sleep 0.1
  done
  box=$(e2e_visible_windows "$1" | head -n 1)
  timeout 10 xdotool windowfocus --sync "$box" key "$2"
}

# Types server, user and password into the main window WIN and presses Enter
# (the default button, Login).
e2e_type_login() {
  xdotool windowfocus --sync "$1"
  xdotool type --delay 20 "$E2E_SERVER"
  xdotool key Tab
  xdotool type --delay 20 "$E2E_USER"
  xdotool key Tab
  xdotool type --delay 20 "$E2E_PASSWORD"
}

e2e_screenshot() {
  mkdir -p "$E2E_ARTIFACTS"
  import -window "$1" "$E2E_ARTIFACTS/$2"
}

# How often the script's clients have gone online so far.
e2e_online_count() { cat "$E2E_TMP"/client-*.out 2>/dev/null | grep -c "quorvel.shell: online" || true; }
e2e_online_count_above() { [ "$(e2e_online_count)" -gt "$1" ]; }

# e2e_login_and_hide WIN [typed]: types the login into WIN unless the fields
# hold it already ("typed"), presses Enter and waits until the portal saw the
# login, the window is gone from the screen and the client is online (its
# tray menu and tip then say so).
e2e_login_and_hide() {
  local logins onlines
  logins=$(e2e_sim_count login "user=\"$E2E_USER\"")
  onlines=$(e2e_online_count)
  if [ "${2:-}" = typed ]; then
    xdotool windowfocus --sync "$1"
  else
    e2e_type_login "$1"
  fi
  xdotool key Return
  e2e_wait_until 20 e2e_sim_count_above "$logins" login "user=\"$E2E_USER\"" ||
    e2e_fail "the portal received no login"
  e2e_wait_until 20 e2e_is_unmapped "$1" || e2e_fail "the main window did not hide after the login"
  e2e_wait_until 20 e2e_online_count_above "$onlines" || e2e_fail "the client did not go online"
}
