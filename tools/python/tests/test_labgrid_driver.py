"""TVCommandDriver on a labgrid target whose console is a scripted TV."""
import attr
import pexpect
import pytest
import zuzuzizezaz
from conftest import (ACK_FRAME, AT_37_5_ANNOUNCED, KOK_BLOCK, M_MODE_ANSWER, M_MODE_REQUEST, START_BLOCK,
                      line_check_answer)
from labgrid import Target
from labgrid.binding import StateError
from labgrid.driver.common import Driver
from labgrid.protocol import ConsoleProtocol
from labgrid.resource import NetworkSerialPort
from zuzuzizezaz.labgrid import TVCommandDriver, TVNetworkCommandDriver


@attr.s(eq=False)
class ScriptedConsole(Driver, ConsoleProtocol):
    """A console driver as labgrid's SerialDriver behaves: read(size, timeout)
    gives at least `size` bytes and all that waits, or raises
    pexpect.TIMEOUT."""

    def __attrs_post_init__(self):
        super().__attrs_post_init__()
        self.answers = {}
        self.pending = b""
        self.reads = []

    def write(self, data):
        checked = line_check_answer(data)
        self.pending += checked if checked is not None else self.answers.get(data, b"")

    def read(self, size=1, timeout=0.0):
        self.reads.append(size)
        if len(self.pending) < size:
            raise pexpect.TIMEOUT(f"Timeout of {timeout:.2f} seconds exceeded")
        data, self.pending = self.pending, b""
        return data

    def sendline(self, line):
        raise NotImplementedError

    def sendcontrol(self, char):
        raise NotImplementedError

    def expect(self, pattern):
        raise NotImplementedError


@pytest.fixture
def target():
    target = Target("tv")
    console = ScriptedConsole(target, "console")
    driver = TVCommandDriver(target, "tv", timeout=0.5, ack_timeout=0.2)
    target.activate(driver)
    yield target, console, driver
    target.deactivate(driver)


def test_commands_over_the_bound_console(target):
    _, console, tv = target
    assert tv.console is console
    console.answers = {
        b"at+wtest=37,5\r": b"noise " * 2000 + AT_37_5_ANNOUNCED + KOK_BLOCK,
        M_MODE_REQUEST: ACK_FRAME + M_MODE_ANSWER,
    }
    assert tv.at("37,5").text == "KOK"
    factory = tv.factory(0x03, 0x00, [0x00])
    assert factory.ok and factory.text == "M mode enable" and factory.raw.startswith(ACK_FRAME)
    # One byte asked at a time: the console hands over all that waits, and
    # a larger size would hold every read up for its whole timeout.
    assert set(console.reads) == {1}


def test_measured_steps_over_the_bound_console(target):
    _, console, tv = target
    console.answers = {M_MODE_REQUEST: ACK_FRAME + M_MODE_ANSWER}
    result = tv.factory(0x03, 0x00, [0x00], measure="M mode {state:text matches ^enable$}")
    assert result.ok and [m.value for m in result.measurements] == ["enable"]
    result = tv.factory(0x03, 0x00, [0x00], measure="M mode {state:text matches ^disable$}")
    assert not result.ok and result.status == 5 and not result.measurements[0].in_limits
    with pytest.raises(zuzuzizezaz.ProtocolError, match="level not found"):
        tv.factory(0x03, 0x00, [0x00], measure="M mode {level:dec in 0..9}")


def test_console_timeout_is_the_sessions_timeout(target):
    _, _, tv = target
    with pytest.raises(TimeoutError, match="no acknowledge within 0.2 s"):
        tv.factory(0x03, 0x00, [0x00])
    tv.console.answers = {b"at+wtest=37,5\r": AT_37_5_ANNOUNCED + KOK_BLOCK.replace(b"0xbf", b"0x00")}
    with pytest.raises(zuzuzizezaz.ProtocolError, match="checksum line"):
        tv.at("37,5")


@pytest.mark.parametrize("verify", [True, False])
def test_driver_verify_reaches_the_session(verify):
    target = Target("tv")
    ScriptedConsole(target, "console")
    driver = TVCommandDriver(target, "tv", verify=verify)
    target.activate(driver)
    try:
        assert driver._session.verify is verify  # pylint: disable=protected-access
    finally:
        target.deactivate(driver)


def test_driver_hex_block_reaches_the_session():
    target = Target("tv")
    ScriptedConsole(target, "console")
    driver = TVCommandDriver(target, "tv", hex_block=1)
    target.activate(driver)
    try:
        assert driver._session.hex_block == 1  # pylint: disable=protected-access
    finally:
        target.deactivate(driver)


def test_driver_needs_activation():
    target = Target("tv")
    ScriptedConsole(target, "console")
    driver = TVCommandDriver(target, "tv")
    with pytest.raises(StateError, match="not been activated"):
        driver.at("37,5")


@pytest.mark.parametrize("host, protocol, line", [
    ("127.0.0.1", "rfc2217", "rfc2217://127.0.0.1:3004"),
    ("labhost", "raw", "tcp:labhost:3004"),
    ("[::1]", "rfc2217", "rfc2217://[::1]:3004"),
])
def test_network_driver_opens_the_port_itself(host, protocol, line):
    target = Target("tv")
    NetworkSerialPort(target, "port", host=host, port=3004, protocol=protocol)
    driver = TVNetworkCommandDriver(target, "tv")
    assert driver.line() == line


def test_network_driver_refuses_other_protocols():
    target = Target("tv")
    NetworkSerialPort(target, "port", host="labhost", port=3004, protocol="ssh")
    with pytest.raises(ValueError, match="unknown protocol"):
        TVNetworkCommandDriver(target, "tv").line()


def test_colour_codes_and_a_restart_over_the_bound_console(target):
    _, console, tv = target
    # A colour reset in front of every line of the TV: taken out of the text.
    reset = b"\x1b[m"
    console.answers = {b"at+wtest=37,5\r": reset + AT_37_5_ANNOUNCED.replace(b"\n", b"\n" + reset) + KOK_BLOCK}
    assert tv.at("37,5").text == "KOK"
    # A start block during the command: the TV restarted.
    console.answers = {b"at+wtest=37,5\r": START_BLOCK + AT_37_5_ANNOUNCED + KOK_BLOCK}
    with pytest.raises(zuzuzizezaz.ProtocolError, match="the TV restarted") as raised:
        tv.at("37,5")
    assert raised.value.result.restarted
