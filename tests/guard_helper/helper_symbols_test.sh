#!/usr/bin/env bash
# The capture helper's symbols hold none of the client's text, settings,
# keyring, browser, codec or Qt code: the privileged program links only what
# it runs. Only our own names and those of the libraries behind that code
# are looked for, so a sanitizer's runtime in the binary changes nothing.
# Given the client binary too, each name must show there, so that a renamed
# function cannot make its check pass. nm comes with binutils
# (build-essential).
#
# Usage: helper_symbols_test.sh HELPER [CLIENT]
set -euo pipefail
helper=$1
client=${2:-}

# What the helper must not hold: a label, then an extended regular
# expression over `nm -C` lines.
forbidden='
scrambler|\b(Un)?[Ss]crambleText\b
URL encoder|\bUrlEncode\b
settings file|\bCSettingsFile\b|\b(Parse|Format)SettingsText\b|\bISettingsStore\b
keyring|\bCLibsecretStore\b|\bISecretStore\b|\bsecret_(password|service|schema)_
URL opener|\bCXdgUrlOpener\b|\bIUrlOpener\b
text codec|\bUtf8ToCp936\b|\bCp936ToUtf8\b|\biconv_open\b
Qt|\bQ[A-Z][a-z][A-Za-z0-9]*::|@Qt_[0-9]|\bqt_
'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm -C "$helper" >"$work/helper" || true
# A binary without a symbol table would pass every check below.
grep -q '\bRunCaptureLoop\b' "$work/helper" || {
  echo "no symbols of the helper's own in $helper" >&2
  exit 1
}
[ -z "$client" ] || nm -C "$client" >"$work/client" || true

failed=0
while IFS='|' read -r label pattern; do
  [ -n "$label" ] || continue
  if grep -E "$pattern" "$work/helper" >"$work/found"; then
    echo "the helper links the $label:" >&2
    head -n 5 "$work/found" >&2
    failed=1
  fi
  if [ -n "$client" ] && ! grep -qE "$pattern" "$work/client"; then
    echo "the check for the $label finds nothing in the client either: $pattern" >&2
    failed=1
  fi
done <<<"$forbidden"
[ "$failed" -eq 0 ] && echo "the helper links none of the client's text, settings or Qt code"
exit "$failed"
