#!/usr/bin/python3
"""A port server that refuses the port, as ser2net does when another client
holds it, in front of the client: over raw TCP and over telnet (RFC 2217)
the client must exit 69 and say that the port is busy, with the server's
text made printable. Servers that keep the line, or carry a TV's output
before they close, are no refusal.

    e2e_busy_port.py CLIENT
"""
import itertools
import os
import socket
import subprocess
import sys
import tempfile
import threading

IAC, DO, WILL, SB, SE = 255, 253, 251, 250, 240
COM_PORT, BINARY = 44, 0
# What ser2net's telnet accepter says first: its options.
TELNET_OPENING = bytes([IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO, COM_PORT])

BUSY = 69
LINE_LOST = 4
TIMEOUT = 3


class FakeServer:
    """One listening socket on 127.0.0.1; every connection gets `answer`
    (bytes sent at once, then the connection closed, or kept open until
    the client closes it when `keep_open`)."""

    def __init__(self, answer, keep_open=False):
        self.answer = answer
        self.keep_open = keep_open
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                try:
                    if self.answer:
                        conn.sendall(self.answer)
                    if self.keep_open:
                        while conn.recv(4096):
                            pass
                except OSError:
                    pass

    def close(self):
        self.sock.close()


def main():
    client = sys.argv[1]
    big = b"".join(b"tv log line %04d\r\n" % i for i in range(40))
    cases = [
        # name, scheme, server answer, keep open, exit status, texts the error must hold
        ("raw: ser2net's text", "tcp:", b"Port already in use\r\n", False, BUSY,
         ["port is busy", '"Port already in use"']),
        ("raw: accepted and closed", "tcp:", b"", False, BUSY,
         ["port is busy", "closed the connection at once"]),
        ("raw: a text with control bytes, made printable", "tcp:", b"\x1b[31mPort\x07 busy\xc3\xa9\r\n", False,
         BUSY, ["port is busy", '"\\x1B[31mPort\\x07 busy\u00e9"']),
        ("telnet: ser2net's text after its options", "rfc2217://", TELNET_OPENING + b"Port already in use\r\n",
         False, BUSY, ["port is busy", '"Port already in use"']),
        ("telnet: accepted and closed", "rfc2217://", b"", False, BUSY,
         ["port is busy", "closed the connection at once"]),
        ("telnet: options, then closed", "rfc2217://", TELNET_OPENING, False, BUSY,
         ["port is busy", "closed the connection at once"]),
        # A line that carried more than a refusal was lost, not refused.
        ("raw: a TV's output, then closed", "tcp:", big, False, LINE_LOST, ["failed"]),
        # An open line that never answers is a timeout.
        ("raw: kept open, silent", "tcp:", b"", True, TIMEOUT, []),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        sequence = os.path.join(folder, "two.seq")
        with open(sequence, "w") as f:
            f.write("at 37,5\nfactory 03 00 00\n")
        # A single command, and a run of a sequence.
        commands = [["at", "37,5"], ["run", sequence, "--log-dir", folder]]
        for (name, scheme, answer, keep_open, want, texts), command in itertools.product(cases, commands):
            server = FakeServer(answer, keep_open)
            try:
                args = [client, "--port", "%s127.0.0.1:%d" % (scheme, server.port), "-t", "1"] + command
                done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            finally:
                server.close()
            said = done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")
            missing = [t for t in texts if t not in said]
            unwanted = want != BUSY and "port is busy" in said
            name = "%s, %s" % (name, command[0])
            if done.returncode != want or missing or unwanted:
                failures += 1
                print("FAIL %s: exit %d (want %d), missing %r%s" % (name, done.returncode, want, missing,
                                                                     ", says busy" if unwanted else ""))
                print("    " + said.replace("\n", "\n    "))
            else:
                print("ok   %s: exit %d" % (name, done.returncode))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
