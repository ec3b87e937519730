#!/usr/bin/env python3
"""Checks a built library or program against what it must be to ship.

For a Windows binary (PE): that it is 32-bit i386 code, that it imports only
the system's own DLLs (libgcc, libstdc++ and winpthread are linked in
statically), and, given a list, that its export table holds exactly the
listed names, undecorated.  For an ELF shared library: given a list, that its
dynamic symbol table defines exactly the listed names.

The export list has one name a line; blank lines and lines starting with '#'
are skipped.
"""

import argparse
import re
import subprocess
import sys

# DLLs every Windows installation carries.  Anything else (a compiler runtime
# DLL above all) would have to be shipped next to the driver.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
    "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll", "ole32.dll",
    "oleaut32.dll", "rpcrt4.dll", "secur32.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "userenv.dll", "version.dll",
    "winmm.dll", "ws2_32.dll", "bcrypt.dll",
}


def read_list(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                names.append(line)
    return names


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{result.stderr}")
    return result.stdout


def pe_facts(objdump, path):
    """Returns (file format, imported DLLs, exported names) from objdump -p."""
    text = run([objdump, "-p", path])
    fmt = re.search(r"file format (\S+)", text)
    imports = re.findall(r"^\s*DLL Name:\s*(\S+)", text, re.MULTILINE)
    exports = []
    table = re.search(r"\[Ordinal/Name Pointer\] Table\n(.*?)(?:\n\s*\n|\Z)",
                      text, re.DOTALL)
    if table:
        for line in table.group(1).splitlines():
            m = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if m:
                exports.append(m.group(1))
    return (fmt.group(1) if fmt else "", imports, exports)


def elf_exports(nm, path):
    names = []
    for line in run([nm, "-D", "--defined-only", path]).splitlines():
        parts = line.split()
        # "address type name"; a name may carry "@VERSION" for versioned symbols.
        if len(parts) >= 3:
            names.append(parts[2].split("@")[0])
    return names


def compare_exports(found, expected):
    problems = []
    missing = sorted(set(expected) - set(found))
    extra = sorted(set(found) - set(expected))
    if missing:
        problems.append("not exported: " + ", ".join(missing))
    if extra:
        problems.append("exported but not listed: " + ", ".join(extra))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--kind", choices=["pe", "elf"], required=True)
    parser.add_argument("--exports", help="file listing the exported names")
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    parser.add_argument("--nm", default="nm")
    args = parser.parse_args()

    problems = []
    if args.kind == "pe":
        fmt, imports, exports = pe_facts(args.objdump, args.binary)
        if fmt != "pei-i386":
            problems.append(f"file format is {fmt!r}, not 32-bit i386 (pei-i386)")
        foreign = [dll for dll in imports if dll.lower() not in SYSTEM_DLLS]
        if foreign:
            problems.append("imports non-system DLLs: " + ", ".join(foreign))
        print(f"{args.binary}: {fmt}, imports {', '.join(imports) or 'nothing'}")
    else:
        exports = elf_exports(args.nm, args.binary)

    if args.exports:
        problems += compare_exports(exports, read_list(args.exports))
        print(f"exports: {', '.join(sorted(exports))}")

    for problem in problems:
        print(f"{args.binary}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
