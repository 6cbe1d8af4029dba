#!/usr/bin/env bash
# The real status page viewer under pages that anyone on the path to the
# portal may write, served on loopback: links of other schemes go nowhere
# (not to the desktop's xdg-open, a stand-in here that records any call), a
# link to another origin goes to the client (the viewer's output) and not
# into the view, the caption shows the page's address, and neither script
# dialogs one after the other, a page that takes every key nor one that
# never stops running keep Escape or Close from ending the viewer.
source "$(dirname "$0")/e2e_lib.sh"
e2e_require Xvfb xdotool python3
VIEWER=$(dirname "$E2E_CLIENT")/quorvel-status-page
PORTAL=127.0.73.1
ELSEWHERE=127.0.73.2
PORT=8080

e2e_start_xvfb
e2e_prepare_client_env
e2e_fake_browser

# e2e_serve ADDRESS NAME: a web server on ADDRESS:PORT for the pages in
# $E2E_TMP/www; every request it gets lands in $E2E_TMP/NAME.log.
mkdir -p "$E2E_TMP/www"
e2e_serve() {
  python3 -u -m http.server --bind "$1" --directory "$E2E_TMP/www" "$PORT" \
    >"$E2E_TMP/$2.log" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait_until 20 grep -q "Serving HTTP" "$E2E_TMP/$2.log" || e2e_fail "no web server on $1"
}
e2e_serve "$PORTAL" portal
e2e_serve "$ELSEWHERE" elsewhere
asked() { grep -q "\"GET $1 " "$E2E_TMP/portal.log"; }

# page NAME BODY: a page of the portal; it asks for /NAME-ready once loaded.
page() {
  cat >"$E2E_TMP/www/$1.html" <<PAGE
<!DOCTYPE html><html><head><link rel="icon" href="data:,"></head><body style="margin:0">
<script>fetch('/$1-ready')</script>$2</body></html>
PAGE
}

# A stripe each, left to right: three schemes for the desktop, then a
# link to another origin. Each tells the portal that it was clicked.
stripe() {
  echo "<a href=\"$2\" onclick=\"fetch('/clicked-$1')\" style=\"position:fixed;top:0;" \
    "height:100%;left:$3%;width:25%\">$1</a>"
}
page links "$(stripe mailto mailto:someone@example.invalid 0)$(stripe ssh ssh://host/ 25)$(
  stripe foo foo:bar 50)$(stripe away "http://$ELSEWHERE:$PORT/away" 75)"
page alerts "<script>while (true) alert('again')</script>"
page keys "<input autofocus style=\"width:100%;height:100px\"><script>onkeydown = e => { fetch('/key-' + e.key);
  e.preventDefault(); e.stopPropagation(); }</script>"
page busy "<script>setTimeout(() => { while (true) {} }, 500)</script>"

# The viewer ends when its standard input closes, as when the client has
# gone: a pipe that this script holds open stands for the client.
mkfifo "$E2E_TMP/client.pipe"
exec 7<>"$E2E_TMP/client.pipe"

# start_viewer NAME: the viewer on the page NAME; its window is $window.
start_viewer() {
  "$VIEWER" "http://$PORTAL:$PORT/$1.html" <&7 >"$E2E_TMP/viewer-$1.out" \
    2>"$E2E_TMP/viewer-$1.log" &
  viewer=$!
  E2E_PIDS+=("$viewer")
  viewer_window() {
    window=$(xdotool search --onlyvisible --classname '^quorvel-status-page$' 2>/dev/null | head -n 1)
    [ -n "$window" ]
  }
  e2e_wait_until 30 viewer_window || e2e_fail "the viewer did not show $1"
  e2e_wait_until 30 asked "/$1-ready" || e2e_fail "the page $1 did not load"
}

start_viewer links
title=$(xdotool getwindowname "$window")
[ "$title" = "http://$PORTAL:$PORT/links.html" ] || e2e_fail "the caption shows '$title'"
# The view is the dialog's 166 x 134 of 167 x 160 dialog units.
# click_until_asked X Y PATH [KEY]: clicks at X, Y (dialog units) of the
# viewer (and presses KEY) until the portal is asked for PATH: a page that
# has just loaded may not take input yet.
click_until_asked() {
  local i
  for ((i = 0; i < 10; i++)); do
    e2e_click_control "$window" "$1" "$2" 167 160
    [ -z "${4:-}" ] || xdotool windowfocus --sync "$window" key "$4"
    e2e_wait_until 2 asked "$3" && return 0
  done
  e2e_fail "the page did not take the input for $3"
}
x=20
for name in mailto ssh foo away; do
  click_until_asked "$x" 60 "/clicked-$name"
  x=$((x + 41))
done
e2e_wait_until 10 grep -qx "open http://$ELSEWHERE:$PORT/away" "$E2E_TMP/viewer-links.out" ||
  e2e_fail "the link to another origin was not handed to the client"
# The three clicks before came first: had any reached the desktop, it
# would have by now.
[ ! -s "$E2E_BROWSER_LOG" ] || e2e_fail "the viewer handed to xdg-open: $(cat "$E2E_BROWSER_LOG")"
[ "$(wc -l <"$E2E_TMP/viewer-links.out")" = 1 ] ||
  e2e_fail "the viewer handed over more: $(cat "$E2E_TMP/viewer-links.out")"
! grep -q '"GET /away' "$E2E_TMP/elsewhere.log" || e2e_fail "the view went to another origin"
[ "$(xdotool getwindowname "$window")" = "$title" ] || e2e_fail "the view left the page"
xdotool windowfocus --sync "$window" key Escape
e2e_wait_exit "$viewer" 20 || e2e_fail "Escape did not end the viewer"

# ends_with NAME HOW: the viewer on page NAME ends with HOW (Escape, Close).
ends_with() {
  start_viewer "$1"
  # The page has had its time to start what it does.
  sleep 1
  if [ "$2" = Escape ]; then
    xdotool windowfocus --sync "$window" key Escape
  else
    # "Close" (14, 139, 47 x 14).
    e2e_click_control "$window" 37 146 167 160
  fi
  e2e_wait_exit "$viewer" 20 || e2e_fail "$2 did not end the viewer on the page $1"
}
ends_with alerts Escape
ends_with alerts Close
ends_with busy Escape
ends_with busy Close

# The keys reach the page, which takes them all; Escape still ends it.
start_viewer keys
# A click into the page's field gives it the keys.
click_until_asked 40 10 /key-a a
xdotool windowfocus --sync "$window" key Escape
e2e_wait_exit "$viewer" 20 || e2e_fail "Escape did not end the viewer on a page that takes every key"
echo "PASS"
