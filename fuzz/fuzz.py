#!/usr/bin/env python3
"""fuzz/fuzz.py - seed corpora, replays and fuzzing passes of the native targets.

  fuzz.py seed   BUILD                  corpus folders and the dictionary in BUILD/corpus
  fuzz.py replay BUILD TARGET           runs every seed and regression input of TARGET once
  fuzz.py run    BUILD [SECONDS] [TARGET...]
                                        fuzzes each target for SECONDS (default 60), growing
                                        its corpus; prints executions and coverage per target
BUILD is the native-asan build folder (build-asan). Inputs that once failed are kept in
fuzz/regressions/<target>/ and replayed with the seeds. KEX_FUZZ_SEED=N in the environment
fixes libFuzzer's seed (the test suite's short pass uses 1). A 32-bit target may use up to 3 GB:
scripts may build arrays of hundreds of megabytes, and larger blocks fail as on Windows.
"""
import glob
import os
import random
import re
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TARGETS = ("number_text", "string_heap", "expression", "substitution", "csv", "script", "include",
           "items")
SCRIPT_TARGETS = ("expression", "substitution", "script")
DICTIONARY_TARGETS = SCRIPT_TARGETS + ("csv", "include", "items")
MAX_LEN = 4096
REPLAY_BATCH = 200


INCLUDE_SEEDS = (
    (b'#include "f1.kex"\r\nx = 1\r\n  #include "f2.kex"\ny = 2', b"a = 1\n#include 'f2.kex'\nb = 2\n",
     b"c = 3\r\nd = 4"),
    (b'#include "f1.kex"\nend = 1\n',) + tuple(b'#include "f%d.kex"\nv%d = %d\n' % (k + 1, k, k)
                                                 for k in range(1, 7)) + (b"last = 7",),
    (b"\t#include `f1.kex` ; a comment\n#include f2.kex\n#include \"f9.kex\"\n", b"x = 1", b"y = 2"),
    (b'#DefineFunction f()\n#include "f1.kex"\nReturn 1\n#EndFunction\n#DefineSubroutine s()\n'
     b'#EndSubroutine\n', b"#DefineFunction g()\nReturn 2\n#EndFunction"),
    (b'#include "f1.kex"\n#include "f2.kex"\n', b"\xef\xbb\xbfutf8 = 1\n",
     b"\xff\xfeu\x00=\x001\x00\n\x00"),
    (b'#include "f1.kex"\n', b'#include "f1.kex"\n'),
    (b'#include "f1.kex"\n' + b"x" * 2100 + b"\n", b"y" * 2050 + b" \r\nz = 1\r"),
    (b';\x0b\x41@\x40\x40\x40\x45other.kex\n#include "f1.kex"\nq = 1\n', b"r = 1\x1as = 2"),
)
ITEM_SEEDS = (
    b"\x00,\x01a,b,,c", b"\x00\x00\x01one\ttwo\tthree", b"\x00\x01\x01xabyabz",
    b"\x01,\x02a,b,c\x00new", b"\x81,\xffa,b,c\x00new", b"\x02 \x01a b c", b"\x03|\x03a|b|c\x00X",
    b"\x04,\x00a,b,c\x00b", b"\x05,\x00c,B,a,b,A", b"\x06,\x00c,B,a,b,A", b"\x07,\x00a,\"b,c\",d",
    b"\x08,\x22\"a \"\"q\"\" b\",c,  d  ", b"\x09;\x02x;y;z", b"\x89;\x02x;y;z",
)


def corpus_dir(build, target):
    return os.path.join(build, "corpus", target)


def write_seed(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def keyword_names():
    """Every name of the keyword table: statement words, operators and built-ins."""
    with open(os.path.join(ROOT, "kexcore", "core", "keyword_list.inc"), encoding="latin-1") as f:
        return re.findall(r'^KEX_\w+\(\s*\w+,\s*"([^"]+)"', f.read(), re.M)


def write_dictionary(build):
    with open(os.path.join(HERE, "kex.dict"), encoding="latin-1") as f:
        lines = [f.read().rstrip("\n")]
    for name in keyword_names():
        escaped = name.replace("\\", "\\\\").replace('"', '\\"')
        lines.append(f'"{escaped}"')
    with open(os.path.join(build, "corpus", "kex.dict"), "w", encoding="latin-1") as f:
        f.write("\n".join(lines) + "\n")


def seed(build):
    for target in TARGETS:
        os.makedirs(corpus_dir(build, target), exist_ok=True)
    # Scripts: the script suite and the examples, each file one input.
    scripts = sorted(glob.glob(os.path.join(ROOT, "tests", "scripts", "**", "*.kex"), recursive=True)
                     + glob.glob(os.path.join(ROOT, "examples", "*.kex")))
    for path in scripts:
        with open(path, "rb") as f:
            data = f.read()[:MAX_LEN]
        name = os.path.relpath(path, ROOT).replace(os.sep, "_")
        for target in SCRIPT_TARGETS:
            write_seed(corpus_dir(build, target), name, data)
    # Numbers: an integer, a double, a radix selector and a text.
    integers = (0, 1, -1, 2147483647, -2147483648, 1000000000, 255)
    reals = (0.0, -0.0, 1.5, 0.1, 1e300, 1e-300, 999999999.5, 0.0001, float("inf"), float("nan"),
             123456.789, -2.5e-7)
    texts = (b"", b"  -123", b"+42", b"7fffffff", b"ZZ", b"12x", b"4294967296")
    for i, (n, d) in enumerate(zip(integers * 2, reals)):
        data = struct.pack("<id", n, d) + bytes([i * 3 % 35]) + texts[i % len(texts)]
        write_seed(corpus_dir(build, "number_text"), f"seed{i:02}", data)
    # Heap: operation triples from a fixed generator, small and large.
    generator = random.Random(20)
    for i in range(8):
        data = bytes(generator.randrange(256) for _ in range(3 * (8 + 16 * i)))
        write_seed(corpus_dir(build, "string_heap"), f"seed{i:02}", data)
    # CSV: a flags byte (delimiter, blanks, quoting), then the file.
    csv = (b",a,b,c\r\n1,2,3\r\n", b",\"q,1\",\"x\"\"y\",,z\n\n  pad  ,\t tab\n", b";a;b\nc;\"d;e\"\n",
           b"\x02a\tb\n\tc\n", b"\x08 a , ,b\r\n", b",\"open\n", b",\r\r\n\n", b"\x10x,y\n1,2")
    for i, data in enumerate(csv):
        write_seed(corpus_dir(build, "csv"), f"seed{i:02}", data)
    # Includes: the main script, then files f1.kex .. f7.kex, separated by NUL bytes.
    for i, files in enumerate(INCLUDE_SEEDS):
        write_seed(corpus_dir(build, "include"), f"seed{i:02}", b"\0".join(files))
    for path in glob.glob(os.path.join(ROOT, "tests", "scripts", "include", "**", "*.kex"),
                          recursive=True):
        with open(path, "rb") as f:
            data = f.read()[:MAX_LEN]
        text = re.sub(rb"lib/(\w+)\.kex", b"f1.kex", data)
        write_seed(corpus_dir(build, "include"), os.path.basename(path), text + b"\0x = 1\n")
    # Item lists: function and width, delimiter, number, then the list and an item.
    for i, data in enumerate(ITEM_SEEDS):
        write_seed(corpus_dir(build, "items"), f"seed{i:02}", data)
    write_dictionary(build)
    print(f"seeded {len(scripts)} scripts and the dictionary into {os.path.join(build, 'corpus')}")
    print("1 passed, 0 failed")


def target_program(build, target):
    program = os.path.join(build, "fuzz", "fuzz_" + target)
    if not os.path.isfile(program):
        sys.exit(f"{program} is missing: cmake --build --preset native-asan")
    return program


def replay(build, target):
    inputs = []
    for folder in (corpus_dir(build, target), os.path.join(HERE, "regressions", target)):
        if os.path.isdir(folder):
            inputs += sorted(os.path.join(folder, f) for f in os.listdir(folder))
    program = target_program(build, target)
    failures = 0
    for start in range(0, len(inputs), REPLAY_BATCH):
        batch = inputs[start:start + REPLAY_BATCH]
        result = subprocess.run([program, "-timeout=20", "-rss_limit_mb=3072",
                                 "-malloc_limit_mb=3072"] + batch,
                                capture_output=True, text=True, errors="replace", timeout=600)
        if result.returncode != 0:
            failures += 1
            print(result.stderr[-6000:])
    batches = (len(inputs) + REPLAY_BATCH - 1) // REPLAY_BATCH
    print(f"replayed {len(inputs)} inputs through fuzz_{target} in {batches} batches")
    print(f"{batches - failures} passed, {failures} failed")
    sys.exit(1 if failures else 0)


def run(build, seconds, targets):
    os.makedirs(os.path.join(build, "fuzz-artifacts"), exist_ok=True)
    dictionary = os.path.join(build, "corpus", "kex.dict")
    if not os.path.isfile(dictionary):
        seed(build)
    failures = 0
    for target in targets:
        args = [target_program(build, target), corpus_dir(build, target),
                f"-max_total_time={seconds}", f"-max_len={MAX_LEN}", "-timeout=20",
                "-rss_limit_mb=3072", "-malloc_limit_mb=3072", "-print_final_stats=1",
                "-artifact_prefix=" + os.path.join(build, "fuzz-artifacts", target + "-")]
        if target in DICTIONARY_TARGETS:
            args.append("-dict=" + dictionary)
        # A fixed seed makes a short pass (the test suite's) repeat the same inputs run by run.
        if os.environ.get("KEX_FUZZ_SEED"):
            args.append("-seed=" + os.environ["KEX_FUZZ_SEED"])
        result = subprocess.run(args, capture_output=True, text=True, errors="replace",
                                timeout=seconds + 300)
        done = re.findall(r"^#(\d+)\s+DONE\s+cov: (\d+) ft: (\d+) corp: (\d+)", result.stderr, re.M)
        if result.returncode == 0 and done:
            runs, cov, features, corpus = done[-1]
            print(f"fuzz_{target}: {int(runs):,} executions in {seconds} s, coverage {cov} "
                  f"edges, {features} features, corpus {corpus}")
        else:
            failures += 1
            print(f"fuzz_{target}: FAILED (exit {result.returncode}); artifact in "
                  f"{os.path.join(build, 'fuzz-artifacts')}")
            print(result.stderr[-6000:])
    print(f"{len(targets) - failures} passed, {failures} failed")
    sys.exit(1 if failures else 0)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "seed":
        seed(os.path.abspath(args[1]))
    elif len(args) == 3 and args[0] == "replay" and args[2] in TARGETS:
        replay(os.path.abspath(args[1]), args[2])
    elif len(args) >= 2 and args[0] == "run":
        seconds = int(args[2]) if len(args) > 2 else 60
        targets = args[3:] or list(TARGETS)
        unknown = [t for t in targets if t not in TARGETS]
        if unknown:
            sys.exit(f"unknown targets: {unknown}")
        run(os.path.abspath(args[1]), seconds, targets)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
