#!/bin/bash
# Search benchmark: real searches by quarvex-cli over one and over two local
# addresses, with no recorders and with a fleet of recorder-sim recorders
# answering, in network namespaces made here (tests/e2e/netns_lib.sh).
# Prints, per scenario, the median over REPEAT runs of the wall time against
# the nominal schedule, the CPU time and the peak resident set of the search
# process.  Needs root; a figure-printing program, not a test.
#
# usage: bench/search_bench.sh [BUILD_DIR]     (default: the tree's build/)
# environment: REPEAT (runs per scenario, default 3), FLEET (recorders behind
#              each link in the answering scenarios, default 40)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
CLI=$build/tools/cli/quarvex-cli
QV_SIM=$build/tools/recorder_sim/recorder-sim
MEASURE=$build/bench/bench-measure
REPEAT=${REPEAT:-3}
FLEET=${FLEET:-40}

for program in "$CLI" "$QV_SIM" "$MEASURE"; do
  [ -x "$program" ] || { echo "missing $program: build the tree first" >&2; exit 1; }
done

. "$here/../tests/e2e/netns_lib.sh"
qv_require_netns
qv_make_topology

# One period of the schedule per local address, in milliseconds: two sends
# each followed by 50 ms, 32 waits of 10 ms, 31 pauses of 20 ms.
NOMINAL_MS=$((2 * 50 + 32 * 10 + 31 * 20))

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# field NAME LINE: the value of NAME=... in a bench-measure line.
field() {
  tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"
}

# scenario ADDRESSES LABEL: REPEAT searches in the host namespace, one row.
scenario() {
  local addresses=$1 label=$2
  local walls="" cpus="" rsss="" founds=""
  local run line status found
  for run in $(seq 1 "$REPEAT"); do
    line=$(qv_exec host "$MEASURE" -o "$QV_TMP/search.json" -- "$CLI" search --json)
    status=$(field status "$line")
    if [ "$status" != 0 ]; then
      echo "search exited $status: $line" >&2
      exit 1
    fi
    found=$({ grep -o '"key"' "$QV_TMP/search.json" || true; } | wc -l)
    walls+="$(field wall_s "$line")"$'\n'
    cpus+="$(field cpu_s "$line")"$'\n'
    rsss+="$(field maxrss_kib "$line")"$'\n'
    founds+="${founds:+,}$found"
  done
  # One figure when every run found the same number of recorders.
  [ "$(tr ',' '\n' <<<"$founds" | sort -u | wc -l)" = 1 ] && founds=${founds%%,*}
  local wall cpu rss nominal
  wall=$(median <<<"${walls%$'\n'}")
  cpu=$(median <<<"${cpus%$'\n'}")
  rss=$(median <<<"${rsss%$'\n'}")
  nominal=$(awk -v n="$addresses" -v ms="$NOMINAL_MS" 'BEGIN { printf "%.3f", n * ms / 1000 }')
  printf '%-9s %-22s %-10s %8.3f %9s %7.3f %8.4f %10s\n' "$addresses" "$label" "$founds" \
    "$wall" "$nominal" "$(awk -v w="$wall" -v n="$nominal" 'BEGIN { print w / n }')" "$cpu" "$rss"
}

set_addresses() {
  if [ "$1" = 1 ]; then
    ip -n "$QV_TAG-host" link set h2 down
  else
    ip -n "$QV_TAG-host" link set h2 up
  fi
  sleep 0.2
}

floor=$(field maxrss_kib "$(qv_exec host "$MEASURE" -- /bin/true)")

echo "Search benchmark: quarvex-cli search --json in network namespaces, median of $REPEAT runs"
echo "  machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  wall_s is fork to exit of the search process: it includes process start-up,"
echo "  socket set-up and printing, not only the search schedule."
echo "  nominal_s: ${NOMINAL_MS} ms per local address (2x50 + 32x10 + 31x20 ms); a wait that"
echo "  finds a datagram already queued ends at once, so answers make a turn shorter:"
echo "  with a datagram waiting at every tick a turn is 2x50 + 31x20 ms = 0.720 s."
echo "  maxrss_KiB is ru_maxrss from wait4(); the runner's own pages at fork are a floor"
echo "  under it: /bin/true measured the same way reports $floor KiB."
echo "  found: recorders listed (one figure per run where runs differ); at most 32"
echo "  datagrams are read per local address."
echo
printf '%-9s %-22s %-10s %8s %9s %7s %8s %10s\n' addresses recorders found wall_s nominal_s ratio cpu_s maxrss_KiB

set_addresses 1
scenario 1 "none"
set_addresses 2
scenario 2 "none"

qv_start_recorder link1 fleet1 --fleet "$FLEET" --address 192.168.201.1 --netmask 255.255.255.0 \
  --gateway 192.168.201.254 --name "Fleet A"
qv_start_recorder link2 fleet2 --fleet "$FLEET" --address 192.168.202.1 --netmask 255.255.255.0 \
  --gateway 192.168.202.254 --name "Fleet B"

set_addresses 1
scenario 1 "$FLEET on link 1"
set_addresses 2
scenario 2 "$FLEET on each link"
