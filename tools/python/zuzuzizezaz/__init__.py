"""The TV's serial command port from Python.

The framing, check bytes, answer blocks and Intel HEX code are the PC
client's own (zuzuzizezaz-pc), built as the extension ``_zuzuzizezaz``::

    import zuzuzizezaz

    with zuzuzizezaz.Session("/tmp/ttyTV", timeout=10) as tv:
        print(tv.at("37,5").text)             # KOK
        tv.factory(0x03, 0x00, [0x00])         # M mode enable
        tv.write_key("hc2", pathlib.Path("key.bin"))

``Session(port)`` takes a serial device, a pseudo-terminal, ``tcp:HOST:PORT``,
``rfc2217://HOST:PORT`` or an object with ``write(bytes)`` and ``read(size, timeout)``. Every
command returns a :class:`Result` (``ok``, ``status``, ``text``, ``raw``,
``unverified``) when the TV answered, success or failure. Otherwise it raises:
:class:`ProtocolError` for an answer that breaks the protocol,
:class:`TimeoutError` for one that does not come, :class:`ConnectionError`
for a line that went away, :class:`OSError` with ``errno`` and ``filename``
(:class:`FileNotFoundError`, :class:`ConnectionRefusedError`, ...) for a port
or key file that cannot be opened, :class:`ValueError` for a malformed call
(nothing sent) and :class:`RuntimeError` for a call made from inside one of
the session's own callbacks. ``zuzuzizezaz.labgrid`` holds a labgrid driver
on top of a console.
"""
from ._zuzuzizezaz import Event, ProtocolError, Result, Session, __version__, key_kinds

__all__ = ["Event", "ProtocolError", "Result", "Session", "__version__", "key_kinds"]
