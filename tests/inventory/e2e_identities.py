#!/usr/bin/python3
"""What the simulated TVs hold against what the inventory says about it.

  e2e_identities.py check MODE --pc PC --db URL --tvs FILE [--kinds hc2,mac]
      FILE has one TV a line: STATION NAME ROOT JOURNAL (NAME is its fixture;
      two TVs put on one fixture in turn have two lines). What a TV holds is
      read from its own store under ROOT: the HDCP 2 image at
      ciplus/hdcp2.bin (its id: the first 16 hex digits of its SHA-256), the
      MAC address at config/tv_mac and the serial number at
      config/tv_serial. MODE says what must hold:
        done     every TV holds one identity of each kind, each the consumed
                 one reserved for it, and nothing is left open;
        crashed  what a station killed at any point may leave: no identity
                 free or consumed elsewhere that a TV holds, none consumed
                 that its TV does not hold, none in two TVs;
        marked   crashed, and none is left reserved or written: a station
                 that started again has put them in doubt;
        settled  crashed, and nothing open: every identity a TV holds is
                 consumed and reserved for it, every other one free;
        final    crashed, every identity a TV holds is consumed, and none
                 is left reserved or written (in doubt only what no TV holds).
      With --records station|name the TV records must agree too (done,
      settled, final): each identity a TV holds is named consumed by a record of
      that TV (by its station and name, or by its name alone: a reconcile
      may run elsewhere than the station), and no record names a consumed
      identity that its TV does not hold.
      Prints the identities' states as JSON on the last line.
  e2e_identities.py kill-on PID TIMEOUT CONDITION...
      sends SIGKILL to PID as soon as one CONDITION holds, and prints it:
        text:FILE:TEXT    FILE (or the first file matching the pattern FILE) contains TEXT
        lines:FILE:N      FILE has at least N lines
      Exits 1 when none held within TIMEOUT seconds or PID ended first (it
      prints "ended" then).
  e2e_identities.py wait-for TIMEOUT CONDITION...
      waits until one CONDITION holds (as above, or ended:PID: the process
      PID has ended) and prints it; exits 1 after TIMEOUT seconds.
"""
import glob
import hashlib
import json
import os
import signal
import subprocess
import sys
import time

STATES = ("free", "reserved", "written", "consumed", "in_doubt")


def fail(text):
    sys.exit("FAIL: " + text)


def inventory(pc, db):
    """Every identity of the inventory, by (kind, id)."""
    found = {}
    for state in STATES:
        out = subprocess.run([pc, "inventory", "--db", db, "list", "--state", state, "--json"],
                             check=True, capture_output=True, text=True).stdout
        for identity in json.loads(out)["identities"]:
            found[(identity["kind"], identity["id"])] = identity
    return found


def records(pc, db):
    """Every TV record, oldest first."""
    out = subprocess.run([pc, "records", "--db", db, "export", "--json"], check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out)["records"]


def check_records(pc, db, holders, kinds, by_station):
    named = {}
    for record in records(pc, db):
        for identity in record["identities"]:
            if identity["kind"] in kinds and identity["state"] == "consumed":
                tv = (record["station"] if by_station else None, record["fixture"])
                named.setdefault((identity["kind"], identity["id"]), set()).add(tv)
    for key, fixtures in named.items():
        holder = holders.get(key)
        if holder is None or fixtures != {(holder[0] if by_station else None, holder[1])}:
            fail(f"records of {sorted(fixtures)} name {key[0]} {key[1]} consumed, held by {holder}")
    for key, (_, name) in holders.items():
        if key not in named:
            fail(f"no record of {name} names {key[0]} {key[1]} consumed")


def held(root):
    """The identities a simulated TV holds, by kind, from its own store."""
    holds = {}
    image = os.path.join(root, "ciplus", "hdcp2.bin")
    if os.path.exists(image):
        holds["hc2"] = hashlib.sha256(open(image, "rb").read()).hexdigest()[:16]
    for kind, name in (("mac", "tv_mac"), ("serial", "tv_serial")):
        path = os.path.join(root, "config", name)
        if os.path.exists(path):
            value = open(path, "rb").read().split(b"\0", 1)[0].decode(errors="replace")
            if value:
                holds[kind] = value
    return holds


def check(mode, pc, db, tvs_file, kinds, with_records):
    tvs = [line.split() for line in open(tvs_file) if line.strip()]
    states = inventory(pc, db)
    holders = {}
    got_by_root = {}
    for station, name, root, _ in tvs:
        for kind, ident in held(root).items():
            if kind not in kinds:
                continue
            key = (kind, ident)
            if key in holders:
                fail(f"{kind} {ident} is in {holders[key][1]} and in {name}")
            holders[key] = (station, name)
            got_by_root.setdefault(root, set()).add(kind)
    for station, name, root, _ in tvs:
        got = got_by_root.get(root, set())
        if mode == "done" and got != set(kinds):
            fail(f"{name} holds {sorted(got)}, not one of each of {sorted(kinds)}")
    for key, (station, name) in holders.items():
        identity = states.get(key)
        if identity is None:
            fail(f"{name} holds {key[0]} {key[1]}, which is not in the inventory")
        where = identity.get("reservation") or {}
        if identity["state"] == "free":
            fail(f"{key[0]} {key[1]} is free but {name} holds it")
        if (where.get("station"), where.get("fixture")) != (station, name):
            fail(f"{name} holds {key[0]} {key[1]}, reserved for {where}")
        if mode in ("done", "settled", "final") and identity["state"] != "consumed":
            fail(f"{name} holds {key[0]} {key[1]}, which is {identity['state']}")
    for key, identity in states.items():
        if key[0] not in kinds:
            continue
        if identity["state"] == "consumed" and key not in holders:
            fail(f"{key[0]} {key[1]} is consumed but no TV holds it ({identity.get('reservation')})")
        if mode in ("done", "settled") and identity["state"] not in ("free", "consumed"):
            fail(f"{key[0]} {key[1]} is left {identity['state']}")
        if mode in ("marked", "final") and identity["state"] in ("reserved", "written"):
            fail(f"{key[0]} {key[1]} is still {identity['state']}")
    if with_records and mode in ("done", "settled", "final"):
        check_records(pc, db, holders, kinds, with_records == "station")
    summary = {}
    for (kind, _), identity in states.items():
        if kind in kinds:
            summary.setdefault(kind, {}).setdefault(identity["state"], 0)
            summary[kind][identity["state"]] += 1
    print(json.dumps(summary, sort_keys=True))


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def holds(condition):
    if condition.startswith("ended:"):
        return not alive(int(condition[6:]))
    what, path, arg = condition.split(":", 2)
    # A log's name carries its run's start: FILE may be a pattern.
    paths = glob.glob(path)
    if not paths:
        return False
    try:
        data = open(paths[0], "rb").read()
    except OSError:
        return False
    if what == "text":
        return arg.encode() in data
    if what == "lines":
        return data.count(b"\n") >= int(arg)
    fail("unknown condition " + condition)


def wait_for(timeout, conditions):
    """The first condition that holds within `timeout` seconds, else None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for condition in conditions:
            if holds(condition):
                return condition
        time.sleep(0.001)
    return None


def kill_on(pid, timeout, conditions):
    ended = "ended:%d" % pid
    met = wait_for(timeout, conditions + [ended])
    if met is None or met == ended:
        print("timeout" if met is None else "ended")
        sys.exit(1)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        print("ended")
        sys.exit(1)
    print(met)


def main():
    args = sys.argv[1:]
    if args[:1] == ["kill-on"]:
        kill_on(int(args[1]), float(args[2]), args[3:])
        return
    if args[:1] == ["wait-for"]:
        met = wait_for(float(args[1]), args[2:])
        print(met or "timeout")
        sys.exit(0 if met else 1)
    if args[:1] != ["check"] or len(args) < 8:
        sys.exit(__doc__)
    mode = args[1]
    options = dict(zip(args[2::2], args[3::2]))
    kinds = options.get("--kinds", "hc2,mac").split(",")
    check(mode, options["--pc"], options["--db"], options["--tvs"], kinds, options.get("--records"))


if __name__ == "__main__":
    main()
