#!/bin/bash
# Hostile-peer soak: quarvex-cli searches, logs in and changes an address
# while recorder-sim --flood floods the link with replies of other sessions,
# truncated and oversized datagrams, random bytes and replies with huge name
# lengths, as fast as one core sends.  Everything runs in network namespaces
# made here (tests/e2e/netns_lib.sh, plus a namespace "flood" whose interface
# f1, 10.77.1.9, is a port of link 1's bridge).  The honest recorders:
#
#   Honest  10.77.1.50 on link 1 (namespace dual, x1 only): flooded with the host
#   Quiet   10.77.2.50 on link 2 (namespace link2): no flood on that link
#
# Scenarios, each with a flood of its own (the whole mix at the highest rate
# unless said otherwise):
#   A  the flood runs throughout: searches over one and over two local
#      addresses, then a static change of Honest
#   B  the flood starts at the LoginRequest; Honest answers 300 ms late, into
#      the flood: the login waits its longest under the flood
#   C  the flood starts at the SetRequest; Honest answers 300 ms late: the
#      change waits its longest under the flood
#   D  the flood starts at the LoginRequest; Honest answers at once, so its
#      LoginReply races the flood's first datagrams
#   E  as D, from the SetRequest, for a switch to DHCP: the SetReply races
#   F  the flood starts at the SetRequest, with only the kinds that count no
#      tick in an exchange (SearchReplies, oversized datagrams); Honest
#      confirms its change with another address, so the change waits its
#      longest with every tick taking its 64 free datagrams and a 65th
#   G  a slow flood: from the SetRequest, 110 SearchReplies of other sessions a
#      second for 10 s, each arriving within a 10 ms readiness wait; the rest
#      as F.  Not a flood at full rate: it shows that the bound on no-tick
#      datagrams holds in time too (free only within a tick's first 10 ms).
#   H  a slow flood for a search: 110 oversized datagrams a second (failed
#      receives: the search's datagrams that count no tick) throughout one.
#      SLOW=0 leaves G and H out.
#
# quarvex-cli runs under bench-finder-tap (bench/finder_tap.cpp), a preload
# library that records its socket calls without changing them; the report
# (bench/hostile_soak_report.py) prints, per operation, whether it ended, its
# wall time against the nominal schedule and its bound, the datagrams its
# receives took, the host namespace's kernel counters, and whether the result
# is the one the datagrams it read call for.  The script stops by itself:
# every flood ends after --flood-seconds, every run of quarvex-cli is killed
# if it outlives about three times its longest schedule, and the namespaces and
# processes go when it ends (netns_lib.sh's EXIT trap).  About a minute.
#
# usage: bench/hostile_soak.sh [BUILD_DIR]     (default: the tree's build/)
# Needs root (network namespaces) and python3; without them it says why and
# exits 77, as a skipped run.  Exit status 1 when a must-hold is violated.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
CLI=$build/tools/cli/quarvex-cli
QV_SIM=$build/tools/recorder_sim/recorder-sim
MEASURE=$build/bench/bench-measure
TAP=$build/bench/libbench-finder-tap.so
REPORT=$here/hostile_soak_report.py

for program in "$CLI" "$QV_SIM" "$MEASURE" "$TAP"; do
  [ -e "$program" ] || { echo "missing $program: build the tree first (not a sanitizer build)" >&2; exit 1; }
done

. "$here/../tests/e2e/netns_lib.sh"
qv_require_netns
command -v python3 >/dev/null 2>&1 || qv_skip "python3 is needed to read what the finder did"
command -v timeout >/dev/null 2>&1 || qv_skip "timeout (coreutils) is needed to bound each run"
qv_make_topology
qv_ns flood
qv_veth flood f1 link1 r1
qv_up flood f1 10.77.1.9/24
qv_bridge_port 1 r1

RESULTS=$QV_TMP/results.jsonl
: >"$RESULTS"
HONEST_LOGS=()
VIOLATIONS=0

set_addresses() {
  if [ "$1" = 1 ]; then
    ip -n "$QV_TAG-host" link set h2 down
  else
    ip -n "$QV_TAG-host" link set h2 up
  fi
  sleep 0.2
}

# stop_process PID WHAT: SIGTERM, then its exit status must be 0 (a crash or a
# hang is a violation).
stop_process() {
  local pid=$1 what=$2 status=0 _
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "  VIOLATED $what did not end within 5 s of SIGTERM"
    VIOLATIONS=$((VIOLATIONS + 1))
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    echo "  VIOLATED $what ended with status $status"
    VIOLATIONS=$((VIOLATIONS + 1))
  fi
}

last_pid() { echo "${QV_PIDS[${#QV_PIDS[@]}-1]}"; }

# start_honest OPTIONS...: Honest, afresh (a change moves its address).
start_honest() {
  qv_start_recorder dual honest --interface-address 10.77.1.3 --http-port 0 --verbose \
    --address 10.77.1.50 --netmask 255.255.255.0 --gateway 10.77.1.1 --name Honest "$@"
  HONEST_PID=$(last_pid)
  HONEST_LOGS=("$QV_TMP/honest.log")
}

# start_flood LABEL SECONDS [FLOOD OPTIONS...]
start_flood() {
  local label=$1 seconds=$2
  shift 2
  qv_start_recorder flood "flood-$label" --flood --flood-seconds "$seconds" "$@"
  FLOOD_PID=$(last_pid)
  FLOOD_LOG=$QV_TMP/flood-$label.log
}

end_flood() {
  stop_process "$FLOOD_PID" "the flood"
  sed -n 's/^recorder-sim: flood: /     flood: /p' "$FLOOD_LOG"
}

# run_op LABEL KIND LIMIT_S [TARGET [NEW]] -- ARGUMENTS...: one run of
# quarvex-cli under the tap, killed after LIMIT_S; one report row per operation.
# SLOW_RUN=KINDS (search, login, set, comma-separated) names the operations
# that run under a slow flood.
run_op() {
  local label=$1 kind=$2 limit=$3 target="" new=""
  local slow=()
  [ -n "${SLOW_RUN:-}" ] && slow=(--slow "$SLOW_RUN")
  shift 3
  [ "$1" != -- ] && { target=$1; shift; }
  [ "$1" != -- ] && { new=$1; shift; }
  shift
  local tap=$QV_TMP/$label.tap out=$QV_TMP/$label.out err=$QV_TMP/$label.err
  local slices=() log
  for log in "${HONEST_LOGS[@]}"; do
    wc -l <"$log" >"$log.$label.start"
  done
  local line rc=0 timed_out=0
  line=$(qv_exec host timeout -k 2 "$limit" "$MEASURE" -o "$out" -- \
    env LD_PRELOAD="$TAP" QV_TAP_LOG="$tap" "$CLI" "$@" 2>"$err") || rc=$?
  [ "$rc" = 0 ] || timed_out=1
  [ -e "$tap" ] || : >"$tap"
  # An answer sent just before the tool ended still reaches the log.
  sleep 0.1
  for log in "${HONEST_LOGS[@]}"; do
    tail -n +"$(($(cat "$log.$label.start") + 1))" "$log" >"$log.$label"
    slices+=(--honest-log "$log.$label")
  done
  python3 "$REPORT" --label "$label" --kind "$kind" --target "$target" --new-address "$new" \
    --tap "$tap" --out "$out" --err "$err" --measure "$line" --timed-out "$timed_out" \
    "${slices[@]}" "${slow[@]}" --results "$RESULTS"
}

echo "Hostile-peer soak: quarvex-cli against honest recorder-sim recorders while recorder-sim"
echo "--flood floods link 1 through one core, in network namespaces"
echo "  machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  Per run of quarvex-cli one line, then one row per operation it did:"
echo "    done      the operation ended (and the process exited without a signal or time-out)"
echo "    wall_s    first request sent to the last receive, wait or pause, as the tap recorded"
echo "    nominal   longest schedule: 1.04 s per local address (2x50 + 32x10 + 31x20 ms);"
echo "              login 1.11 s (11x10 + 10x100 ms); change 11.01 s (101x10 + 100x100 ms)"
echo "    bound_s   searches: nominal + 5%; exchanges: nominal + 5% + 100 us (a quick receive)"
echo "              for every no-tick datagram they read + 10 ms (one more wait) for every tick"
echo "              that took any"
echo "    read      datagrams the finder's receives handed to it; long: taken off the queue but"
echo "              longer than 4096 bytes (failed receives); no-tick: datagrams of an exchange"
echo "              that counted no tick (another type, or too long); max: most in one tick"
echo "              (64 free, the 65th counts the tick); us: median microseconds between two"
echo "              no-tick datagrams of one tick"
echo "    k_in      the host namespace's Udp InDatagrams: datagrams its sockets took in (the"
echo "              finder's receives, its discards of other interfaces' datagrams); k_drop:"
echo "              RcvbufErrors, datagrams the kernel dropped because a socket queue was full"
echo "              (both of the finder's sockets, the idle one included)"
echo "    honest    replies the honest recorders sent in answer (from their logs), whether one was"
echo "              among the datagrams read, and whether the result is the one they call for"
echo
printf '     %-19s %-4s %-16s %7s %6s %5s %7s %-4s %5s %4s %6s %8s %5s %6s %7s  %s\n' \
  operation "done" result wall_s nominal ratio bound_s ok read long no-tick max us k_in k_drop honest

qv_start_recorder link2 quiet --http-port 0 --verbose --address 10.77.2.50 --netmask 255.255.255.0 \
  --gateway 10.77.2.1 --name Quiet
QUIET_LOG=$QV_TMP/quiet.log
QUIET_PID=$(last_pid)

echo
echo "A: the flood runs throughout"
start_honest
HONEST_LOGS=("$QV_TMP/honest.log" "$QUIET_LOG")
start_flood A 90
sleep 0.5
set_addresses 1
for n in 1 2 3; do run_op "A$n" search 10 -- search --json; done
set_addresses 2
for n in 4 5; do run_op "A$n" search 10 -- search --json; done
set_addresses 1
HONEST_LOGS=("$QV_TMP/honest.log")
run_op A6 static 45 10.77.1.50 10.77.1.60 -- static 10.77.1.50 10.77.1.60 255.255.255.0 10.77.1.1 --json
end_flood
stop_process "$HONEST_PID" "Honest"

# scenario LABEL TEXT KIND "HONEST OPTIONS" FLOOD OPTIONS...
# FLOOD_SECONDS (default 40) bounds the flood.
scenario() {
  local label=$1 text=$2 kind=$3 honest=$4
  shift 4
  echo
  echo "$label: $text"
  read -r -a words <<<"$honest"
  start_honest "${words[@]}"
  start_flood "$label" "${FLOOD_SECONDS:-40}" "$@"
  if [ "$kind" = dhcp ]; then
    run_op "$label" dhcp 45 10.77.1.50 -- dhcp 10.77.1.50 --json
  else
    run_op "$label" static 45 10.77.1.50 10.77.1.60 -- \
      static 10.77.1.50 10.77.1.60 255.255.255.0 10.77.1.1 --json
  fi
  end_flood
  stop_process "$HONEST_PID" "Honest"
}
scenario B "the flood starts at the LoginRequest; Honest answers 300 ms after a request" \
  static "--delay-ms 300" --flood-after login
scenario C "the flood starts at the SetRequest; Honest answers 300 ms after a request" \
  static "--delay-ms 300" --flood-after set
scenario D "the flood starts at the LoginRequest; Honest answers at once" \
  static "--delay-ms 0" --flood-after login
scenario E "the flood starts at the SetRequest; Honest answers at once (a switch to DHCP)" \
  dhcp "--delay-ms 0" --flood-after set
scenario F "the flood of no-tick kinds starts at the SetRequest; Honest confirms another address" \
  static "--delay-ms 0 --set-reply-other-address" --flood-after set \
  --flood-kinds search-reply,oversized,huge-name-length
if [ "${SLOW:-1}" != 0 ]; then
  # The flood's time counts from its start, before the SetRequest: about
  # 10 s of it are left for the change.
  SLOW_RUN=set FLOOD_SECONDS=11 scenario G \
    "110 SearchReplies of other sessions a second for 10 s from the SetRequest; Honest confirms another address" \
    static "--delay-ms 0 --set-reply-other-address" --flood-after set \
    --flood-kinds search-reply --flood-rate 110
  echo
  echo "H: 110 oversized datagrams a second throughout (failed receives, which count no tick in a search)"
  start_honest
  start_flood H 10 --flood-kinds oversized --flood-rate 110
  sleep 0.5
  SLOW_RUN=search run_op H search 10 -- search --json
  end_flood
  stop_process "$HONEST_PID" "Honest"
fi

stop_process "$QUIET_PID" "Quiet"

echo
echo "Must hold:"
status=0
python3 "$REPORT" --summary "$RESULTS" || status=1
if [ "$VIOLATIONS" -gt 0 ]; then
  echo "  VIOLATED $VIOLATIONS recorder-sim process(es) crashed or hung (see above)"
  status=1
fi
# What the logs hold is in the rows above; the EXIT trap would print them
# again for a status other than 0.
rm -f "$QV_TMP"/*.log
exit "$status"
