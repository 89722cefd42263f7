#!/bin/bash
# The Windows quarvex-cli.exe under Wine beside the Linux quarvex-cli, both in
# the host namespace of the end-to-end topology (tests/e2e/netns_lib.sh),
# against the Linux recorder-sim on two links.  Every step runs both tools
# against recorders started afresh with the same settings and compares what
# they print, their exit status and every request they sent (captured on
# both links), byte for byte but for the six random SessionId bytes, which
# are checked for their form instead.
#
# usage: wine_e2e.sh LINUX_CLI WINDOWS_CLI_EXE RECORDER_SIM STAND_IN_BROWSER_EXE CASE
#   search  interfaces and searches: recorders on link 1, link 2 and both
#   change  a static change and a DHCP change
#   open    the page opened with the web server up (browser found through
#           the registry keys written into the Wine prefix) and down
#
# Wine runs in a prefix of this run's own, in its temporary folder.
set -euo pipefail

[ $# -eq 5 ] || {
  echo "usage: $0 LINUX_CLI WINDOWS_CLI_EXE RECORDER_SIM STAND_IN_BROWSER_EXE search|change|open" >&2
  exit 2
}
LINUX_CLI=$1
WINDOWS_CLI=$2
QV_SIM=$3
BROWSER_EXE=$4
CASE=$5
case "$CASE" in
  search | change | open) ;;
  *) echo "unknown case $CASE" >&2; exit 2 ;;
esac
HERE=$(cd "$(dirname "$0")" && pwd)

. "$HERE/../e2e/netns_lib.sh"
qv_require_netns
command -v python3 >/dev/null 2>&1 || { echo "FAIL: python3 is needed to compare the outputs"; exit 1; }

WINE=""
for candidate in ${WINE_LOADER:-} wine64 wine /usr/lib/wine/wine64 /usr/lib/wine/wine; do
  if command -v "$candidate" >/dev/null 2>&1; then WINE=$(command -v "$candidate"); break; fi
done
[ -n "$WINE" ] || qv_skip "Wine is not installed"
WINESERVER=$(dirname "$WINE")/wineserver
[ -x "$WINESERVER" ] || WINESERVER=wineserver

fail() {
  echo "FAIL: $*"
  exit 1
}

export WINEPREFIX="$QV_TMP/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
# The prefix's wineserver runs in the host namespace: it must be gone before
# the namespaces are (netns_lib's clean-up runs after this one).
wine_cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
}
trap 'status=$?; set +e; wine_cleanup; (exit $status); qv_cleanup' EXIT

qv_make_topology
# Windows lists the host's addresses by the metric of their routes, Linux in
# its interface order (h1, then h2).  Link 2's route gets the higher metric,
# so that both orders are h1, h2 and both tools give every local address the
# same index.  (With equal metrics Wine lists 10.77.2.1 first.)
ip -n "$QV_TAG-host" route del 10.77.2.0/24 dev h2
ip -n "$QV_TAG-host" route add 10.77.2.0/24 dev h2 src 10.77.2.1 metric 10

# Made inside the host namespace, so its wineserver lives there.
qv_exec host "$WINE" wineboot --init >"$QV_TMP/wineboot.log" 2>&1 ||
  fail "cannot make a Wine prefix: $(cat "$QV_TMP/wineboot.log")"

# One capture of the group's datagrams on each link for the whole run, into
# $QV_TMP/linkN.requests; each run of a tool takes the lines that arrived
# while it ran.
start_capture() {
  local n i
  for n in 1 2; do
    # Started directly, not through a shell function, so that $! is the
    # capture itself and the clean-up's signal reaches it.
    ip netns exec "$QV_TAG-link$n" python3 "$HERE/capture_requests.py" "$QV_TMP/link$n.requests" \
      "10.77.$n.2" >"$QV_TMP/capture$n.log" 2>&1 &
    QV_PIDS+=("$!")
  done
  for n in 1 2; do
    for i in $(seq 1 100); do
      grep -q ready "$QV_TMP/capture$n.log" 2>/dev/null && break
      sleep 0.05
    done
    grep -q ready "$QV_TMP/capture$n.log" || fail "the capture on link $n did not start"
  done
}
captured_lines() { wc -l <"$QV_TMP/link$1.requests"; }

RECORDER_PIDS=()
# start_recorders "NS OPTIONS..." ...: one recorder-sim for each argument.
start_recorders() {
  local spec ns words
  RECORDER_PIDS=()
  for spec in "$@"; do
    read -r -a words <<<"$spec"
    ns=${words[0]}
    qv_start_recorder "$ns" "sim-${#RECORDER_PIDS[@]}" "${words[@]:1}"
    RECORDER_PIDS+=("${QV_PIDS[-1]}")
  done
}
stop_recorders() {
  local pid
  for pid in "${RECORDER_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${RECORDER_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  RECORDER_PIDS=()
}

# run_tool linux|windows NAME ARGS...: runs one tool in the host namespace;
# its output in $QV_TMP/NAME.{out,err,rc}.  Windows writes CR LF line ends,
# which are made LF here: the comparison is of the text.
run_tool() {
  local which=$1 name=$2 rc=0
  shift 2
  local command=("$LINUX_CLI")
  [ "$which" = windows ] && command=("$WINE" "$WINDOWS_CLI")
  qv_exec host env XDG_CONFIG_HOME="$QV_TMP/no-config" "${command[@]}" "$@" </dev/null \
    >"$QV_TMP/$name.raw.out" 2>"$QV_TMP/$name.raw.err" || rc=$?
  tr -d '\r' <"$QV_TMP/$name.raw.out" >"$QV_TMP/$name.out"
  tr -d '\r' <"$QV_TMP/$name.raw.err" >"$QV_TMP/$name.err"
  echo "$rc" >"$QV_TMP/$name.rc"
}

# compare_requests NAME_A NAME_B: the two runs' captured requests must be the
# same datagrams in the same order on each link, byte for byte but for the
# SessionId's six random bytes (1 to 6), which must be one value through
# each run and be followed by four zero bytes.
compare_requests() {
  python3 - "$QV_TMP" "$1" "$2" <<'PY'
import sys
tmp, a, b = sys.argv[1:]
errors = []
# Only requests: the recorders' answers go to the group too.
REQUESTS = (0x01, 0x03, 0x05)
def load(name, link):
    with open(f"{tmp}/{name}.link{link}.requests") as f:
        grams = [bytes.fromhex(line.strip()) for line in f if line.strip()]
    return [g for g in grams if g and g[0] in REQUESTS]
for link in (1, 2):
    runs = {name: load(name, link) for name in (a, b)}
    for name, grams in runs.items():
        ids = {g[1:7] for g in grams if len(g) >= 11}
        if len(ids) > 1:
            errors.append(f"{name}, link {link}: more than one SessionId: {sorted(i.hex() for i in ids)}")
        for g in grams:
            if len(g) < 11 or g[7:11] != b"\0\0\0\0":
                errors.append(f"{name}, link {link}: a request without the SessionId's four zero bytes: {g.hex()}")
    masked = {name: [g[:1] + b"\0" * 6 + g[7:] for g in grams] for name, grams in runs.items()}
    if masked[a] != masked[b]:
        errors.append(f"link {link}: the requests differ\n  {a}: " +
                      "\n  ".join(g.hex() for g in runs[a]) + f"\n  {b}: " +
                      "\n  ".join(g.hex() for g in runs[b]))
if errors:
    sys.exit("FAIL: " + "\n      ".join(errors))
PY
}

# compare_outputs NAME_A NAME_B: same exit status, same standard error, and
# the same standard output (as JSON when it is JSON).
compare_outputs() {
  local a=$1 b=$2
  [ "$(cat "$QV_TMP/$a.rc")" = "$(cat "$QV_TMP/$b.rc")" ] ||
    fail "$a exited $(cat "$QV_TMP/$a.rc"), $b exited $(cat "$QV_TMP/$b.rc")"
  cmp -s "$QV_TMP/$a.err" "$QV_TMP/$b.err" ||
    fail "standard error differs:$(diff "$QV_TMP/$a.err" "$QV_TMP/$b.err" | sed 's/^/\n  /')"
  python3 - "$QV_TMP/$a.out" "$QV_TMP/$b.out" <<'PY' || fail "standard output differs"
import json, sys
texts = [open(p).read() for p in sys.argv[1:]]
try:
    same = json.loads(texts[0]) == json.loads(texts[1])
except ValueError:
    same = texts[0] == texts[1]
if not same:
    sys.exit("  " + texts[0].replace("\n", "\n  ") + "\n vs\n  " + texts[1].replace("\n", "\n  "))
PY
}

# step LABEL "RECORDER SPEC"... -- ARGS...: both tools, each against fresh
# recorders of the same settings with the requests captured; the outputs and
# requests are compared.  The Linux tool's output stays in $QV_TMP/LABEL-linux.*.
step() {
  local label=$1 specs=()
  shift
  while [ "$1" != -- ]; do specs+=("$1"); shift; done
  shift
  local which n
  for which in linux windows; do
    start_recorders "${specs[@]}"
    local before1 before2
    before1=$(captured_lines 1)
    before2=$(captured_lines 2)
    run_tool "$which" "$label-$which" "$@"
    sleep 0.3  # the last request's copies are on their way
    tail -n +$((before1 + 1)) "$QV_TMP/link1.requests" >"$QV_TMP/$label-$which.link1.requests"
    tail -n +$((before2 + 1)) "$QV_TMP/link2.requests" >"$QV_TMP/$label-$which.link2.requests"
    stop_recorders
  done
  compare_outputs "$label-linux" "$label-windows"
  compare_requests "$label-linux" "$label-windows"
}

# expect_json NAME PYTHON_EXPRESSION: the JSON output (as j) satisfies it.
expect_json() {
  python3 - "$QV_TMP/$1.out" "$2" <<'PY' || fail "$1: unexpected output: $(cat "$QV_TMP/$1.out")"
import json, sys
j = json.load(open(sys.argv[1]))
sys.exit(0 if eval(sys.argv[2]) else 1)
PY
}

LINK1="link1 --address 10.77.1.50 --netmask 255.255.255.0 --gateway 10.77.1.1 --name One --model QX-N804 --mac 00:1c:27:00:01:50"
LINK2="link2 --address 10.77.2.50 --netmask 255.255.255.0 --gateway 10.77.2.1 --name Two --dhcp --model QX-N1608 --mac 00:1c:27:00:02:50"
# On neither subnet, and answering through both links; it answers later than
# One, so that the order of the answers on link 1 is fixed.
DUAL="dual --address 192.168.7.7 --netmask 255.255.0.0 --gateway 192.168.7.1 --name Both --mac 00:1c:27:00:07:07 --hw HW9 --fw FW9 --delay-ms 150"

start_capture

case "$CASE" in
  search)
    step interfaces -- interfaces --json
    expect_json interfaces-linux \
      'j == [{"index": 0, "address": "10.77.1.1"}, {"index": 1, "address": "10.77.2.1"}]'
    echo "ok: both tools list 10.77.1.1 and 10.77.2.1, in that order"

    step search "$LINK1" "$LINK2" "$DUAL" -- search --json
    expect_json search-linux \
      '[(e["name"], e["ifaceIndex"]) for e in j] == [("One", 0), ("Both", 0), ("Two", 1)]'
    for n in 1 2; do
      [ -s "$QV_TMP/search-windows.link$n.requests" ] || fail "no request of the Windows tool reached link $n"
    done
    echo "ok: both tools find the same recorders with the same fields, indexes and order, sending the same requests"

    step text "$LINK1" "$LINK2" -- search
    echo "ok: the table output is the same"
    ;;

  change)
    FRESH1="link1 --address 10.77.1.50 --netmask 255.255.255.0 --gateway 10.77.1.1 --name One"
    FRESH2="link2 --address 10.77.2.50 --netmask 255.255.255.0 --gateway 10.77.2.1 --name Two"
    step static "$FRESH1" "$FRESH2" -- static 10.77.1.50 10.77.1.60 255.255.255.0 10.77.1.1 --json
    expect_json static-linux \
      'sorted((e["name"], e["address"], e["ifaceIndex"]) for e in j) == [("One", "10.77.1.60", 0), ("Two", "10.77.2.50", 1)]'
    grep -q '^03' "$QV_TMP/static-windows.link1.requests" || fail "the Windows tool sent no login on link 1"
    grep -q '^05' "$QV_TMP/static-windows.link1.requests" || fail "the Windows tool sent no change on link 1"
    echo "ok: a static change: the same login and change requests, the same list after it"

    step dhcp "$FRESH1" "$FRESH2" -- dhcp 10.77.2.50
    [ "$(cat "$QV_TMP/dhcp-linux.rc")" = 0 ] || fail "dhcp 10.77.2.50 exited $(cat "$QV_TMP/dhcp-linux.rc")"
    grep -q '^05' "$QV_TMP/dhcp-windows.link2.requests" || fail "the Windows tool sent no change on link 2"
    echo "ok: a DHCP change: the same requests and the same message"

    step refused "$FRESH1" "link2 --address 10.77.2.50 --netmask 255.255.255.0 --gateway 10.77.2.1 --name Two --refuse-logins" -- dhcp 10.77.2.50
    [ "$(cat "$QV_TMP/refused-linux.rc")" = 1 ] || fail "a refused login exited $(cat "$QV_TMP/refused-linux.rc")"
    echo "ok: a refused login: the same requests and the same message"
    ;;

  open)
    # The page is served on the recorder's own address, in link 1.
    ip -n "$QV_TAG-link1" addr add 10.77.1.50/24 dev br0
    UP="link1 --address 10.77.1.50 --netmask 255.255.255.0 --gateway 10.77.1.1 --name One"
    DOWN="link1 --address 10.77.1.50 --netmask 255.255.255.0 --gateway 10.77.1.1 --name One --http-port 0"

    # The browser as the registry names it, written into this run's prefix.
    browser="$QV_TMP/browser/stand-in-browser.exe"
    mkdir -p "$QV_TMP/browser"
    cp "$BROWSER_EXE" "$browser"
    browser_win="Z:${browser//\//\\}"
    export QUARVEX_BROWSER_LOG="Z:$QV_TMP/browser.calls"
    key='HKLM\Software\Clients\StartMenuInternet'
    qv_exec host "$WINE" reg add "$key" /ve /d STANDIN.EXE /f >"$QV_TMP/reg.log" 2>&1 ||
      fail "wine reg add: $(cat "$QV_TMP/reg.log")"
    qv_exec host "$WINE" reg add "$key\\STANDIN.EXE\\shell\\open\\command" /ve /d "$browser_win" /f \
      >>"$QV_TMP/reg.log" 2>&1 || fail "wine reg add: $(cat "$QV_TMP/reg.log")"

    start_recorders "$UP"
    run_tool windows open-up open 10.77.1.50
    stop_recorders
    [ "$(cat "$QV_TMP/open-up.rc")" = 0 ] ||
      fail "open 10.77.1.50 exited $(cat "$QV_TMP/open-up.rc"): $(cat "$QV_TMP/open-up.err")"
    for i in $(seq 1 100); do
      [ -s "$QV_TMP/browser.calls" ] && break
      sleep 0.1
    done
    calls=$(tr -d '\r' <"$QV_TMP/browser.calls" 2>/dev/null || true)
    [ "$calls" = "$browser_win http://10.77.1.50" ] ||
      fail "the browser got \"$calls\", want one start: \"$browser_win http://10.77.1.50\""
    echo "ok: open with the page served: the browser the registry names started on http://10.77.1.50"

    rm -f "$QV_TMP/browser.calls"
    step down "$DOWN" -- open 10.77.1.50
    [ "$(cat "$QV_TMP/down-linux.rc")" = 1 ] || fail "open with no page exited $(cat "$QV_TMP/down-linux.rc")"
    grep -q 'no longer available' "$QV_TMP/down-windows.err" ||
      fail "open with no page: $(cat "$QV_TMP/down-windows.err")"
    sleep 0.5
    [ ! -e "$QV_TMP/browser.calls" ] || fail "a browser started for a page that is down: $(cat "$QV_TMP/browser.calls")"
    echo "ok: open with no page served: the same message, the same requests, no browser"
    ;;
esac
echo "PASS: $CASE"
