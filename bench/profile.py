#!/usr/bin/env python3
# bench/profile.py - where kexrun spends its time on one workload: samples the run with Linux
# perf (the Windows code runs as ordinary code inside the Wine process) and attributes each
# sample to a kexcore.dll function and its source file, or to the Wine/system code around it.
#   bench/profile.py bench/kex/loop.kex 300000 [--build-dir build] [--top 25]
# Needs perf (Debian's linux-perf) and the Wine environment of tools/wine-env.sh; the README
# of bench/ shows the command line.
import argparse
import bisect
import collections
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import runner  # noqa: E402


def load_base(data, size, preferred):
    """Where Wine put the DLL: it copies an image whose sections are not page-aligned into
    anonymous memory, at its preferred base when that range is free, elsewhere when not. The
    mapping of exactly the image's size in the kexrun process is it."""
    events = subprocess.run(["perf", "script", "-i", data, "--show-mmap-events", "-F", "comm"],
                            capture_output=True, text=True).stdout
    wanted = re.compile(r"\[(0x[0-9a-f]+)\((0x[0-9a-f]+)\) @ 0x[0-9a-f]+ 00:00 0 0\]: \S+ //anon")
    for line in events.splitlines():
        if "kexrun" not in line or "MMAP" not in line:
            continue
        match = wanted.search(line)
        if match and int(match.group(2), 16) == size:
            return int(match.group(1), 16)
    return preferred


def image_range(dll):
    """(preferred base, size) of the DLL."""
    out = subprocess.run(["i686-w64-mingw32-objdump", "-p", dll], capture_output=True,
                         text=True, check=True).stdout
    fields = dict(line.split(None, 1) for line in out.splitlines() if "\t" in line and
                  line.split(None, 1)[0] in ("ImageBase", "SizeOfImage"))
    if len(fields) != 2:
        raise SystemExit("profile: no ImageBase or SizeOfImage in " + dll)
    return int(fields["ImageBase"], 16), int(fields["SizeOfImage"], 16)


WINE_DLLS = "/usr/lib/i386-linux-gnu/wine/i386-windows"


class WineDll:
    """Names the functions of one of Wine's own 32-bit DLLs (msvcrt's strlen and memcmp are
    where string work ends up), from its symbol table at its preferred base."""

    def __init__(self, name):
        self.starts, self.names = [], []
        path = os.path.join(WINE_DLLS, name.lower())
        if not os.path.isfile(path):
            return
        out = subprocess.run(["i686-w64-mingw32-nm", "-n", "--defined-only", path],
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1] in "tT" and not parts[2].startswith("."):
                self.starts.append(int(parts[0], 16))
                self.names.append(parts[2].lstrip("_"))

    def name(self, ip):
        i = bisect.bisect_right(self.starts, ip) - 1
        return self.names[i] if i >= 0 else "?"


def demangle(names):
    """The DWARF names of i686 Windows code lack the leading underscore of a mangled name."""
    mangled = [n for n in names if n.startswith("ZN")]
    if not mangled:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join("_" + n for n in mangled),
                         capture_output=True, text=True).stdout.splitlines()
    return {m: d.split("(")[0] for m, d in zip(mangled, out)}


def locate(dll, addresses):
    """address -> (function, source file), from the DLL's debug information. The function is
    the innermost one, inlined or not, so that small helpers inlined into a big function still
    show under their own names."""
    places = {}
    addresses = sorted(addresses)
    for start in range(0, len(addresses), 500):
        chunk = addresses[start:start + 500]
        out = subprocess.run(["i686-w64-mingw32-addr2line", "-f", "-i", "-C", "-a", "-e", dll] +
                             [hex(a) for a in chunk], capture_output=True, text=True).stdout
        current, lines = None, []
        for line in out.splitlines() + ["0xEND"]:
            if line.startswith("0x"):
                if current is not None and len(lines) >= 2:
                    function, path = lines[0], lines[1].rsplit(":", 1)[0]
                    path = os.path.relpath(path, ROOT) if path.startswith(ROOT) else \
                        os.path.basename(path)
                    places[current] = (function, path)
                current = None if line == "0xEND" else int(line, 16)
                lines = []
            else:
                lines.append(line)
    readable = demangle({f for f, _ in places.values()})
    return {a: (readable.get(f, f.split("(")[0]), p) for a, (f, p) in places.items()}


def main():
    parser = argparse.ArgumentParser(description="Profile one KEX workload with perf.")
    parser.add_argument("script")
    parser.add_argument("count")
    parser.add_argument("--build-dir", default=os.environ.get("KEX_BUILD_DIR",
                                                             os.path.join(ROOT, "build")))
    parser.add_argument("--top", type=int, default=25)
    parser.add_argument("--frequency", type=int, default=4000)
    args = parser.parse_args()

    if not runner.shutil.which("perf"):
        raise SystemExit("profile: perf is missing (apt-get install linux-perf)")
    build_dir = os.path.abspath(args.build_dir)
    dll = os.path.join(build_dir, "bin", "kexcore.dll")
    kexrun = os.path.join(build_dir, "bin", "kexrun.exe")
    preferred, size = image_range(dll)
    work_dir = os.path.join(build_dir, "bench")
    keeper = runner.start_desktop_keeper(work_dir, lambda t: sys.stderr.write(t + "\n"))
    try:
        with tempfile.TemporaryDirectory() as tmp:
            data = os.path.join(tmp, "perf.data")
            run = subprocess.run(["perf", "record", "-q", "-F", str(args.frequency), "-o", data,
                                  "--", "wine", kexrun, "--stats",
                                  runner.windows_path(args.script), args.count],
                                 capture_output=True, text=True)
            sys.stderr.write(run.stderr)
            print(f"output: {run.stdout.strip()[:200]}")
            script = subprocess.run(["perf", "script", "-i", data, "-F", "comm,ip,dso"],
                                    capture_output=True, text=True).stdout
            base = load_base(data, size, preferred)
    finally:
        if keeper:
            keeper.kill()
            keeper.wait()

    samples = collections.Counter()
    outside = collections.Counter()
    wine_functions = collections.Counter()
    wine_dlls = {}
    total = 0
    for line in script.splitlines():
        parts = line.split()
        if len(parts) < 3:
            continue
        comm, ip, dso = parts[0], int(parts[1], 16), parts[-1].strip("()")
        if not comm.startswith("kexrun"):
            outside["other processes (" + comm + ")"] += 1
            total += 1
            continue
        total += 1
        if base <= ip < base + size:
            samples[ip - base + preferred] += 1 # the address the debug information knows
        else:
            name = os.path.basename(dso)
            if name.lower().endswith(".dll"):
                dll_names = wine_dlls.setdefault(name, WineDll(name))
                wine_functions[f"{name}!{dll_names.name(ip)}"] += 1
            if name in ("[unknown]", "") or name.startswith("[JIT]"):
                name = "Windows DLLs of Wine (msvcrt's memcpy and strlen, ntdll, user32...)"
            outside[name] += 1
    if total == 0:
        raise SystemExit("profile: perf took no samples")
    places = locate(dll, list(samples))
    functions = collections.Counter()
    by_file = collections.Counter()
    for ip, n in samples.items():
        function, path = places.get(ip, ("?", "?"))
        functions[(function, path)] += n
        by_file[path] += n
    inside = sum(samples.values())
    print(f"{total} samples; {100.0 * inside / total:.1f}% inside kexcore.dll")
    print("\nby source file (self time)")
    for name, n in by_file.most_common():
        print(f"  {100.0 * n / total:6.2f}%  {name}")
    print("\noutside kexcore.dll")
    for name, n in outside.most_common(8):
        print(f"  {100.0 * n / total:6.2f}%  {name}")
    if wine_functions:
        print("\nin Wine's DLLs")
        for name, n in wine_functions.most_common(6):
            print(f"  {100.0 * n / total:6.2f}%  {name}")
    print(f"\ntop {args.top} functions (self time)")
    for (name, path), n in functions.most_common(args.top):
        print(f"  {100.0 * n / total:6.2f}%  {name[:80]}  [{path}]")
    return 0


if __name__ == "__main__":
    sys.exit(main())
