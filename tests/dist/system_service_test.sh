#!/usr/bin/env bash
# The system unit's command line, run as systemd would run it where systemd
# cannot run here: ExecStart, Environment=, User= (an ordinary user),
# RuntimeDirectory=, LoadCredential=, UMask=, the ambient capabilities, the
# bounding set and no-new-privs are read from the unit file; the daemon's and
# helper's paths in it are mapped to copies of the built programs, the
# settings file to a private one naming the portal simulator, and the
# credential's file to a private folder as $CREDENTIALS_DIRECTORY. Then:
# readiness comes on $NOTIFY_SOCKET, quorvelctl finds the control socket in
# $RUNTIME_DIRECTORY, the login carries the credential's password (the
# portal accepts it), every log line carries its level, and SIGTERM logs out
# and ends with status 0.
#
# Usage: system_service_test.sh QUORVELD SIMULATOR ARTIFACT_DIR QUORVELCTL UNIT
# (QUORVELD "none" where it is not built: skipped).
set -euo pipefail
if [ ! -x "${1:-none}" ]; then
  echo "SKIP: quorveld is not built"
  exit 77
fi
source "$(dirname "$0")/../e2e/e2e_lib.sh"
ctl=${4:?quorvelctl} unit=${5:?system unit}
e2e_require setpriv setcap python3

# unit_values KEY: the values of KEY= in the unit's [Service], one a line.
unit_values() { sed -n "/^\[Service\]/,/^\[/s/^$1=//p" "$unit"; }
# caps KEY: the unit's capability list as setpriv takes it, +net_raw,...
caps() { unit_values "$1" | tr ' ' '\n' | sed -n 's/^CAP_\(.*\)/+\L\1/p' | paste -sd, -; }

[ "$(unit_values Type)" = notify ] || e2e_fail "the unit is not Type=notify"
[ -n "$(unit_values User)" ] || e2e_fail "the unit names no User="
service_user=65534 # the package's own user stands for nobody here

e2e_start_sim 127.0.71.1
chmod 755 "$E2E_TMP"
bin=$E2E_TMP/bin
mkdir -p "$bin"
cp "$E2E_CLIENT" "$bin/quorveld"
cp "$(dirname "$E2E_CLIENT")/quorvel-guard" "$bin/quorvel-guard"
cp "$ctl" "$bin/quorvelctl"
setcap cap_net_raw,cap_net_admin+ep "$bin/quorvel-guard"
chmod 755 "$bin" "$bin"/*

# The settings as the example ships them, with this portal and account.
settings=$E2E_TMP/quorveld.conf
{
  cat "$(dirname "$unit")/../../quorveld.conf"
  echo "ip=$E2E_SERVER"
  echo "uname=$E2E_USER"
} >"$settings"
chmod 644 "$settings"

# LoadCredential=ID:PATH: systemd copies PATH into a folder of the service
# user's own, 0500, the file 0400.
credentials=$E2E_TMP/credentials
mkdir -p "$credentials"
credential=$(unit_values LoadCredential)
[ "${credential%%:*}" = quorvel-password ] || e2e_fail "the unit loads no quorvel-password: $credential"
printf '%s' "$E2E_PASSWORD" >"$credentials/${credential%%:*}"
chown -R "$service_user:$service_user" "$credentials"
chmod 400 "$credentials"/*
chmod 500 "$credentials"

runtime=$E2E_TMP/run/$(unit_values RuntimeDirectory)
mkdir -p "$runtime"
chown "$service_user:$service_user" "$runtime"

# The service manager's end of $NOTIFY_SOCKET: every datagram, a line each.
notify=$E2E_TMP/notify.socket
python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
import os; os.chmod(sys.argv[1], 0o777)
with open(sys.argv[2], "a") as out:
    while True:
        data = s.recv(4096)
        out.write(data.decode("utf-8", "replace").replace("\n", " ") + "\n")
        out.flush()
' "$notify" "$E2E_TMP/notify.out" &
E2E_PIDS+=("$!")
e2e_wait_until 10 test -S "$notify" || e2e_fail "the notify socket did not open"

# ExecStart with the unit's paths mapped into this run.
read -r -a command <<<"$(unit_values ExecStart)"
for i in "${!command[@]}"; do
  case ${command[i]} in
    /usr/bin/*) command[i]=$bin/${command[i]#/usr/bin/} ;;
    /etc/quorvel/quorveld.conf) command[i]=$settings ;;
  esac
done
[ "${command[0]}" = "$bin/quorveld" ] || e2e_fail "ExecStart runs ${command[0]}"
environment=()
while read -r line; do
  [ -n "$line" ] && read -r -a words <<<"$line" && environment+=("${words[@]}")
done < <(unit_values Environment)
privileges=(--reuid="$service_user" --regid="$service_user" --clear-groups
  --inh-caps=-all,"$(caps AmbientCapabilities)" --ambient-caps=-all,"$(caps AmbientCapabilities)"
  --bounding-set=-all,"$(caps CapabilityBoundingSet)")
[ "$(unit_values NoNewPrivileges)" = yes ] && privileges+=(--no-new-privs)
umask_value=$(unit_values UMask)

(
  umask "${umask_value:-0022}"
  exec env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 HOME=/nonexistent USER=nobody \
    LOGNAME=nobody SHELL=/usr/sbin/nologin NOTIFY_SOCKET="$notify" RUNTIME_DIRECTORY="$runtime" \
    CREDENTIALS_DIRECTORY="$credentials" "${environment[@]}" \
    setpriv "${privileges[@]}" -- "${command[@]}"
) >"$E2E_TMP/quorveld.out" 2>"$E2E_TMP/quorveld.log" &
daemon=$!
E2E_PIDS+=("$daemon")

e2e_wait_until 20 grep -Eq '(^| )READY=1( |$)' "$E2E_TMP/notify.out" ||
  e2e_fail "quorveld told no readiness"
[ -S "$runtime/control" ] || e2e_fail "no control socket in \$RUNTIME_DIRECTORY after the readiness"

# quorvelctl ARGS...: run as the service's user, whom the daemon surely
# answers.
quorvelctl() { setpriv --reuid="$service_user" --regid="$service_user" --clear-groups -- \
  "$bin/quorvelctl" --socket "$runtime/control" "$@"; }
# state: the daemon's state as quorvelctl's JSON gives it.
state() {
  quorvelctl status --json | python3 -c '
import json, sys
status = json.load(sys.stdin)
assert status["state"] in ("offline", "logging-in", "online", "waiting-for-network"), status
print(status["state"])'
}
state >/dev/null || e2e_fail "quorvelctl status --json"
# Online on its own or, should it wait to be told, once told.
asked=0
online() {
  local now
  now=$(state) || return 1
  [ "$now" = online ] && return 0
  if [ "$now" = offline ] && [ "$asked" -eq 0 ]; then
    asked=1
    quorvelctl login || true
  fi
  return 1
}
e2e_wait_until 30 online || e2e_fail "quorveld did not go online (state $(state))"
e2e_sim_has login "uid=\"$E2E_UID\"" || e2e_fail "the portal accepted no login with the credential"

kill -TERM "$daemon"
e2e_wait_exit "$daemon" 20 || e2e_fail "quorveld did not end on SIGTERM"
[ "$E2E_EXIT_STATUS" -eq 0 ] || e2e_fail "quorveld ended with status $E2E_EXIT_STATUS on SIGTERM"
e2e_sim_has logout "uid=\"$E2E_UID\"" || e2e_fail "SIGTERM sent no logout"

unlevelled=$(grep -v -c '^<[0-7]>' "$E2E_TMP/quorveld.log" || true)
[ "$unlevelled" -eq 0 ] || e2e_fail "$unlevelled log lines without a level: $(grep -v '^<[0-7]>' "$E2E_TMP/quorveld.log" | head -3)"
! grep -q "$E2E_PASSWORD" "$E2E_TMP/quorveld.log" || e2e_fail "the log shows the password"
echo "PASS"
