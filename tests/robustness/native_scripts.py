#!/usr/bin/env python3
"""tests/robustness/native_scripts.py - runs every script case (tests/scripts) and example
through kexrun-native, the statement loop built natively with AddressSanitizer and
UndefinedBehaviorSanitizer, and checks each run is clean: no sanitizer report, no crash, no
hang past the time limit, the string heap sound and empty afterwards, and the run ending
cleanly or with a numbered error.

Built-in functions fail natively with 3472, so many cases stop at their first one. A case that
stops elsewhere must end with the exit code and the output (kexrun's host functions StdOut and
StdErr, and the error reports) it expects under Wine, unless it needs kexrun options (trace,
step, check) that the native driver lacks, or is listed in NOT_COMPARED with the reason its
native run differs.

Usage: native_scripts.py BUILD_ASAN [--limit SECONDS] [--jobs N] [--list] [CASE_SUBSTRING...]
--list names each case that stopped at a missing built-in, with that built-in.
"""
import argparse
import concurrent.futures
import difflib
import glob
import os
import re
import shutil
import subprocess
import tempfile
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NOT_AVAILABLE = 3472
HOST_STOP = 9012 # the code of a run stopped by its time limit
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|runtime error:|heap report|"
                       r"heap inconsistent|string heap:|native instance:")
EXIT_LINE = re.compile(r"^kexrun-native: exit code (\d+)$", re.M)
# The console report of a missing built-in: its first line, the failing line, the row's name.
MISSING = re.compile(r"error 3472: .*\n    .*\n(?:    in function .*\n)?    (\S+)")

# Cases whose native run ends with another code than under Wine, and why.
CODE_PAGES = "uses code page 932 or 1251: the native build converts Windows-1252 and UTF-8 only"
NOT_COMPARED = {
    "tests/scripts/items/arrayize-double-byte.kex": CODE_PAGES,
    "tests/scripts/items/delimiters.kex": CODE_PAGES,
    "tests/scripts/strings/conversions.kex": CODE_PAGES,
    "tests/scripts/strings/double-byte.kex": CODE_PAGES,
    "tests/scripts/strings/utf8-code-page.kex": CODE_PAGES,
    "tests/scripts/console/\u0441\u043a\u0440\u0438\u043f\u0442.kex":
        "its parameters arrive as UTF-8 bytes natively; kexrun converts its wide command line",
}


def message_numbers():
    numbers = set()
    with open(os.path.join(ROOT, "kexcore", "resources", "messages.txt"), encoding="latin-1") as f:
        for line in f:
            m = re.match(r"^(\d+)\t", line)
            if m:
                numbers.add(int(m.group(1)))
    return numbers


def directive(text, name):
    m = re.search(r"^;;" + name + r"[ \t]*(.*?)\r?$", text, re.M)
    return m.group(1) if m else None


def run_case(program, script, limit, copy):
    """Runs the copy of `script` under `copy`; returns (case id, problem or None, exit code,
    output)."""
    case = os.path.relpath(script, ROOT)
    script = os.path.join(copy, case)
    with open(script, "rb") as f:
        text = f.read().decode("latin-1")
    args = (directive(text, "args") or "").split()
    command = [program, "--exit-code", "--time-limit", str(limit * 1000),
               os.path.basename(script)] + args
    try:
        result = subprocess.run(command, cwd=os.path.dirname(script), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=limit + 30, errors="replace", text=True)
    except subprocess.TimeoutExpired:
        return case, "hang: no end 30 s past the time limit", None, ""
    output = result.stdout
    if SANITIZER.search(output):
        return case, "sanitizer or heap report:\n" + output[-4000:], None, output
    m = EXIT_LINE.search(output)
    if not m or result.returncode < 0:
        return case, "crash (exit %d):\n%s" % (result.returncode, output[-2000:]), None, output
    return case, None, int(m.group(1)), EXIT_LINE.sub("", output).rstrip("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--limit", type=int, default=60, help="seconds a run may take")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("only", nargs="*")
    options = parser.parse_args()
    program = os.path.join(os.path.abspath(options.build), "fuzz", "kexrun-native")
    if not os.path.isfile(program):
        sys.exit(f"{program} is missing: cmake --build --preset native-asan")
    # The cases of every folder (their lib/ folders hold the scripts they call and include).
    scripts = sorted(glob.glob(os.path.join(ROOT, "tests", "scripts", "*", "*.kex")) +
                     glob.glob(os.path.join(ROOT, "examples", "*.kex")))
    if options.only:
        scripts = [s for s in scripts if any(o in s for o in options.only)]
    numbers = message_numbers() | {0}
    # The scripts run in a copy of their folders: files they write (names of Windows folders
    # become plain names natively) stay out of the tree.
    copy = tempfile.mkdtemp(prefix="kex-native-scripts-")
    for folder in ("tests/scripts", "examples"):
        shutil.copytree(os.path.join(ROOT, folder), os.path.join(copy, folder))
    failures = 0
    stopped = compared = with_options = 0
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        for case, problem, code, output in pool.map(
                lambda s: run_case(program, s, options.limit, copy), scripts):
            if problem is None and code == HOST_STOP:
                problem = f"no end within {options.limit} s (stopped as Ctrl+Break stops it)"
            if problem is None and code not in numbers:
                problem = f"ended with {code}, which is no message number"
            if problem is None and code == NOT_AVAILABLE:
                stopped += 1
                if options.list:
                    m = MISSING.search(output)
                    print(f"stopped {case}: {m.group(1) if m else '(a built-in)'}")
            elif problem is None and case.startswith("tests") and case not in NOT_COMPARED:
                with open(os.path.join(ROOT, case), encoding="latin-1") as f:
                    text = f.read()
                if directive(text, "options") is not None:
                    with_options += 1
                    continue
                wanted = int(directive(text, "exit") or 0)
                compared += 1
                if code != wanted:
                    problem = f"ended with {code}, under Wine with {wanted}"
                expected = os.path.join(ROOT, case[:-4] + ".out")
                if not problem and os.path.isfile(expected):
                    with open(expected, encoding="latin-1", newline="") as f:
                        want = f.read().replace("\r", "").rstrip("\n")
                    if output.replace("\r", "") != want:
                        diff = difflib.unified_diff(want.split("\n"), output.split("\n"),
                                                    "expected", "native", lineterm="", n=1)
                        problem = "output differs:\n" + "\n".join(list(diff)[:30])
            if problem:
                failures += 1
                print(f"FAIL {case}: {problem}")
    listed = sum(1 for s in scripts if os.path.relpath(s, ROOT) in NOT_COMPARED)
    print(f"{len(scripts)} scripts: {stopped} stopped at a built-in (3472), {compared} ran to "
          f"their expected end and output, {with_options} need kexrun options and {listed} are "
          f"listed in NOT_COMPARED (not compared)")
    shutil.rmtree(copy, ignore_errors=True)
    print(f"{len(scripts) - failures} passed, {failures} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
