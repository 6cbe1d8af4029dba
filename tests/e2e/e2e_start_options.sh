#!/usr/bin/env bash
# The command line of a client that starts with the desktop: --version needs
# no display; --autostart=on writes the entry, and its command logs in with
# the stored settings while nothing but the tray icon shows (the tray's
# picture is kept), and with nothing stored it shows the window and its
# warning; a second start with --login logs a running offline
# client in, also when it comes during the start-up box; --autostart=off leaves no file; without a tray, --hidden shows
# the window and says why.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool xwininfo xprop trayer import

# Before any X server exists.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$E2E_CLIENT" --version) ||
  e2e_fail "--version without a display failed"
[ "$version" = "quorvel 13" ] || e2e_fail "--version printed '$version'"

e2e_start_xvfb
e2e_start_tray_host
e2e_start_sim 127.0.79.1
e2e_prepare_client_env
SETTINGS=$XDG_CONFIG_HOME/quorvel/login.conf
ENTRY=$XDG_CONFIG_HOME/autostart/quorvel.desktop

# Nothing stored yet: --hidden --login shows the window with the Login
# command's warning, so the user can type what is missing.
e2e_start_client empty --hidden --login
client=$E2E_STARTED_PID
e2e_answer_box "Login Failed" Return
e2e_find_main_window >/dev/null || e2e_fail "with nothing stored --login showed no window"
[ "$(e2e_sim_count login)" -eq 0 ] || e2e_fail "a login without a user name reached the portal"
kill -TERM "$client"
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end"

# The settings a user leaves behind: one login typed by hand with "Save
# password" ticked (131, 79, 67 x 13 dialog units), Login (11, 98, 43 x 17).
e2e_start_client typed
client=$E2E_STARTED_PID
win=$(e2e_find_main_window) || e2e_fail "the main window did not appear"
e2e_type_login "$win"
e2e_click_control "$win" 164 85
e2e_click_control "$win" 32 106
e2e_wait_until 20 e2e_sim_has login "user=\"$E2E_USER\"" || e2e_fail "the typed login did not arrive"
e2e_wait_until 20 e2e_is_unmapped "$win" || e2e_fail "the window did not hide after the login"
kill -TERM "$client"
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end"
grep -q '^savepass=1$' "$SETTINGS" || e2e_fail "the password was not saved"

# The autostart entry, and its command run as the desktop session runs it.
"$E2E_CLIENT" --autostart=on || e2e_fail "--autostart=on failed"
[ -f "$ENTRY" ] || e2e_fail "--autostart=on wrote no $ENTRY"
command_line=$(sed -n 's/^Exec=//p' "$ENTRY")
eval "set -- $command_line"
[ "$(realpath "$1")" = "$(realpath "$E2E_CLIENT")" ] || e2e_fail "the entry starts $1"
shift
[ "$*" = "--hidden --login" ] || e2e_fail "the entry's options are '$*'"
logins=$(e2e_sim_count login)
e2e_start_client autostart "$@"
client=$E2E_STARTED_PID
deadline=$((SECONDS + 20))
until e2e_sim_count_above "$logins" login "user=\"$E2E_USER\""; do
  ((SECONDS < deadline)) || e2e_fail "the autostarted client did not log in"
  e2e_answer_startup_box
  [ -z "$(e2e_visible_main_windows)" ] || e2e_fail "a window showed while logging in hidden"
  sleep 0.1
done
e2e_wait_until 20 grep -q "quorvel.shell: online" "$E2E_TMP/client-autostart.out" ||
  e2e_fail "the autostarted client did not go online"
e2e_wait_until 20 e2e_tray_icon >/dev/null || e2e_fail "no tray icon docked"
sleep 1 # the account figures arrive; nothing may show for them either
e2e_answer_startup_box
[ -z "$(e2e_visible_main_windows)" ] || e2e_fail "a window is shown besides the tray icon"
e2e_screenshot "$(e2e_tray_panel)" tray-autostart-online.png
grep -q "quorvel.portal: login accepted" "$E2E_TMP/client-autostart.out" ||
  e2e_fail "the log has no login verdict"
! grep -q "$E2E_PASSWORD" "$E2E_TMP/client-autostart.out" || e2e_fail "the password is in the log"

# Hidden and offline; a second start with --login logs it in and ends.
kill -TERM "$client"
e2e_wait_exit "$client" 20 || e2e_fail "the autostarted client did not end"
# A default route through a nexthop object, dumped without its card (no
# compatibility attributes), names no card whose address the client could
# read, so the start-up box comes up; the second start comes while it
# stands, before the window holds the stored login, and is acted on once
# the box is answered.
sysctl -qw net.ipv4.nexthop_compat_mode=0
ip nexthop add id 1 via 10.99.0.2 dev e2e0
ip route replace default nhid 1
e2e_start_client hidden --hidden
client=$E2E_STARTED_PID
e2e_wait_until 20 e2e_tray_icon >/dev/null || e2e_fail "no tray icon for --hidden"
e2e_wait_until 20 e2e_has_startup_box || e2e_fail "no start-up box for --hidden"
ip route replace default via 10.99.0.2 dev e2e0
[ -z "$(e2e_visible_main_windows)" ] || e2e_fail "--hidden showed the window"
logins=$(e2e_sim_count login)
e2e_start_client second --login
e2e_wait_exit "$E2E_STARTED_PID" 20 || e2e_fail "the second start did not end"
[ "$E2E_EXIT_STATUS" -eq 0 ] || e2e_fail "the second start ended with status $E2E_EXIT_STATUS"
sleep 0.5 # the request has reached the running client
deadline=$((SECONDS + 20))
until e2e_sim_count_above "$logins" login "user=\"$E2E_USER\""; do
  ((SECONDS < deadline)) || e2e_fail "a second --login did not log the running client in"
  e2e_answer_startup_box
  sleep 0.1
done
e2e_wait_until 20 grep -q "quorvel.shell: online" "$E2E_TMP/client-hidden.out" ||
  e2e_fail "the running client did not go online"
e2e_is_running "$client" || e2e_fail "the running client ended"
kill -TERM "$client"
e2e_wait_exit "$client" 20 || e2e_fail "the client did not end"

"$E2E_CLIENT" --autostart=off || e2e_fail "--autostart=off failed"
[ ! -e "$ENTRY" ] || e2e_fail "--autostart=off left $ENTRY"
"$E2E_CLIENT" --autostart=off || e2e_fail "--autostart=off with no entry failed"

# A desktop without a tray: --hidden would leave nothing to click.
kill "${E2E_PIDS[0]}" "${E2E_PIDS[1]}" 2>/dev/null || true
e2e_wait_until 10 e2e_has_exited "${E2E_PIDS[0]}" || e2e_fail "the first X server did not end"
e2e_start_xvfb
e2e_start_client no-tray --hidden
e2e_find_main_window >/dev/null || e2e_fail "without a tray --hidden showed no window"
grep -q "quorvel.shell: no system tray" "$E2E_TMP/client-no-tray.out" ||
  e2e_fail "without a tray the client did not say why it shows its window"
echo "PASS"
