"""The TV's serial command port from Python.

The framing, check bytes, answer blocks and Intel HEX code are the PC
client's own (zuzuzizezaz-pc), built as the extension ``_zuzuzizezaz``::

    import zuzuzizezaz

    with zuzuzizezaz.Session("/tmp/ttyTV", timeout=10) as tv:
        print(tv.at("37,5").text)             # KOK
        tv.factory(0x03, 0x00, [0x00])         # M mode enable
        tv.write_key("hc2", open("key.bin", "rb").read())

``Session(port)`` takes a serial device, a pseudo-terminal, ``tcp:HOST:PORT``,
``rfc2217://HOST:PORT`` or an object with ``write(bytes)`` and ``read(size, timeout)``. Every
command returns a :class:`Result` (``ok``, ``status``, ``text``, ``raw``);
an answer that breaks the protocol raises :class:`ProtocolError`, one that
does not come raises :class:`TimeoutError`. ``zuzuzizezaz.labgrid`` holds a
labgrid driver on top of a console.
"""
from ._zuzuzizezaz import ProtocolError, Result, Session, key_kinds

__all__ = ["ProtocolError", "Result", "Session", "key_kinds"]
