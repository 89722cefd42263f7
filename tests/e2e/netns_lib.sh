# Network namespaces for the end-to-end tests and the search benchmark.
#
# Source it from bash.  Everything it makes carries this run's PID in its
# name, so parallel runs never meet, and an EXIT trap removes all of it (the
# processes it started first, then the namespaces) however the script ends.
# Nothing here ever runs a program in the machine's own namespace: interfaces
# are created directly inside our namespaces, and programs start through
# `ip netns exec`.
#
# Topology made by qv_make_topology (host addresses in kernel order):
#
#   host  lo 127.0.0.1, h1 10.77.1.1/24 (link 1), h3 10.77.3.1/24 (left down),
#         h2 10.77.2.1/24 (link 2); no route for the multicast range, so a
#         request only leaves through the interface the tool selects.
#   link1 bridge br0 10.77.1.2/24 with ports p1 (to h1) and q1 (to dual x1)
#   link2 bridge br0 10.77.2.2/24 with ports p2 (to h2) and q2 (to dual x2)
#   dual  x1 10.77.1.3/24 on link 1 and x2 10.77.2.3/24 on link 2
#
# Recorder processes run in link1, link2 or dual.

QV_TAG="qv$$"
QV_NAMESPACES=()
QV_PIDS=()
QV_TMP=""

qv_skip() {
  echo "SKIP: $*"
  exit 77
}

qv_cleanup() {
  local status=$?
  local pid
  for pid in "${QV_PIDS[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${QV_PIDS[@]}"; do
    # Give each process a moment to leave on SIGTERM, then insist.
    local i
    for i in 1 2 3 4 5 6 7 8 9 10; do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ -n "$QV_TMP" ]; then
    local log
    for log in "$QV_TMP"/*.log; do
      [ -s "$log" ] || continue
      echo "--- $(basename "$log")"
      cat "$log"
    done
  fi
  local ns
  for ns in "${QV_NAMESPACES[@]}"; do
    ip netns del "$ns" 2>/dev/null || true
  done
  [ -n "$QV_TMP" ] && rm -rf "$QV_TMP"
  exit "$status"
}
trap qv_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Skips the calling script (exit 77) when namespaces cannot be made here.
qv_require_netns() {
  [ "$(id -u)" = 0 ] || qv_skip "needs root to create network namespaces"
  command -v ip >/dev/null 2>&1 || qv_skip "the ip command (iproute2) is not installed"
  ip netns list >/dev/null 2>&1 || qv_skip "ip netns is not available"
  local probe="${QV_TAG}probe"
  ip netns add "$probe" 2>/dev/null || qv_skip "cannot create a network namespace"
  local missing=""
  ip -n "$probe" link add probe0 type veth peer name probe1 2>/dev/null || missing="veth"
  ip -n "$probe" link add probebr type bridge 2>/dev/null || missing="$missing bridge"
  ip netns del "$probe"
  [ -z "$missing" ] || qv_skip "the kernel cannot make these interfaces in a namespace:$missing"
  QV_TMP=$(mktemp -d "/tmp/${QV_TAG}.XXXXXX")
}

# qv_ns NAME: makes namespace $QV_TAG-NAME with loopback up.
qv_ns() {
  local ns="$QV_TAG-$1"
  ip netns add "$ns"
  QV_NAMESPACES+=("$ns")
  ip -n "$ns" link set lo up
}

# qv_veth NS1 IF1 NS2 IF2: a veth pair with one end in each namespace.
qv_veth() {
  ip -n "$QV_TAG-$1" link add "$2" type veth peer name "$4" netns "$QV_TAG-$3"
}

# qv_up NS IF [ADDRESS/PREFIX]
qv_up() {
  if [ $# -ge 3 ]; then
    ip -n "$QV_TAG-$1" addr add "$3" dev "$2"
  fi
  ip -n "$QV_TAG-$1" link set "$2" up
}

# qv_link_ns N: namespace linkN holding the bridge of link N, with the
# multicast range routed onto it.  Snooping is off: the bridge floods group
# traffic to every port.
qv_link_ns() {
  local n=$1
  qv_ns "link$n"
  ip -n "$QV_TAG-link$n" link add br0 type bridge mcast_snooping 0
  qv_up "link$n" br0 "10.77.$n.2/24"
  ip -n "$QV_TAG-link$n" route add 224.0.0.0/4 dev br0
}

# qv_bridge_port N IF: puts interface IF of namespace linkN on its bridge.
qv_bridge_port() {
  ip -n "$QV_TAG-link$1" link set "$2" master br0
  qv_up "link$1" "$2"
}

qv_make_topology() {
  qv_ns host
  qv_link_ns 1
  qv_link_ns 2
  qv_ns dual
  # Creation order fixes the kernel's interface order in the host: h1, h3, h2.
  qv_veth host h1 link1 p1
  # h3 stays down: its address must not enter the tool's address table, and
  # since it sits between h1 and h2 a tool that took it would shift link 2's
  # index.
  qv_veth host h3 host h3peer
  ip -n "$QV_TAG-host" addr add 10.77.3.1/24 dev h3
  qv_veth host h2 link2 p2
  qv_up host h1 10.77.1.1/24
  qv_up host h2 10.77.2.1/24
  qv_bridge_port 1 p1
  qv_bridge_port 2 p2
  qv_veth dual x1 link1 q1
  qv_veth dual x2 link2 q2
  qv_up dual x1 10.77.1.3/24
  qv_up dual x2 10.77.2.3/24
  qv_bridge_port 1 q1
  qv_bridge_port 2 q2
}

# qv_exec NS COMMAND...: runs a command in namespace NS.
qv_exec() {
  local ns="$QV_TAG-$1"
  shift
  ip netns exec "$ns" "$@"
}

qv_udp_sockets_on_port() {
  qv_exec "$1" ss -Hlun 'sport = :13579' | wc -l
}

# qv_start_recorder NS LOGNAME ARGS...: starts recorder-sim ($QV_SIM) in
# namespace NS and returns once it has a new socket on port 13579.
qv_start_recorder() {
  local ns=$1 log=$2
  shift 2
  local before
  before=$(qv_udp_sockets_on_port "$ns")
  ip netns exec "$QV_TAG-$ns" "$QV_SIM" "$@" >"$QV_TMP/$log.log" 2>&1 &
  local pid=$!
  QV_PIDS+=("$pid")
  local i
  for i in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "recorder-sim $* ended early:"
      cat "$QV_TMP/$log.log"
      return 1
    fi
    if [ "$(qv_udp_sockets_on_port "$ns")" -gt "$before" ]; then
      # recorder-sim joins the group before it binds, so a bound port
      # means it is listening.
      return 0
    fi
    sleep 0.05
  done
  echo "recorder-sim $* did not bind port 13579 within 5 s"
  return 1
}
