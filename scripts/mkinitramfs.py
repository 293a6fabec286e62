#!/usr/bin/python3
"""Writes an initramfs image: a cpio archive in the kernel's "newc" format.

    mkinitramfs.py LIST OUTPUT

LIST names the archive's entries, one a line, in the kernel's own
gen_init_cpio notation (uid and gid may be left out, they default to 0):

    dir   NAME MODE [UID GID]
    file  NAME SOURCE MODE [UID GID]
    slink NAME TARGET MODE [UID GID]
    nod   NAME MODE [UID GID] c|b MAJOR MINOR

Device nodes are written as archive entries, so neither root nor mknod is
needed; every entry belongs to the given owner whoever runs the script.
Blank lines and lines starting with # are ignored.
"""
import stat
import sys

MAGIC = b"070701"
TRAILER = "TRAILER!!!"


def pad4(n):
    return (4 - n % 4) % 4


class Writer:
    def __init__(self, out):
        self.out = out
        self.ino = 721
        self.written = 0

    def _put(self, data):
        self.out.write(data)
        self.written += len(data)

    def entry(self, name, mode, uid=0, gid=0, data=b"", rmajor=0, rminor=0, nlink=1):
        name_bytes = name.encode() + b"\0"
        fields = [self.ino, mode, uid, gid, nlink, 0, len(data), 0, 0, rmajor, rminor, len(name_bytes), 0]
        self.ino += 1
        header = MAGIC + b"".join(b"%08X" % f for f in fields)
        self._put(header + name_bytes + b"\0" * pad4(len(header) + len(name_bytes)))
        self._put(data + b"\0" * pad4(len(data)))

    def trailer(self):
        self.entry(TRAILER, 0, nlink=1)
        # The kernel reads the archive in 512-byte blocks.
        self._put(b"\0" * ((512 - self.written % 512) % 512))


def owner(fields):
    return (int(fields[0]), int(fields[1])) if len(fields) >= 2 else (0, 0)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as listing, open(sys.argv[2], "wb") as out:
        w = Writer(out)
        for number, line in enumerate(listing, 1):
            f = line.split()
            if not f or f[0].startswith("#"):
                continue
            kind, name = f[0], f[1].lstrip("/")
            try:
                if kind == "dir":
                    w.entry(name, stat.S_IFDIR | int(f[2], 8), *owner(f[3:]), nlink=2)
                elif kind == "file":
                    with open(f[2], "rb") as source:
                        w.entry(name, stat.S_IFREG | int(f[3], 8), *owner(f[4:]), data=source.read())
                elif kind == "slink":
                    w.entry(name, stat.S_IFLNK | int(f[3], 8), *owner(f[4:]), data=f[2].encode())
                elif kind == "nod":
                    rest = f[3:]
                    uid, gid = owner(rest) if len(rest) == 5 else (0, 0)
                    dev_type, major, minor = rest[-3:]
                    kind_bits = {"c": stat.S_IFCHR, "b": stat.S_IFBLK}[dev_type]
                    w.entry(name, kind_bits | int(f[2], 8), uid, gid, rmajor=int(major), rminor=int(minor))
                else:
                    raise ValueError("unknown entry kind " + kind)
            except (IndexError, KeyError, ValueError, OSError) as error:
                sys.exit("%s:%d: %s" % (sys.argv[1], number, error))
        w.trailer()


if __name__ == "__main__":
    main()
