#!/bin/bash
# The Windows recorder-sim.exe under Wine, in the namespaces of the
# end-to-end topology (tests/e2e/netns_lib.sh): one recorder in link 1 and
# one in dual, which sits on both links and must answer each search through
# the interface it came in on.  The Linux quarvex-cli in the host namespace
# must find both, each link must carry the answers of its recorders to the
# searches sent on it and no others, and the link 1 recorder must serve its
# web page.  Then a SIGTERM to Wine must end the recorders.
#
# usage: wine_recorder_sim.sh LINUX_CLI RECORDER_SIM_EXE
#
# Wine runs in a prefix of this run's own, in its temporary folder.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 LINUX_CLI RECORDER_SIM_EXE" >&2; exit 2; }
LINUX_CLI=$1
SIM_EXE=$2
HERE=$(cd "$(dirname "$0")" && pwd)

. "$HERE/../e2e/netns_lib.sh"
qv_require_netns
command -v python3 >/dev/null 2>&1 || { echo "FAIL: python3 is needed to read the output"; exit 1; }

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

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
# Windows Sockets live in the wineserver, so each namespace that runs the
# program needs a wineserver, and so a prefix, of its own.  They must be gone
# before the namespaces are (netns_lib's clean-up runs after this one).
PREFIXES=()
wine_cleanup() {
  local prefix
  for prefix in "${PREFIXES[@]}"; do
    WINEPREFIX=$prefix "$WINESERVER" -k >/dev/null 2>&1 || true
  done
}
trap 'status=$?; set +e; wine_cleanup; (exit $status); qv_cleanup' EXIT

qv_make_topology

# start_sim NS ARGS...: recorder-sim.exe in namespace NS, in NS's own prefix;
# returns once it says it listens.  Its process is the last of QV_PIDS.
start_sim() {
  local ns=$1
  shift
  local prefix="$QV_TMP/wine-$ns"
  PREFIXES+=("$prefix")
  WINEPREFIX=$prefix qv_exec "$ns" "$WINE" wineboot --init >"$QV_TMP/wineboot-$ns.log" 2>&1 ||
    fail "cannot make a Wine prefix: $(cat "$QV_TMP/wineboot-$ns.log")"
  # Started directly, so that $! is Wine itself and the clean-up's signal
  # reaches it.
  WINEPREFIX=$prefix ip netns exec "$QV_TAG-$ns" "$WINE" "$SIM_EXE" "$@" \
    >"$QV_TMP/sim-$ns.log" 2>&1 &
  QV_PIDS+=("$!")
  local i
  for i in $(seq 1 300); do
    grep -q "joined on" "$QV_TMP/sim-$ns.log" 2>/dev/null && return 0
    kill -0 "${QV_PIDS[-1]}" 2>/dev/null || fail "recorder-sim.exe in $ns ended early: $(cat "$QV_TMP/sim-$ns.log")"
    sleep 0.1
  done
  fail "recorder-sim.exe in $ns did not start within 30 s: $(cat "$QV_TMP/sim-$ns.log")"
}

# Every datagram to the group on each link, for the whole run.
for n in 1 2; do
  ip netns exec "$QV_TAG-link$n" python3 "$HERE/capture_requests.py" "$QV_TMP/link$n.datagrams" \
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

# The page is served on the recorder's own address, in link 1.
ip -n "$QV_TAG-link1" addr add 10.77.1.50/24 dev br0
start_sim link1 --address 10.77.1.50 --netmask 255.255.255.0 --gateway 10.77.1.1 --name One \
  --model QX-N804 --mac 00:1c:27:00:01:50 --http-port 8080 --verbose
LINK1_PID=${QV_PIDS[-1]}
grep -q "br0 (10.77.1.2), web page on TCP port 8080" "$QV_TMP/sim-link1.log" ||
  fail "recorder-sim.exe in link1 does not serve br0 and the page: $(cat "$QV_TMP/sim-link1.log")"
start_sim dual --address 192.168.7.7 --netmask 255.255.0.0 --gateway 192.168.7.1 --name Both \
  --mac 00:1c:27:00:07:07 --delay-ms 150 --http-port 0 --verbose
DUAL_PID=${QV_PIDS[-1]}
for address in 10.77.1.3 10.77.2.3; do
  grep -q "($address)" "$QV_TMP/sim-dual.log" ||
    fail "recorder-sim.exe in dual does not serve $address: $(cat "$QV_TMP/sim-dual.log")"
done
echo "ok: recorder-sim.exe joined the group on every interface of its namespace"

qv_exec host env XDG_CONFIG_HOME="$QV_TMP/no-config" "$LINUX_CLI" search --json </dev/null \
  >"$QV_TMP/search.out" 2>"$QV_TMP/search.err" || fail "search failed: $(cat "$QV_TMP/search.err")"
# The finder lists a recorder once, where it answered first: One, then Both
# (150 ms later), both through link 1 (index 0).
python3 - "$QV_TMP/search.out" <<'PY' || fail "unexpected search result: $(cat "$QV_TMP/search.out")"
import json, sys
j = json.load(open(sys.argv[1]))
got = [(e["name"], e["address"], e["ifaceIndex"], e["model"], e["mac"]) for e in j]
sys.exit(0 if got == [("One", "10.77.1.50", 0, "QX-N804", "00:1c:27:00:01:50"),
                      ("Both", "192.168.7.7", 0, "QX-N804", "00:1c:27:00:07:07")] else 1)
PY
sleep 0.3  # the last answers are on their way
# Each link carries one answer of the dual recorder for each search sent on
# it: it answered every search through the link it came in on, and only
# there.  (One's answers are not heard in link 1, its own namespace, where
# the loopback of its socket is off; the search result shows them.)
python3 - "$QV_TMP" <<'PY' || fail "the answers went out on the wrong links"
import sys
tmp = sys.argv[1]
ONE, BOTH = bytes.fromhex("0a4d0132"), bytes.fromhex("c0a80707")  # the DeviceKeys' addresses
errors = []
for link, expected in ((1, ((BOTH, "Both", True),)), (2, ((BOTH, "Both", True), (ONE, "One", False)))):
    grams = [bytes.fromhex(l.strip()) for l in open(f"{tmp}/link{link}.datagrams") if l.strip()]
    searches = sum(1 for g in grams if g[:1] == b"\x01")
    for key, name, answers_here in expected:
        answers = sum(1 for g in grams if g[:1] == b"\x08" and g[11:21].endswith(key))
        want = searches if answers_here else 0
        if answers != want or searches == 0:
            errors.append(f"link {link}: {searches} searches, {answers} answers of {name} (want {want})")
if errors:
    sys.exit("FAIL: " + "; ".join(errors))
PY
grep -q "request type 0x01 from 10.77.1.1:.* on br0: 1 answers" "$QV_TMP/sim-link1.log" ||
  fail "recorder-sim.exe in link1 did not report the search: $(cat "$QV_TMP/sim-link1.log")"
echo "ok: the Linux finder found the Windows recorders, each through the link it answered on"

# The page, fetched from the recorder's own address in link 1.
qv_exec host python3 - <<'PY' >"$QV_TMP/page.out" 2>&1 || fail "no page: $(cat "$QV_TMP/page.out")"
import urllib.request
print(urllib.request.urlopen("http://10.77.1.50:8080/", timeout=10).read().decode())
PY
grep -q "<td>One</td><td>10.77.1.50</td><td>QX-N804</td>" "$QV_TMP/page.out" ||
  fail "the page does not list the recorder: $(cat "$QV_TMP/page.out")"
echo "ok: recorder-sim.exe serves the recorders' page"

for pid in "$LINK1_PID" "$DUAL_PID"; do
  kill -TERM "$pid"
  for i in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "recorder-sim.exe (Wine process $pid) outlived SIGTERM by 10 s"
done
echo "ok: SIGTERM ends recorder-sim.exe"
