#!/usr/bin/env python3
"""Reads what bench-finder-tap recorded of one quarvex-cli run and prints one
row per operation of that run: whether it ended, its wall time against the
nominal schedule and its bound, the datagrams its receives took, what the
kernel counted meanwhile, and whether the result is the one that the datagrams
it read call for.  Appends the row's verdicts to a JSON-lines file that
--summary reads at the end of the soak.  Used by bench/hostile_soak.sh.

The finder's rules are replayed here on the first 64 bytes of every datagram
its receives took (the receive area is not cleared between datagrams, so
each datagram is laid over what the one before left), which tells which
replies it must have accepted: a listing, a login or a change is right when
it matches that replay exactly.
"""

import argparse
import json
import re
import statistics
import sys

SEARCH_TURN_S = (2 * 50 + 32 * 10 + 31 * 20) / 1000  # two sends, 32 waits, 31 pauses
LOGIN_S = (11 * 10 + 10 * 100) / 1000  # 11 waits, 10 pauses
CHANGE_S = (101 * 10 + 100 * 100) / 1000  # 101 waits, 100 pauses
TOLERANCE = 0.05  # on a schedule of fixed waits and pauses
FREE_PER_TICK = 64  # no-tick datagrams an exchange takes per tick; the 65th counts the tick
# What one quick receive may cost in the bound of an exchange: a readiness
# wait that finds a datagram waiting, its peek and its receive, with the tap
# recording them.  Generous: it is tens of microseconds under the floods here
# (the rows show the median time between two no-tick datagrams).
QUICK_RECEIVE_S = 100e-6
# A no-tick datagram is free only within its tick's first 10 ms; the wait it
# then starts may last 10 ms more.  So a tick that took any may wait this much
# longer than its one 10 ms wait.
TICK_WINDOW_S = 10e-3
RECEIVE_AREA = 4096

TYPE_SEARCH_REQUEST, TYPE_LOGIN_REQUEST, TYPE_SET_REQUEST = 0x01, 0x03, 0x05
TYPE_SEARCH_REPLY, TYPE_LOGIN_REPLY, TYPE_SET_REPLY = 0x08, 0x04, 0x06


def dotted(area):
    return ".".join(str(b) for b in area[17:21])


class Phase:
    def __init__(self, kind, start, counters):
        self.kind = kind  # "search", "login", "set"
        self.start = start
        self.end = start
        self.counters_start = counters
        self.counters_end = counters
        self.turns = []  # search: [start, end, sends]
        self.ticks = [[]]  # exchange: the datagrams of each tick
        self.read = 0  # datagrams handed to the protocol
        self.too_long = 0  # taken off the queue, but longer than the receive area
        self.failed = 0  # receives that took nothing
        self.foreign = 0  # came through another interface (skipped by the socket layer)
        self.area = bytearray(64)
        self.registry = []  # search: [address, turn index] in order of acceptance
        self.outcome = None  # exchange: what the replayed rules decided
        self.reply_read = False  # a reply of this run was among the datagrams read
        self.hops = []  # times of consecutive no-tick datagrams, for their cost


def parse(path):
    events = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2:
                events.append((int(parts[0]), parts[1], parts[2:]))
    return events


def replay(events, kind, target, new_address):
    """Splits the run into phases and applies the finder's rules to them."""
    devices = {}  # fd -> interface index it is bound to
    multicast_if = {}
    phases = []
    session = None
    counters = None
    phase = None
    turn = -1
    for t, what, f in events:
        if what == "K":
            counters = tuple(int(x) for x in f)
            if phase is not None:
                phase.counters_end = counters
            continue
        if what == "B":
            devices[int(f[0])] = int(f[1])
            continue
        if what == "I":
            multicast_if[int(f[0])] = f[1]
            continue
        if what == "S":
            data = bytes.fromhex(f[2]) if f[2] != "-" else b""
            if not data:
                continue
            if session is None:
                session = data[1:7]
            type_ = data[0]
            kind_of = {TYPE_SEARCH_REQUEST: "search", TYPE_LOGIN_REQUEST: "login",
                       TYPE_SET_REQUEST: "set"}.get(type_, "other")
            if phase is None or kind_of != "search" or phase.kind != "search":
                phase = Phase(kind_of, t, counters)
                phases.append(phase)
                turn = -1
            if phase.kind == "search":
                if not phase.turns or phase.turns[-1][2] == 2:
                    turn += 1
                    phase.turns.append([t, t, 0])
                phase.turns[-1][2] += 1
            phase.end = max(phase.end, t)
            continue
        if phase is None:
            continue
        phase.end = t
        if phase.kind == "search" and phase.turns:
            phase.turns[-1][1] = t
        if what == "Z":
            if phase.kind != "search":
                phase.ticks.append([])
            continue
        if what == "D":
            phase.foreign += 1
            continue
        if what != "R":
            continue
        fd, n, _errno, trunc, ifindex = (int(x) for x in f[:5])
        data = bytes.fromhex(f[5]) if f[5] != "-" else b""
        if n < 0:
            phase.failed += 1
            if phase.kind != "search":
                phase.ticks[-1].append(("failed", t))
            continue
        phase.area[: len(data)] = data  # the receive writes the area before it is judged
        own = devices.get(fd, 0) in (0, ifindex)
        if not own:
            phase.foreign += 1
            continue
        if trunc or n > RECEIVE_AREA:
            phase.too_long += 1
            if phase.kind != "search":
                phase.ticks[-1].append(("failed", t))
            continue
        phase.read += 1
        if n < len(phase.area):
            phase.area[n] = 0
        a = phase.area
        mine = session is not None and bytes(a[1:7]) == session
        if phase.kind == "search":
            if a[0] == TYPE_SEARCH_REPLY and mine and a[56] == 1 and a[57] == 8:
                phase.reply_read = True
                address = dotted(a)
                if all(address != d[0] for d in phase.registry):
                    phase.registry.append([address, turn])
            continue
        awaited = TYPE_LOGIN_REPLY if phase.kind == "login" else TYPE_SET_REPLY
        if a[0] != awaited:
            phase.ticks[-1].append(("skipped", t))
            continue
        phase.ticks[-1].append(("awaited", t))
        if not mine or phase.outcome is not None:
            continue
        phase.reply_read = True
        if phase.kind == "login":
            if dotted(a) == target:
                verdict = a[28] - 256 if a[28] > 127 else a[28]
                phase.outcome = ("accepted" if verdict else "refused", verdict)
        elif kind == "dhcp":
            phase.outcome = ("confirmed", dotted(a))
        elif dotted(a) == new_address:
            phase.outcome = ("confirmed", new_address)
    # The pause that follows a tick opens the next; a trailing empty tick is
    # the one that ended the wait without a datagram.
    for p in phases:
        for tick in p.ticks:
            for (k1, t1), (k2, t2) in zip(tick, tick[1:]):
                if k1 != "awaited" and k2 != "awaited":
                    p.hops.append(t2 - t1)
    return phases, session


def honest_answers(logs):
    """Answers the honest recorders sent, per run of requests of one type, in
    the order of the runs: the search, the login, the change, the final search."""
    runs = []
    for path in logs:
        seq = []
        with open(path, errors="replace") as f:
            for line in f:
                m = re.search(r"request type 0x([0-9a-f]{2}) .*: (\d+) answers", line)
                if not m:
                    continue
                type_, answers = int(m.group(1), 16), int(m.group(2))
                if seq and seq[-1][0] == type_:
                    seq[-1][1] += answers
                else:
                    seq.append([type_, answers])
        for i, (type_, answers) in enumerate(seq):
            if i < len(runs) and runs[i][0] == type_:
                runs[i][1] += answers
            else:
                runs.insert(i, [type_, answers])
    return runs


def listing(path):
    try:
        with open(path) as f:
            text = f.read()
        found = json.loads(text) if text.strip() else None
    except ValueError:
        return None
    if not isinstance(found, list):
        return None
    return [[e.get("address"), e.get("ifaceIndex")] for e in found if isinstance(e, dict)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--summary", help="print the must-hold verdicts from this results file")
    ap.add_argument("--label")
    ap.add_argument("--kind", choices=["search", "static", "dhcp"])
    ap.add_argument("--target", default="")
    ap.add_argument("--new-address", default="")
    ap.add_argument("--tap")
    ap.add_argument("--out")
    ap.add_argument("--err")
    ap.add_argument("--measure", default="")
    ap.add_argument("--timed-out", type=int, default=0)
    ap.add_argument("--honest-log", action="append", default=[])
    ap.add_argument("--results")
    ap.add_argument("--slow", default="",
                    help="the operations (search, login, set; comma-separated) that ran under "
                         "a slow flood; the run's others are left out of the verdicts")
    args = ap.parse_args()
    if args.summary:
        return summary(args.summary)

    fields = dict(kv.split("=", 1) for kv in args.measure.split() if "=" in kv)
    status = int(fields.get("status", "-1"))
    process_wall = float(fields.get("wall_s", "nan"))
    crashed = args.timed_out or status < 0 or status >= 124
    events = parse(args.tap)
    phases, session = replay(events, args.kind, args.target, args.new_address)
    answers = honest_answers(args.honest_log)
    err_text = open(args.err, errors="replace").read()
    out_text = open(args.out, errors="replace").read()
    listed = listing(args.out)

    state = "timed out (killed)" if args.timed_out else (
        f"killed by signal {status - 128}" if status > 128 else f"exit {status}")
    print(f"{args.label:<4} quarvex-cli {args.kind}: {state}, {process_wall:.3f} s fork to exit")
    verdicts = []
    next_run = 0
    for i, p in enumerate(phases):
        last = i == len(phases) - 1
        ended = not last or not crashed
        dropped = inn = None
        if p.counters_start and p.counters_end:
            inn = p.counters_end[0] - p.counters_start[0]
            dropped = p.counters_end[1] - p.counters_start[1]
        # A recorder that never heard a request has no run for it.
        request = {"search": TYPE_SEARCH_REQUEST, "login": TYPE_LOGIN_REQUEST,
                   "set": TYPE_SET_REQUEST}.get(p.kind)
        sent = 0
        if next_run < len(answers) and answers[next_run][0] == request:
            sent = answers[next_run][1]
            next_run += 1
        wall = (p.end - p.start) / 1e9
        notick = sum(1 for tick in p.ticks for k, _ in tick if k != "awaited")
        most = max((len(tick) for tick in p.ticks), default=0)
        hop = statistics.median(p.hops) / 1e9 if p.hops else 0.0
        ok_turns = True
        if p.kind == "search":
            addresses = len(p.turns)
            nominal = addresses * SEARCH_TURN_S
            bound = nominal * (1 + TOLERANCE)
            turn_walls = [(e - s) / 1e9 for s, e, _ in p.turns]
            ok_turns = all(w <= SEARCH_TURN_S * (1 + TOLERANCE) for w in turn_walls)
            name = f"search, {addresses} address{'es' if addresses != 1 else ''}"
            if args.kind != "search":
                name = "final search" if i > 0 else "search for target"
        else:
            nominal = LOGIN_S if p.kind == "login" else CHANGE_S
            # A flood may stretch every tick by the no-tick datagrams it is
            # allowed, each a quick receive, and by one more wait at most.
            stretched = sum(1 for tick in p.ticks if any(k != "awaited" for k, _ in tick))
            bound = (nominal * (1 + TOLERANCE) + notick * QUICK_RECEIVE_S
                     + stretched * TICK_WINDOW_S)
            name = "login" if p.kind == "login" else f"change ({args.kind})"
        within = wall <= bound and ok_turns and (p.kind == "search" or most <= FREE_PER_TICK + 1)

        # What the result must be, from the datagrams read.
        right, result, why = True, "", ""
        if p.kind == "search" and (args.kind == "search" or i > 0):
            got = listed if listed is not None else []
            result = f"{len(got)} listed"
            right = got == p.registry
            if not right:
                why = f"listed {got}, the replies read call for {p.registry}"
        elif p.kind == "search":
            found = any(d[0] == args.target for d in p.registry)
            went_on = i + 1 < len(phases) and phases[i + 1].kind == "login"
            result = "target found" if went_on else "target not found"
            right = found == went_on and (found or "no recorder answered" in err_text)
            if not right:
                why = f"its reply {'was' if found else 'was not'} read, yet the login " \
                      f"{'was' if went_on else 'was not'} sent"
        elif p.kind == "login":
            accepted = p.outcome is not None and p.outcome[0] == "accepted"
            went_on = i + 1 < len(phases) and phases[i + 1].kind == "set"
            result = "accepted" if went_on else "not accepted"
            right = accepted == went_on
            if not right:
                why = (f"the replay says {p.outcome}, "
                       f"the tool {'went on' if went_on else 'stopped'}")
        else:
            confirmed = p.outcome is not None
            said = status == 0 and (args.kind != "dhcp"
                                    or "DHCP client enabled." in out_text + err_text)
            result = "confirmed" if said else "not confirmed"
            right = confirmed == said
            if not right:
                why = f"the replay says {p.outcome}, the tool exited {status}"
        if p.reply_read:
            honest = f"sent {sent}, read: {'right' if right else 'WRONG'}"
        else:
            honest = f"sent {sent}, not read: {'right' if right else 'WRONG'}"
        ticks = f"{most}/tick" if p.kind != "search" else "-"
        per = f"{hop * 1e6:.0f}" if p.kind != "search" and p.hops else "-"
        inn_text = inn if inn is not None else "-"
        dropped_text = dropped if dropped is not None else "-"
        print(f"     {name:<19} {'yes' if ended else 'NO':<4} {result:<16} {wall:7.3f} "
              f"{nominal:6.2f} {wall / nominal:5.3f} {bound:7.3f} {'ok' if within else 'OVER':<4} "
              f"{p.read:5d} {p.too_long:4d} {notick:6d} {ticks:>8} {per:>5} "
              f"{inn_text:>6} {dropped_text:>7}  {honest}")
        if why:
            print(f"       WRONG: {why}")
        if p.kind == "search" and len(p.turns) > 1:
            print("       turns: " + ", ".join(f"{w:.3f} s" for w in turn_walls))
        slow_kinds = [k for k in args.slow.split(",") if k]
        slow = (p.kind in slow_kinds) if slow_kinds else False
        if slow_kinds and not slow:
            slow = None  # neither under the slow flood nor under a full one
        verdicts.append({"label": args.label, "slow": slow, "phase": name, "kind": p.kind,
                         "ended": ended, "within": within, "right": right,
                         "reply_read": p.reply_read,
                         "wall": wall, "nominal": nominal, "bound": bound, "most_per_tick": most})
    if not phases:
        print("     no request was sent")
    with open(args.results, "a") as f:
        for v in verdicts:
            f.write(json.dumps(v) + "\n")
        f.write(json.dumps({"label": args.label, "slow": bool(args.slow), "process": True,
                            "crashed": bool(crashed),
                            "status": status}) + "\n")
    return 0


def summary(path):
    rows = [json.loads(line) for line in open(path)]
    ok = True
    for slow in (False, True):
        chosen = [r for r in rows if r.get("slow", False) == slow]
        if not chosen:
            continue
        print("  under slow floods (a trickle of no-tick datagrams, each within a readiness wait;"
              " only the operations that ran under them):"
              if slow else "  under the floods at the highest rate one core sends:")
        ok &= verdicts(chosen)
    return 0 if ok else 1


def plural(n, word):
    return f"{n} {word}" if n == 1 else f"{n} {word}s" if not word.endswith("h") else f"{n} {word}es"


def verdicts(rows):
    procs = [r for r in rows if r.get("process")]
    phases = [r for r in rows if not r.get("process")]
    searches = [r for r in phases if r["kind"] == "search"]
    exchanges = [r for r in phases if r["kind"] != "search"]

    def show(ok, text):
        print(f"    {'HOLDS   ' if ok else 'VIOLATED'} {text}")
        return ok

    ok = True
    if searches:
        worst = max(r["wall"] / r["nominal"] for r in searches)
        ok &= show(all(r["within"] for r in searches),
                   f"every search ended within its schedule plus {TOLERANCE:.0%} "
                   f"({plural(len(searches), 'search')}, the slowest at {worst:.3f} of nominal)")
    if exchanges:
        worst = max(exchanges, key=lambda r: r["wall"] / r["bound"])
        ok &= show(all(r["within"] for r in exchanges),
                   f"every exchange ended within its longest wait plus the bound on no-tick "
                   f"datagrams ({plural(len(exchanges), 'exchange')}; the slowest, {worst['label']} "
                   f"{worst['phase']}, took {worst['wall']:.3f} s against a bound of "
                   f"{worst['bound']:.3f} s; at most "
                   f"{max(r['most_per_tick'] for r in exchanges)} datagrams in one tick)")
    read_s = sum(1 for r in searches if r["reply_read"])
    read_ex = sum(1 for r in exchanges if r["reply_read"])
    ok &= show(all(r["right"] for r in phases),
               f"every result is the one the replies read call for: found whenever read, "
               f"confirmed whenever the SetReply was read ({read_s} of {len(searches)} searches "
               f"and {read_ex} of {len(exchanges)} exchanges read an honest reply)")
    ok &= show(all(r["ended"] for r in phases) and not any(r["crashed"] for r in procs),
               f"nothing crashed or hung ({plural(len(procs), 'run')} of quarvex-cli)")
    return ok


if __name__ == "__main__":
    sys.exit(main())
