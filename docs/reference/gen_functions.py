#!/usr/bin/env python3
# docs/reference/gen_functions.py - writes the function reference docs/functions.md from the
# descriptions in docs/reference/functions.txt and the keyword table, lists every function row
# with its status (available when kexcore/builtins has an implementation for it), and runs the
# examples of the descriptions through kexrun.
#
# Usage: gen_functions.py                          write docs/functions.md
#        gen_functions.py --check                  exit 1 when docs/functions.md is stale or a
#                                                  description is wrong
#        gen_functions.py --run-examples BUILD_DIR run every example with BUILD_DIR/bin/kexrun.exe
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
DESCRIPTIONS = ROOT / "docs/reference/functions.txt"
OUTPUT = ROOT / "docs/functions.md"
KEYWORDS = ROOT / "kexcore/core/keyword_list.inc"
BUILTINS = ROOT / "kexcore/builtins"
EVALUATOR = ROOT / "kexcore/core/evaluator.cpp"
WINERUN = ROOT / "tools/winerun"

FUNCTION_ROW = re.compile(
    r'^KEX_FUNCTION\(\s*(kw\w+)\s*,\s*"([^"]*)"\s*,\s*"([0-9a-fA-F]*)"\s*,\s*(\d+)\s*,\s*(\d+)\s*\)')
OWN_LIST_ROW = re.compile(r'^KEX_OWN_LIST\(\s*(kw\w+)\s*,\s*"([^"]*)"\s*,\s*(\w+)\s*\)')
TABLE_ENTRY = re.compile(r'\{\s*core::(kw\w+)\s*,')
TYPE_NAMES = {"0": "integer", "1": "string", "2": "float", "3": "array", "4": "variant",
              "5": "wide string", "6": "string", "7": "string", "8": "string", "f": "value"}
KEYS = ("result", "errors", "example", "output", "setup", "file")


class Fail(Exception):
    pass


# ---- Sources ----------------------------------------------------------------------------------

def read_rows():
    """Function rows of the keyword table: name -> dict(ident, args, kind)."""
    rows = {}
    for line in KEYWORDS.read_text().splitlines():
        m = FUNCTION_ROW.match(line)
        if m:
            ident, name, types, required, optional = m.groups()
            args = [TYPE_NAMES.get(t.lower(), "integer") for t in types]
            required, optional = int(required), int(optional)
            shown = args[:required] + ["[%s]" % a for a in args[required:required + optional]]
            rows[name] = {"ident": ident, "args": ", ".join(shown), "kind": "function"}
            continue
        m = OWN_LIST_ROW.match(line)
        if m:
            ident, name, cls = m.groups()
            names = cls == "NAME_FUNC"
            rows[name] = {"ident": ident, "args": "variable names" if names else "any number",
                          "kind": "names" if names else "function"}
    return rows


def implemented_identifiers(rows):
    """Identifiers with an implementation: the entries of the family tables, and the functions
    of variable names that the evaluator handles itself."""
    found = set()
    for source in sorted(BUILTINS.glob("*.cpp")):
        text = re.sub(r"//[^\n]*", "", source.read_text())
        found.update(TABLE_ENTRY.findall(text))
    evaluator = re.sub(r"//[^\n]*", "", EVALUATOR.read_text())
    mentioned = set(re.findall(r"\bcase\s+(kw\w+)\s*:", evaluator))
    mentioned.update(re.findall(r"==\s*(kw\w+)\b", evaluator))
    found.update(r["ident"] for r in rows.values() if r["kind"] == "names" and r["ident"] in mentioned)
    return found


def read_descriptions():
    """The introduction and the sections: [(title, intro, [function dict])]."""
    intro, sections, current, function = [], [], None, None
    for number, raw in enumerate(DESCRIPTIONS.read_text().splitlines(), 1):
        where = "%s:%d" % (DESCRIPTIONS.relative_to(ROOT), number)
        if raw.startswith("#"):
            continue
        line = raw.rstrip()
        if line.startswith("== "):
            current = {"title": line[3:].strip(), "intro": [], "functions": []}
            sections.append(current)
            function = None
        elif line.startswith("@ "):
            if current is None:
                raise Fail("%s: a function before the first section" % where)
            signature = line[2:].strip()
            name = signature.split("(", 1)[0].strip()
            function = {"name": name, "signature": signature, "text": [], "setup": [],
                        "file": [], "where": where}
            current["functions"].append(function)
        elif function is not None and re.match(r"^(%s):" % "|".join(KEYS), line):
            key, value = line.split(":", 1)
            value = value[1:] if value.startswith(" ") else value
            if key in ("setup", "file"):
                function[key].append(value)
            elif key in function:
                raise Fail("%s: %s given twice for %s" % (where, key, function["name"]))
            else:
                function[key] = value
        elif function is not None:
            function["text"].append(line)
        elif current is not None:
            current["intro"].append(line)
        else:
            intro.append(line)
    return intro, sections


def paragraphs(lines):
    """Joins description lines into paragraphs; list items ("- ") stay lines of their own."""
    out, block = [], []
    for line in lines + [""]:
        if not line.strip():
            if block:
                out.append(block)
            block = []
        else:
            block.append(line)
    text = []
    for block in out:
        if block[0].startswith("- "):
            items = []
            for line in block:
                if line.startswith("- "):
                    items.append(line)
                else:
                    items[-1] += " " + line.strip()
            text.append("\n".join(items))
        else:
            text.append(" ".join(l.strip() for l in block))
    return text


# ---- Checks -----------------------------------------------------------------------------------

def check(rows, available, sections):
    seen = {}
    problems = []
    for section in sections:
        for f in section["functions"]:
            key = f["name"].lower()
            if key not in rows:
                problems.append("%s: %s is no function of the keyword table" % (f["where"], f["name"]))
                continue
            if key in seen:
                problems.append("%s: %s is described twice" % (f["where"], f["name"]))
            seen[key] = f
            if rows[key]["ident"] not in available:
                problems.append("%s: %s is described but has no implementation" % (f["where"], f["name"]))
            for needed in ("result", "errors", "example", "output"):
                if needed not in f:
                    problems.append("%s: %s has no %s line" % (f["where"], f["name"], needed))
    return seen, problems


# ---- Markdown ---------------------------------------------------------------------------------

def display_name(name, row, described):
    if name in described:
        return described[name]["name"]
    if name.startswith("?"):
        return name
    return row["ident"][2:]


def anchor(name):
    return re.sub(r"[^a-z0-9]", "", name.lower())


def code(text):
    return "``%s``" % text if "`" in text else "`%s`" % text


def render(rows, available, intro, sections, described):
    out = ["# KEX function reference", "",
           "<!-- Generated by docs/reference/gen_functions.py from docs/reference/functions.txt and "
           "the keyword table; edit those and run the generator. -->", ""]
    out += [p + "\n" for p in paragraphs(intro)]
    counts = {"available": 0, "not yet available": 0}
    table = ["| Function | Arguments | Status |", "|---|---|---|"]
    for name in sorted(rows, key=lambda n: (n.startswith("?"), n)):
        row = rows[name]
        shown = display_name(name, row, described)
        if name.startswith("?"):
            status = "internal"
        else:
            status = "available" if row["ident"] in available else "not yet available"
            counts[status] += 1
        label = "[%s](#%s)" % (shown, anchor(shown)) if name in described else shown
        table.append("| %s | %s | %s |" % (label, row["args"] or "none", status))
    if counts["not yet available"]:
        summary = "%d functions are available and %d not yet available." % (
            counts["available"], counts["not yet available"])
    else:
        summary = "All %d functions are available." % counts["available"]
    out += ["## All functions", "",
            summary + " Names are case-insensitive; optional arguments are in brackets. Rows "
            "starting with `?` are internal to the language.", ""]
    out += table + [""]
    for section in sections:
        out += ["## %s" % section["title"], ""]
        out += [p + "\n" for p in paragraphs(section["intro"])]
        for f in section["functions"]:
            out += ['<a id="%s"></a>' % anchor(f["name"]), "", "### %s" % f["signature"], ""]
            out += [p + "\n" for p in paragraphs(f["text"])]
            out.append("- Result: %s" % f["result"])
            out.append("- Errors: %s" % f["errors"])
            shown = f["output"] if f["output"] else "the empty string"
            if f["setup"] or f["file"]:
                out.append("- Example:")
                out.append("")
                for attachment in f["file"]:
                    name, content = attachment.split("|", 1)
                    out.append("  with the file %s holding %s" % (code(name), code(content)))
                    out.append("")
                out.append("  ```")
                out += ["  " + s for s in f["setup"]]
                out.append("  " + f["example"])
                out.append("  ```")
                out.append("")
                out.append("  gives %s" % code(shown))
            else:
                out.append("- Example: %s gives %s" % (code(f["example"]), code(shown)))
            out.append("")
    return "\n".join(out).rstrip("\n") + "\n"


def generate():
    rows = read_rows()
    available = implemented_identifiers(rows)
    intro, sections = read_descriptions()
    described, problems = check(rows, available, sections)
    text = render(rows, available, intro, sections, described)
    undescribed = sorted(display_name(n, r, described) for n, r in rows.items()
                         if r["ident"] in available and n not in described and not n.startswith("?"))
    return text, problems, undescribed, sections


# ---- Examples ---------------------------------------------------------------------------------

def run_examples(build_dir, sections):
    examples = [f for s in sections for f in s["functions"]]
    kexrun = pathlib.Path(build_dir).resolve() / "bin/kexrun.exe"
    with tempfile.TemporaryDirectory(prefix="kex-examples-") as folder:
        lines = []
        for number, f in enumerate(examples):
            for attachment in f["file"]:
                name, content = attachment.split("|", 1)
                (pathlib.Path(folder) / name).write_bytes(
                    content.replace("\\n", "\r\n").encode("latin-1"))
            lines += f["setup"]
            lines.append('StdOut("#%d " : (%s))' % (number, f["example"]))
        script = pathlib.Path(folder) / "examples.kex"
        script.write_bytes(("\r\n".join(lines) + "\r\n").encode("latin-1"))
        env = dict(os.environ, KEX_BUILD_DIR=str(pathlib.Path(build_dir).resolve()))
        env.setdefault("KEX_TIMEOUT", "120")
        done = subprocess.run([str(WINERUN), str(kexrun), "examples.kex"], cwd=folder, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    output = done.stdout.decode("latin-1").replace("\r", "")
    got = {}
    for line in output.split("\n"):
        m = re.match(r"^#(\d+) ?(.*)$", line)
        if m:
            got[int(m.group(1))] = m.group(2)
    failures = 0
    for number, f in enumerate(examples):
        if number not in got:
            print("FAIL %s: the example printed nothing: %s" % (f["name"], f["example"]))
            failures += 1
        elif got[number] != f["output"]:
            print("FAIL %s: %s printed %r, expected %r" % (f["name"], f["example"], got[number], f["output"]))
            failures += 1
    if failures or done.returncode:
        sys.stdout.write(done.stderr.decode("latin-1").replace("\r", "")[-2000:])
    if done.returncode and not failures:
        print("FAIL kexrun ended with exit code %d" % done.returncode)
        failures += 1
    print("%d passed, %d failed" % (len(examples) - failures, failures))
    return 1 if failures else 0


def main(argv):
    try:
        text, problems, undescribed, sections = generate()
    except Fail as error:
        print(error, file=sys.stderr)
        return 1
    for problem in problems:
        print(problem, file=sys.stderr)
    if undescribed:
        print("available but not described yet: " + ", ".join(undescribed), file=sys.stderr)
    if len(argv) > 1 and argv[1] == "--run-examples":
        if len(argv) < 3:
            print("usage: gen_functions.py --run-examples BUILD_DIR", file=sys.stderr)
            return 2
        return run_examples(argv[2], sections) or (1 if problems else 0)
    if len(argv) > 1 and argv[1] == "--check":
        current = OUTPUT.read_text() if OUTPUT.exists() else ""
        if current != text:
            print("docs/functions.md is stale: run python3 docs/reference/gen_functions.py",
                  file=sys.stderr)
            return 1
        return 1 if problems else 0
    if problems:
        return 1
    OUTPUT.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
