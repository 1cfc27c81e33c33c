#!/usr/bin/env python3
"""lnk_info.py FILE.lnk...: a Windows shortcut's target, arguments and
working directory, one "key: value" line each (scripts/windows.sh, step msi,
checks the installer's Start-menu entries with it).

Reads the Shell Link format: the header, the target's ID list (skipped), the
LinkInfo's local base path, then the counted strings."""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON, IS_UNICODE = (
    1, 2, 4, 8, 16, 32, 64, 128)


def c_string(data, at, wide):
    if wide:
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le")
    return data[at:data.index(b"\0", at)].decode("cp1252")


def read(path):
    data = open(path, "rb").read()
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError(path + ": no shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    info = {}
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    if flags & HAS_LINK_INFO:
        size, header, info_flags, _, base, _, suffix = struct.unpack_from("<7I", data, at)
        if info_flags & 1:
            target = c_string(data, at + base, False)
            if header >= 0x24:
                target = c_string(data, at + struct.unpack_from("<I", data, at + 0x1C)[0], True)
            info["target"] = target + c_string(data, at + suffix, False)
        at += size
    wide = bool(flags & IS_UNICODE)
    for bit, key in ((HAS_NAME, "description"), (HAS_RELATIVE_PATH, "relative"),
                     (HAS_WORKING_DIR, "workdir"), (HAS_ARGUMENTS, "arguments"), (HAS_ICON, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            at += 2
            n = count * 2 if wide else count
            info[key] = data[at:at + n].decode("utf-16-le" if wide else "cp1252").rstrip("\0")
            at += n
    return info


for path in sys.argv[1:]:
    info = read(path)
    for key in ("target", "arguments", "workdir"):
        print(f"{key}: {info.get(key, '')}")
