#!/usr/bin/env bash
# The headless client's systemd units as systemd itself reads them: each
# copied beside a staged /usr/bin (the built quorveld where there is one,
# else a stand-in, as systemd only checks that the program can be run) and
# checked with `systemd-analyze verify`, which must report nothing; the
# system unit's sandbox is also rated, and must stay in the best band.
# A unit with an unknown key shows that the check does report this way.
#
# Usage: units_verify_test.sh UNITS_DIR BIN_DIR
set -euo pipefail
units=${1:?units folder} bin=${2:?build tree program folder}
command -v systemd-analyze >/dev/null || {
  echo "SKIP: systemd-analyze is not installed"
  exit 77
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/system" "$work/user" "$work/runtime"
chmod 700 "$work/runtime"
for program in quorveld quorvelctl; do
  if [ -x "$bin/$program" ]; then
    ln -s "$bin/$program" "$work/bin/$program"
  else
    cp "$(type -P true)" "$work/bin/$program"
  fi
done

# verify MANAGER UNIT: nothing on either output and a zero status.
verify() {
  local flags=(--man=no)
  [ "$1" = user ] && flags+=(--user)
  local out status=0
  out=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify "${flags[@]}" "$2" 2>&1) || status=$?
  [ "$status" -eq 0 ] && [ -z "$out" ] && return 0
  echo "systemd-analyze verify $1 $2 (status $status):" >&2
  echo "$out" >&2
  return 1
}

failed=0
for manager in system user; do
  unit=$work/$manager/quorveld.service
  sed "s|/usr/bin/|$work/bin/|g" "$units/$manager/quorveld.service" >"$unit"
  verify "$manager" "$unit" || failed=1
done

# A threshold in tenths: 2.5 is the top of the band systemd calls OK.
if ! systemd-analyze security --offline=yes --threshold=25 --no-pager \
  "$work/system/quorveld.service" >"$work/security.out" 2>&1; then
  echo "the system unit's sandbox is rated above 2.5:" >&2
  grep -e '✗' -e 'Overall' "$work/security.out" >&2
  failed=1
fi

sed 's/^Type=/Tpye=/' "$work/system/quorveld.service" >"$work/system/misspelt.service"
if verify system "$work/system/misspelt.service" 2>/dev/null; then
  echo "systemd-analyze verify did not report an unknown key" >&2
  failed=1
fi
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
