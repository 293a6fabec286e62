"""Fixtures of the Python module's tests: simulated TVs and a port server.

The runner (scripts/test-python.sh) puts the built package on PYTHONPATH
and names the simulator in ZZ_SIM.
"""
import os
import re
import select
import socket
import subprocess
import sys
import threading
import time

import pytest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "tools"))
from simtalk import KER_BLOCK, KOK_BLOCK, START_BLOCK  # noqa: E402,F401  (blocks as they travel)


def read_status_line(stream, timeout):
    """One line of a child's output, or None when it did not come in time."""
    deadline = time.monotonic() + timeout
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return None
        byte = os.read(stream.fileno(), 1)
        if not byte:
            return None
        line += byte
    return line.decode().rstrip("\n")


class SimulatedTV:
    """One zuzuzizezaz-sim with its sandbox and PC-side port."""

    def __init__(self, work, name, options):
        self.root = os.path.join(work, name)
        self.link = os.path.join(work, name + ".tty")
        simulator = os.environ.get("ZZ_SIM", os.path.join(SOURCE_DIR, "build/host/bin/zuzuzizezaz-sim"))
        self.process = subprocess.Popen([simulator, "--root", self.root, "--link", self.link, *options],
                                        stdout=subprocess.PIPE)
        line = read_status_line(self.process.stdout, 10)
        if line is None or not line.startswith("port: "):
            self.stop()
            raise RuntimeError(f"the simulated TV did not start: {line!r}")
        self.port = line[len("port: "):]
        read_status_line(self.process.stdout, 10)  # root: DIR

    def file(self, path):
        with open(os.path.join(self.root, path.lstrip("/")), "rb") as f:
            return f.read()

    def stop(self):
        # The test has read all it wants: a TV ended with SIGTERM would hold
        # its last output for a reader for a second first.
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()


def outcome_in_thread(call, *args, timeout=30, **kwargs):
    """What call(*args, **kwargs) returned or raised, run on a thread of its
    own so that a call that never returns fails the test instead of hanging
    it (the thread is left behind)."""
    outcome = []

    def run():
        try:
            outcome.append(call(*args, **kwargs))
        except BaseException as error:  # pylint: disable=broad-except
            outcome.append(error)

    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    worker.join(timeout)
    assert not worker.is_alive(), f"{call} did not return within {timeout} s"
    return outcome[0]


@pytest.fixture
def start_tv(tmp_path):
    """start_tv(*options): a new simulated TV, stopped after the test."""
    tvs = []

    def start(*options, name=None):
        tv = SimulatedTV(str(tmp_path), name or f"tv{len(tvs)}", options)
        tvs.append(tv)
        return tv

    yield start
    for tv in tvs:
        tv.stop()


@pytest.fixture
def tv(start_tv):
    return start_tv()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def ser2net(tmp_path):
    """ser2net(device, accepter_kind): serves the device on a free port of
    127.0.0.1 and returns the port number once it is listening."""
    servers = []

    def serve(device, kind="tcp"):
        port = free_port()
        config = tmp_path / f"ser2net{len(servers)}.yaml"
        config.write_text("connection: &tv\n"
                          f"  accepter: {kind},127.0.0.1,{port}\n"
                          f"  connector: serialdev,{device},115200n81,local\n"
                          "  options:\n    kickolduser: true\n    mdns: false\n")
        binary = "/usr/sbin/ser2net" if os.path.exists("/usr/sbin/ser2net") else "ser2net"
        servers.append(subprocess.Popen([binary, "-n", "-u", "-c", str(config)], stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return port
            except OSError:
                time.sleep(0.02)
        raise RuntimeError("ser2net did not listen")

    yield serve
    for server in servers:
        server.terminate()
        server.wait(10)


# Bytes as they travel on the line, written out as fixed vectors (the tests'
# encoder is the C++ one in tests/oracle).
ACK_FRAME = bytes.fromhex("ff 02 04 fb ff")
M_MODE_REQUEST = bytes.fromhex("ee 05 03 00 00 f8")  # factory 03 00 00
M_MODE_ANSWER = bytes.fromhex("ff 01 11 ee") + b"M mode enable" + bytes.fromhex("67")
RDRV_7F_ANSWER = bytes.fromhex("ff 01 0d f2") + b"RDRV : 7F" + bytes.fromhex("cb")
AT_37_5_ANNOUNCED = (b"\rInput command : at+wtest=37,5\n"
                     b"======== FLUSH COMMAND 37 SUBTYPE 5 ======== \n")  # before the TV's block


def line_check_answer(data):
    """What the TV echoes to the session's line check: its filler (a run of
    bytes longer than any command) is dropped, its probe ("at+wtest=" and
    six digits) is announced. None for any other write."""
    if re.fullmatch(rb"z{1022}\r", data):
        return b"\n~~ receive buffer full without a terminator: 1022 bytes discarded\n"
    probe = re.fullmatch(rb"(at\+wtest=\d{6})\r", data)
    return b"\rInput command : " + probe.group(1) + b"\n" if probe else None
