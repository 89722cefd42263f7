#!/bin/bash
# Real logins and address changes by quarvex-cli against recorder-sim
# processes, in network namespaces this script makes (see netns_lib.sh for
# the topology: host address 0 is 10.77.1.1 on link 1, address 1 is
# 10.77.2.1 on link 2).
#
# usage: change_e2e.sh QUARVEX_CLI RECORDER_SIM GROUP
#   confirmed  a static change within a fleet, a switch to DHCP
#   password   a wrong and a right password from standard input, a refusal
#   refused    no such target, a refused value, changes left unconfirmed
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 QUARVEX_CLI RECORDER_SIM confirmed|password|refused" >&2; exit 2; }
CLI=$1
QV_SIM=$2
GROUP=$3

. "$(dirname "$0")/netns_lib.sh"
qv_require_netns
command -v python3 >/dev/null 2>&1 || { echo "FAIL: python3 is needed to read the tool's JSON"; exit 1; }

fail() {
  echo "FAIL: $*"
  exit 1
}

# The recorder's password: neither program may ever print it (nor the wrong
# one tried first).  The file ends its first line with CR LF and has a second
# line, which is not part of the password.
SECRET="s3cret-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
WRONG="wrong-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
PASSWORD_FILE="$QV_TMP/password"
printf '%s\r\nnot-the-password\n' "$SECRET" >"$PASSWORD_FILE"
# An empty configuration: the login starts with the default credentials.
mkdir "$QV_TMP/config"

# One recorder-sim process a line: group|log name|namespace|options.
# Every one runs with --verbose, so its log has a line per request it heard;
# a group has at most one process per link, so no request is heard twice.
RECORDERS="\
confirmed|fleet|link1|--fleet 3 --address 10.77.1.50 --netmask 255.255.0.0 --gateway 10.77.0.254 --name Fleet
confirmed|lease|link2|--address 10.77.2.50 --netmask 255.255.255.0 --gateway 10.77.2.254 --name Lease --verdict 128
password|guarded|link1|--address 10.77.1.70 --netmask 255.255.255.0 --gateway 10.77.1.1 --name Guarded --password-file $PASSWORD_FILE
password|refusing|link2|--address 10.77.2.70 --netmask 255.255.255.0 --gateway 10.77.2.1 --name Refusing --refuse-logins
refused|liar|link1|--address 10.77.1.90 --netmask 255.255.255.0 --gateway 10.77.1.1 --name Liar --set-reply-other-address
refused|forgetful|link2|--address 10.77.2.80 --netmask 255.255.255.0 --gateway 10.77.2.1 --name Forgetful --login-window-ms 0"

# The steps, in order: group|stdin|exit|stdout has|stderr has|never|requests|listed|arguments
#   stdin     the line fed to standard input ("-": none)
#   has       text the stream must contain ("-": no check, "*": not empty)
#   never     text that neither stream may contain ("-": no check)
#   requests  LoginRequests/SetRequests the group's recorders heard in the step
#   listed    with --json: exactly these recorders in the final search, as
#             name/address/netmask/gateway/dhcp/ifaceIndex separated by ';'
#             (the address may be a glob); "-": no check
LIST_CONFIRMED_AFTER_STATIC="Fleet 1/10.77.1.60/255.255.255.0/10.77.1.1/0/0;\
Fleet 2/10.77.1.51/255.255.0.0/10.77.0.254/0/0;Fleet 3/10.77.1.52/255.255.0.0/10.77.0.254/0/0;\
Lease/10.77.2.50/255.255.255.0/10.77.2.254/0/1"
LIST_CONFIRMED_AFTER_DHCP="Fleet 1/10.77.1.60/255.255.255.0/10.77.1.1/0/0;\
Fleet 2/10.77.1.51/255.255.0.0/10.77.0.254/0/0;Fleet 3/10.77.1.52/255.255.0.0/10.77.0.254/0/0;\
Lease/10.77.2.20[0-9]/255.255.255.0/10.77.2.254/1/1"
LIST_GUARDED_OLD="Guarded/10.77.1.70/255.255.255.0/10.77.1.1/0/0;Refusing/10.77.2.70/255.255.255.0/10.77.2.1/0/1"
LIST_GUARDED_NEW="Guarded/10.77.1.71/255.255.255.0/10.77.1.1/0/0;Refusing/10.77.2.70/255.255.255.0/10.77.2.1/0/1"
# The liar did take the new address; only its confirmation names another.
LIST_LIAR_MOVED="Liar/10.77.1.95/255.255.255.0/10.77.1.1/0/0;Forgetful/10.77.2.80/255.255.255.0/10.77.2.1/0/1"
STEPS="\
confirmed|-|0|-|-|-|1/1|$LIST_CONFIRMED_AFTER_STATIC|static 10.77.1.50 10.77.1.60 255.255.255.0 10.77.1.1 --json
confirmed|-|0|DHCP client enabled.|-|-|1/1|-|dhcp 10.77.2.50
confirmed|-|0|-|-|-|0/0|$LIST_CONFIRMED_AFTER_DHCP|search --json
password|$WRONG|1|-|Wrong administrator password input!|-|2/0|-|static 10.77.1.70 10.77.1.71 255.255.255.0 10.77.1.1 --user admin --password-stdin --json
password|-|0|-|-|-|0/0|$LIST_GUARDED_OLD|search --json
password|$SECRET|0|-|-|-|2/1|$LIST_GUARDED_NEW|static 10.77.1.70 10.77.1.71 255.255.255.0 10.77.1.1 --user admin --password-stdin --json
password|-|1|-|Wrong administrator password input!|-|1/0|-|dhcp 10.77.2.70 --json
refused|-|1|-|*|-|0/0|-|static 10.77.1.99 10.77.1.60 255.255.255.0 10.77.1.1 --json
refused|-|2|-|Invalid IP address in 2nd digit. It should be 0-254.|-|0/0|-|static 10.77.1.90 10.255.1.1 255.255.255.0 10.77.1.1 --json
refused|-|1|-|-|-|1/1|$LIST_LIAR_MOVED|static 10.77.1.90 10.77.1.95 255.255.255.0 10.77.1.1 --json
refused|-|1|-|Set to dhcp client fail.|DHCP client enabled.|1/1|-|dhcp 10.77.2.80 --json"

grep -q "^$GROUP|" <<<"$RECORDERS" || { echo "unknown group $GROUP" >&2; exit 2; }

qv_make_topology

LOGS=()
while IFS='|' read -r group log ns options; do
  [ "$group" = "$GROUP" ] || continue
  # Options are words without blanks, except the name, which is one word here.
  read -r -a words <<<"$options"
  qv_start_recorder "$ns" "$log" --verbose "${words[@]}"
  LOGS+=("$QV_TMP/$log.log")
done <<<"$RECORDERS"

# count_requests TYPE: requests of that type the group's recorders logged.
count_requests() {
  cat "${LOGS[@]}" | grep -c "request type $1 " || true
}

# check_listing FILE SPECS
check_listing() {
  python3 - "$1" "$2" <<'PY'
import fnmatch, ipaddress, json, sys

path, specs = sys.argv[1], sys.argv[2]
text = open(path).read()
try:
    found = json.loads(text)
except ValueError as e:
    sys.exit(f"FAIL: standard output is not one JSON document ({e}):\n{text}")
if not isinstance(found, list) or not all(isinstance(e, dict) for e in found):
    sys.exit(f"FAIL: standard output is not a JSON array of objects:\n{text}")
errors = []
wanted = [s.split("/") for s in specs.split(";")]
unmatched = list(wanted)
for e in found:
    got = [e.get("name"), e.get("address"), e.get("netmask"), e.get("gateway"),
           e.get("dhcp"), str(e.get("ifaceIndex"))]
    match = next((w for w in unmatched
                  if fnmatch.fnmatchcase(str(got[1]), w[1]) and got[:1] + got[2:] == w[:1] + w[2:]),
                 None)
    if match is None:
        errors.append(f"unexpected entry {e}")
        continue
    unmatched.remove(match)
    # The key's last four bytes follow the recorder's present address.
    if str(e.get("key", ""))[12:] != ipaddress.IPv4Address(e["address"]).packed.hex():
        errors.append(f"key {e.get('key')} does not end in the address {e['address']}")
errors += [f"missing {'/'.join(w)}" for w in unmatched]
if errors:
    sys.exit("FAIL: " + "\n      ".join(errors) + f"\noutput:\n{text}")
PY
}

step=0
while IFS='|' read -r group stdin want_rc want_out want_err never requests listed arguments; do
  [ "$group" = "$GROUP" ] || continue
  step=$((step + 1))
  out="$QV_TMP/step$step.out"
  err="$QV_TMP/step$step.err"
  read -r -a words <<<"$arguments"
  logins_before=$(count_requests 0x03)
  sets_before=$(count_requests 0x05)
  rc=0
  [ "$stdin" = - ] && input=/dev/null || { input="$QV_TMP/stdin"; printf '%s\n' "$stdin" >"$input"; }
  qv_exec host env XDG_CONFIG_HOME="$QV_TMP/config" "$CLI" "${words[@]}" <"$input" >"$out" 2>"$err" || rc=$?
  # A request sent just before the tool ended still reaches the log.
  sleep 0.2
  report() {
    echo "--- stdout"; cat "$out"; echo "--- stderr"; cat "$err"
    fail "step $step, quarvex-cli $arguments: $*"
  }
  [ "$rc" = "$want_rc" ] || report "exit status $rc, want $want_rc"
  for stream in out err; do
    want=$([ $stream = out ] && echo "$want_out" || echo "$want_err")
    file=$([ $stream = out ] && echo "$out" || echo "$err")
    case "$want" in
      -) ;;
      \*) [ -s "$file" ] || report "std$stream is empty" ;;
      *) grep -qF -- "$want" "$file" || report "std$stream lacks \"$want\"" ;;
    esac
    if [ "$never" != - ] && grep -qF -- "$never" "$file"; then report "std$stream has \"$never\""; fi
  done
  heard="$(($(count_requests 0x03) - logins_before))/$(($(count_requests 0x05) - sets_before))"
  [ "$heard" = "$requests" ] || report "the recorders heard $heard LoginRequests/SetRequests, want $requests"
  [ "$listed" = - ] || check_listing "$out" "$listed" || report "final search"
  echo "ok: step $step, quarvex-cli $arguments: exit $rc"
done <<<"$STEPS"

# Nothing either program wrote may hold a password.
for word in "$SECRET" "$WRONG"; do
  if grep -lF -- "$word" "$QV_TMP"/step*.out "$QV_TMP"/step*.err "${LOGS[@]}"; then
    fail "a password appears in the output above"
  fi
done
echo "ok: no password in any output of quarvex-cli or recorder-sim"
