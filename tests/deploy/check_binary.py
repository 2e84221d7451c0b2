#!/usr/bin/env python3
"""Checks that a cross-built program is what its target runs as it is.

  check_binary.py pe-x86_64|pe-aarch64 FILE    a 64-bit (PE32+) Windows console
      program for that machine, importing only DLLs every Windows ships, so
      nothing needs to sit beside it and nothing planted there is loaded;
  check_binary.py macho-arm64|macho-x86_64 FILE    a 64-bit macOS executable for
      that CPU, loading libraries from the system only;
  check_binary.py elf-static FILE    a Linux program with no program
      interpreter: statically linked, it runs on any host as it is.

Reads the headers itself, so that no target's binutils are needed. Exit 77
(skipped) when FILE was not built, unless CI=true.
"""
import os
import struct
import sys

PE_MACHINES = {"pe-x86_64": 0x8664, "pe-aarch64": 0xAA64}
MACHO_CPUS = {"macho-arm64": 0x0100000C, "macho-x86_64": 0x01000007}
# What a clean Windows 10 has in its system directory. The UCRT's API sets
# are part of Windows 10 and later.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "winmm.dll", "shell32.dll", "ntdll.dll", "ucrtbase.dll"}


def fail(problems, text):
    problems.append(text)


def cstring(data, offset):
    end = data.index(b"\0", offset)
    return data[offset:end].decode("ascii", "replace")


def check_pe(data, machine, problems):
    if data[:2] != b"MZ":
        return fail(problems, "not a PE file (no MZ header)")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return fail(problems, "not a PE file (no PE signature)")
    found_machine, sections, _, _, _, opt_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    if found_machine != machine:
        fail(problems, f"machine is 0x{found_machine:04x}, not 0x{machine:04x}")
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    if magic != 0x20B:
        return fail(problems, f"optional header magic 0x{magic:x}: not PE32+")
    subsystem = struct.unpack_from("<H", data, opt + 68)[0]
    if subsystem != 3:
        fail(problems, f"subsystem {subsystem}, not 3 (Windows console)")
    import_rva = struct.unpack_from("<I", data, opt + 112 + 8)[0]
    table = opt + opt_size
    spans = []
    for k in range(sections):
        vsize, va, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * k + 8)
        spans.append((va, max(vsize, raw_size), raw))

    def offset(rva):
        for va, size, raw in spans:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError(f"RVA 0x{rva:x} is in no section")

    dlls = []
    desc = offset(import_rva) if import_rva else None
    while desc is not None:
        entry = struct.unpack_from("<IIIII", data, desc)
        if entry == (0, 0, 0, 0, 0):
            break
        dlls.append(cstring(data, offset(entry[3])))
        desc += 20
    if not dlls:
        fail(problems, "no imports found")
    for dll in dlls:
        low = dll.lower()
        if low in SYSTEM_DLLS or low.startswith("api-ms-win-crt-"):
            print(f"imports {dll} (system)")
        else:
            fail(problems, f"imports {dll}, which a clean Windows does not have in its system directory")


def check_macho(data, cpu, problems):
    magic, found_cpu, _, filetype, ncmds, _, _ = struct.unpack_from("<IIIIIII", data, 0)
    if magic != 0xFEEDFACF:
        return fail(problems, f"magic 0x{magic:08x}: not a 64-bit Mach-O file")
    if found_cpu != cpu:
        fail(problems, f"CPU type 0x{found_cpu:08x}, not 0x{cpu:08x}")
    if filetype != 2:
        fail(problems, f"file type {filetype}, not an executable (2)")
    at = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, at)
        if cmd in (0xC, 0x80000018):  # LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB
            name = cstring(data, at + struct.unpack_from("<I", data, at + 8)[0])
            if name.startswith(("/usr/lib/", "/System/Library/")):
                print(f"loads {name} (system)")
            else:
                fail(problems, f"loads {name}, which is not part of macOS")
        at += size


def check_elf_static(data, problems):
    if data[:4] != b"\x7fELF" or data[4] != 2:
        return fail(problems, "not a 64-bit ELF file")
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    for k in range(phnum):
        p_type, = struct.unpack_from("<I", data, phoff + k * phentsize)
        if p_type == 3:  # PT_INTERP: the dynamic loader it needs
            fail(problems, "it names a program interpreter: dynamically linked")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in {**PE_MACHINES, **MACHO_CPUS, "elf-static": 0}:
        print(__doc__)
        return 2
    kind, path = sys.argv[1:]
    if not os.path.isfile(path):
        print(f"not built here: {path}")
        return 1 if os.environ.get("CI") == "true" else 77
    with open(path, "rb") as f:
        data = f.read()
    problems = []
    try:
        if kind in PE_MACHINES:
            check_pe(data, PE_MACHINES[kind], problems)
        elif kind == "elf-static":
            check_elf_static(data, problems)
        else:
            check_macho(data, MACHO_CPUS[kind], problems)
    except (struct.error, ValueError) as e:
        fail(problems, f"malformed headers: {e}")
    for p in problems:
        print(f"FAIL: {p}")
    if not problems:
        print(f"{path}: {kind}, as expected")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
