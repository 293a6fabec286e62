"""zuzuzizezaz.Session against the simulated TV, on the ports the client opens itself."""
import errno
import os
import pathlib
import re
import select
import signal
import socket
import termios
import threading
import time
import tty

import pytest
import zuzuzizezaz
from conftest import (ACK_FRAME, KER_BLOCK, KOK_BLOCK, M_MODE_ANSWER, RDRV_7F_ANSWER, SOURCE_DIR, START_BLOCK,
                      outcome_in_thread)

SAMPLE_HEX = os.path.join(SOURCE_DIR, "examples", "hc2_sample.hex")


def hex5(data, start):
    """The hexadecimal digits "read hc2" shows for five bytes of the image."""
    return data[start:start + 5].hex().upper()


# One command a row: call, its arguments, ok, a text the answer must hold,
# and pieces of bytes the raw answer must hold in this order.
COMMANDS = [
    ("at", ("37,5",), True, "KOK", (b"*KS*\nKOK\n%KS%\n0x",)),
    ("at", ("30,1",), False, "KER", (KER_BLOCK,)),
    ("factory", (0x03, 0x00, [0x00]), True, "M mode enable", (ACK_FRAME, M_MODE_ANSWER)),
    ("factory", (0x25, 0x01, b"\x7f"), True, "RDRV : 7F", (ACK_FRAME, RDRV_7F_ANSWER)),
    ("factory", (0x24, 0x01, (0x00,)), True, "RDRV : 7F", (ACK_FRAME, RDRV_7F_ANSWER)),
    ("set_mac", ("00:11:22:33:44:55",), True, "KER", (b"\nKER\n%KS%\n0x",)),
    ("log_level", (3,), True, "Log level = 3", (b"Log level = 3",)),
    ("log_target", ("ram",), True, "log target change to ram", (b"log target change to ram!!!",)),
]


def port_of(tv, form, ser2net):
    if form == "device":
        return tv.port
    if form == "link":
        return tv.link
    if form == "tcp":
        return f"tcp:127.0.0.1:{ser2net(tv.port)}"
    return f"rfc2217://127.0.0.1:{ser2net(tv.port, 'telnet(rfc2217,mode=server),tcp')}"


@pytest.mark.parametrize("form", ["device", "link", "tcp", "rfc2217"])
def test_commands_on_every_port_form(start_tv, ser2net, form):
    tv = start_tv()
    port = port_of(tv, form, ser2net)
    with zuzuzizezaz.Session(port, timeout=10) as session:
        assert session.port == port
        for name, args, ok, text, raw in COMMANDS:
            result = getattr(session, name)(*args)
            assert (result.ok, result.status) == ((True, 0) if ok else (False, 1)), (name, args, result)
            assert bool(result) == ok
            assert text in result.text, (name, args, result)
            at = 0
            for piece in raw:
                at = result.raw.find(piece, at)
                assert at >= 0, (name, args, piece, result.raw)
            assert bool(result.error) != ok, result


def test_rfc2217_port_carries_every_byte(start_tv, ser2net):
    # 0xFF is the telnet command byte: a request whose check byte is 0xFF,
    # the answer frames (which start with 0xFF) and a key image full of
    # 0xFF bytes all pass through the RFC 2217 port unchanged.
    tv = start_tv()
    with zuzuzizezaz.Session(port_of(tv, "rfc2217", ser2net)) as session:
        result = session.factory(0x25, 0x01, [0xD6])  # EE 05 25 01 D6 FF
        assert result.ok and result.text == "RDRV : D6", result
        assert result.raw.count(ACK_FRAME) == 1
        image = bytes([0xFF]) * 4096 + os.urandom(4096)
        assert session.write_key("hc2", image).text == "stored 8192 bytes"
        assert session.read("hc2").ok
        assert tv.file("/OAD/BIN_tmp.bin") == image


def test_check_line_clears_what_another_client_left(tv):
    with zuzuzizezaz.Session(tv.link) as session:
        assert session.at("37,5").ok
        # Another program leaves half a command on the line.
        fd = os.open(tv.link, os.O_RDWR | os.O_NOCTTY)
        os.write(fd, b"at+wtest=30")
        os.close(fd)
        assert session.check_line().ok
        result = session.at("37,5")  # not at+wtest=30at+wtest=37,5
        assert result.ok and result.text.endswith("KOK"), result


@pytest.mark.parametrize("sim_options, console, found", [
    ((), "auto", "raw"),
    (("--onlcr",), "auto", "crlf"),
    (("--onlcr",), "crlf", "crlf"),
    ((), "raw", "raw"),
], ids=["raw-console-auto", "onlcr-console-auto", "onlcr-console-crlf", "raw-console-raw"])
def test_console_that_adds_cr(start_tv, sim_options, console, found):
    tv = start_tv(*sim_options)
    with zuzuzizezaz.Session(tv.link, console=console) as session:
        assert session.console in (console, found)
        assert session.wait_start().text == "KSTART"
        # Answer frames whose length byte is 0x0A ("USA OK") and key lines
        # come through whole whatever the console does to LF.
        for name, args, ok, text, _ in COMMANDS:
            result = getattr(session, name)(*args)
            assert result.ok == ok and text in result.text, (name, args, result)
        assert session.factory(0x01, 0x05, [0x05]).text == "USA OK"
        image = os.urandom(2048)
        assert session.write_key("hc2", image).text == "stored 2048 bytes"
        assert f"hc2r {hex5(image, 90)}" in session.read("hc2").text
        assert session.console == found
        if "--onlcr" in sim_options:
            assert b"\r\n" in session.at("37,5").raw  # the bytes as they arrived


def test_wait_start_takes_the_start_block(tv):
    with zuzuzizezaz.Session(tv.link) as session:
        result = session.wait_start()
        assert result.ok and result.text == "KSTART"
        assert START_BLOCK in result.raw


def test_binary_key_image_with_progress(tv):
    image = os.urandom(8192)
    progress = []
    with zuzuzizezaz.Session(tv.link) as session:
        result = session.write_key("hc2", image, progress=lambda done, total: progress.append((done, total)))
        assert result.ok and result.text == "stored 8192 bytes", result
        lines = 8192 // 32 + 1
        assert progress == [(i, lines) for i in range(1, lines + 1)]
        assert tv.file("/OAD/BIN_tmp.bin") == image
        read = session.read("hc2")
        assert read.ok and f"hc2r {hex5(image, 90)}" in read.text, read
        assert tv.file("/ciplus/hdcp2.bin") == image
        assert session.delete("hc2").text == "OK:0000"
        gone = session.read("hc2")
        assert not gone.ok and gone.status == 1 and "HDCP 2" in gone.error


@pytest.mark.parametrize("hex_block", [1, 3])
def test_key_lines_in_blocks_or_one_at_a_time(tv, hex_block):
    image = os.urandom(2048)
    with zuzuzizezaz.Session(tv.link, hex_block=hex_block) as session:
        assert session.hex_block == hex_block
        progress = []
        result = session.write_key("hc2", image, progress=lambda done, total: progress.append(done))
        assert result.ok and result.text == "stored 2048 bytes", result
        assert progress == list(range(1, 2048 // 32 + 2))
        assert tv.file("/ciplus/hdcp2.bin") == image


def test_progress_exception_ends_the_transfer(tv):
    def progress(done, total):
        if done == 3:
            raise KeyboardInterrupt

    with zuzuzizezaz.Session(tv.link) as session:
        with pytest.raises(KeyboardInterrupt):
            session.write_key("hc2", os.urandom(1024), progress=progress)
    # End the open transfer by hand: the TV converts what it received, and
    # no line went out after the third.
    fd = os.open(tv.link, os.O_RDWR | os.O_NOCTTY)
    try:
        tty.setraw(fd, termios.TCSANOW)
        os.write(fd, b":00000001FF\r")
        received = b""
        deadline = time.monotonic() + 10
        while not re.search(rb"KEY BIN File Size = \d+ *\n", received) and time.monotonic() < deadline:
            if select.select([fd], [], [], 0.5)[0]:
                received += os.read(fd, 4096)
    finally:
        os.close(fd)
    match = re.search(rb"KEY BIN File Size = (\d+) *\n", received)
    assert match and match.group(1) == b"96", received


@pytest.mark.parametrize("form", [bytes.decode, bytes, bytearray, lambda _: pathlib.Path(SAMPLE_HEX)],
                         ids=["str", "bytes", "bytearray", "path"])
def test_intel_hex_image(tv, form):
    with open(SAMPLE_HEX, "rb") as f:
        content = f.read()
    with zuzuzizezaz.Session(tv.link) as session:
        result = session.write_key("hc2", form(content))
        assert result.ok and result.text == "stored 1024 bytes"
        assert "hc2r 7E11223344" in session.read("hc2").text


def test_tv_answering_failure_is_a_result(start_tv):
    tv = start_tv("--fail", "E2")
    with zuzuzizezaz.Session(tv.link) as session:
        result = session.factory(0x25, 0x01, [0x7F])
        assert not result.ok and result.status == 1
        assert "status 0" in result.error and "White Window on" in result.text


def test_measured_answers(start_tv):
    tv = start_tv("--value", "GetRDRVData=seq:127,144", "--value", "Y_Gain=128")
    with zuzuzizezaz.Session(tv.link) as session:
        drive = session.factory(0x24, 0x01, [0x00])
        measured = drive.measure("RDRV : {red_drive:hex in 70..8F}")
        assert measured.ok and measured.status == 0 and drive.measurements == []
        (value,) = measured.measurements
        assert (value.name, value.kind, value.value, value.low, value.high) == ("red_drive", "hex", "0x7F", "0x70",
                                                                               "0x8F")
        assert value.in_limits and value.number == 127
        high = session.factory(0x24, 0x01, [0x00]).measure("RDRV : {red_drive:hex in 70..8F}")
        assert not high.ok and high.status == 5 and "red_drive 0x90 outside 0x70..0x8F" in high.error
        # Values of two of the ADC read's frames, a unit on one.
        adc = session.factory(0x40, 0x00, [0x00]).measure(
            "Y_Gain={y_gain:dec in 120..135 counts}, ... R_Gain={r_gain:dec in 1000..1050}")
        assert adc.ok and [(m.name, m.number, m.unit) for m in adc.measurements] == [("y_gain", 128, "counts"),
                                                                                      ("r_gain", 1021, "")]
        with pytest.raises(zuzuzizezaz.ProtocolError, match="green_drive not found") as raised:
            drive.measure("GDRV : {green_drive:hex in 70..8F}")
        assert raised.value.result.status == 2
        for bad in ["RDRV : {r:hex in 8F..70}", "RDRV : 7F", "{v:text matches (}"]:
            with pytest.raises(ValueError):
                drive.measure(bad)


def test_broken_checks_raise_protocol_error(start_tv):
    tv = start_tv("--tamper")
    with zuzuzizezaz.Session(tv.link) as session:
        for call, args, message in [("at", ("37,5",), "checksum line"), ("factory", (3, 0, [0]), "check byte")]:
            with pytest.raises(zuzuzizezaz.ProtocolError, match=message) as raised:
                getattr(session, call)(*args)
            assert not raised.value.result.ok and raised.value.result.raw
    assert issubclass(zuzuzizezaz.ProtocolError, Exception)


def test_missing_answer_raises_timeout(tv):
    with zuzuzizezaz.Session(tv.link, ack_timeout=0.3, timeout=0.3) as session:
        assert session.stop().ok  # the TV's command port ends: nothing answers any more
        with pytest.raises(TimeoutError, match="no acknowledge") as raised:
            session.factory(0x03, 0x00, [0x00])
        assert raised.value.result.status == 3
        # After a timeout the session checks the line first: nobody answers that.
        with pytest.raises(TimeoutError, match="line check"):
            session.at("37,5")


@pytest.mark.parametrize("call, args, error", [
    ("at", ("37",), r"at\(\) takes \"TYPE,SUBTYPE\[,P...\]\": a subtype is needed"),
    ("at", ("37,5,-1",), "unsigned"),
    ("factory", (256, 0), "byte"),
    ("factory", (3, 0, [0, -1]), "byte"),
    ("factory", (3, 0, [0] * 250), "at most 249"),
    ("read", ("nope",), "key kind"),
    ("delete", ("mac",), "no delete command"),
    ("write_key", ("nope", b"\x00"), "key kind"),
    ("write_key", ("hc2", b""), ""),
    ("write_key", ("hc2", ":10000000ZZ\n"), ""),
    ("log_level", (9,), "1 to 4"),
    ("set_mac", ("a b",), "not a MAC address"),
    ("set_mac", ("00:1A:2B:00:00:0G",), "not a MAC address"),
    ("set_mac", ("00:1A:2B:00:00",), "not a MAC address"),
    ("set_mac", ("not-a-mac",), "not a MAC address"),
])
def test_malformed_commands_send_nothing(tv, call, args, error):
    with zuzuzizezaz.Session(tv.link) as session:
        with pytest.raises(ValueError, match=error):
            getattr(session, call)(*args)
        # Nothing went to the TV: its next answer is the next command's.
        assert session.at("37,5").ok


@pytest.mark.parametrize("port, exception, number", [
    ("/nonexistent", FileNotFoundError, errno.ENOENT),
    ("tcp:127.0.0.1:1", ConnectionRefusedError, errno.ECONNREFUSED),
    ("/dev/null", OSError, errno.ENOTTY),
])
def test_unavailable_port_is_an_os_error(port, exception, number):
    with pytest.raises(exception) as raised:
        zuzuzizezaz.Session(port)
    assert (raised.value.errno, raised.value.filename) == (number, port)


@pytest.mark.parametrize("port", ["tcp:nohostport", "tcp:nohost", "rfc2217://nohost"])
def test_malformed_port_is_a_value_error(port):
    # A port name that is not well formed is the caller's error, as the
    # client's usage status says, not a system error.
    with pytest.raises(ValueError, match="HOST:PORT"):
        zuzuzizezaz.Session(port)


def test_line_lost_when_the_tv_goes_away(tv):
    session = zuzuzizezaz.Session(tv.link)
    assert session.at("37,5").ok
    tv.stop()  # the simulator is killed: its port hangs up
    with pytest.raises(ConnectionError) as raised:
        session.at("37,5")
    assert raised.value.result.status == 4


def test_line_lost_when_the_port_server_closes():
    with socket.create_server(("127.0.0.1", 0)) as server:
        session = zuzuzizezaz.Session(f"tcp:127.0.0.1:{server.getsockname()[1]}")
        connection, _ = server.accept()
        connection.close()
        with pytest.raises(ConnectionError) as raised:
            session.at("37,5")
        assert raised.value.result.status == 4


def test_answer_text_is_the_same_on_every_call(tv):
    with zuzuzizezaz.Session(tv.link) as session:
        assert [session.at("37,5").text for _ in range(3)] == ["KOK"] * 3


def test_a_progress_callback_calling_its_session_raises_runtime_error(tv):
    # Without the guard the nested call waits for the command it runs in.
    nested = []

    def progress(done, total):
        if done == 2:
            try:
                session.at("37,5")
            except RuntimeError as error:
                nested.append(error)
                raise

    session = zuzuzizezaz.Session(tv.link)
    raised = outcome_in_thread(session.write_key, "hc2", os.urandom(1024), progress=progress)
    assert len(nested) == 1 and raised is nested[0]
    # The guard ends with the command: the session works on.
    assert session.at("37,5").ok


@pytest.mark.parametrize("verify", [True, False])
def test_verify_switch(tv, verify):
    image = os.urandom(1024)
    with zuzuzizezaz.Session(tv.link, verify=verify) as session:
        stored = session.write_key("hc2", image)
        removed = session.delete("hc2")
        assert stored.ok and removed.ok, (stored, removed)
        assert (stored.unverified, removed.unverified) == (not verify, not verify)
        # A call's own switch wins over the session's.
        again = session.write_key("hc2", image, verify=not verify)
        assert again.ok and again.unverified == verify


@pytest.mark.parametrize("args, kwargs, exception", [
    ((42,), {}, TypeError),
    (("PORT",), {"timeout": 0}, ValueError),
    (("PORT",), {"baud": 12345}, ValueError),
    (("PORT",), {"console": "cooked"}, ValueError),
    (("PORT",), {"console": "CRLF"}, ValueError),
    (("PORT",), {"hex_block": 0}, ValueError),
    (("PORT",), {"hex_block": 256}, ValueError),
])
def test_bad_sessions_are_refused(tv, args, kwargs, exception):
    args = tuple(tv.link if a == "PORT" else a for a in args)
    with pytest.raises(exception):
        zuzuzizezaz.Session(*args, **kwargs)


def test_image_must_be_bytes_or_text(tv):
    with zuzuzizezaz.Session(tv.link) as session:
        with pytest.raises(TypeError):
            session.write_key("hc2", 12)


def test_closed_session_refuses_commands(tv):
    session = zuzuzizezaz.Session(tv.link, hex_block=2)
    session.close()
    with pytest.raises(ValueError, match="closed"):
        session.at("37,5")
    # Its settings stay readable once the session is closed.
    assert (session.hex_block, session.verify, session.port) == (2, True, tv.link)


def test_other_threads_run_while_the_session_waits(start_tv):
    # The TV is stopped: the session waits its whole timeout (for the line
    # check). Another thread must get the interpreter meanwhile.
    tv = start_tv()
    session = zuzuzizezaz.Session(tv.link, timeout=1.0, ack_timeout=1.0)
    os.kill(tv.process.pid, signal.SIGSTOP)
    ticks = []
    go = threading.Event()
    done = threading.Event()

    def tick():
        go.wait()
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.01)

    thread = threading.Thread(target=tick)
    thread.start()
    started = time.monotonic()
    go.set()
    try:
        with pytest.raises(TimeoutError):
            session.factory(0x03, 0x00, [0x00])
    finally:
        ended = time.monotonic()
        done.set()
        thread.join()
        os.kill(tv.process.pid, signal.SIGCONT)
    assert any(started + 0.3 < t < ended - 0.3 for t in ticks), (started, ended, ticks[:3], ticks[-3:])


def test_interrupt_ends_a_wait(start_tv):
    # Ctrl-C during a long wait for a stopped TV ends the command at once.
    # Python's own handler takes it, whatever this process inherited: one
    # started in the background by a shell has SIGINT ignored.
    tv = start_tv()
    session = zuzuzizezaz.Session(tv.link, ack_timeout=60)
    inherited = signal.signal(signal.SIGINT, signal.default_int_handler)
    os.kill(tv.process.pid, signal.SIGSTOP)
    interrupter = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    started = time.monotonic()
    interrupter.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            session.factory(0x03, 0x00, [0x00])
    finally:
        interrupter.join()
        os.kill(tv.process.pid, signal.SIGCONT)
        signal.signal(signal.SIGINT, inherited)
    assert time.monotonic() - started < 10


def test_one_command_at_a_time_from_many_threads(tv):
    session = zuzuzizezaz.Session(tv.link)
    results = []

    def work():
        for _ in range(5):
            results.append(session.at("37,5"))

    threads = [threading.Thread(target=work) for _ in range(3)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(results) == 15 and all(r.ok and r.text.endswith("KOK") for r in results)


def test_key_kinds():
    assert "hc2" in zuzuzizezaz.key_kinds("write") and "mac" not in zuzuzizezaz.key_kinds("delete")
    with pytest.raises(ValueError):
        zuzuzizezaz.key_kinds("burn")


@pytest.mark.parametrize("sim_options", [(), ("--onlcr",)])
def test_colour_reset_before_the_tvs_next_line(start_tv, sim_options):
    # The factory-mode suite's trace lines end with a colour reset behind
    # their LF: it leads the TV's next line, and every reader still passes.
    tv = start_tv(*sim_options)
    notes = []
    with zuzuzizezaz.Session(tv.link, on_event=lambda e: notes.append(str(e.text))) as session:
        assert session.at("37,5").text == "KOK"
        assert session.log_level(2).text == "Log level = 2"
        assert session.set_mac("00:1A:2B:00:00:01").text.endswith("KER")
        session.at("37,5")
        session.write_key("hc2", pathlib.Path(SAMPLE_HEX))
        session.at("37,5")
        assert session.read("hc2").text.startswith("hc2r ")
    assert any("ANSI control sequence" in note for note in notes)


def test_next_tv_between_two_commands_is_a_restart(start_tv, tmp_path):
    journal = tmp_path / "journal.txt"
    tv = start_tv("--journal", str(journal))
    events = []
    with zuzuzizezaz.Session(tv.link, on_event=events.append) as session:
        session.write_key("hc2", pathlib.Path(SAMPLE_HEX))
        assert session.read("mac").ok
        tv.process.send_signal(signal.SIGUSR1)
        deadline = time.monotonic() + 10
        while "SimNextTv 2" not in journal.read_text() and time.monotonic() < deadline:
            time.sleep(0.01)
        with pytest.raises(zuzuzizezaz.ProtocolError, match="the TV restarted") as raised:
            session.set_mac("00:1A:2B:00:00:01")
        assert raised.value.result.restarted and raised.value.result.status == 2
        assert any(e.kind == "line_state" and e.restarted for e in events)
        # The session goes on with the TV now on the fixture: it holds no key.
        assert not session.read("hc2").ok


def test_every_public_call_says_what_it_does():
    # help(zuzuzizezaz.Session) names each call's arguments and says what it does.
    session = zuzuzizezaz.Session
    for name in [n for n in dir(session) if not n.startswith("_")]:
        doc = getattr(session, name).__doc__
        assert doc and doc.strip(), name
    for name, argument in [("read", "kind"), ("set_mac", "text"), ("log_level", "level"),
                           ("log_target", "target"), ("at", "command")]:
        assert "%s(self: " % name in session.__dict__[name].__doc__, name
        assert argument + ":" in session.__dict__[name].__doc__, (name, argument)
