#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from well-formed examples.

The seeds are kept in the repository (fuzz/corpus/<target>/); run this
again after changing the examples. Each seed file is named after what it
holds.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Factory command codes and their indices, one row per command group.
FACTORY_COMMANDS = [
    (0x01, [0x04, 0x05, 0x06]), (0x02, [0x00, 0x01, 0x02]), (0x03, [0x00, 0x01, 0x02, 0x04]),
    (0x11, [0x05]), (0x20, [0x02]), (0x22, [0x05]), (0x24, [0x01, 0x02, 0x03]),
    (0x25, [0x01, 0x02, 0x03]), (0x26, [0x01, 0x02]),
    (0x28, [0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10]),
    (0x72, [0x00, 0x01]), (0x79, [0x01, 0x03]), (0x7A, [0x00, 0x01]), (0x40, [0x00]), (0x41, [0x01]),
    (0x43, [0x06]), (0x55, [0x00, 0x01]), (0x80, [0x00, 0x01]), (0x30, [0x01, 0x02, 0x04, 0x05]),
    (0x31, [0x00, 0x03, 0x04, 0x05, 0x06]), (0x45, [0x00, 0x01]), (0x64, [0x00, 0x01]),
    (0x73, [0x00, 0x01]), (0x74, [0x00, 0x01]), (0x76, [0x00, 0x01]),
    (0xF0, [0x10, 0x11, 0x12, 0x13, 0x14, 0x20, 0x24, 0x40, 0x60, 0x61, 0x62, 0x63, 0x70]),
    (0x10, [0x72]), (0x12, [0x01, 0x02, 0x03, 0x04, 0x05, 0x06]), (0x60, [0x00, 0x01, 0x04]),
    (0x61, [0x01, 0x02]), (0x63, [0x00, 0x01]), (0x65, [0x01, 0x02]), (0xE0, [0x00, 0x75]),
]


def frame(cmd, idx, values=(0,), good=True):
    body = [len(values) + 4, cmd, idx] + list(values)
    check = (-sum(body)) & 0xFF
    if not good:
        check = (check + 1) & 0xFF
    return bytes([0xEE] + body + [check])


def hex_line(address, data, record=0):
    body = [len(data), address >> 8, address & 0xFF, record] + list(data)
    return ":" + "".join("%02X" % b for b in body) + "%02X" % ((-sum(body)) & 0xFF)


def hex_image(size, per_line=16):
    lines = []
    for offset in range(0, size, per_line):
        lines.append(hex_line(offset, [(offset + i) & 0xFF for i in range(min(per_line, size - offset))]))
    lines.append(":00000001FF")
    return lines


def pieces(*parts):
    """Receive-loop input: every part arrives as one read."""
    out = bytearray()
    for part in parts:
        part = part.encode() if isinstance(part, str) else part
        while part:
            chunk, part = part[:256], part[256:]
            out.append(len(chunk) - 1)
            out += chunk
    return bytes(out)


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def receive_loop_seeds():
    t = "receive_loop"
    write(t, "at_factory_mode", pieces("at+wtest=37,5\r"))
    write(t, "at_split", pieces("at+wtest=3", "0,1\r"))
    write(t, "at_params", pieces("at+wtest=20,3,100,2\r", "at+wtest=20,3,5,-1,7\r"))
    write(t, "at_every_type", pieces(*["at+wtest=%d,%d,1\r" % (ty, st) for ty in list(range(15, 40)) + [43]
                                        for st in (0, 1)]))
    write(t, "at_crlf", pieces("at+wtest=30,1\r\n", "\r"))
    write(t, "log_control", pieces("loglevel 3\r", "logtarget tty\r", "logtarget ram\r", "loglevel 9\r"))
    write(t, "factory_frame", pieces(frame(0x03, 0x00)))
    write(t, "factory_frame_split", pieces(frame(0x03, 0x00)[:3], frame(0x03, 0x00)[3:]))
    write(t, "factory_bad_check", pieces(frame(0x03, 0x00, good=False)))
    write(t, "factory_serial_write", pieces(frame(0x55, 0x01, b"ZZ12345678901234")))
    write(t, "factory_text_line", pieces("EE0503\r", "FF01\r"))
    write(t, "key_transfer", pieces("write hc2\r", *[line + "\r" for line in hex_image(48)]))
    write(t, "key_transfer_one_chunk", pieces("write wdv\r", "\r".join(hex_image(32)) + "\r"))
    write(t, "key_transfer_32", pieces("write cip\r", *[line + "\r" for line in hex_image(96, 32)]))
    write(t, "key_transfer_bad_line", pieces("write nfx\r", hex_line(0, [1] * 16) + "\r", hex_line(0x20, [2] * 16) + "\r"))
    write(t, "read_commands", pieces("read cip\r", "read pvr\r", "read hc2\r", "read dip\r", "read wdv\r",
                                     "read nfx\r", "read mac\r"))
    write(t, "delete_commands", pieces("delete pvr\r", "delete cip\r", "delete hc2\r", "delete dip\r",
                                       "delete wdv\r", "delete nfx\r"))
    write(t, "set_mac", pieces("set_mac 00:11:22:33:44:55\r"))
    write(t, "stop_byte", pieces("at+wtest=30,1\r", "abc\x03"))
    write(t, "mixed", pieces("at+wtest=37,5\r", frame(0x31, 0x00, (30,)), "loglevel 2\r", "read cip\r",
                             frame(0x24, 0x01), "at+wtest=43,1,2\r"))


def factory_frame_seeds():
    t = "factory_frame"
    for cmd, indices in FACTORY_COMMANDS:
        for idx in indices:
            write(t, "cmd_%02X_%02X" % (cmd, idx), bytes([0]) + frame(cmd, idx))
            write(t, "cmd_%02X_%02X_v1" % (cmd, idx), bytes([0]) + frame(cmd, idx, (1, 2)))
    write(t, "no_values", bytes([0]) + bytes([0xEE, 0x04, 0x11, 0x05, 0xE6]))
    write(t, "bad_check", bytes([0]) + frame(0x03, 0x00, good=False))
    write(t, "serial_write", bytes([0]) + frame(0x55, 0x01, b"ZZ12345678901234"))
    write(t, "tv_layout", bytes([0]) + bytes([0xFF, 0x01, 0x05, 0xFA, 0x00, 0x00]))
    write(t, "short_len", bytes([0]) + bytes([0xEE, 0x02, 0x03, 0x00]))
    write(t, "long_values", bytes([3]) + frame(0x12, 0x01, list(range(200))))


def hex_transfer_seeds():
    t = "hex_transfer"
    kinds = {"mac": 0, "pvr": 1, "cip": 2, "hc2": 3, "dip": 4, "wdv": 5, "nfx": 6}
    for kind, code in kinds.items():
        write(t, "image16_" + kind, bytes([code]) + "\n".join(hex_image(64)).encode())
    write(t, "image32", bytes([2]) + "\n".join(hex_image(128, 32)).encode())
    write(t, "one_chunk", bytes([3]) + "\r".join(hex_image(48)).encode())
    write(t, "gap", bytes([3]) + "\n".join([hex_line(0, [1] * 16), hex_line(0x20, [2] * 16)]).encode())
    write(t, "extended_address", bytes([5]) + "\n".join(
        [hex_line(0, [0, 1], record=4), hex_line(0, [3] * 16), hex_line(0x10, [4] * 16), ":00000001FF"]).encode())
    write(t, "lower_case_end", bytes([5]) + "\n".join([hex_line(0, [9] * 16), ":00000001ff"]).encode())
    write(t, "end_not_last", bytes([5]) + ("\r".join([":00000001FF", hex_line(0, [7] * 16)])).encode())
    write(t, "fix_checksums", bytes([8 | 3]) + "\n".join([":10000000" + "41" * 16 + "00", ":00000001FF"]).encode())
    write(t, "large_image", bytes([3]) + "\n".join(hex_image(8192 + 64, 32)).encode())


def main():
    receive_loop_seeds()
    factory_frame_seeds()
    hex_transfer_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
