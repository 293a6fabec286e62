#!/usr/bin/python3
"""Command sequences explored on the simulated TV instead of picked by hand.

  explore_sequences.py pairs  --sim SIM --pc PC [--baud N] [--console raw|crlf]
      Every command family after every other, in one walk that takes each
      ordered pair once; every step must pass.
  explore_sequences.py random --sim SIM --pc PC [--baud N] [--console raw|crlf]
                              [--count N] [--seed S] [--faults] [--db]
      Generated sequences over every command family and key kind, checked
      against a model of what the TV holds. With --faults one fault is put at
      a generated moment of each run (the next TV on the fixture, a power
      cycle, the line dropped, a damaged byte of an answer), and the run must
      not pass. With --db the sequences take a MAC and an HDCP 2 image from an
      inventory, and its states and the TV records must follow what each TV
      holds. A failure prints the seed and the shortest sequence that still
      fails; the last line gives the counts.

The client reaches the TV through a TCP relay of this program (tcp:127.0.0.1:P)
that sees every byte both ways: it finds the moments (a command sent, a line
check's filler, a read-back after a key transfer) and injects the faults there,
holding the client's next bytes until the fault has reached the line.
"""
import argparse
import hashlib
import json
import os
import random
import re
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import zlib

from hypothesis import HealthCheck, Phase, given, settings, seed as hypothesis_seed, strategies as st

KINDS = ("pvr", "cip", "hc2", "dip", "wdv", "nfx")
# What each kind's reader prints: tag, offset, length and form of each line.
READERS = {
    "pvr": [("pvr", 0, 16, "crc")],
    "cip": [("ciph", 72, 8, "hex"), ("cip", 68, 4, "hex")],
    "hc2": [("hc2r", 90, 5, "hex"), ("hc2s", 71, 5, "hex")],
    "dip": [("dip", 60, 5, "hex"), ("", 60, 5, "hex")],
    "wdv": [("wdv", 76, 16, "chars")],
    "nfx": [("nfx", 76, 16, "chars")],
}
# The forms an identity's bytes take in a generated image.
FORMS = ("printable", "binary", "control", "empty", "leading-zero")
START = b"KSTART"
BAUDS = {0: 8.0, 115200: 8.0, 9600: 20.0}  # the client's answer timeout on each line: room for a loaded machine


def identity_lines(kind, image):
    """What `read KIND` prints for `image`, or None when it cannot be told
    (characters the reader's line cannot carry)."""
    lines = []
    for tag, offset, length, form in READERS[kind]:
        field = bytes(image[offset + i] if offset + i < len(image) else 0 for i in range(length))
        if form == "hex":
            text = field.hex().upper()
        elif form == "crc":
            text = "%x" % zlib.crc32(field)
        else:
            text_bytes = field.split(b"\0", 1)[0]
            # Not told: bytes the line cannot carry, and an empty identity
            # (the tag alone), whose showing is the PC side's to choose.
            if not text_bytes or any(b < 0x20 or b == 0x7F or b >= 0x80 for b in text_bytes):
                return None
            text = text_bytes.decode()
        line = (tag + " " + text if tag else text).rstrip(" ")
        if form == "chars":
            # Shown as its tag and a digest, never as the image's characters.
            line = tag + " sha256:" + hashlib.sha256(line.encode()).hexdigest()[:16]
        lines.append(line)
    return lines


def image_of(kind, form, filler, size):
    """A key image of `size` bytes whose identity bytes have the given form."""
    rng = random.Random(filler)
    image = bytearray(rng.randrange(256) for _ in range(size))
    for _, offset, length, _ in READERS[kind]:
        for i in range(length):
            if form == "printable":
                b = rng.randrange(0x21, 0x7F)
            elif form == "binary":
                b = rng.randrange(0x80, 0x100)
            elif form == "control":
                b = rng.choice([0x01, 0x07, 0x0A, 0x0D, 0x1B, 0x7F]) if i % 3 == 0 else rng.randrange(0x21, 0x7F)
            elif form == "empty":
                b = 0 if i == 0 else rng.randrange(0x21, 0x7F)
            else:  # leading zero
                b = 0 if i == 0 else rng.randrange(0x21, 0x7F)
            image[offset + i] = b
    if kind == "pvr" and not any(image[:16]):
        image[15] = 1  # a PVR image whose first 16 bytes are zero cannot be read back
    return bytes(image)


# ---------------------------------------------------------------------------
# The simulated TV and the relay in front of it.

class Tv:
    """One zuzuzizezaz-sim; `generation` counts the TVs put on its fixture."""

    def __init__(self, sim, work, baud, console):
        self.root = os.path.join(work, "tv")
        self.link = os.path.join(work, "tv.tty")
        self.journal = os.path.join(work, "journal.txt")
        options = ["--root", self.root, "--link", self.link, "--journal", self.journal, "--virtual-clock"]
        if baud:
            options += ["--baud", str(baud)]
        if console == "crlf":
            options.append("--onlcr")
        self.process = subprocess.Popen([sim, *options], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode()
        if not line.startswith("port: "):
            raise RuntimeError("the simulated TV did not start: %r" % line)
        self.process.stdout.readline()
        self.generation = 1

    def signal(self, number):
        self.process.send_signal(number)

    def macs(self):
        """The MACs each TV generation took, from the journal."""
        held, generation = {}, 1
        with open(self.journal, errors="replace") as journal:
            for line in journal:
                if line.startswith("SimNextTv "):
                    generation = int(line.split()[1])
                elif line.startswith("HandleMACEvent "):
                    held.setdefault(generation, set()).add(line.split()[1].strip())
        return held

    def hc2_id(self):
        path = os.path.join(self.root, "ciplus", "hdcp2.bin")
        try:
            with open(path, "rb") as f:
                return hashlib.sha256(f.read()).hexdigest()[:16]
        except OSError:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class Relay:
    """Carries bytes between the client's TCP connection and the TV's port.

    `arm(trigger, action)` calls action(relay) on the client's first write
    that the trigger names ("command N": the Nth command line or frame;
    "filler": a line check's filler; "read-back": the read after a key
    transfer), before or after passing it on (`hold`): the client's bytes
    from then on wait until `release()`.
    """

    def __init__(self, link):
        self.fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]
        self.lock = threading.Condition()
        self.from_tv = bytearray()  # since the last reset
        self.client = None
        self.trigger = None
        self.held = bytearray()
        self.holding = False
        self.damage_armed = False
        self.damaged = False
        self.commands = 0
        self.transfer = False  # a key transfer's lines were sent: the next read is its read-back
        self.fired = None
        self.action = None
        self.hold_trigger = True
        self.inline = False
        self.last_command = b""
        self.stopped = False
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def reset(self):
        with self.lock:
            self.from_tv.clear()
            self.trigger = None
            self.held.clear()
            self.holding = False
            self.damage_armed = self.damaged = False
            self.commands = 0
            self.transfer = False
            self.fired = None
            self.action = None

    def wait_tv(self, pattern, timeout):
        """Waits until the TV sent `pattern` since the last reset."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while pattern not in self.from_tv:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.lock.wait(left)
        return True

    def drain(self, quiet):
        """Reads the TV until it was quiet for `quiet` seconds."""
        while True:
            with self.lock:
                n = len(self.from_tv)
            time.sleep(quiet)
            with self.lock:
                if len(self.from_tv) == n:
                    return

    def arm(self, trigger, action, hold=True, inline=False):
        with self.lock:
            self.trigger = (trigger, action)
            self.hold_trigger = hold
            self.inline = inline

    def release(self):
        with self.lock:
            self.holding = False
            if self.client is not None and self.held:
                self.write_tv(bytes(self.held))
            self.held.clear()

    def drop(self):
        with self.lock:
            if self.client is not None:
                self.client.close()
                self.client = None

    def write_tv(self, data):
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.fd, view)
                view = view[n:]
            except BlockingIOError:
                time.sleep(0.001)

    def matches(self, data):
        """Whether the client's write `data` is the armed moment."""
        name = self.trigger[0]
        if name == "filler":
            # The run's first line check comes before any step: a start block
            # there is the TV's own start, not a moment of the run.
            return self.commands >= 1 and len(data) >= 64 and len(set(data)) <= 2
        if name == "read-back":
            return self.transfer and data.startswith(b"read ")
        return name == "command %d" % self.commands

    def from_client(self, data):
        if data.startswith(b"write ") or data.startswith(b"write\t"):
            self.transfer = False
        # A line check's probe (an AT line of six digits and no subtype) is
        # not one of the sequence's commands.
        probe = re.fullmatch(rb"at\+wtest=\d{6}\r", data) is not None
        is_command = not probe and (
            (data.endswith(b"\r") and not data.startswith(b":") and len(data) < 64) or data[:1] == b"\xee")
        if is_command:
            self.commands += 1
            self.last_command = bytes(data)
        if self.trigger is not None and self.matches(data):
            trigger, action = self.trigger
            self.trigger = None
            self.fired = trigger
            self.holding = True
            if self.hold_trigger:
                self.held += data
            else:
                self.write_tv(data)  # the TV has the command when the fault comes
            if self.inline:
                action(self)  # at once, before the TV's next byte is carried
            else:
                self.action = threading.Thread(target=action, args=(self,), daemon=True)
                self.action.start()
            data = b""
        if data.startswith(b":") and data.rstrip(b"\r").endswith(b":00000001FF"):
            self.transfer = True
        elif is_command and not data.startswith(b"read "):
            self.transfer = False
        if self.holding:
            self.held += data
        elif data:
            self.write_tv(data)

    def from_line(self, data):
        self.from_tv += data
        # Only an AT command's answer block: its checksum covers the byte,
        # and no line check or probe may take it for something else.
        if (self.damage_armed and self.last_command.startswith(b"at+wtest=") and
                b"\n%KS%" in self.from_tv[-len(data) - 5:]):
            # The last character of the status line, which the block's
            # checksum covers.
            at = bytes(data).find(b"\n%KS%")
            if at > 0:
                data = bytearray(data)
                data[at - 1] ^= 0x04
                data = bytes(data)
                self.damage_armed = False
                self.damaged = True
        self.lock.notify_all()
        if self.client is not None:
            try:
                self.client.sendall(data)
            except OSError:
                self.client = None

    def loop(self):
        selector = selectors.DefaultSelector()
        selector.register(self.fd, selectors.EVENT_READ, "tv")
        selector.register(self.server, selectors.EVENT_READ, "accept")
        registered = None
        while not self.stopped:
            for key, _ in selector.select(0.05):
                with self.lock:
                    if key.data == "tv":
                        try:
                            data = os.read(self.fd, 4096)
                        except (BlockingIOError, OSError):
                            continue
                        self.from_line(data)
                    elif key.data == "accept":
                        connection, _ = self.server.accept()
                        if self.client is not None:
                            self.client.close()
                        self.client = connection
                    elif key.data == "client":
                        try:
                            data = key.fileobj.recv(4096)
                        except OSError:
                            data = b""
                        if not data:
                            if key.fileobj is self.client:
                                self.client = None
                            selector.unregister(key.fileobj)
                            registered = None
                            key.fileobj.close()
                            continue
                        self.from_client(data)
            with self.lock:
                if self.client is not registered:
                    if registered is not None:
                        try:
                            selector.unregister(registered)
                        except (KeyError, ValueError):
                            pass
                    if self.client is not None:
                        selector.register(self.client, selectors.EVENT_READ, "client")
                    registered = self.client

    def close(self):
        self.stopped = True
        self.thread.join(2)
        os.close(self.fd)
        self.server.close()


# ---------------------------------------------------------------------------
# Steps, the model of what the TV holds, and the run of one sequence.

AT_PASSING = ["at 37,1", "at 37,2", "at 37,3", "at 37,5", "at 21,3", "at 28,11,1"]
# One command of every other suite; the simulated TV's middleware answers them with failure.
AT_FAILING = ["at %d,1" % t for t in (15, 16, 17, 18, 19, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                                      34, 35, 36, 38, 39, 43)]
FACTORY = [("factory 03 00 00", "M mode enable"), ("factory 01 05 05", "USA OK"),
           ("factory 01 06 00", "General OK")]


class Model:
    """What the TV on the fixture holds, as the sequence so far made it."""

    def __init__(self):
        self.keys = {}  # kind -> image
        self.drive = None

    def line(self, step):
        """The sequence line for a step, with the answer the model expects."""
        family = step[0]
        if family == "at":
            return step[1] + (" => KOK" if step[1] in AT_PASSING else " =>!")
        if family == "factory":
            return step[1] + " => " + step[2]
        if family == "drive-write":
            self.drive = step[1]
            return "factory 25 01 %02X => RDRV : %02X" % (step[1], step[1])
        if family == "drive-read":
            return "factory 24 01 00" + ("" if self.drive is None else " => RDRV : %02X" % self.drive)
        if family == "loglevel":
            return "loglevel %d => Log level = %d" % (step[1], step[1])
        if family == "logtarget":
            return "logtarget " + step[1]
        if family == "set-mac":
            return "set-mac " + step[1]
        if family == "wait-start":
            self.drive = None  # not known to outlive a power cycle
            return "wait-start => KSTART"
        kind = step[1]
        if family == "write-key":
            self.keys[kind] = step[2]
            return "write-key %s %s" % (kind, step[3])
        if family == "delete":
            self.keys.pop(kind, None)
            return "delete " + kind
        if family == "read":
            if kind not in self.keys:
                return "read %s =>!" % kind
            lines = identity_lines(kind, self.keys[kind])
            return "read %s" % kind + ("" if lines is None else " => " + lines[0])
        if family == "provision":
            return step[1]
        raise ValueError(step)


def mac_of(n):
    return ":".join("%02X" % b for b in (0x02, 0x1A, 0x2B, (n >> 16) & 255, (n >> 8) & 255, n & 255))


class Explorer:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="zz-explore-")
        self.tv = Tv(args.sim, self.work, args.baud, args.console)
        self.relay = Relay(self.tv.link)
        self.timeout = BAUDS.get(args.baud, 8.0)
        self.images = os.path.join(self.work, "images")
        os.makedirs(self.images)
        self.counts = {"sequences": 0, "steps": 0, "faults": 0, "wrong": 0}
        self.shrunk = None
        self.db = None
        if getattr(args, "db", False):
            self.make_inventory()
        self.next_tv()

    def make_inventory(self):
        self.db = os.path.join(self.work, "line.db")
        self.vault = os.path.join(self.work, "vault.key")
        pool = os.path.join(self.work, "pool")
        os.makedirs(pool)
        for i in range(self.args.count * 2 + 8):
            with open(os.path.join(pool, "k%d.bin" % i), "wb") as f:
                f.write(image_of("hc2", "printable", 100000 + i, 128))
        pc = self.args.pc
        subprocess.run([pc, "inventory", "new-vault-key", self.vault], check=True, capture_output=True)
        subprocess.run([pc, "inventory", "--db", self.db, "--vault-key", self.vault, "import", "hc2", pool,
                        "--batch", "explore"], check=True, capture_output=True)
        subprocess.run([pc, "inventory", "--db", self.db, "add-macs", "00:1A:2B:00:00:00",
                        str(self.args.count * 4 + 8)], check=True, capture_output=True)

    def close(self):
        self.relay.close()
        self.tv.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def next_tv(self):
        """A fresh TV on the fixture, its start block taken: idle and empty."""
        self.relay.reset()
        self.tv.signal(signal.SIGUSR1)
        self.tv.generation += 1
        if not self.relay.wait_tv(START, 20):
            raise RuntimeError("the next TV sent no start block")
        self.relay.drain(0.05)
        self.relay.reset()

    def image_file(self, image):
        path = os.path.join(self.images, hashlib.sha256(image).hexdigest()[:16] + ".bin")
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(image)
        return os.path.basename(path)

    def lines_of(self, steps):
        model = Model()
        lines = []
        for step in steps:
            if step[0] == "write-key":
                step = step + (os.path.join("images", self.image_file(step[2])),)
            lines.append(model.line(step))
        return lines, model

    def run(self, steps, fault=None, keep_going=False):
        """Runs one sequence; returns (exit status, output, the fault's note)."""
        lines, _ = self.lines_of(steps)
        sequence = os.path.join(self.work, "sequence.seq")
        with open(sequence, "w") as f:
            f.write("\n".join(lines) + "\n")
        command = [self.args.pc, "--port", "tcp:127.0.0.1:%d" % self.relay.port, "--console", self.args.console,
                   "-q", "-t", str(self.timeout), "run", sequence]
        if keep_going:
            command.append("--keep-going")
        if self.db:
            command += ["--db", self.db, "--vault-key", self.vault, "--station-name", "explore"]
        snapshot = {}
        if fault is not None:
            self.arm(fault, snapshot)
        client = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=self.work)
        self.client = client
        output = []
        self.output_bytes = b""
        waits = [i for i, step in enumerate(steps) if step[0] == "wait-start"]
        # A wait-start step waits for the TV switched off and on: after the
        # step before it ended (or at once when it is the first step).
        passed = 0
        if waits and waits[0] == 0:
            self.power_cycle_soon()
        for raw in client.stdout:
            self.output_bytes += raw
            text = raw.decode(errors="replace")
            output.append(text)
            if re.match(r"^(PASS|FAIL)\s+\d+\s", text):
                passed += 1
                if passed in waits:
                    self.power_cycle_soon()
        status = client.wait(120)
        if self.relay.action is not None:
            self.relay.action.join(15)
        note = self.relay.fired
        if fault is not None and fault[0] == "damage" and not self.relay.damaged:
            note = None
        if fault is not None and not snapshot.get("effective", False):
            note = None
        self.relay.release()
        self.relay.drain(0.05)
        return status, "".join(output), note, snapshot

    def power_cycle_soon(self):
        self.tv.signal(signal.SIGHUP)

    def arm(self, fault, snapshot):
        kind, moment = fault

        def inject(relay):
            snapshot["effective"] = True
            if kind == "next-tv":
                snapshot["hc2"] = self.tv.hc2_id()
                self.tv.signal(signal.SIGUSR1)
                self.tv.generation += 1
            elif kind == "power":
                self.tv.signal(signal.SIGHUP)
            elif kind == "drop":
                relay.drop()
                relay.release()
                return
            elif kind == "damage":
                with relay.lock:
                    relay.damage_armed = True
                relay.release()
                return
            # The client's bytes wait until the TV's new start block is on the line.
            relay.wait_tv(START, 10)
            # A fault during the run's last exchange may come after its
            # answer: it counts when the client sent more behind it, which
            # only the TV after the fault can answer.
            if during:
                snapshot["effective"] = bool(relay.held)
            relay.release()

        during = moment.startswith("during ")
        self.relay.arm(moment.replace("during ", ""), inject, hold=not during, inline=kind in ("drop", "damage"))

    # -- checks --------------------------------------------------------------

    def check_healthy(self, steps):
        status, output, _, _ = self.run(steps)
        self.counts["sequences"] += 1
        self.counts["steps"] += len(steps)
        generation = self.tv.generation
        problems = []
        if status != 0:
            failed = [line for line in output.splitlines() if line.startswith("FAIL")]
            problems.append("exit status %d: %s" % (status, re.sub(r"^FAIL\s+\d+\s+", "", failed[0])
                                                    if failed else output.strip().splitlines()[-1:]))
        problems += self.key_bytes_shown(steps, output)
        if self.db:
            problems += self.check_inventory(output, {generation: self.tv.hc2_id()})
        self.next_tv()
        self.fail_on(problems, steps, output)

    def fail_on(self, problems, steps, output, fault=None):
        if self.counts["sequences"] % 100 == 0:
            print(self.progress(), flush=True)
        if not problems:
            return
        self.counts["wrong"] += 1
        lines, _ = self.lines_of(steps)
        # Hypothesis shrinks towards the shortest sequence: the last one
        # that failed is the shortest found.
        self.shrunk = (lines, fault, "; ".join(problems))
        raise AssertionError("; ".join(problems) + "\n" + output)

    def check_fault(self, steps, fault):
        first = self.tv.generation
        status, output, note, snapshot = self.run(steps, fault)
        self.counts["sequences"] += 1
        self.counts["steps"] += len(steps)
        problems = []
        if note is not None:
            self.counts["faults"] += 1
            if status == 0:
                problems.append("the run passed through %s at %s" % fault)
        problems += self.key_bytes_shown(steps, output)
        if self.db:
            held = {first: snapshot.get("hc2", self.tv.hc2_id()) if fault[0] == "next-tv" else self.tv.hc2_id()}
            if fault[0] == "next-tv" and note is not None:
                held[self.tv.generation] = self.tv.hc2_id()
            problems += self.check_inventory(output, held)
        self.next_tv()
        self.fail_on(problems, steps, output, fault)

    def progress(self):
        c = self.counts
        return "sequences %d, steps %d, faults injected %d, wrong verdicts %d" % (c["sequences"], c["steps"],
                                                                                c["faults"], c["wrong"])

    def key_bytes_shown(self, steps, output):
        """Identity characters of Widevine and Netflix images never show."""
        problems = []
        data = self.output_bytes
        for step in steps:
            if step[0] == "write-key" and step[1] in ("wdv", "nfx"):
                field = step[2][76:92].split(b"\0", 1)[0]
                # As the bytes themselves, or escaped the way texts show them.
                escaped = "".join(chr(b) if 0x20 <= b < 0x7F else "\\x%02X" % b for b in field).encode()
                if len(field) >= 6 and (field in data or escaped in data):
                    problems.append("the %s image's identity bytes are in the output" % step[1])
        return problems

    def check_inventory(self, output, hc2_by_generation):
        """Each TV record names identities of one TV, and the inventory's
        states follow what each TV holds."""
        problems = []
        macs = self.tv.macs()
        holder = {}  # (kind, id) -> the generation holding it
        for generation, hc2 in hc2_by_generation.items():
            if hc2:
                holder[("hc2", hc2)] = generation
            for mac in macs.get(generation, ()):
                holder[("mac", mac)] = generation
        states = {}
        for state in ("free", "reserved", "written", "consumed", "in_doubt"):
            listed = subprocess.run([self.args.pc, "inventory", "--db", self.db, "list", "--state", state, "--json"],
                                    check=True, capture_output=True, text=True).stdout
            for identity in json.loads(listed)["identities"]:
                states[(identity["kind"], identity["id"])] = state
        for key, generation in holder.items():
            if key in states and states[key] not in ("consumed", "in_doubt"):
                problems.append("TV %d holds %s %s, which the inventory has %s" % (generation, key[0], key[1],
                                                                                    states[key]))
        for key, state in states.items():
            if state in ("reserved", "written"):
                problems.append("%s %s left %s after the run" % (key[0], key[1], state))
        record = json.loads(subprocess.run([self.args.pc, "records", "--db", self.db, "show", "--last", "1",
                                            "--json"], check=True, capture_output=True, text=True).stdout)
        for rec in record["records"][:1]:
            generations = set()
            for identity in rec["identities"]:
                key = (identity["kind"], identity["id"])
                if identity["state"] == "consumed":
                    if key not in holder:
                        problems.append("the record names %s %s consumed, which no TV holds" % key)
                    else:
                        generations.add(holder[key])
            if len(generations) > 1:
                problems.append("the record names identities of two TVs: %s" % rec["identities"])
        return problems


# ---------------------------------------------------------------------------
# Generated sequences.

def key_image(kind, forms):
    return st.builds(image_of, st.just(kind), st.sampled_from(forms), st.integers(0, 2**32), st.integers(96, 320))


def steps_strategy(with_db, with_waits=True, kinds=KINDS, forms=FORMS):
    kinds = [k for k in kinds if not with_db or k != "hc2"]  # hc2 comes from the inventory then
    families = [
        # The suites that answer KOK on the simulated TV as often as the rest.
        st.tuples(st.just("at"), st.one_of(st.sampled_from(AT_PASSING), st.sampled_from(AT_FAILING))),
        st.sampled_from([("factory",) + f for f in FACTORY]),
        st.tuples(st.just("drive-write"), st.integers(0, 255)),
        st.just(("drive-read",)),
        st.tuples(st.just("loglevel"), st.integers(1, 4)),
        st.tuples(st.just("logtarget"), st.sampled_from(["tty", "ram"])),
        st.sampled_from(kinds).flatmap(lambda k: st.tuples(st.just("write-key"), st.just(k), key_image(k, forms))),
        st.tuples(st.just("read"), st.sampled_from(kinds)),
        st.tuples(st.just("delete"), st.sampled_from(kinds)),
    ]
    if with_db:
        families.append(st.sampled_from([("provision", "set-mac @inventory"),
                                         ("provision", "write-key hc2 @inventory")]))
    else:
        families.append(st.tuples(st.just("set-mac"), st.integers(0, 2**24 - 1).map(mac_of)))
    if with_waits:
        families.append(st.just(("wait-start",)))
    return st.lists(st.one_of(families), min_size=1, max_size=10)


MOMENTS = ("between", "during", "filler", "read-back")
FAULTS = ("next-tv", "power", "drop", "damage")


def fault_strategy(length):
    return st.tuples(st.sampled_from(FAULTS), st.sampled_from(MOMENTS), st.integers(1, max(1, length)))


def run_random(args):
    explorer = Explorer(args)
    run_seed = args.seed if args.seed is not None else random.randrange(2**32)
    print("seed %d (rerun with --seed %d)" % (run_seed, run_seed), flush=True)
    phases = [Phase.generate, Phase.shrink] if not (args.no_shrink or args.survey) else [Phase.generate]
    config = settings(max_examples=args.count, deadline=None, database=None, phases=phases, derandomize=False,
                      suppress_health_check=list(HealthCheck), print_blob=False, report_multiple_bugs=False)

    if args.faults:
        @hypothesis_seed(run_seed)
        @config
        @given(st.data())
        def explore(data):
            steps = data.draw(steps_strategy(explorer.db is not None, False, args.kinds, args.forms), "steps")
            kind, moment, n = data.draw(fault_strategy(len(steps)), "fault")
            # A fault between or during steps lands before the last step ends.
            if moment == "between":
                trigger = "command %d" % (min(n, len(steps) - 1) + 1) if len(steps) > 1 else "command 1"
            elif moment == "during":
                trigger = "during command %d" % min(n, len(steps))
            else:
                trigger = moment
            surveyed(explorer.check_fault, steps, (kind, trigger))
    else:
        @hypothesis_seed(run_seed)
        @config
        @given(steps_strategy(explorer.db is not None, True, args.kinds, args.forms))
        def explore(steps):
            surveyed(explorer.check_healthy, steps)

    found = {}

    def surveyed(check, *args):
        """The check; with --survey a failure is counted by its reason and
        the exploration goes on."""
        if not args_survey:
            return check(*args)
        try:
            check(*args)
        except AssertionError:
            lines, fault, why = explorer.shrunk
            reason = re.sub(r"[0-9a-f]{16}|[0-9A-F]{2}(:[0-9A-F]{2}){5}|images/\S+|\d+\.\d+ s|[0-9A-F]{4,}", "X",
                            why.split("\n")[0])
            key = (reason, fault[0] if fault else None)
            if key not in found:
                found[key] = (lines, fault)
                print("new failure: %s%s; its sequence:" % (reason, "" if fault is None else " (fault %s at %s)" % fault))
                for line in lines:
                    print("    " + line)
                sys.stdout.flush()
            found.setdefault(("count",) + key, 0)
            found[("count",) + key] += 1

    args_survey = args.survey

    failed = False
    try:
        if args_survey:
            # Chunk after chunk, each with the next seed, until the count
            # asked for has run (the engine may end a generation early).
            inner = explore.hypothesis.inner_test
            strategy = st.data() if args.faults else steps_strategy(explorer.db is not None, True, args.kinds,
                                                                    args.forms)
            chunk = 0
            while explorer.counts["sequences"] < args.count:
                left = min(200, args.count - explorer.counts["sequences"])
                hypothesis_seed(run_seed + chunk)(settings(config, max_examples=left)(given(strategy)(inner)))()
                chunk += 1
        else:
            explore()
    except Exception as error:  # the shrunk case is in the report above
        failed = True
        print("FAIL (seed %d): %s" % (run_seed, str(error).splitlines()[0] if str(error) else error), flush=True)
        if explorer.shrunk is not None:
            lines, fault, why = explorer.shrunk
            print("shortest failing sequence (%s%s):" % (why, "" if fault is None else "; fault %s at %s" % fault))
            for line in lines:
                print("    " + line)
        else:
            print(error)
    finally:
        explorer.close()
    for key, (lines, fault) in [(k, v) for k, v in found.items() if k[0] != "count"]:
        print("failure x%d: %s%s; first sequence:" % (found[("count",) + key], key[0],
                                                       "" if fault is None else " (fault %s at %s)" % fault))
        for line in lines:
            print("    " + line)
    print(explorer.progress(), flush=True)
    return 1 if failed or explorer.counts["wrong"] else 0


# ---------------------------------------------------------------------------
# Every family after every other.

def families_for_pairs():
    """Each family as a step: one AT command a suite, the factory rows, log
    control, the MAC, each kind's write, read and removal, wait-start."""
    families = [("at", cmd) for cmd in AT_PASSING[3:4] + AT_PASSING[4:] + AT_FAILING]
    families += [("factory",) + f for f in FACTORY] + [("drive-write", 0x7F), ("drive-read",)]
    families += [("loglevel", 2), ("logtarget", "ram"), ("logtarget", "tty"), ("set-mac", mac_of(1)), ("wait-start",)]
    for kind in KINDS:
        families += [("write-key", kind, image_of(kind, "printable", KINDS.index(kind), 128)), ("read", kind),
                     ("delete", kind)]
    return families


def eulerian_walk(n):
    """Vertices 0..n-1 of the complete digraph with loops: a walk that takes
    every ordered pair (a, b) exactly once."""
    left = {v: list(range(n)) for v in range(n)}
    stack, walk = [0], []
    while stack:
        v = stack[-1]
        if left[v]:
            stack.append(left[v].pop())
        else:
            walk.append(stack.pop())
    return walk[::-1]


def run_pairs(args):
    explorer = Explorer(args)
    families = families_for_pairs()
    walk = eulerian_walk(len(families))
    steps = [families[v] for v in walk]
    print("%d families, %d pairs in one walk of %d steps" % (len(families), len(families) ** 2, len(steps)),
          flush=True)
    try:
        status, output, _, _ = explorer.run(steps, keep_going=True)
    finally:
        explorer.close()
    failures = [line for line in output.splitlines() if line.startswith("FAIL")]
    # The pair a failed step ends is the step before it and itself.
    for line in failures:
        number = int(line.split()[1])
        before = lines_before(steps, number)
        print("pair failed: %s -> %s" % (before, line), flush=True)
    print(output.splitlines()[-1] if output else "no output", flush=True)
    print("pairs %d, steps %d, failed steps %d, exit status %d" % (len(families) ** 2, len(steps), len(failures),
                                                                   status), flush=True)
    return 0 if status == 0 and not failures else 1


def lines_before(steps, number):
    if number < 2:
        return "(start)"
    step = steps[number - 2]
    return step[0] + " " + (step[1] if len(step) > 1 and isinstance(step[1], str) else "")


def main():
    # Stopped by a signal, the simulated TV is stopped with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["pairs", "random"])
    parser.add_argument("--sim", required=True)
    parser.add_argument("--pc", required=True)
    parser.add_argument("--baud", type=int, default=0)
    parser.add_argument("--console", choices=["raw", "crlf"], default="raw")
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--seed", type=int)
    parser.add_argument("--faults", action="store_true")
    parser.add_argument("--db", action="store_true")
    parser.add_argument("--keep-going", action="store_true", help="pairs: run the whole walk past a failed step")
    parser.add_argument("--no-shrink", action="store_true")
    parser.add_argument("--kinds", type=lambda t: t.split(","), default=list(KINDS),
                        help="random: the key kinds the sequences use (default all six)")
    parser.add_argument("--forms", type=lambda t: t.split(","), default=list(FORMS),
                        help="random: the identity forms of the key images (default all)")
    parser.add_argument("--survey", action="store_true",
                        help="random: count every failure by its reason and go on (no shrinking)")
    args = parser.parse_args()
    if args.seed is None and os.environ.get("ZZ_EXPLORE_SEED"):
        args.seed = int(os.environ["ZZ_EXPLORE_SEED"])
    args.sim, args.pc = os.path.abspath(args.sim), os.path.abspath(args.pc)
    sys.exit(run_pairs(args) if args.mode == "pairs" else run_random(args))


if __name__ == "__main__":
    main()
