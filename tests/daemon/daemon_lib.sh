# shellcheck shell=bash disable=SC2034 # the scripts read what these helpers set
# Helpers of the quorveld scripts, on top of the end-to-end helpers; sourced.
# Arguments of every script: QUORVELD SIMULATOR ARTIFACT_DIR QUORVELCTL.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/e2e_lib.sh"

D_CTL=${4:?quorvelctl binary}
e2e_require python3 curl

# d_prepare SERVER: the simulator on SERVER and settings that name it and the
# test account's user; the password comes from a file given to the daemon.
d_prepare() {
  e2e_start_sim "$1"
  e2e_prepare_client_env
  unset DISPLAY
  printf 'ip=%s\nuname=%s\n' "$E2E_SERVER" "$E2E_USER" >>"$XDG_CONFIG_HOME/quorvel/login.conf"
  chmod 600 "$XDG_CONFIG_HOME/quorvel/login.conf"
  D_SOCKET=$XDG_RUNTIME_DIR/quorvel/control
  D_PASSWORD_FILE=$E2E_TMP/password
  printf '%s\n' "$E2E_PASSWORD" >"$D_PASSWORD_FILE"
  chmod 600 "$D_PASSWORD_FILE"
}

# d_start TAG [OPTION...]: quorveld with OPTIONs; pid in $E2E_STARTED_PID.
d_start() { e2e_start_client "$@"; }

# d_field NAME: the field of `quorvelctl status --json`, as Python prints it.
d_field() {
  "$D_CTL" status --json | python3 -c "import json, sys; print(json.load(sys.stdin)['$1'])"
}
d_state_is() { [ "$(d_field state 2>/dev/null)" = "$1" ]; }

# d_wait_state STATE WHY: fails the script unless the daemon reaches STATE.
d_wait_state() {
  e2e_wait_until 30 d_state_is "$1" || e2e_fail "$2 (state: $(d_field state 2>&1))"
}

# d_expect_ctl STATUS TEXT COMMAND...: quorvelctl COMMAND ends with STATUS and
# prints exactly TEXT on stderr.
d_expect_ctl() {
  local want=$1 text=$2 rc=0
  shift 2
  "$D_CTL" "$@" 2>"$E2E_TMP/ctl.err" >/dev/null || rc=$?
  [ "$rc" -eq "$want" ] || e2e_fail "quorvelctl $* ended with $rc, not $want: $(cat "$E2E_TMP/ctl.err")"
  [ "$(cat "$E2E_TMP/ctl.err")" = "$text" ] ||
    e2e_fail "quorvelctl $* said \"$(cat "$E2E_TMP/ctl.err")\", not \"$text\""
}

# d_stop PID TAG [SIGNAL]: SIGTERM (or SIGNAL), and the daemon ends with
# status 0 within the bound of its logout at exit.
d_stop() {
  local bound=$(($(e2e_code_constant portal/logout.h EXIT_LOGOUT_SECONDS) + 10))
  local signal=${3:-TERM}
  kill -"$signal" "$1"
  e2e_wait_exit "$1" "$bound" || e2e_client_fail "$2" "$1" "it did not end after SIG$signal"
  [ "$E2E_EXIT_STATUS" -eq 0 ] ||
    e2e_client_fail "$2" "$1" "SIG$signal ended it with $E2E_EXIT_STATUS"
}
