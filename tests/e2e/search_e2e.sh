#!/bin/bash
# Real searches by quarvex-cli against recorder-sim processes, in network
# namespaces this script makes (see netns_lib.sh for the topology).
#
# usage: search_e2e.sh QUARVEX_CLI RECORDER_SIM CASE
#   empty  the address table, and a search with no recorders anywhere
#   links  recorders on link 1, on link 2 and on both links
#   fleet  40 recorders behind one local address: more answers than one turn reads
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 QUARVEX_CLI RECORDER_SIM empty|links|fleet" >&2; exit 2; }
CLI=$1
QV_SIM=$2
CASE=$3

. "$(dirname "$0")/netns_lib.sh"
qv_require_netns
command -v python3 >/dev/null 2>&1 || { echo "FAIL: python3 is needed to read the tool's JSON"; exit 1; }

qv_make_topology

fail() {
  echo "FAIL: $*"
  exit 1
}

# run_cli ARGS...: runs the tool in the host namespace; its standard output
# lands in $QV_TMP/out.json.  The tool must exit 0.
run_cli() {
  local rc=0
  qv_exec host "$CLI" "$@" >"$QV_TMP/out.json" 2>"$QV_TMP/cli.log" || rc=$?
  if [ "$rc" -ne 0 ]; then
    cat "$QV_TMP/cli.log"
    fail "quarvex-cli $* exited $rc"
  fi
}

# One recorder a line:
# namespace|name|address|netmask|gateway|dhcp|model|mac|hwVersion|fwVersion|ifaceIndex
# The dhcp column is the text the tool must report ("1" starts the recorder
# with --dhcp); ifaceIndex is the index the tool must report.
start_recorders() {
  local ns name address netmask gateway dhcp model mac hw fw iface
  while IFS='|' read -r ns name address netmask gateway dhcp model mac hw fw iface; do
    [ -n "$ns" ] || continue
    local extra=()
    [ "$dhcp" = 1 ] && extra+=(--dhcp)
    qv_start_recorder "$ns" "sim-$address" --address "$address" --netmask "$netmask" \
      --gateway "$gateway" --name "$name" --model "$model" --mac "$mac" --hw "$hw" \
      --fw "$fw" "${extra[@]}"
  done <<<"$1"
}

# check_search EXPECTED [FLEET_ROW]: the search output must hold exactly the
# EXPECTED recorders (table above) with all their fields, in registry order,
# and then, when FLEET_ROW (prefix|first address|netmask|gateway|size|
# ifaceIndex|count) is given, exactly count distinct members of that fleet.
check_search() {
  python3 - "$QV_TMP/out.json" "$1" "${2:-}" <<'PY'
import ipaddress, json, re, sys

path, expected_table, fleet_row = sys.argv[1], sys.argv[2], sys.argv[3]
KEYS = {"name", "address", "netmask", "gateway", "dhcp", "model", "mac",
        "hwVersion", "fwVersion", "ifaceIndex", "key"}
errors = []

with open(path) as f:
    text = f.read()
try:
    found = json.loads(text)
except ValueError as e:
    sys.exit(f"FAIL: output is not JSON ({e}):\n{text}")
if not isinstance(found, list):
    sys.exit(f"FAIL: output is not a JSON array:\n{text}")

for i, entry in enumerate(found):
    if not isinstance(entry, dict) or set(entry) != KEYS:
        errors.append(f"entry {i} does not have exactly the keys {sorted(KEYS)}: {entry}")
        continue
    if not isinstance(entry["ifaceIndex"], int) or isinstance(entry["ifaceIndex"], bool):
        errors.append(f"entry {i}: ifaceIndex is not a number: {entry['ifaceIndex']!r}")
    # The key's last four bytes are the recorder's address.
    key = entry["key"]
    if not isinstance(key, str) or not re.fullmatch(r"[0-9a-f]{20}", key):
        errors.append(f"entry {i}: key is not 20 lower-case hex digits: {key!r}")
    else:
        try:
            address_hex = ipaddress.IPv4Address(entry["address"]).packed.hex()
        except ValueError:
            errors.append(f"entry {i}: address is not dotted IPv4: {entry['address']!r}")
        else:
            if key[12:] != address_hex:
                errors.append(f"entry {i}: key {key} does not end in address {entry['address']}")
if errors:
    sys.exit("FAIL: " + "\n      ".join(errors) + f"\noutput:\n{text}")

fields = ["ns", "name", "address", "netmask", "gateway", "dhcp", "model", "mac",
          "hwVersion", "fwVersion", "ifaceIndex"]
expected = []
for line in expected_table.splitlines():
    if line.strip():
        row = dict(zip(fields, line.split("|")))
        row["ifaceIndex"] = int(row["ifaceIndex"])
        del row["ns"]
        expected.append(row)

addresses = [e["address"] for e in found]
duplicates = sorted({a for a in addresses if addresses.count(a) > 1})
if duplicates:
    errors.append(f"recorders listed more than once: {duplicates}")

by_address = {e["address"]: e for e in found}
for want in expected:
    got = by_address.get(want["address"])
    if got is None:
        errors.append(f"{want['name']} ({want['address']}) not found")
        continue
    for k, v in want.items():
        if got[k] != v:
            errors.append(f"{want['address']}: {k} is {got[k]!r}, want {v!r}")

fleet = []
known = {w["address"] for w in expected}
if fleet_row:
    prefix, first, netmask, gateway, size, iface, count = fleet_row.split("|")
    size, iface, count = int(size), int(iface), int(count)
    first = ipaddress.IPv4Address(first)
    for e in found:
        if e["address"] in known:
            continue
        m = re.fullmatch(re.escape(prefix) + r" (\d+)", e["name"])
        n = int(m.group(1)) if m else 0
        if not 1 <= n <= size:
            errors.append(f"unexpected recorder {e}")
            continue
        want_address = str(first + (n - 1))
        if (e["address"], e["netmask"], e["gateway"], e["ifaceIndex"]) != \
                (want_address, netmask, gateway, iface):
            errors.append(f"{e['name']}: address/netmask/gateway/ifaceIndex "
                          f"{e['address']}/{e['netmask']}/{e['gateway']}/{e['ifaceIndex']}, "
                          f"want {want_address}/{netmask}/{gateway}/{iface}")
        fleet.append(n)
    if len(set(fleet)) != count:
        errors.append(f"{len(set(fleet))} fleet members found, want {count}: {sorted(fleet)}")
else:
    for e in found:
        if e["address"] not in known:
            errors.append(f"unexpected recorder {e}")

# Registry order: local addresses in table order, so ifaceIndex never falls.
indices = [e["ifaceIndex"] for e in found]
if indices != sorted(indices):
    errors.append(f"ifaceIndex order {indices} is not that of the address table")

if errors:
    sys.exit("FAIL: " + "\n      ".join(errors) + f"\noutput:\n{text}")
print(f"ok: {len(found)} recorders" + (f", {len(set(fleet))} of the fleet" if fleet_row else ""))
PY
}

case "$CASE" in
  empty)
    # Loopback and the downed h3 stay out; h1 and h2 in kernel order.
    run_cli interfaces --json
    python3 - "$QV_TMP/out.json" <<'PY' || exit 1
import json, sys
text = open(sys.argv[1]).read()
want = [{"index": 0, "address": "10.77.1.1"}, {"index": 1, "address": "10.77.2.1"}]
try:
    got = json.loads(text)
except ValueError as e:
    sys.exit(f"FAIL: interfaces --json is not JSON ({e}):\n{text}")
if got != want:
    sys.exit(f"FAIL: interfaces --json gave {got}, want {want}")
print("ok: address table", [a["address"] for a in got])
PY
    # Both links searched, nothing answers: an empty array and exit 0.
    run_cli search --json
    out=$(cat "$QV_TMP/out.json")
    [ "$(printf '%s' "$out" | tr -d ' \n')" = "[]" ] || fail "search with no recorders printed: $out"
    echo "ok: search with no recorders printed []"
    ;;

  links)
    # Solo's address is on neither host subnet: it is found all the same,
    # since the answer comes back to the group.  Two Links answers through
    # both links and must be listed once, with the index searched first.
    RECORDERS="\
link1|Solo|192.168.50.10|255.255.255.0|192.168.50.1|0|QX-N804|00:1c:27:00:50:0a|HW 1.2|FW 3.4.1|0
dual|Two Links|10.77.1.50|255.255.0.0|10.77.0.254|0|QX-N1608|00:1c:27:01:32:00|HW 2.0|FW 4.0.2|0
link2|Dhcp Client|172.16.9.200|255.255.240.0|172.16.0.1|1|QX-N402|00:1c:27:09:c8:ff|HW 1.0|FW 3.1.0|1"
    start_recorders "$RECORDERS"
    run_cli search --json
    check_search "$RECORDERS"
    ;;

  fleet)
    # 40 recorders behind link 2 answer both requests: 80 answers arrive, and
    # one address's turn reads 32 datagrams.  The requests are 50 ms apart,
    # so the first 32 are answers to the first request: 32 distinct members.
    RECORDERS="link1|Solo|192.168.50.10|255.255.255.0|192.168.50.1|0|QX-N804|00:1c:27:00:50:0a|HW 1.2|FW 3.4.1|0"
    start_recorders "$RECORDERS"
    qv_start_recorder link2 fleet --fleet 40 --address 192.168.200.1 --netmask 255.255.255.0 \
      --gateway 192.168.200.254 --name Fleet
    run_cli search --json
    check_search "$RECORDERS" "Fleet|192.168.200.1|255.255.255.0|192.168.200.254|40|1|32"
    ;;

  *)
    echo "unknown case $CASE" >&2
    exit 2
    ;;
esac
