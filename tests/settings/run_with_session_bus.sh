#!/bin/sh
# Runs a test program on a private D-Bus session bus, in a throw-away home.
#   keyring: with gnome-keyring-daemon serving the Secret Service, unlocked
#   bare:    with a bus on which nothing is activatable (no Secret Service)
#   prompt:  with gnome-keyring-daemon holding no keyring yet, and an X
#            display (Xvfb) for its prompts
# Usage: run_with_session_bus.sh keyring|bare|prompt PROGRAM [ARGS...]
set -eu
mode=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/quorvel-bus-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CONFIG_HOME="$work/home/.config" QUORVEL_TEST_BUS="$mode"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

rc=0
case "$mode" in
  keyring)
    timeout 120 dbus-run-session -- sh -c '
      printf %s test-password | gnome-keyring-daemon --foreground --unlock --components=secrets \
        >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
      daemon=$!
      i=0
      until dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
          grep -q "boolean true"; do
        i=$((i + 1))
        if [ $i -gt 100 ]; then
          echo "the keyring daemon did not come up" >&2
          cat "$XDG_RUNTIME_DIR/keyring.log" >&2
          kill $daemon 2>/dev/null
          exit 1
        fi
        sleep 0.1
      done
      rc=0
      "$@" || rc=$?
      kill $daemon 2>/dev/null || true
      wait $daemon 2>/dev/null || true
      exit $rc
    ' sh "$@" || rc=$?
    ;;
  prompt)
    display=
    for n in $(seq 90 130); do
      if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=:$n; break; fi
    done
    [ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    i=0
    until [ -e "/tmp/.X11-unix/X${display#:}" ]; do
      i=$((i + 1)); [ $i -gt 100 ] && { echo "Xvfb did not come up" >&2; exit 1; }
      sleep 0.1
    done
    # The prompter is a GTK program: without the accessibility bridge it
    # starts no accessibility bus of its own on the way to its window.
    DISPLAY=$display NO_AT_BRIDGE=1 timeout 120 dbus-run-session -- sh -c '
      gnome-keyring-daemon --foreground --components=secrets >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
      daemon=$!
      "$@" || rc=$?
      kill $daemon 2>/dev/null || true
      wait $daemon 2>/dev/null || true
      exit ${rc:-0}
    ' sh "$@" || rc=$?
    kill $xvfb 2>/dev/null || true
    wait $xvfb 2>/dev/null || true
    ;;
  bare)
    timeout 120 dbus-run-session --config-file="$here/bare_session_bus.conf" -- "$@" || rc=$?
    ;;
  *)
    echo "unknown mode: $mode" >&2
    exit 2
    ;;
esac
exit $rc
