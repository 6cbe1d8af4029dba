#!/usr/bin/env bash
# quorveld against the portal simulator, without a display: the password
# file's check, the login from the stored settings, quorvelctl at each step,
# a second daemon refused, a kind-0 message, login and logout from
# quorvelctl, a stranger on the control socket, the logout of SIGTERM and
# SIGINT, a stale socket replaced and the service's credential as the
# password.
source "$(dirname "$0")/daemon_lib.sh"

d_prepare 127.0.76.1

# A password file that others may read is refused before anything starts.
chmod 640 "$D_PASSWORD_FILE"
rc=0
"$E2E_CLIENT" --password-file "$D_PASSWORD_FILE" 2>"$E2E_TMP/exposed.err" || rc=$?
[ "$rc" -eq 1 ] || e2e_fail "an exposed password file ended quorveld with $rc"
[ "$(cat "$E2E_TMP/exposed.err")" = "quorveld: $D_PASSWORD_FILE can be read by others; make it readable by its owner only (chmod 600)." ] ||
  e2e_fail "an exposed password file was told as: $(cat "$E2E_TMP/exposed.err")"
[ "$(e2e_sim_count login)" -eq 0 ] || e2e_fail "quorveld logged in with an exposed password file"
chmod 600 "$D_PASSWORD_FILE"

d_expect_ctl 3 "quorvelctl: no quorveld is running ($D_SOCKET)." status

# Usage errors, and settings that give no password, end it at once.
rc=0
"$E2E_CLIENT" --restart 2>/dev/null || rc=$?
[ "$rc" -eq 2 ] || e2e_fail "an unknown option ended quorveld with $rc"
rc=0
"$E2E_CLIENT" >"$E2E_TMP/no-password.err" 2>&1 || rc=$?
[ "$rc" -eq 1 ] && grep -q '^<3>quorvel.shell: no user name (uname) in ' "$E2E_TMP/no-password.err" ||
  e2e_fail "without a password quorveld ended with $rc: $(cat "$E2E_TMP/no-password.err")"
[ ! -e "$D_SOCKET" ] || e2e_fail "the ended daemon left its socket"

d_start first --password-file "$D_PASSWORD_FILE"
daemon=$E2E_STARTED_PID
e2e_wait_until 20 e2e_sim_has login "user=\"$E2E_USER\"" ||
  e2e_client_fail first "$daemon" "the portal received no login"
d_wait_state online "quorveld did not go online"
# The log is in the journal's format, with levels.
grep -q '^<6>quorvel.shell: online' "$E2E_TMP/client-first.out" ||
  e2e_client_fail first "$daemon" "no journal line of going online"
[ "$(stat -c %a "$D_SOCKET")" = 600 ] && [ "$(stat -c %a "$(dirname "$D_SOCKET")")" = 700 ] ||
  e2e_fail "the control socket is $(stat -c %a "$D_SOCKET") in a folder $(stat -c %a "$(dirname "$D_SOCKET")")"

# The account's figures, as texts and as numbers.
e2e_wait_until 20 eval '[ -n "$(d_field traffic)" ]' || e2e_fail "no traffic text online"
"$D_CTL" status --json >"$E2E_TMP/status.json"
python3 - "$E2E_TMP/status.json" "$E2E_SERVER" "$E2E_USER" <<'PY' || e2e_fail "status: $(cat "$E2E_TMP/status.json")"
import json, sys
status = json.load(open(sys.argv[1]))
assert status["state"] == "online", status
assert status["server"] == sys.argv[2] and status["user"] == sys.argv[3], status
assert status["remain_flux"] == 52428800000 and status["remain_seconds"] == 36000, status
assert isinstance(status["checkout_time"], int) and status["checkout"], status
assert status["time"] and status["traffic"], status
assert status["last_failure"] is None, status
PY
"$D_CTL" status | grep -qx "state: online" || e2e_fail "status: $("$D_CTL" status)"

# One quorveld a user: a second one finds the socket held.
rc=0
"$E2E_CLIENT" --password-file "$D_PASSWORD_FILE" 2>"$E2E_TMP/second.err" || rc=$?
[ "$rc" -eq 1 ] && [ "$(cat "$E2E_TMP/second.err")" = "quorveld: another quorveld is running ($D_SOCKET)." ] ||
  e2e_fail "a second quorveld ended with $rc: $(cat "$E2E_TMP/second.err")"
d_state_is online || e2e_fail "the second start disturbed the first"

d_expect_ctl 1 "quorvelctl: already online" login
d_expect_ctl 2 "quorvelctl: unknown argument restart

$("$D_CTL" --help)" restart

# Another user who gets at the socket file is still refused by the daemon.
cp "$D_CTL" "$E2E_TMP/quorvelctl"
chmod 755 "$E2E_TMP/quorvelctl"
chmod o+x "$E2E_TMP" "$XDG_RUNTIME_DIR" "$(dirname "$D_SOCKET")"
as_stranger() { setpriv --reuid=65534 --regid=65534 --clear-groups "$E2E_TMP/quorvelctl" "$@"; }
rc=0
as_stranger --socket "$D_SOCKET" status 2>"$E2E_TMP/stranger.err" || rc=$?
[ "$rc" -eq 1 ] &&
  [ "$(cat "$E2E_TMP/stranger.err")" = "quorvelctl: $D_SOCKET is another user's; run as that user or as root." ] ||
  e2e_fail "a stranger at the socket's mode ended with $rc: $(cat "$E2E_TMP/stranger.err")"
chmod 666 "$D_SOCKET"
rc=0
as_stranger --socket "$D_SOCKET" status >"$E2E_TMP/stranger.out" 2>&1 || rc=$?
chmod 600 "$D_SOCKET"
chmod o-x "$E2E_TMP" "$XDG_RUNTIME_DIR" "$(dirname "$D_SOCKET")"
[ "$rc" -eq 1 ] && ! grep -q state "$E2E_TMP/stranger.out" ||
  e2e_fail "a stranger got an answer ($rc): $(cat "$E2E_TMP/stranger.out")"
grep -q '^<4>quorvel.shell: control socket: refused a connection of user 65534' \
  "$E2E_TMP/client-first.out" || e2e_client_fail first "$daemon" "the stranger was not logged"

# The portal ends the session: offline, with the session logged out.
messages() { grep -c '^<5>quorvel.shell: message: ' "$E2E_TMP/client-first.out" || true; }
messages_before=$(messages)
curl -sf "http://$E2E_SERVER:$E2E_WEB_PORT/sim/push?to=127.0.0.1&kind=0&text=timeout_error" \
  >/dev/null || e2e_fail "the simulator did not push the message"
d_wait_state offline "the kind-0 message did not take quorveld offline"
e2e_wait_until 10 eval '[ "$(e2e_sim_count logout)" -eq 1 ]' ||
  e2e_fail "the message did not log the session out: $(e2e_sim_count logout) logouts"
[ "$(messages)" -gt "$messages_before" ] ||
  e2e_client_fail first "$daemon" "the message was not logged"

# Login and Logout from quorvelctl.
d_expect_ctl 1 "quorvelctl: not online" logout
d_expect_ctl 0 "" login
d_wait_state online "quorvelctl login did not bring it online"
d_expect_ctl 0 "" logout
d_wait_state offline "quorvelctl logout did not take it offline"
[ "$(e2e_sim_count logout)" -eq 2 ] || e2e_fail "$(e2e_sim_count logout) logouts after quorvelctl logout"

# SIGTERM logs the session out and ends the daemon; its socket goes with it.
d_expect_ctl 0 "" login
d_wait_state online "the third login did not come online"
d_stop "$daemon" first
[ "$(e2e_sim_count logout)" -eq 3 ] || e2e_fail "$(e2e_sim_count logout) logouts after SIGTERM"
[ ! -e "$D_SOCKET" ] || e2e_fail "the control socket stayed after the end"
d_expect_ctl 3 "quorvelctl: no quorveld is running ($D_SOCKET)." status --json

# As the system service runs it: its settings file, its runtime folder,
# the password as its credential, and the service manager told. A daemon
# that was killed there left its socket behind; the next one replaces it.
export RUNTIME_DIRECTORY=$E2E_TMP/service-run
mkdir -m 755 "$RUNTIME_DIRECTORY"
D_SOCKET=$RUNTIME_DIRECTORY/control
cp "$XDG_CONFIG_HOME/quorvel/login.conf" "$E2E_TMP/quorveld.conf"
# The administrator's file: read, never written, however the runs end.
echo "# kept as the administrator wrote it" >>"$E2E_TMP/quorveld.conf"
cp "$E2E_TMP/quorveld.conf" "$E2E_TMP/quorveld.conf.written"
d_start killed --system --config "$E2E_TMP/quorveld.conf" --password-file "$D_PASSWORD_FILE"
e2e_wait_until 30 eval '"$D_CTL" --socket "$D_SOCKET" status | grep -qx "state: online"' ||
  e2e_client_fail killed "$E2E_STARTED_PID" "not online"
kill -KILL "$E2E_STARTED_PID"
e2e_wait_exit "$E2E_STARTED_PID" 10 || e2e_fail "SIGKILL did not end it"
[ -S "$D_SOCKET" ] || e2e_fail "the killed daemon left no socket to replace"

mkdir -p "$E2E_TMP/credentials"
printf '%s' "$E2E_PASSWORD" >"$E2E_TMP/credentials/quorvel-password"
export NOTIFY_SOCKET=$E2E_TMP/notify
python3 - "$NOTIFY_SOCKET" "$E2E_TMP/notify.log" <<'PY' &
import socket, sys
server = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
server.bind(sys.argv[1])
with open(sys.argv[2], "a") as log:
    while True:
        log.write(server.recv(4096).decode() + "\n")
        log.flush()
PY
E2E_PIDS+=($!)
e2e_wait_until 20 test -S "$NOTIFY_SOCKET" || e2e_fail "the service manager's stand-in did not start"
logins=$(e2e_sim_count login "user=\"$E2E_USER\"")
CREDENTIALS_DIRECTORY=$E2E_TMP/credentials d_start credential --system --config "$E2E_TMP/quorveld.conf"
daemon=$E2E_STARTED_PID
e2e_wait_until 20 e2e_sim_count_above "$logins" login "user=\"$E2E_USER\"" ||
  e2e_client_fail credential "$daemon" "no login with the credential"
e2e_wait_until 30 eval '"$D_CTL" --socket "$D_SOCKET" status | grep -qx "state: online"' ||
  e2e_client_fail credential "$daemon" "the credential's password did not log in"
[ "$(stat -c %a "$RUNTIME_DIRECTORY")" = 700 ] || e2e_fail "the runtime folder was left open"
grep -qx 'READY=1' "$E2E_TMP/notify.log" && grep -qx 'STATUS=Quorvel Client,Connected.' \
  "$E2E_TMP/notify.log" || e2e_fail "the service manager heard: $(cat "$E2E_TMP/notify.log")"
logouts=$(e2e_sim_count logout)
d_stop "$daemon" credential INT
[ "$(e2e_sim_count logout)" -eq $((logouts + 1)) ] || e2e_fail "SIGINT sent no logout"
e2e_wait_until 10 grep -qx 'STOPPING=1' "$E2E_TMP/notify.log" ||
  e2e_fail "the service manager heard: $(cat "$E2E_TMP/notify.log")"
cmp -s "$E2E_TMP/quorveld.conf" "$E2E_TMP/quorveld.conf.written" ||
  e2e_fail "the system service rewrote its settings file"
! grep -q "could not be saved" "$E2E_TMP/client-credential.out" ||
  e2e_fail "the system service tried to save its settings"

# As the system unit runs it: a user of its own that holds the helper's two
# capabilities as ambient ones, with no new privileges. The daemon holds
# none effective itself; the helper, which inherits them, captures.
service=$E2E_TMP/service
mkdir -p "$service/bin" "$service/run" "$service/credentials"
cp "$E2E_CLIENT" "$(dirname "$E2E_CLIENT")/quorvel-guard" "$service/bin/"
cp "$E2E_TMP/quorveld.conf" "$service/quorveld.conf"
cp "$E2E_TMP/credentials/quorvel-password" "$service/credentials/"
chmod 400 "$service/credentials/quorvel-password"
chown -R 65534:65534 "$service"
chmod o+x "$E2E_TMP"
unset NOTIFY_SOCKET
RUNTIME_DIRECTORY=$service/run CREDENTIALS_DIRECTORY=$service/credentials \
  setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=+net_raw,+net_admin \
  --ambient-caps=+net_raw,+net_admin --no-new-privs \
  "$service/bin/$(basename "$E2E_CLIENT")" --system --config "$service/quorveld.conf" \
  >"$E2E_TMP/client-service.out" 2>&1 &
daemon=$!
E2E_PIDS+=("$daemon")
D_SOCKET=$service/run/control
e2e_wait_until 30 eval '"$D_CTL" --socket "$D_SOCKET" status | grep -qx "state: online"' ||
  e2e_client_fail service "$daemon" "the service's daemon did not go online"
e2e_wait_until 20 grep -q '^<6>quorvel.guards: capture on e2e0' "$E2E_TMP/client-service.out" ||
  e2e_client_fail service "$daemon" "its helper does not capture"
capabilities() { awk -v set="$1:" '$1 == set { print $2 }' "/proc/$2/status"; }
helper=$(pgrep -P "$daemon" -x quorvel-guard) || e2e_fail "the service's daemon runs no helper"
[ "$(capabilities CapEff "$daemon")" = 0000000000000000 ] &&
  [ "$(capabilities CapAmb "$daemon")" = 0000000000003000 ] &&
  [ "$(capabilities CapEff "$helper")" = 0000000000003000 ] ||
  e2e_fail "capabilities: daemon $(grep Cap "/proc/$daemon/status" | tr '\n' ' ');" \
    "helper $(grep Cap "/proc/$helper/status" | tr '\n' ' ')"
d_stop "$daemon" service
echo "PASS"
