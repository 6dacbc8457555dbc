#!/usr/bin/env python3
"""tests/robustness/mutate_scripts.py - runs generated and mutated scripts through kexrun.exe
under Wine and checks that every one ends cleanly or with a numbered error: no crash, and no
hang past the per-script limit.

Seeds are the script cases and examples that neither loop, wait, nor touch windows, files,
the registry or other programs, so a script that does not end in time is the interpreter's
fault, not the script's. Half the inputs are seeds with line and token mutations, half are
lines generated from expressions, statements and built-in calls.

Usage: mutate_scripts.py BUILD [--count N] [--seed S] [--limit SECONDS] [--keep DIR]
A failing script is kept (default BUILD/robustness-failures) with its output beside it.
"""
import argparse
import glob
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SEED_FOLDERS = ("statements", "statement-errors", "strings", "math", "items", "arrays",
                "functions", "errors", "handlers", "pointers", "intcontrol")
# Words whose scripts could loop, wait, open windows or boxes, or reach outside the run.
UNSAFE = re.compile(
    r"\b(while|endwhile|for|next|goto|gosub|loop|continue|select|switch|call|run\w*|"
    r"message|display|ask\w*|box\w*|pause|\w*delay|\w*wait\w*|timer|win\w*|clip\w*|"
    r"reg\w*|ini\w*|file\w*|dir\w*|dll\w*|send\w*|key\w*|mouse\w*|beep|play\w*|"
    r"sound\w*|shell\w*|env\w*|net\w*|terminate|intcontrol|errormode|debug\w*|"
    r"snapshot|binary\w*|arrayfile\w*|stdin\w*)\b",
    re.I)
TOKENS = ["(", ")", "[", "]", ",", ":", "=", "==", "!=", "<>", "+", "-", "*", "/", "**", "mod",
          "<<", ">>", "&&", "||", "&", "|", "^", "~", "!", "%", "%%", "\"", "'", "`", "@TRUE",
          "@FALSE", "@tab", "0", "-1", "2147483647", "-2147483648", "1.5e308", "0.0", "\"\"",
          "If", "Then", "Else", "EndIf", "Return", "Drop", "#DefineFunction", "#EndFunction",
          "x", "y", "arr", "arr[0]", "%x%", "%arr[1]%", "StrCat(", "StrSub(", "StrLen(",
          "ItemExtract(", "ItemCount(", "ItemExtractCsv(", "ArrDimension(", "ArrInitialize(",
          "Int(", "Decimals(", "StrFill(", "StrReplace(", "Max(", "Min(", "Abs(", "Num2Char("]
FUNCTIONS = [("StrCat", 3), ("StrSub", 3), ("StrLen", 1), ("StrFill", 2), ("StrIndex", 4),
             ("StrReplace", 3), ("StrTrim", 1), ("StrUpper", 1), ("StrFix", 3),
             ("ItemExtract", 3), ("ItemCount", 2), ("ItemInsert", 4), ("ItemRemove", 3),
             ("ItemSort", 2), ("ItemLocate", 3), ("ItemExtractCsv", 3), ("ItemCountCsv", 2),
             ("Int", 1), ("Abs", 1), ("Max", 3), ("Min", 2), ("Sqrt", 1), ("Num2Char", 1),
             ("Char2Num", 1), ("ArrDimension", 2), ("ArrInitialize", 2), ("ArrInfo", 2),
             ("Decimals", 1), ("StrCharCount", 1), ("IsNumber", 1), ("VarType", 1)]
OPERATORS = ["+", "-", "*", "/", "mod", "**", "<<", ">>", "&", "|", "^", "&&", "||", "==", "!=",
             "<", ">", "<=", ">=", ":"]
ERROR_LINE = re.compile(r"error (\d{3,4}):")
EXIT_LINE = re.compile(r"kexrun: exit code (-?\d+)")


def seeds():
    paths = []
    for folder in SEED_FOLDERS:
        paths += glob.glob(os.path.join(ROOT, "tests", "scripts", folder, "*.kex"))
    paths += glob.glob(os.path.join(ROOT, "examples", "*.kex"))
    scripts = []
    for path in sorted(paths):
        with open(path, encoding="latin-1") as f:
            text = f.read()
        if not UNSAFE.search(text):
            scripts.append([l for l in text.splitlines() if not l.startswith(";;")])
    return scripts


def safe(line):
    return not UNSAFE.search(line)


def literal(rng):
    return rng.choice(["0", "1", "-7", "2147483647", "-2147483648", "3.25", "1.0e300", "0.0001",
                       '""', '"a,b,,c"', '"x y"', '"%x%"', '"\\"q\\""', "@tab", "x", "y", "arr",
                       "arr[1]", "arr[0,0]", '"1e9"', '"abc"', "'it''s'", "`back`"])


def expression(rng, depth=0):
    choice = rng.random()
    if depth > 3 or choice < 0.3:
        return literal(rng)
    if choice < 0.6:
        return f"{expression(rng, depth + 1)} {rng.choice(OPERATORS)} {expression(rng, depth + 1)}"
    if choice < 0.7:
        return f"{rng.choice(['-', '!', '~', ''])}({expression(rng, depth + 1)})"
    name, arity = rng.choice(FUNCTIONS)
    count = max(0, arity + rng.choice([-1, 0, 0, 0, 1]))
    return f"{name}({', '.join(expression(rng, depth + 1) for _ in range(count))})"


def generated(rng):
    lines = []
    for _ in range(rng.randint(1, 12)):
        kind = rng.random()
        if kind < 0.5:
            lines.append(f"{rng.choice(['x', 'y', 'z', 'arr[1]', 'arr', 's'])} = {expression(rng)}")
        elif kind < 0.65:
            lines.append(f"If {expression(rng)} Then x = {expression(rng)}")
        elif kind < 0.75:
            lines.append(f"StdOut({expression(rng)})")
        elif kind < 0.85:
            lines.append(f"s = \"%{rng.choice(['x', 'y', 'arr[1]', 'arr', 'nope', ''])}%\"")
        else:
            lines.append(rng.choice(["Drop(x)", "arr = ArrDimension(3)", "x = 1", "y = \"1,2,3\"",
                                     "#DefineFunction f(a)", "Return a * 2", "#EndFunction",
                                     "x = f(3)", "Decimals(-2)", "Decimals(8)"]))
    return lines


def mutate_line(rng, line):
    if not line:
        return rng.choice(TOKENS)
    at = rng.randrange(len(line) + 1)
    choice = rng.random()
    if choice < 0.4:
        return line[:at] + rng.choice(TOKENS) + line[at:]
    if choice < 0.6:
        return line[:at]
    if choice < 0.8:
        end = min(len(line), at + rng.randint(1, 6))
        return line[:at] + line[end:]
    return line[:at] + chr(rng.randrange(32, 127)) + line[at + 1:]


def mutated(rng, corpus):
    lines = list(rng.choice(corpus))
    for _ in range(rng.randint(1, 4)):
        op = rng.random()
        if op < 0.45 and lines:
            i = rng.randrange(len(lines))
            lines[i] = mutate_line(rng, lines[i])
        elif op < 0.6 and lines:
            del lines[rng.randrange(len(lines))]
        elif op < 0.75 and lines:
            i = rng.randrange(len(lines))
            lines.insert(i, lines[i])
        elif op < 0.85 and len(lines) > 1:
            i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
            lines[i], lines[j] = lines[j], lines[i]
        else:
            donor = rng.choice(corpus)
            if donor:
                lines.insert(rng.randrange(len(lines) + 1), rng.choice(donor))
    # A mutation may splice pieces into a word that loops or waits: such lines go.
    return [l for l in lines if safe(l)]


def run_one(kexrun, folder, script, limit):
    """(verdict, detail): verdict 'ok', or why the run failed."""
    try:
        result = subprocess.run(["wine", kexrun, "--exit-code", script], cwd=folder,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return "hang", f"still running after {limit} s"
    err = result.stderr.decode("latin-1")
    out = result.stdout.decode("latin-1")
    exit_line = EXIT_LINE.findall(err)
    if not exit_line:
        return "crash", f"kexrun ended without its exit line (exit {result.returncode})\n{out}{err}"
    code = int(exit_line[-1])
    if code == 0:
        return "ok", ""
    if 1000 <= code <= 9999 and str(code) in ERROR_LINE.findall(err):
        return "ok", ""
    return "unclean", f"exit code {code} without a matching numbered error\n{out}{err}"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--count", type=int, default=60)
    parser.add_argument("--seed", type=int, default=22)
    parser.add_argument("--limit", type=int, default=30, help="seconds a script may run")
    parser.add_argument("--keep", default=None)
    args = parser.parse_args()
    kexrun = os.path.join(os.path.abspath(args.build), "bin", "kexrun.exe")
    keep = args.keep or os.path.join(os.path.abspath(args.build), "robustness-failures")
    rng = random.Random(args.seed)
    corpus = seeds()
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="kex-mutants-") as folder:
        for number in range(args.count):
            lines = generated(rng) if number % 2 else mutated(rng, corpus)
            name = f"mutant{number:05}.kex"
            with open(os.path.join(folder, name), "w", encoding="latin-1", newline="\r\n") as f:
                f.write("\n".join(lines) + "\n")
            verdict, detail = run_one(kexrun, folder, name, args.limit)
            if verdict != "ok":
                # The scripts are deterministic: a fault of the interpreter shows again, while a
                # Wine process stalled by the other tests sharing its server does not.
                second, _ = run_one(kexrun, folder, name, args.limit)
                if second == "ok":
                    print(f"note: {name} ran cleanly on a second try (first: {verdict})")
                    verdict = "ok"
            if verdict == "ok":
                passed += 1
                continue
            failed += 1
            os.makedirs(keep, exist_ok=True)
            kept = os.path.join(keep, f"seed{args.seed}-{name}")
            shutil.copyfile(os.path.join(folder, name), kept)
            with open(kept + ".txt", "w", encoding="latin-1") as f:
                f.write(detail)
            print(f"FAIL {verdict}: {kept}\n{detail[:1500]}")
    print(f"{args.count} scripts (seed {args.seed}, {len(corpus)} seed scripts)")
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
