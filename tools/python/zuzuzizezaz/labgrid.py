"""A labgrid driver for the TV's serial command port.

``TVCommandDriver`` binds to a ``ConsoleProtocol`` driver (labgrid's
``SerialDriver`` on a ``RawSerialPort`` or a ``NetworkSerialPort``, which
owns the port) and runs the session code of :mod:`zuzuzizezaz` over that
console. ``TVNetworkCommandDriver`` offers the same calls on a
``NetworkSerialPort`` that it opens itself, with the module's own transport
(``rfc2217://``, or ``tcp:`` for ``protocol: raw``), without a console
driver::

    imports:
      - zuzuzizezaz.labgrid
    targets:
      main:
        resources:
          RawSerialPort: {port: /dev/ttyUSB0, speed: 115200}
        drivers:
          SerialDriver: {}
          TVCommandDriver: {}

    tv = target.get_driver("TVCommandDriver")
    target.activate(tv)
    assert tv.at("37,5").ok

Every call returns the session's :class:`zuzuzizezaz.Result` and raises
as the session does: :class:`zuzuzizezaz.ProtocolError`, :class:`TimeoutError`,
:class:`ConnectionError` for a lost line, :class:`OSError` (by its errno:
:class:`FileNotFoundError`, :class:`ConnectionRefusedError`, ...) for a port
or key file that cannot be opened, :class:`ValueError` for a malformed call.
Key writes and removals are read back unless ``verify`` is false (for the
driver, or per call).
"""
import attr
import pexpect
from labgrid.driver.common import Driver
from labgrid.factory import target_factory
from labgrid.protocol import ConsoleProtocol
from labgrid.step import step
from labgrid.util.proxy import proxymanager

from . import Session


class ConsoleTransport:
    """The byte stream of a labgrid console, as the session reads it.

    A console's read(size, timeout) waits until `size` bytes came, and
    raises pexpect.TIMEOUT when none did; labgrid's SerialDriver hands over
    at least `size` bytes and everything already waiting. So the session's
    reads ask for one byte: the read returns as soon as input is there,
    with all of it (the session keeps what it did not ask for), and an
    empty read means the time ran out.
    """

    def __init__(self, console):
        self.console = console

    def write(self, data):
        self.console.write(data)

    def read(self, size, timeout):  # pylint: disable=unused-argument
        try:
            return self.console.read(size=1, timeout=timeout)
        except pexpect.TIMEOUT:
            return b""

    def __repr__(self):
        return f"console {self.console}"


@target_factory.reg_driver
@attr.s(eq=False)
class TVCommandDriver(Driver):
    """Commands of the TV's serial command port over a labgrid console.

    Args:
        timeout (float): seconds to wait for an answer
        ack_timeout (float): seconds to wait for an acknowledge
        baud (int): baud rate the key transfer's wire time is compared with
        verify (bool): read key writes and removals back (false: they succeed
            on the TV's word and are marked unverified)
        hex_block (int): HEX lines a key write sends at once, within the 255
            bytes the TV takes as one chunk (1: line by line)
    """

    bindings = {"console": ConsoleProtocol}
    timeout = attr.ib(default=10.0, converter=float)
    ack_timeout = attr.ib(default=3.0, converter=float)
    baud = attr.ib(default=115200, converter=int)
    verify = attr.ib(default=True, validator=attr.validators.instance_of(bool))
    hex_block = attr.ib(default=5, converter=int)

    def __attrs_post_init__(self):
        super().__attrs_post_init__()
        self._session = None

    def line(self):
        """What the session runs on."""
        return ConsoleTransport(self.console)

    def on_activate(self):
        self._session = Session(self.line(), timeout=self.timeout, ack_timeout=self.ack_timeout,
                                baud=self.baud, verify=self.verify, hex_block=self.hex_block)

    def on_deactivate(self):
        if self._session is not None:
            self._session.close()
        self._session = None

    @Driver.check_active
    @step(args=["command", "measure"], result=True)
    def at(self, command, measure=None):
        """Sends at+wtest=COMMAND, for example at("37,5"); with MEASURE, the
        values it names are measured in the answer (Result.measure)."""
        return self._measured(self._session.at(command), measure)

    @Driver.check_active
    @step(args=["cmd", "idx", "values", "measure"], result=True)
    def factory(self, cmd, idx, values=(), measure=None):
        """Sends the factory frame CMD IDX VALUES... (integers 0 to 255);
        with MEASURE ("RDRV : {red_drive:hex in 70..8F}"), the values it names
        are measured in the answer: the result is not ok, status 5, when one
        is outside its limits, and each is in Result.measurements."""
        return self._measured(self._session.factory(cmd, idx, values), measure)

    @staticmethod
    def _measured(result, measure):
        return result if measure is None else result.measure(measure)

    @Driver.check_active
    @step(args=["kind"], result=True)
    def write_key(self, kind, image, progress=None, line_bytes=32, verify=None):
        """Sends a key image: bytes of a binary image or Intel HEX text, or a
        key file's path; verify: this write's read-back (None: the driver's)."""
        return self._session.write_key(kind, image, progress, line_bytes, verify=verify)

    @Driver.check_active
    @step(args=["kind"], result=True)
    def read(self, kind):
        """Reads a stored identity back."""
        return self._session.read(kind)

    @Driver.check_active
    @step(args=["kind"], result=True)
    def delete(self, kind, verify=None):
        """Removes the key files of a kind; verify: this removal's read-back
        (None: the driver's)."""
        return self._session.delete(kind, verify=verify)

    @Driver.check_active
    @step(args=["text"], result=True)
    def set_mac(self, text):
        """Hands a MAC address text to the TV."""
        return self._session.set_mac(text)

    @Driver.check_active
    @step(args=["level"], result=True)
    def log_level(self, level):
        """Sets the kernel ring log's level (1 to 4)."""
        return self._session.log_level(level)

    @Driver.check_active
    @step(args=["target"], result=True)
    def log_target(self, target):
        """Sends the ring log to the serial line ("tty") or keeps it ("ram")."""
        return self._session.log_target(target)

    @Driver.check_active
    @step(result=True)
    def check_line(self):
        """Brings the TV's receive loop to an empty buffer, whatever an earlier client left in it."""
        return self._session.check_line()

    @Driver.check_active
    @step(result=True)
    def wait_start(self):
        """Waits for the start marker the TV sends when its command port starts."""
        return self._session.wait_start()

    @Driver.check_active
    @step(result=True)
    def stop(self):
        """Sends the stop byte, which ends the TV's command port."""
        return self._session.stop()


@target_factory.reg_driver
@attr.s(eq=False)
class TVNetworkCommandDriver(TVCommandDriver):
    """TVCommandDriver's calls on a NetworkSerialPort, opened by the session
    itself: rfc2217://HOST:PORT (protocol rfc2217) or tcp:HOST:PORT (raw)."""

    bindings = {"port": "NetworkSerialPort"}

    def line(self):
        host, port = proxymanager.get_host_and_port(self.port)
        if ":" in host:
            host = f"[{host}]"
        if self.port.protocol == "rfc2217":
            return f"rfc2217://{host}:{port}"
        if self.port.protocol == "raw":
            return f"tcp:{host}:{port}"
        raise ValueError(f"{self}: unknown protocol {self.port.protocol!r}")
