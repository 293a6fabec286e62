"""zuzuzizezaz.Session over byte streams given from Python: the simulated
TV's port read and written by Python code, and a scripted TV on a virtual
clock (timeouts without waiting)."""
import os
import select
import termios
import tty

import pytest
import zuzuzizezaz
from conftest import (ACK_FRAME, AT_37_5_ANNOUNCED, KER_BLOCK, KOK_BLOCK, M_MODE_ANSWER, M_MODE_REQUEST,
                      START_BLOCK, line_check_answer, outcome_in_thread)
from test_session import COMMANDS, hex5


class PtyStream:
    """The simulator's port, opened and read by Python."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd, termios.TCSANOW)  # keeps what the TV already sent
        self.written = b""
        self.reads = 0

    def write(self, data):
        self.written += data
        return os.write(self.fd, data)

    def read(self, size, timeout):
        self.reads += 1
        if not select.select([self.fd], [], [], timeout)[0]:
            return b""
        return os.read(self.fd, size)

    def close(self):
        os.close(self.fd)


def test_simulator_over_a_python_stream(tv):
    stream = PtyStream(tv.link)
    try:
        session = zuzuzizezaz.Session(stream)
        assert session.wait_start().text == "KSTART"
        for name, args, ok, text, raw in COMMANDS:
            result = getattr(session, name)(*args)
            assert result.ok == ok and text in result.text, (name, args, result)
            assert all(piece in result.raw for piece in raw), (name, args, result.raw)
        assert M_MODE_REQUEST in stream.written
        image = os.urandom(4096)
        assert session.write_key("hc2", image).text == "stored 4096 bytes"
        assert f"hc2r {hex5(image, 90)}" in session.read("hc2").text
        assert tv.file("/OAD/BIN_tmp.bin") == image
        session.close()
    finally:
        stream.close()


class ScriptedTV:
    """A TV that answers each write from a table, on a virtual clock: a read
    with nothing to give moves the clock on by its whole timeout. Every read
    hands over all pending bytes, however many were asked for. The session's
    line check is answered as the TV does and kept out of `written`."""

    def __init__(self, answers, read_result=bytes):
        self.answers = answers
        self.pending = b""
        self.clock = 1000.0
        self.written = []
        self.read_result = read_result
        self.fault = None  # "write", "read" or "now": that call raises LineFault

    def check(self, call):
        if self.fault == call:
            raise LineFault(call)

    def now(self):
        self.check("now")
        return self.clock

    def write(self, data):
        self.check("write")
        checked = line_check_answer(data)
        if checked is not None:  # the session's line check, before a first command
            self.pending += checked
            return len(data)
        self.written.append(data)
        answer = self.answers.get(data)
        if callable(answer):
            answer = answer(data)
        self.pending += answer or b""
        return len(data)

    def read(self, size, timeout):
        self.check("read")
        if not self.pending:
            self.clock += timeout
            return self.read_result(b"") if self.read_result is not None else None
        data, self.pending = self.pending, b""
        return self.read_result(data) if self.read_result is not None else data


class LineFault(Exception):
    pass


class AckEverything(dict):
    """Answers the acknowledge byte to whatever is not in the table."""

    def get(self, key, default=None):
        return super().get(key, b"\x06")


AT_37_5 = b"at+wtest=37,5\r"


@pytest.mark.parametrize("read_result", [bytes, bytearray, memoryview, None],
                         ids=["bytes", "bytearray", "memoryview", "none-when-idle"])
def test_answer_found_in_a_large_read(read_result):
    noise = b"~~ console chatter\n" * 600  # far more than one read of the session takes
    tv = ScriptedTV({AT_37_5: noise + AT_37_5_ANNOUNCED + KOK_BLOCK + noise}, read_result)
    result = zuzuzizezaz.Session(tv).at("37,5")
    assert result.ok and result.text == "KOK"
    assert tv.written == [AT_37_5]
    assert AT_37_5_ANNOUNCED + KOK_BLOCK in result.raw


@pytest.mark.parametrize("answer, call, message", [
    (AT_37_5_ANNOUNCED + KOK_BLOCK.replace(b"0xbf", b"0xbe"), ("at", "37,5"), "checksum line"),
    (ACK_FRAME + M_MODE_ANSWER[:-1] + b"\x00", ("factory", 3, 0, [0]), "check byte"),
    (ACK_FRAME + ACK_FRAME, ("factory", 3, 0, [0]), "second acknowledge"),
])
def test_broken_answers_raise_protocol_error(answer, call, message):
    name, *args = call
    request = AT_37_5 if name == "at" else M_MODE_REQUEST
    tv = ScriptedTV({request: answer})
    with pytest.raises(zuzuzizezaz.ProtocolError, match=message):
        getattr(zuzuzizezaz.Session(tv), name)(*args)


def test_timeouts_on_the_streams_clock():
    tv = ScriptedTV({})
    session = zuzuzizezaz.Session(tv, timeout=30, ack_timeout=7)
    start = tv.clock
    with pytest.raises(TimeoutError, match="no acknowledge within 7.0 s"):
        session.factory(3, 0, [0])
    assert 7 <= tv.clock - start < 8
    start = tv.clock
    with pytest.raises(TimeoutError, match="within 30.0 s"):
        session.at("37,5")
    assert 30 <= tv.clock - start < 31


def test_read_raising_timeout_error_is_no_input():
    tv = ScriptedTV({AT_37_5: AT_37_5_ANNOUNCED + KER_BLOCK})
    calls = []

    def read(size, timeout):
        calls.append(timeout)
        if len(calls) % 2:
            raise TimeoutError("nothing yet")
        return ScriptedTV.read(tv, size, timeout)

    tv.read = read
    result = zuzuzizezaz.Session(tv).at("37,5")
    assert not result.ok and result.status == 1 and result.text == "KER"


@pytest.mark.parametrize("where", ["write", "read", "now", "on_console", "on_event"])
def test_stream_exceptions_end_the_command_and_are_raised(where):
    tv = ScriptedTV({AT_37_5: AT_37_5_ANNOUNCED + KOK_BLOCK})
    session = zuzuzizezaz.Session(tv, on_console=lambda _: tv.check("on_console"),
                                  on_event=lambda _: tv.check("on_event"))
    tv.fault = where
    with pytest.raises(LineFault, match=where):
        session.at("37,5")
    # The session goes on once the stream works again.
    tv.fault = None
    assert session.at("37,5").ok


@pytest.mark.parametrize("written", [0, -1, 1 << 20])
def test_stream_that_takes_nothing_or_lies_about_it(written):
    tv = ScriptedTV({})
    tv.write = lambda data: written
    with pytest.raises(ConnectionError, match="line to the TV failed") as raised:
        zuzuzizezaz.Session(tv).at("37,5")
    assert raised.value.result.status == 4


def test_console_and_events_as_they_happen():
    noise = b"~~ chatter \xff\n"
    tv = ScriptedTV({AT_37_5: noise + AT_37_5_ANNOUNCED + KOK_BLOCK})
    console, events = [], []
    session = zuzuzizezaz.Session(tv, on_console=console.append, on_event=events.append)
    result = session.at("37,5")
    assert result.ok
    assert b"".join(console).endswith(noise + AT_37_5_ANNOUNCED + KOK_BLOCK)
    requests = [e.text for e in events if e.kind == "request"]
    assert requests[-1] == "at+wtest=37,5", requests
    # The console's bytes as text: what is not UTF-8 is escaped, not lost.
    assert "\\xff" in "".join(e.text for e in events if e.kind == "console")
    assert all(1000 <= e.time <= tv.clock for e in events)  # the stream's clock
    assert [e.time for e in events] == sorted(e.time for e in events)


def test_stream_must_offer_read_and_write():
    with pytest.raises(TypeError, match="write"):
        zuzuzizezaz.Session(object())


def test_progress_exception_stops_the_transfer():
    tv = ScriptedTV(AckEverything())
    seen = []

    def progress(done, total):
        seen.append(done)
        if done == 3:
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        zuzuzizezaz.Session(tv).write_key("hc2", bytes(range(256)) * 4, progress=progress)
    assert seen == [1, 2, 3]
    # The command line and three HEX lines; nothing after the exception.
    assert len(tv.written) == 4 and tv.written[3].startswith(b":20004000")


def test_hex_lines_as_the_tv_takes_them():
    tv = ScriptedTV(AckEverything())
    image = bytes(range(40))
    # This TV acknowledges every line and never converts: the verdict on
    # that is the session's own (tested with it); here only the lines count.
    try:
        zuzuzizezaz.Session(tv, ack_timeout=1).write_key("hc2", image, line_bytes=16)
    except (TimeoutError, zuzuzizezaz.ProtocolError):
        pass
    assert tv.written[0] == b"write hc2\r"
    records = [line.rstrip(b"\r") for line in tv.written[1:]]
    assert records[-1] == b":00000001FF"
    data = b""
    for offset, record in enumerate(records[:-1]):
        raw = bytes.fromhex(record[1:].decode())
        count, address, kind = raw[0], int.from_bytes(raw[1:3], "big"), raw[3]
        assert (kind, address) == (0, offset * 16) and sum(raw) & 0xFF == 0, record
        data += raw[4:4 + count]
    assert data == image


def test_blocks_of_other_kinds_are_skipped():
    # A block ahead of the command's announcement answers an earlier command.
    tv = ScriptedTV({AT_37_5: KER_BLOCK + AT_37_5_ANNOUNCED + KOK_BLOCK})
    assert zuzuzizezaz.Session(tv).at("37,5").ok
    # A start marker arriving after the request, even with the answer behind
    # it, is the TV's port restarting: the answer may be another TV's.
    tv = ScriptedTV({AT_37_5: START_BLOCK + AT_37_5_ANNOUNCED + KOK_BLOCK})
    with pytest.raises(zuzuzizezaz.ProtocolError, match="the TV restarted") as raised:
        zuzuzizezaz.Session(tv).at("37,5")
    assert raised.value.result.restarted


def nested_at(session):
    session.at("37,5")


def nested_close(session):
    session.close()


@pytest.mark.parametrize("hook", ["write", "read", "now", "progress", "on_console", "on_event"])
@pytest.mark.parametrize("nested", [nested_at, nested_close], ids=["at", "close"])
def test_callbacks_calling_their_session_raise_runtime_error(hook, nested):
    # Every callback runs inside a command of its session: a call back into
    # that session is refused at once instead of waiting for itself.
    tv = ScriptedTV(AckEverything({AT_37_5: AT_37_5_ANNOUNCED + KOK_BLOCK}))
    refused = []

    def call_back(*_):
        if not refused:
            try:
                nested(session)
            except RuntimeError as error:
                refused.append(error)
                raise

    for name in ("write", "read", "now"):
        if hook == name:
            plain = getattr(tv, name)
            setattr(tv, name, lambda *args, plain=plain: (call_back(), plain(*args))[1])
    callbacks = {hook: call_back} if hook in ("on_console", "on_event") else {}
    session = zuzuzizezaz.Session(tv, **callbacks)
    progress = call_back if hook == "progress" else None
    raised = outcome_in_thread(session.write_key, "hc2", bytes(64), progress=progress)
    assert len(refused) == 1 and raised is refused[0], (refused, raised)
    assert session.at("37,5").ok  # still open, and no longer in a command


@pytest.mark.parametrize("name, exception", [
    ("missing.bin", FileNotFoundError),
    (".", IsADirectoryError),
])
def test_unreadable_key_file_sends_nothing(tmp_path, name, exception):
    tv = ScriptedTV({})
    tv.fault = "write"  # anything sent would raise LineFault instead
    path = tmp_path / name
    with pytest.raises(exception) as raised:
        zuzuzizezaz.Session(tv).write_key("hc2", path)
    assert raised.value.filename == str(path)
