#!/usr/bin/env bash
# scripts/run as an ordinary user: without sudo it says at once that it
# needs root or sudo, before installing or building anything; with sudo it
# goes on to install the packages. It runs from a copy of the script in a
# tree whose scripts/install-deps only records that it was called, as a user
# (nobody) whose PATH holds no more than the commands the start uses.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
run_as_user=()
if [ "$(id -u)" -eq 0 ]; then
  run_as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# CASE: without-sudo | with-sudo
for case in without-sudo with-sudo; do
  tree=$work/$case
  mkdir -p "$tree/scripts" "$tree/bin"
  cp "$source_dir/scripts/run" "$tree/scripts/run"
  printf '#!/bin/sh\necho called >"%s"\nexit 3\n' "$tree/install-deps.called" \
    >"$tree/scripts/install-deps"
  chmod 755 "$tree/scripts/install-deps"
  for tool in bash sh dirname id; do ln -s "$(command -v "$tool")" "$tree/bin/$tool"; done
  [ "$case" = without-sudo ] || printf '#!/bin/sh\nexec "$@"\n' >"$tree/bin/sudo"
  chmod -R a+rX "$tree"
  chmod a+w "$tree"
  status=0
  "${run_as_user[@]}" env -i PATH="$tree/bin" HOME="$tree" bash "$tree/scripts/run" \
    >"$tree/out" 2>&1 || status=$?
  case $case in
    without-sudo)
      [ "$status" -ne 0 ] || fail "$case: it succeeded"
      grep -q "scripts/run needs root or sudo" "$tree/out" || fail "$case: it said: $(cat "$tree/out")"
      [ ! -e "$tree/install-deps.called" ] || fail "$case: it went on to install packages"
      ;;
    with-sudo)
      [ -e "$tree/install-deps.called" ] || fail "$case: it stopped before the packages: $(cat "$tree/out")"
      ! grep -q "needs root or sudo" "$tree/out" || fail "$case: it asked for sudo that is there"
      ;;
  esac
done
echo PASS
