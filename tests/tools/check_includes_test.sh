#!/usr/bin/env bash
# Tests scripts/check-includes. The real tree is only run for its status; the
# rules themselves are tried on a small tree made here, which passes as made,
# with one include planted per case.
#
# Usage: check_includes_test.sh REPOSITORY_ROOT
set -euo pipefail

root=$(cd "${1:?repository root}" && pwd)
check=$root/scripts/check-includes
tmp=$(mktemp -d "${TMPDIR:-/tmp}/check_includes_test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0

trim() {
  local s=$1
  s=${s#"${s%%[! ]*}"}
  printf "%s" "${s%"${s##*[! ]}"}"
}

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The real tree, run from a copy: the result must not depend on where the
# tree lies, nor on whether the root is given or defaulted.
mkdir "$tmp/real"
cp -R "$root/src" "$tmp/real/src"
real_rc=0 real_out=$("$check" "$tmp/real") || real_rc=$?
default_rc=0 default_out=$("$check") || default_rc=$?
if [ "$real_rc" != "$default_rc" ] || [ "$real_out" != "$default_out" ]; then
  fail "copy of the real tree and the tree itself give different reports"
fi
echo "real tree: exit $real_rc ($(grep -c . <<<"$real_out") report lines)"

# The small tree; every include in it is allowed.
base=$tmp/base
mkdir -p "$base"/src/{app,text,platform/linux,platform/qt,portal,shell,guards,web}
add() { printf '%b\n' "${@:2}" >>"$base/src/$1"; }
add platform/clock.h '#pragma once'
add platform/window.h '#pragma once' '#include "platform/clock.h"' '#include <string>'
add platform/linux/system_clock.h '#pragma once' '#include "platform/clock.h"'
add platform/linux/system_clock.cpp '#include "platform/linux/system_clock.h"'
add platform/qt/qt_main_window.h '#pragma once' '#include "platform/window.h"'
add app/client_main.cpp '#include "platform/linux/system_clock.h"' \
  '#include "platform/qt/qt_main_window.h"' '#include "shell/client_dlg.h"'
add text/scramble.h '#pragma once'
add text/scramble.cpp '#include "text/scramble.h"'
add web/app_link.h '#pragma once'
add portal/login.h '#pragma once'
add portal/login.cpp '#include "portal/login.h"' '#include "platform/clock.h"'
add shell/tray_model.h '#pragma once'
add shell/client_dlg.h '#pragma once\r' '#  include "platform/window.h"\r' \
  '# include "shell/tray_model.h"\r' '#include "shell/build_settings.h"\r'
add shell/client_dlg.cpp '#include "shell/client_dlg.h"' '#include "portal/login.h"'
add guards/guard.h '#pragma once'

base_rc=0 base_out=$("$check" "$base") || base_rc=$?
if [ "$base_rc" != 0 ] || [ "$base_out" != "include directions: ok (15 files)" ]; then
  fail "the small tree as made: exit $base_rc: $base_out"
fi

# file to plant into | line planted | report expected ("ok", or a line of
# it, @ standing for the planted line's number)
cases='
portal/login.cpp          | #include "shell/client_dlg.h"            | src/portal/login.cpp:@: portal may not include "shell/client_dlg.h"
portal/login.cpp          | #  include "shell/client_dlg.h"\r        | src/portal/login.cpp:@: portal may not include "shell/client_dlg.h"
portal/login.cpp          | #include "platform/linux/system_clock.h" | src/portal/login.cpp:@: portal may not include "platform/linux/system_clock.h"
portal/login.cpp          | #include "guards/guard.h"                | src/portal/login.cpp:@: portal may not include "guards/guard.h"
shell/client_dlg.cpp      | #include "platform/qt/qt_main_window.h"  | src/shell/client_dlg.cpp:@: shell may not include "platform/qt/qt_main_window.h"
platform/window.h         | #include "shell/tray_model.h"             | src/platform/window.h:@: platform may not include "shell/tray_model.h"
platform/window.h         | #include "platform/linux/system_clock.h" | src/platform/window.h:@: platform may not include "platform/linux/system_clock.h"
platform/linux/system_clock.cpp | #include "portal/login.h"          | src/platform/linux/system_clock.cpp:@: platform/linux may not include "portal/login.h"
platform/linux/system_clock.cpp | #include "platform/qt/qt_main_window.h" | src/platform/linux/system_clock.cpp:@: platform/linux may not include "platform/qt/qt_main_window.h"
platform/qt/qt_main_window.h | #include "shell/client_dlg.h"         | src/platform/qt/qt_main_window.h:@: platform/qt may not include "shell/client_dlg.h"
guards/guard.h            | #include "portal/login.h"                | src/guards/guard.h:@: guards may not include "portal/login.h"
guards/guard.h            | #include "login.h"                       | src/guards/guard.h:@: guards may not include "login.h"
tools/helper.h            | #pragma once                             | src/tools/helper.h: unknown layer src/tools/
platform/linux/extra/x.h  | #pragma once                             | src/platform/linux/extra/x.h: unknown layer src/platform/linux/extra/
stray.h                   | #pragma once                             | src/stray.h: unknown layer src/
platform/qt/html_ctrl.cpp | #include "web/app_link.h"                | src/platform/qt/html_ctrl.cpp:@: platform/qt may not include "web/app_link.h"
platform/qt/qt_main.cpp   | #include "shell/client_dlg.h"            | src/platform/qt/qt_main.cpp:@: platform/qt may not include "shell/client_dlg.h"
text/scramble.cpp         | #include "platform/clock.h"              | src/text/scramble.cpp:@: text may not include "platform/clock.h"
text/scramble.cpp         | #include "portal/login.h"                | src/text/scramble.cpp:@: text may not include "portal/login.h"
platform/linux/system_clock.cpp | #include "text/scramble.h"        | src/platform/linux/system_clock.cpp:@: platform/linux may not include "text/scramble.h"
guards/guard.h            | #include "text/scramble.h"               | ok
web/app_link.h            | #include "text/scramble.h"               | ok
app/client_main.cpp       | #include "web/app_link.h"                | ok
guards/guard.h            | #include <shell/client_dlg.h>            | ok
shell/client_dlg.cpp      | #include "portal/login.h"                | ok
shell/client_dlg.cpp      | #include "guards/guard.h"                | ok
portal/login.cpp          | #include "platform/window.h"              | ok
portal/login.cpp          | // #include "shell/client_dlg.h"         | ok
platform/linux/system_clock.cpp | #include "platform/window.h"       | ok
'
while IFS='|' read -r file line expect; do
  file=$(trim "$file") line=$(trim "$line") expect=$(trim "$expect")
  [ -n "$file" ] || continue
  rm -rf "$tmp/case" && cp -R "$base" "$tmp/case"
  mkdir -p "$(dirname "$tmp/case/src/$file")"
  printf '%b\n' "$line" >>"$tmp/case/src/$file"
  n=$(wc -l <"$tmp/case/src/$file")
  rc=0 out=$("$check" "$tmp/case") || rc=$?
  if [ "$expect" = ok ]; then
    [ "$rc" = 0 ] || fail "$line in $file: exit $rc, expected 0: $out"
  elif [ "$rc" != 1 ] || [ "$out" != "${expect//@/$n}" ]; then
    fail "$line in $file: exit $rc, expected 1 and '${expect//@/$n}': $out"
  fi
done <<<"$cases"

[ "$failures" = 0 ] && echo "check-includes: all cases behave"
exit $((failures > 0))
