#!/bin/bash
# `quarvex-cli open` against recorder-sim's web page, in network namespaces
# this script makes (see netns_lib.sh for the topology: the host is 10.77.1.1
# on link 1 and 10.77.2.1 on link 2).  A recorder's web server is reachable
# from the host when its address is also held by its link's bridge.
#
# The browser is found the way the tool finds it on any desktop: a stand-in
# xdg-settings first on PATH names stand-in.desktop, whose Exec line (under
# $XDG_DATA_HOME) starts a stand-in browser that records its arguments and
# fetches the URL from inside the host namespace.  A stand-in xdg-open
# records the tool's fallback to the desktop's URL opener.
#
# usage: open_e2e.sh QUARVEX_CLI RECORDER_SIM CASE
#   page  the page is up: the browser gets its URL, and the page names the
#         recorder (also after an address change) until SIGTERM
#   down  no web server, an address nothing holds, no recorder at all
#   busy  a recorder whose web port is taken warns and answers all the same
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 QUARVEX_CLI RECORDER_SIM page|down|busy" >&2; exit 2; }
CLI=$1
QV_SIM=$2
CASE=$3
case "$CASE" in
  page | down | busy) ;;
  *) echo "unknown case $CASE" >&2; exit 2 ;;
esac

. "$(dirname "$0")/netns_lib.sh"
qv_require_netns
command -v python3 >/dev/null 2>&1 || { echo "FAIL: python3 is needed to read the tool's JSON"; exit 1; }
command -v curl >/dev/null 2>&1 || { echo "FAIL: curl is needed to fetch the recorder's page"; exit 1; }

qv_make_topology

fail() {
  echo "FAIL: $*"
  exit 1
}

# --- the desktop the tool sees -------------------------------------------
DESK="$QV_TMP/desktop"
mkdir -p "$DESK/bin" "$DESK/data/applications" "$DESK/no-data" "$DESK/config"
# What the stand-ins record; a file that is absent means "never ran".
XDG_SETTINGS_CALLS="$DESK/xdg-settings.calls"
XDG_OPEN_CALLS="$DESK/xdg-open.calls"
BROWSER_CALLS="$DESK/browser.calls"
BROWSER_DONE="$DESK/browser.done"  # made once the browser has fetched the page
PAGE="$DESK/page.html"

cat >"$DESK/bin/xdg-settings" <<EOF
#!/bin/bash
printf '%s\n' "\$*" >>"$XDG_SETTINGS_CALLS"
[ "\$*" = "get default-web-browser" ] || exit 1
echo stand-in.desktop
EOF
cat >"$DESK/bin/xdg-open" <<EOF
#!/bin/bash
printf '%s\n' "\$*" >>"$XDG_OPEN_CALLS"
EOF
# One line per start: the number of arguments, then each in brackets.
cat >"$DESK/bin/stand-in-browser" <<EOF
#!/bin/bash
{ printf '%d' "\$#"; printf ' [%s]' "\$@"; echo; } >>"$BROWSER_CALLS"
curl -sS --max-time 10 -o "$PAGE" "\$1" >"$DESK/curl.log" 2>&1 || echo "curl exit \$?" >>"$DESK/curl.log"
touch "$BROWSER_DONE"
EOF
chmod +x "$DESK/bin/xdg-settings" "$DESK/bin/xdg-open" "$DESK/bin/stand-in-browser"
cat >"$DESK/data/applications/stand-in.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Stand-in Browser
Exec=$DESK/bin/stand-in-browser %u
EOF

# open_cli ARGS...: the tool in the host namespace, on that desktop; its
# exit status in $rc, its streams in $QV_TMP/cli.out and cli.err.
open_cli() {
  rc=0
  qv_exec host env -u BROWSER PATH="$DESK/bin:$PATH" XDG_DATA_HOME="$DESK/data" \
    XDG_DATA_DIRS="$DESK/no-data" XDG_CONFIG_HOME="$DESK/config" \
    "$CLI" "$@" </dev/null >"$QV_TMP/cli.out" 2>"$QV_TMP/cli.err" || rc=$?
}

cli_report() {
  echo "--- quarvex-cli stdout"; cat "$QV_TMP/cli.out"
  echo "--- quarvex-cli stderr"; cat "$QV_TMP/cli.err"
  fail "$*"
}

# fetch URL FILE: the page as the host sees it.
fetch() {
  qv_exec host curl -sS --max-time 10 -o "$2" "$1" || fail "cannot fetch $1"
}

# stop_recorder PID: SIGTERM must end it, with status 0, without SIGKILL.
stop_recorder() {
  local pid=$1 i status=0
  kill -TERM "$pid"
  for i in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "recorder-sim did not end within 5 s of SIGTERM"
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "recorder-sim ended with status $status on SIGTERM, want 0"
}

# A name that HTML would take for markup.
NAME='Lobby <East> & "Annex"'
NAME_HTML='Lobby &lt;East&gt; &amp; &quot;Annex&quot;'

case "$CASE" in
  page)
    ip -n "$QV_TAG-link1" addr add 10.77.1.50/24 dev br0
    qv_start_recorder link1 lobby --address 10.77.1.50 --netmask 255.255.255.0 \
      --gateway 10.77.1.1 --name "$NAME" --model QX-N1608
    LOBBY=${QV_PIDS[-1]}
    grep -q ', web page on TCP port 80$' "$QV_TMP/lobby.log" || fail "recorder-sim does not say it serves the page"

    open_cli open 10.77.1.50
    [ "$rc" -eq 0 ] || cli_report "open 10.77.1.50 exited $rc, want 0"
    [ ! -s "$QV_TMP/cli.err" ] || cli_report "open 10.77.1.50 wrote to standard error"
    # The browser runs on its own once started; wait for it (or for the
    # fallback to the URL opener) to finish.
    for i in $(seq 1 100); do
      [ -e "$BROWSER_DONE" ] || [ -e "$XDG_OPEN_CALLS" ] && break
      sleep 0.1
    done
    [ ! -e "$XDG_OPEN_CALLS" ] || fail "the URL opener ran: $(cat "$XDG_OPEN_CALLS")"
    [ -e "$BROWSER_DONE" ] || fail "the stand-in browser did not finish within 10 s (calls: $(cat "$BROWSER_CALLS" 2>/dev/null))"
    [ "$(cat "$BROWSER_CALLS")" = "1 [http://10.77.1.50]" ] ||
      fail "the stand-in browser got: $(cat "$BROWSER_CALLS"), want one start with only http://10.77.1.50"
    [ "$(cat "$XDG_SETTINGS_CALLS")" = "get default-web-browser" ] ||
      fail "xdg-settings was asked: $(cat "$XDG_SETTINGS_CALLS")"
    [ -s "$PAGE" ] || fail "the browser fetched no page: $(cat "$DESK/curl.log")"
    grep -qF "<td>$NAME_HTML</td><td>10.77.1.50</td><td>QX-N1608</td>" "$PAGE" ||
      { cat "$PAGE"; fail "the page does not name the recorder (escaped), its address and model"; }
    grep -qF '<East>' "$PAGE" && { cat "$PAGE"; fail "the page holds the name unescaped"; }
    echo "ok: open 10.77.1.50 started the browser on http://10.77.1.50, whose page names the recorder"

    # The page follows the recorder's present settings.
    open_cli static 10.77.1.50 10.77.1.60 255.255.255.0 10.77.1.1
    [ "$rc" -eq 0 ] || cli_report "static 10.77.1.50 10.77.1.60 exited $rc, want 0"
    fetch http://10.77.1.50/ "$QV_TMP/after.html"
    grep -qF "<td>$NAME_HTML</td><td>10.77.1.60</td><td>QX-N1608</td>" "$QV_TMP/after.html" ||
      { cat "$QV_TMP/after.html"; fail "after the change the page does not name 10.77.1.60"; }
    echo "ok: after an address change the page names the new address"

    stop_recorder "$LOBBY"
    # Nothing listens any more.
    qv_exec host curl -sS --max-time 10 -o /dev/null http://10.77.1.50/ 2>/dev/null &&
      fail "the page is still served after recorder-sim ended"
    echo "ok: SIGTERM ends recorder-sim with status 0 and its page server with it"
    ;;

  down)
    ip -n "$QV_TAG-link1" addr add 10.77.1.50/24 dev br0
    qv_start_recorder link1 quiet --address 10.77.1.50 --netmask 255.255.255.0 \
      --gateway 10.77.1.1 --name Quiet --http-port 0
    grep -q 'web page' "$QV_TMP/quiet.log" && fail "recorder-sim --http-port 0 serves a page: $(cat "$QV_TMP/quiet.log")"
    # Found through link 1, but nothing holds its address there.
    qv_start_recorder dual nowhere --address 10.77.1.99 --netmask 255.255.255.0 \
      --gateway 10.77.1.1 --name Nowhere

    # target|message on standard error: a refused connection, one that is
    # never answered (no neighbour holds the address), and no recorder at all.
    while IFS='|' read -r target message; do
      open_cli open "$target"
      [ "$rc" -eq 1 ] || cli_report "open $target exited $rc, want 1"
      [ "$(cat "$QV_TMP/cli.err")" = "$message" ] || cli_report "open $target: stderr is not \"$message\""
      # The browser would have been started before the tool ended; give a
      # stray one a moment to show.
      sleep 0.5
      for calls in "$XDG_SETTINGS_CALLS" "$BROWSER_CALLS" "$XDG_OPEN_CALLS"; do
        [ ! -e "$calls" ] || fail "open $target: $(basename "$calls" .calls) ran: $(cat "$calls")"
      done
      echo "ok: open $target: \"$message\", exit 1, no browser looked up or started"
    done <<'EOF'
10.77.1.50|Device is no longer available.
10.77.1.99|Device is no longer available.
10.77.1.77|quarvex-cli: no recorder answered at 10.77.1.77
EOF
    ;;

  busy)
    # Two recorders in link 2's namespace: the second finds port 80 taken.
    qv_start_recorder link2 holder --address 10.77.2.60 --netmask 255.255.255.0 \
      --gateway 10.77.2.1 --name Holder
    qv_start_recorder link2 busy --address 10.77.2.50 --netmask 255.255.255.0 \
      --gateway 10.77.2.1 --name Busy
    BUSY=${QV_PIDS[-1]}
    warnings=$(grep -c '^recorder-sim: warning: ' "$QV_TMP/busy.log" || true)
    [ "$warnings" -eq 1 ] && grep -q '^recorder-sim: warning: .*:80\b' "$QV_TMP/busy.log" ||
      { cat "$QV_TMP/busy.log"; fail "recorder-sim with its web port taken did not warn once about port 80"; }
    echo "ok: $(grep '^recorder-sim: warning: ' "$QV_TMP/busy.log")"

    open_cli search --json
    [ "$rc" -eq 0 ] || cli_report "search exited $rc"
    python3 - "$QV_TMP/cli.out" <<'PY' || cli_report "the recorder without a page does not answer"
import json, sys
found = sorted((e["name"], e["address"], e["ifaceIndex"]) for e in json.load(open(sys.argv[1])))
want = [("Busy", "10.77.2.50", 1), ("Holder", "10.77.2.60", 1)]
if found != want:
    sys.exit(f"FAIL: search found {found}, want {want}")
PY
    echo "ok: the recorder without a page answers the search"
    stop_recorder "$BUSY"
    echo "ok: it ends with status 0 on SIGTERM"
    ;;
esac
