#!/usr/bin/env bash
# The client's start loads no library that its window does not need: libcurl
# with its TLS stack, libsecret and GIO come later, through the bus module
# and on the first exchange, so no link of the program names them; the bus
# module names the two that it carries. Qt Network is needed by nothing of
# the client's (the single instance has a socket of its own).
set -euo pipefail
client=$1
bus_module=$(dirname "$client")/libquorvel-bus.so

needed() { readelf -d "$1" | awk '/\(NEEDED\)/ { gsub(/[][]/, "", $5); print $5 }'; }

fail=0
for library in libcurl libssl libgnutls libsecret-1 libgio-2.0 libgobject-2.0 libQt6Network; do
  if needed "$client" | grep -q "^$library\.so"; then
    echo "quorvel links $library, which its start would load" >&2
    fail=1
  fi
done
for library in libsecret-1 libgio-2.0; do
  needed "$bus_module" | grep -q "^$library\.so" || {
    echo "the bus module does not carry $library" >&2
    fail=1
  }
done
exit "$fail"
