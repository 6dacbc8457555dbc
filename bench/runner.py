#!/usr/bin/env python3
# bench/runner.py - runs every workload in KEX and in its peers, checks each result, and prints
# median wall times, nanoseconds per unit net of start-up, and the KEX/peer ratios with targets.
# Started by bench/run, which sets up, builds and prepares the Wine prefix first.
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import gen_manyvars  # noqa: E402  (writes the many-variables workload)


def wrap32(value):
    """value as KEX's 32-bit integers and the C limit's wrapping arithmetic hold it."""
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


class Workload:
    def __init__(self, name, label, count, smoke, unit, expect, lua_target=False, script=None,
                 peers=None):
        self.name = name            # what --only and the table call it
        self.script = script or name  # file name in bench/<language>/
        self.peers = peers          # the interpreters that run it (None: all)
        self.label = label          # what the table says
        self.count = count          # the argument handed to the script
        self.smoke = smoke          # the argument in --smoke mode
        self.unit = unit            # what one unit is
        self.expect = expect        # count -> exact result (None: no output)
        self.lua_target = lua_target

    def units(self, count):
        return count * gen_manyvars.COUNT if self.name == "manyvars" else max(count, 1)


WORKLOADS = [
    Workload("loop", "(a) counter loop x = x + i", 5_000_000, 1000, "iteration",
             lambda n: n * (n + 1) // 2, lua_target=True),
    Workload("concat", "(b1) s = s : \"abc\", then the length", 100_000, 1000, "append",
             lambda n: 3 * n),
    # The cost of an append must not grow with the string: the same workload at a tenth and at
    # ten times the count. Peers that copy the whole string on every append (C, Lua, VBScript)
    # would take hours for a million appends; KEX is held to JScript there.
    Workload("concat10k", "(b1) concat, 10,000 appends", 10_000, 100, "append",
             lambda n: 3 * n, script="concat"),
    Workload("concat1m", "(b1) concat, 1,000,000 appends", 1_000_000, 10_000, "append",
             lambda n: 3 * n, script="concat", peers=("kex", "js")),
    Workload("strsub", "(b2) 3-character StrSub of 20 characters, ==", 1_000_000, 1000,
             "iteration", lambda n: n),
    Workload("calls", "(c) user-defined function x = add(x, i)", 1_000_000, 300, "call",
             lambda n: n * (n + 1) // 2, lua_target=True),
    Workload("arrays", "(d) fill an array, then sum it", 1_000_000, 1000, "element",
             lambda n: n * (n - 1) // 2, lua_target=True),
    Workload("manyvars", f"(e) {gen_manyvars.COUNT} script-level variables per pass", 10_000, 20,
             "variable update", lambda n: gen_manyvars.COUNT * n, lua_target=True),
    Workload("empty", "(f) empty script (start-up)", 0, 0, "start", lambda n: None),
]


class Interpreter:
    def __init__(self, key, title, ext, wraps, command):
        self.key = key
        self.title = title
        self.ext = ext
        self.wraps = wraps          # integers wrap at 32 bits
        self.command = command      # (script path, argument) -> argv
        self.missing = None         # why it cannot run, when it cannot


def windows_path(path):
    """The path as Windows programs under Wine see it (drive Z: is the Linux root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_command(*program):
    return lambda script, argument: ["wine", *program, windows_path(script), str(argument)]


def make_interpreters(build_dir, work_dir):
    kexrun = os.path.join(build_dir, "bin", "kexrun.exe")
    interpreters = [
        Interpreter("kex", "KEX", "kex", True, wine_command(kexrun, "--stats")),
        Interpreter("vbs", "VBScript", "vbs", False, wine_command("cscript", "//nologo")),
        Interpreter("js", "JScript", "js", False, wine_command("cscript", "//nologo")),
        Interpreter("lua", "Lua 5.4", "lua", False,
                    lambda script, argument: ["lua5.4", script, str(argument)]),
        Interpreter("c", "C (limit)", "exe", True,
                    lambda exe, argument: ["wine", exe, str(argument)]),
    ]
    by_key = {i.key: i for i in interpreters}
    if not os.path.isfile(kexrun):
        by_key["kex"].missing = f"{kexrun} is not built"
    if not shutil.which("lua5.4"):
        by_key["lua"].missing = "lua5.4 is not installed (bench/setup.sh installs it)"
    if not shutil.which("i686-w64-mingw32-gcc-posix"):
        by_key["c"].missing = "the mingw compiler is not installed"
    for key in ("vbs", "js"):
        prefix = os.environ.get("WINEPREFIX", "")
        if not os.path.isfile(os.path.join(prefix, "drive_c/windows/syswow64/cscript.exe")) and \
                not os.path.isfile(os.path.join(prefix, "drive_c/windows/system32/cscript.exe")):
            by_key[key].missing = f"no cscript.exe in the Wine prefix {prefix}"
    return interpreters


def script_path(interpreter, workload, work_dir):
    if interpreter.key == "c":
        return os.path.join(work_dir, f"{workload.script}.exe")
    return os.path.join(HERE, interpreter.ext, f"{workload.script}.{interpreter.ext}")


def build_c(names, work_dir):
    """Compiles bench/c/<name>.c with the project's mingw compiler, flags as the build's."""
    os.makedirs(work_dir, exist_ok=True)
    for name in names:
        source = os.path.join(HERE, "c", f"{name}.c")
        exe = os.path.join(work_dir, f"{name}.exe")
        if os.path.isfile(exe) and os.path.getmtime(exe) >= os.path.getmtime(source):
            continue
        result = subprocess.run(["i686-w64-mingw32-gcc-posix", "-O2", "-static", "-Wall",
                                 "-Wextra", "-o", exe, source], capture_output=True, text=True)
        if result.returncode != 0:
            sys.stderr.write(result.stderr)
            raise SystemExit(f"bench: cannot compile {source}")


STATS = re.compile(r"kexrun stats: run ([0-9.]+) ms, string heap committed (\d+) bytes")


class Run:
    def __init__(self, seconds, output, error, code, timed_out=False):
        self.seconds = seconds
        self.output = output
        self.error = error
        self.code = code
        self.timed_out = timed_out
        m = STATS.search(error or "")
        self.inside_ms = float(m.group(1)) if m else None
        self.heap = int(m.group(2)) if m else None


def run_once(argv, timeout):
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        out, err = child.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        out, err = child.communicate()
        return Run(time.perf_counter() - start, "", "", None, timed_out=True)
    seconds = time.perf_counter() - start
    return Run(seconds, out.decode("latin-1"), err.decode("latin-1"), child.returncode)


def check(run, interpreter, workload, count):
    """None when the run printed the right result, else what went wrong."""
    if run.timed_out:
        return "timed out"
    if run.code != 0:
        tail = (run.error or run.output).strip().splitlines()[-3:]
        return f"exit code {run.code}: " + " | ".join(tail)
    text = run.output.strip()
    exact = workload.expect(count)
    if exact is None:
        return None if text == "" else f"printed {text!r} where nothing was expected"
    want = wrap32(exact) if interpreter.wraps else exact
    try:
        got = int(text)
    except ValueError:
        try:
            got = float(text)
        except ValueError:
            return f"printed {text!r}, expected {want}"
    return None if got == want else f"printed {text}, expected {want}"


class Result:
    def __init__(self, interpreter, workload, count):
        self.interpreter = interpreter
        self.workload = workload
        self.count = count
        self.runs = []
        self.starts = []        # the empty script's time, measured just before each run
        self.failure = None

    @property
    def median(self):
        return statistics.median(r.seconds for r in self.runs) if self.runs else None

    @property
    def inside_median(self):
        values = [r.inside_ms for r in self.runs if r.inside_ms is not None]
        return statistics.median(values) / 1000.0 if values else None

    def spread(self):
        """Median absolute deviation of the run times: how much start-up noise there is."""
        if len(self.runs) < 2:
            return 0.0
        m = self.median
        return statistics.median(abs(r.seconds - m) for r in self.runs)


def measure_row(interpreters, workload, count, args, work_dir, log, empty=None):
    """Times `workload` in every interpreter, one run of each in turn, round after round, so
    that a change of the machine's load strikes every interpreter alike. With `empty` given,
    each run is paired with a run of the empty script just before it, so that start-up is
    subtracted under the same load. Returns the results by interpreter key."""
    results, active, spent = {}, [], {}
    for i in interpreters:
        results[i.key] = Result(i, workload, count)
        if i.missing:
            results[i.key].failure = "skipped: " + i.missing
        elif workload.peers is not None and i.key not in workload.peers:
            results[i.key].failure = "skipped: not run at this count"
        else:
            active.append(i)
            spent[i.key] = 0.0
    while active:
        for i in list(active):
            result = results[i.key]
            if empty:
                start = run_once(i.command(script_path(i, empty, work_dir), 0), args.timeout)
                if start.code != 0:
                    result.failure = f"the empty script failed: exit code {start.code}"
                    active.remove(i)
                    continue
                result.starts.append(start.seconds)
            run = run_once(i.command(script_path(i, workload, work_dir), count), args.timeout)
            problem = check(run, i, workload, count)
            if problem:
                result.failure = problem
                log(f"  {i.title}: WRONG: {problem}")
                active.remove(i)
                continue
            result.runs.append(run)
            spent[i.key] += run.seconds
            # Long runs: stop after three once the time budget is spent (the median of three).
            if len(result.runs) >= args.runs or (len(result.runs) >= 3 and
                                                  spent[i.key] > args.budget):
                active.remove(i)
    for i in interpreters:
        result = results[i.key]
        if result.runs and not result.failure:
            log(f"  {i.title}: median {result.median:.3f} s of {len(result.runs)} runs")
    return results


def net_per_unit(result, empty):
    """(nanoseconds per unit net of the empty script, True when that is within noise). The net
    time is the median of the differences between each run and the empty run paired with it;
    without pairs, the difference of the medians."""
    if result.median is None:
        return None, False
    units = result.workload.units(result.count)
    if result.starts:
        diffs = [r.seconds - e for r, e in zip(result.runs, result.starts)]
        net = statistics.median(diffs)
        spread = statistics.median(abs(d - net) for d in diffs) if len(diffs) > 1 else 0.0
        noise = max(3 * spread, 0.002)
    elif empty is not None and empty.median is not None:
        net = result.median - empty.median
        noise = max(3 * (result.spread() + empty.spread()), 0.002)
    else:
        return None, False
    return net * 1e9 / units, net < noise


class Target:
    def __init__(self, bound, strict, text):
        self.bound, self.strict, self.text = bound, strict, text

    def met(self, r):
        return r < self.bound if self.strict else r <= self.bound


def target_for(workload, peer_key):
    """The bound on KEX/peer for this workload and peer, or None."""
    if peer_key == "vbs":
        return Target(0.25, False, "<= 0.25")    # at least 4x faster than VBScript
    if peer_key == "js":
        return Target(1.0, True, "< 1")          # faster than JScript
    if peer_key == "lua" and workload.lua_target:
        return Target(10.0, False, "<= 10")
    if peer_key == "c" and workload.script == "concat":
        return Target(1.0, False, "<= 1")        # no worse than copying on every append
    if peer_key == "c" and workload.name == "empty":
        return Target(1.2, False, "<= 1.2")      # start-up
    return None


def ratio(kex, peer, empties):
    """KEX/peer: per unit net of start-up, or of the whole run for the empty script."""
    if kex.median is None or peer.median is None:
        return None, None
    if kex.workload.name == "empty":
        return kex.median / peer.median, None
    k, k_noise = net_per_unit(kex, empties.get("kex"))
    p, p_noise = net_per_unit(peer, empties.get(peer.interpreter.key))
    if k is None or p is None:
        return None, None
    if p_noise or p <= 0:
        return None, "peer's net time is within start-up noise"
    if k <= 0:
        return None, "KEX's net time is within start-up noise"
    return k / p, ("KEX's net time is within start-up noise" if k_noise else None)


def format_seconds(seconds):
    return "-" if seconds is None else f"{seconds:9.3f} s"


def format_ns(ns, noisy):
    if ns is None:
        return "-"
    text = f"{ns:,.1f}" if abs(ns) < 1e6 else f"{ns:,.0f}"
    return ("~" + text) if noisy else text


def report(results, empties, out, smoke):
    """Per-workload blocks, then a summary of ratios against targets. Returns the missed targets."""
    missed = []
    kex_key = "kex"
    for workload, row in results:
        kex = row.get(kex_key)
        count = row[next(iter(row))].count
        head = f"{workload.label}: {count:,} x {workload.unit}" if workload.name != "empty" \
            else workload.label
        out.write(f"\n{head}\n")
        per = "ms per start" if workload.name == "empty" else f"ns/{workload.unit} net"
        out.write(f"  {'interpreter':<12} {'median':>11} {'runs':>4}  {per:>22}  "
                  f"{'KEX/peer':>9}  {'target':<8}\n")
        for key, res in row.items():
            if res.failure:
                out.write(f"  {res.interpreter.title:<12} {res.failure}\n")
                continue
            if workload.name == "empty":
                per_text = f"{res.median * 1000:,.1f}"
            else:
                ns, noisy = net_per_unit(res, empties.get(key))
                per_text = format_ns(ns, noisy)
            ratio_text, target_text, note = "", "", ""
            if key != kex_key and kex is not None and not kex.failure:
                r, why = ratio(kex, res, empties)
                target = target_for(workload, key)
                ratio_text = "-" if r is None else f"{r:9.2f}"
                if target:
                    target_text = target.text
                    if r is not None and not target.met(r):
                        target_text += "  MISSED"
                        missed.append((workload, res.interpreter, r, target.text))
                    elif r is not None:
                        target_text += "  met"
                if why:
                    note = f"  ({why})"
            extra = ""
            if key == kex_key and res.inside_median is not None:
                extra = f"  [inside kexcore: {res.inside_median:.3f} s]"
            out.write(f"  {res.interpreter.title:<12} {format_seconds(res.median)} "
                      f"{len(res.runs):>4}  {per_text:>22}  {ratio_text:>9}  {target_text:<16}"
                      f"{note}{extra}\n")
    if smoke:
        out.write("\n(smoke mode: tiny counts, one run each; the times and ratios mean nothing)\n")
    return missed


def summary(results, empties, out):
    peers = ["vbs", "js", "lua", "c"]
    titles = {"vbs": "VBScript", "js": "JScript", "lua": "Lua 5.4", "c": "C"}
    out.write("\nKEX/peer ratios (per unit net of start-up; start-up for the empty script)\n")
    out.write(f"  {'workload':<10}" + "".join(f"{titles[p]:>12}" for p in peers) + "\n")
    for workload, row in results:
        kex = row.get("kex")
        cells = []
        for p in peers:
            peer = row.get(p)
            if kex is None or peer is None or kex.failure or peer.failure:
                cells.append("-")
                continue
            r, _ = ratio(kex, peer, empties)
            target = target_for(workload, p)
            mark = ""
            if r is not None and target:
                mark = " " if target.met(r) else "!"
            cells.append("-" if r is None else f"{r:.2f}{mark}")
        out.write(f"  {workload.name:<10}" + "".join(f"{c:>12}" for c in cells) + "\n")
    out.write("  (! = target missed; targets: VBScript <= 0.25, JScript < 1, Lua <= 10 for loop, "
              "calls, arrays, manyvars; C <= 1 for concat, <= 1.2 for start-up)\n")


def memory_check(args, build_dir, log, out):
    """The string heap stays flat: the committed size after a long string-assigning loop equals
    the one after a short run of the same loop."""
    kexrun = os.path.join(build_dir, "bin", "kexrun.exe")
    script = os.path.join(HERE, "kex", "strings_memory.kex")
    sizes = {}
    for count in (args.memory_short, args.memory_count):
        log(f"memory: strings_memory.kex with {count:,} iterations")
        run = run_once(["wine", kexrun, "--stats", windows_path(script), str(count)],
                       args.memory_timeout)
        if run.timed_out or run.code != 0 or run.heap is None:
            problem = "timed out" if run.timed_out else \
                f"exit code {run.code}: {(run.error or run.output).strip()[-300:]}"
            out.write(f"\nmemory: strings_memory.kex {count:,} iterations failed: {problem}\n")
            return False
        expected = len(f"item {count}") * 2
        if run.output.strip() != str(expected):
            out.write(f"\nmemory: strings_memory.kex printed {run.output.strip()!r}, "
                      f"expected {expected}\n")
            return False
        sizes[count] = (run.heap, run.seconds)
    (short_heap, _), (long_heap, long_seconds) = sizes[args.memory_short], sizes[args.memory_count]
    flat = long_heap <= short_heap
    out.write(f"\nmemory: string heap committed after {args.memory_short:,} iterations: "
              f"{short_heap:,} bytes; after {args.memory_count:,}: {long_heap:,} bytes "
              f"({long_seconds:.1f} s) -> {'flat' if flat else 'GREW'}\n")
    return True


def main():
    parser = argparse.ArgumentParser(description="KEX benchmark suite: KEX against its peers.")
    parser.add_argument("--build-dir", default=os.environ.get("KEX_BUILD_DIR",
                                                             os.path.join(ROOT, "build")))
    parser.add_argument("--runs", type=int, default=5, help="timed runs per measurement (5)")
    parser.add_argument("--budget", type=float, default=60.0,
                        help="seconds after which a measurement stops at three runs (60)")
    parser.add_argument("--timeout", type=float, default=900.0,
                        help="seconds one run may take before it counts as failed (900)")
    parser.add_argument("--only", default="", help="comma-separated workloads (default: all)")
    parser.add_argument("--peers", default="kex,vbs,js,lua,c",
                        help="comma-separated interpreters (default: kex,vbs,js,lua,c)")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="multiply every count by this (for quick looks)")
    parser.add_argument("--smoke", action="store_true",
                        help="tiny counts, one run each: checks results only")
    parser.add_argument("--memory-count", type=int, default=10_000_000)
    parser.add_argument("--memory-short", type=int, default=10_000)
    parser.add_argument("--memory-timeout", type=float, default=3600.0)
    parser.add_argument("--no-memory", action="store_true", help="skip the string heap check")
    parser.add_argument("--save", help="write the measurements to this JSON file")
    args = parser.parse_args()

    if args.smoke:
        args.runs, args.memory_count, args.memory_short = 1, 2000, 200
        args.timeout = min(args.timeout, 120.0)
    log = (lambda text: (sys.stderr.write(text + "\n"), sys.stderr.flush()))

    # The many-variables workload is written by one generator in every language, not kept in
    # the repository five times over.
    gen_manyvars.main()
    build_dir = os.path.abspath(args.build_dir)
    work_dir = os.path.join(build_dir, "bench")
    wanted = [w for w in WORKLOADS if not args.only or w.name in args.only.split(",")]
    if not wanted:
        raise SystemExit("bench: --only names no workload; workloads: " +
                         ", ".join(w.name for w in WORKLOADS))
    keys = args.peers.split(",")
    interpreters = [i for i in make_interpreters(build_dir, work_dir) if i.key in keys]
    c_wanted = any(i.key == "c" and not i.missing for i in interpreters)
    empty = next(w for w in WORKLOADS if w.name == "empty")
    if c_wanted:
        build_c({w.script for w in wanted} | {empty.script}, work_dir)
    keeper = start_desktop_keeper(work_dir, log)
    try:
        return run_suite(args, build_dir, work_dir, wanted, keys, interpreters, empty, log)
    finally:
        if keeper:
            keeper.kill()
            keeper.wait()


def start_desktop_keeper(work_dir, log):
    """Starts bench/c/desktop_keeper.c in the prefix (see there why); returns its process."""
    if not shutil.which("i686-w64-mingw32-gcc-posix"):
        log("bench: no mingw compiler: the desktop is not held open, start-up times suffer")
        return None
    build_c(["desktop_keeper"], work_dir)
    keeper = subprocess.Popen(["wine", os.path.join(work_dir, "desktop_keeper.exe"), "7200"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(2.0)  # the desktop process starts with it, and keeps busy for a moment
    return keeper


def run_suite(args, build_dir, work_dir, wanted, keys, interpreters, empty, log):
    # Start-up first: it is what every other time is net of. Untimed runs of each interpreter
    # warm the prefix's processes and the page cache first.
    for i in interpreters:
        if not i.missing:
            for _ in range(3):
                run_once(i.command(script_path(i, empty, work_dir), 0), args.timeout)
    order = [empty] + [w for w in wanted if w is not empty]
    results, empties, failed = [], {}, False
    for w in order:
        count = w.smoke if args.smoke else int(round(w.count * args.scale))
        log(f"{w.name}: {count:,}")
        row = measure_row(interpreters, w, count, args, work_dir, log,
                          empty=None if w is empty else empty)
        failed |= any(r.failure and not r.failure.startswith("skipped") for r in row.values())
        if w is empty:
            empties = row
        if w in wanted:
            results.append((w, row))
    out = sys.stdout
    if not args.smoke:
        out.write(f"\nKEX benchmark suite: median wall time of up to {args.runs} runs, each run "
                  f"a fresh process under one warm Wine prefix (Lua runs natively).\n")
    missed = report(results, empties, out, args.smoke)
    if "kex" in keys:
        summary(results, empties, out)
        if not args.no_memory and not any(i.missing for i in interpreters if i.key == "kex"):
            failed |= not memory_check(args, build_dir, log, out)
    if missed:
        out.write(f"\n{len(missed)} target(s) missed (a benchmark: this does not fail the run)\n")
    if args.save:
        data = {w.name: {k: {"count": r.count, "median": r.median,
                             "runs": [x.seconds for x in r.runs], "failure": r.failure,
                             "inside": r.inside_median}
                         for k, r in row.items()} for w, row in results}
        with open(args.save, "w") as f:
            json.dump(data, f, indent=1)
    # Only wrong results fail the run; times never do.
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
