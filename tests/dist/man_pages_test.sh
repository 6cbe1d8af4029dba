#!/usr/bin/env bash
# Every manual page of the package renders without a warning, checked the way
# lintian checks them (UTF-8, 80 columns, groff's warnings on).
#
# Usage: man_pages_test.sh PAGE...
set -euo pipefail
command -v man >/dev/null || {
  echo "SKIP: man is not installed"
  exit 77
}
failed=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || {
    echo "$page: man failed" >&2
    failed=1
  }
  [ -z "$warnings" ] || {
    echo "$page:" >&2
    echo "$warnings" >&2
    failed=1
  }
done
[ "$failed" -eq 0 ] && echo "PASS: $# pages"
exit "$failed"
