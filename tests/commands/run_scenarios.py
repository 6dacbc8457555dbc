#!/usr/bin/env python3
"""tests/commands/run_scenarios.py - scenario tests of commands.exe under Wine.

Each scenario lays out files on drive C of a throwaway 32-bit Wine prefix and on a drive D
mapped to a fresh temporary folder, sets registry values with the real registry, runs the
real commands.exe with COMSPEC naming a recording stand-in for the shell, and checks the
console output, the log, the recorded shell arguments and environment, and the files left
on disk. Every Wine call runs under `timeout`.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

WINE_TIMEOUT = 90
DEFAULT_LOCALE = "en_US.UTF-8"
LOG = "c:\\zk\\bin\\commands.log"
SHELL_FOLDERS = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"
SYSTEM_ENVIRONMENT = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"
ZKLOCALE = "HKEY_LOCAL_MACHINE\\Software\\Zentrik\\ZKLocale"
START = "------------------Starting Commands------------------"
FINISH = "------------------Commands finished------------------"

USAGE = (
    "\nThis command takes the same parameters as command.com\n"
    "It creates a new shell with all Shell Folders environment variables set.\n\n"
    "To read variables from INI file, use optional parameter /LW:\n"
    "COMMANDS.EXE [same param as command prompt params] [/LW:<path>\\varfile] [/WW]\n"
    "/LW specifies an ini file to set variables from.\n"
    "By default, environment variables are set using DOS (OEM) code page.\n"
    "Use optional parameter /WW to use Windows (ANSI) code page.\n\n"
    "Version 8.6.0.0\n\n"
    "ISO-3166 country code: {country}\t\tISO-639 Language code: {language}\n\n"
)

SCENARIOS = []


def scenario(group, name):
    def register(function):
        SCENARIOS.append((group, name, function))
        return function
    return register


def text(data):
    return data.decode("latin-1") if isinstance(data, bytes) else data


def reg_string(data):
    return '"' + data.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Record:
    """What the stand-in shell wrote: its command line, arguments and environment."""

    def __init__(self, raw):
        self.cmdline = ""
        self.args = []
        self.env_entries = []
        self.complete = False
        for line in text(raw).split("\n"):
            kind, _, value = line.partition("\t")
            if kind == "CMDLINE":
                self.cmdline = value
            elif kind == "ARG":
                self.args.append(value)
            elif kind == "ENV":
                self.env_entries.append(value)
            elif kind == "END":
                self.complete = True
        self.env = {}
        for entry in self.env_entries:
            name, sep, value = entry.partition("=")
            if sep and name:
                self.env[name.upper()] = value


class Run:
    def __init__(self, returncode, stdout, stderr, record, log_lines):
        self.returncode = returncode
        self.stdout = text(stdout).replace("\r\n", "\n")
        self.stderr = text(stderr)
        self.record = record
        self.log_lines = log_lines

    @property
    def messages(self):
        return [message for _, _, message in self.log_lines]


class Sandbox:
    def __init__(self, work, commands, recorder):
        self.work = os.path.abspath(work)
        self.prefix = os.path.join(self.work, "prefix")
        self.drive_c = os.path.join(self.prefix, "drive_c")
        self.commands = os.path.abspath(commands)
        self.recorder = os.path.abspath(recorder)
        self.d_dir = None

    # --- Wine -------------------------------------------------------------------------

    def environment(self, extra=None, locale=DEFAULT_LOCALE, remove=()):
        env = {k: os.environ[k] for k in ("PATH", "HOME", "USER", "DISPLAY", "XAUTHORITY") if k in os.environ}
        env.update(WINEPREFIX=self.prefix, WINEARCH="win32", WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL=locale)
        env.update(extra or {})
        for name in remove:
            env.pop(name, None)
        return env

    def wine(self, args, extra=None, locale=DEFAULT_LOCALE, timeout=WINE_TIMEOUT):
        # Output goes to files, not pipes: Wine's helper processes inherit the handles and
        # would keep a pipe open long after the program ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(["timeout", "-k", "5", str(timeout), "wine"] + args,
                                    env=self.environment(extra, locale), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err)
            out.seek(0)
            err.seek(0)
            result.stdout, result.stderr = out.read(), err.read()
        if result.returncode == 124:
            raise RuntimeError("timed out after %d s: wine %s" % (timeout, " ".join(args)))
        return result

    def create_prefix(self):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        env = self.environment()
        subprocess.run(["timeout", "-k", "10", "300", "wineboot", "-i"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["timeout", "-k", "10", "120", "wineserver", "-w"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not os.path.isfile(os.path.join(self.prefix, "system.reg")):
            raise RuntimeError("the Wine prefix could not be created in " + self.prefix)
        subprocess.run(["timeout", "30", "wineserver", "-p", "300"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name in ("cmd.exe", "command.com"):
            self.write("c:\\test\\" + name, open(self.recorder, "rb").read())

    def stop(self):
        subprocess.run(["timeout", "60", "wineserver", "-k"], env=self.environment(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def reg_import(self, lines):
        path = os.path.join(self.work, "scenario.reg")
        with open(path, "w", encoding="latin-1", newline="\r\n") as file:
            file.write("REGEDIT4\n\n" + "\n".join(lines) + "\n\n")
        result = self.wine(["reg", "import", "Z:" + path.replace("/", "\\")])
        if result.returncode != 0:
            raise RuntimeError("reg import failed: " + text(result.stderr) + text(result.stdout))

    def reg_query(self, key):
        """Values of a key as {name: data}; the default value under ''."""
        result = self.wine(["reg", "query", key])
        values = {}
        for line in text(result.stdout).splitlines():
            match = re.match(r"^\s{4}(.*?)\s{4}(REG_\w+)\s{4}(.*)$", line) or \
                re.match(r"^\s{4}(.*?)\s{4}(REG_\w+)$", line)
            if match:
                name = match.group(1)
                values["" if name == "(Default)" else name] = match.group(3) if match.lastindex >= 3 else ""
        return values

    # --- files on drives C and D -------------------------------------------------------

    def host(self, path):
        """Host path of a c: or d: path; existing names are matched without regard to case."""
        drive, rest = path[:2].lower(), path[2:]
        current = self.drive_c if drive == "c:" else self.d_dir
        for part in [p for p in rest.replace("/", "\\").split("\\") if p]:
            match = None
            if os.path.isdir(current):
                match = next((n for n in os.listdir(current) if n.lower() == part.lower()), None)
            current = os.path.join(current, match or part)
        return current

    def write(self, path, data=b""):
        host = self.host(path)
        os.makedirs(os.path.dirname(host), exist_ok=True)
        with open(host, "wb") as file:
            file.write(data.encode("latin-1") if isinstance(data, str) else data)

    def mkdir(self, path):
        os.makedirs(self.host(path), exist_ok=True)

    def read(self, path):
        host = self.host(path)
        if not os.path.isfile(host):
            return None
        with open(host, "rb") as file:
            return text(file.read())

    def exists(self, path):
        return os.path.exists(self.host(path))

    def listing(self, path):
        host = self.host(path)
        return sorted(os.listdir(host)) if os.path.isdir(host) else None

    def remove(self, path):
        host = self.host(path)
        if os.path.isdir(host) and not os.path.islink(host):
            shutil.rmtree(host, ignore_errors=True)
        elif os.path.lexists(host):
            os.remove(host)

    # --- one scenario ------------------------------------------------------------------

    def reset(self, registry=(), comspec="C:\\test\\cmd.exe", log_folder=True):
        for path in ("c:\\zk", "c:\\i386", "c:\\blocks", "c:\\ml.ini", "c:\\vars", "c:\\windows\\SMInst"):
            self.remove(path)
        for name in os.listdir(self.host("c:\\test")):
            if name.endswith(".rec"):
                os.remove(os.path.join(self.host("c:\\test"), name))
        if self.d_dir:
            shutil.rmtree(self.d_dir, ignore_errors=True)
        self.d_dir = tempfile.mkdtemp(prefix="drive_d_", dir=self.work)
        link = os.path.join(self.prefix, "dosdevices", "d:")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(self.d_dir, link)
        if log_folder:
            self.mkdir("c:\\zk\\bin")
        lines = [
            "[-HKEY_LOCAL_MACHINE\\Software\\Zentrik]",
            "[-HKEY_USERS\\.DEFAULT\\%s\\ZK]" % SHELL_FOLDERS,
            "[HKEY_USERS\\.DEFAULT\\%s]" % SHELL_FOLDERS, '"ZKT_A"=-', '"ZKT_HKU"=-',
            "[HKEY_LOCAL_MACHINE\\%s]" % SHELL_FOLDERS, '"ZKT_A"=-', '"ZKT_B"=-', '"ZKT_HKLM"=-',
            "[HKEY_CURRENT_USER\\%s]" % SHELL_FOLDERS, '"ZKT_B"=-', '"ZKT_C"=-',
            "[%s]" % SYSTEM_ENVIRONMENT,
            '"ComSpec"=' + (reg_string(comspec) if comspec else "-"),
        ]
        self.reg_import(lines + list(registry))

    def run(self, args, env=None, locale=DEFAULT_LOCALE, shell="cmd.exe"):
        log_before = len(self.read(LOG) or "")
        result = self.wine([self.commands] + list(args), env, locale)
        raw_record = self.read("c:\\test\\%s.rec" % shell)
        log = (self.read(LOG) or "")[log_before:]
        lines = []
        for line in log.split("\r\n"):
            match = re.match(r"^(.*) - Frame ID = (\d+): (.*)$", line)
            if match:
                lines.append(match.groups())
        return Run(result.returncode, result.stdout, result.stderr,
                   Record(raw_record) if raw_record is not None else None, lines)


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition

    def equal(self, actual, expected, what):
        if actual != expected:
            self.failures.append("%s: expected %r, got %r" % (what, expected, actual))

    def contains(self, items, item, what):
        if item not in items:
            self.failures.append("%s: %r not found in %r" % (what, item, items))

    def shell_ran(self, run):
        """The run ended normally, logged its frame, started the shell and waited for it."""
        self.equal(run.returncode, 0, "exit code")
        self.expect(run.stdout.startswith("Initiating Commands...\n"), "start message missing: %r" % run.stdout)
        if not self.expect(run.record is not None and run.record.complete,
                           "the shell was not started or not waited for; stdout %r" % run.stdout):
            return False
        messages = run.messages
        self.expect(messages[:1] == [START] and messages[-1:] == [FINISH], "log frame wrong: %r" % messages)
        self.expect(len({frame for _, frame, _ in run.log_lines}) == 1, "log lines carry different frame IDs")
        self.contains(messages, "End of console.", "log")
        return True


# ======================================================================================
# Start-up, command line and log
# ======================================================================================

@scenario("shell", "arguments/pass-through-and-quoting")
def arguments_pass_through(box, check):
    cases = [
        # given, arguments the shell receives (after its own path), tail of its command line
        (["/c", "dir", "c:\\my dir"], ["/c", "dir", "c:\\my dir"], ' /c dir "c:\\my dir"'),
        (["-k", "-lw:c:\\vars\\none.ini", "x"], ["/k", "x"], " /k x"),
        (["/E:4096", "/c", "*.*"], ["/E:4096", "/c", "*.*"], " /E:4096 /c *.*"),
        (["a%d" % i for i in range(1, 13)], ["a%d" % i for i in range(1, 13)], " a11 a12"),
    ]
    for given, expected, tail in cases:
        box.reset()
        run = box.run(given)
        if check.shell_ran(run):
            check.equal(run.record.args[1:], expected, "shell arguments for %r" % given)
            check.expect(run.record.cmdline.endswith(tail), "command line %r does not end with %r"
                         % (run.record.cmdline, tail))
            check.equal(run.record.args[0].lower(), "c:\\test\\cmd.exe", "shell path")
        # Wine quotes the arguments that hold a space when it builds the command line.
        given_tail = "".join(' "%s"' % a if " " in a else " " + a for a in given)
        command_lines = [m for m in run.messages if m.startswith("Command line = ")]
        check.expect(len(command_lines) == 1 and command_lines[0].endswith(".exe\"" + given_tail),
                     "command line not logged as given: %r" % command_lines)


@scenario("shell", "help/usage-with-iso-codes")
def help_text(box, check):
    box.reset()
    run = box.run(["/?"], locale="de_AT.UTF-8")
    check.equal(run.returncode, 0, "exit code")
    check.equal(run.stdout, "Initiating Commands...\n" + USAGE.format(country="AT", language="de"), "usage text")
    check.expect(run.record is None, "a shell was started in help mode")
    check.equal(len(run.messages), 3, "log lines of a help run")
    check.equal(run.messages[0], START, "first log line")
    check.expect(run.messages[1].startswith("Command line = ") and run.messages[1].endswith(" /?"),
                 "command line log line: %r" % run.messages[1])
    check.equal(run.messages[2], FINISH, "last log line")
    check.expect(re.match(r"^\d\d/\d\d/\d\d \d\d:\d\d:\d\d$", run.log_lines[0][0]) is not None,
                 "log time stamp %r" % run.log_lines[0][0])


@scenario("shell", "log/missing-folder-means-no-log")
def log_folder_missing(box, check):
    box.reset(log_folder=False)
    run = box.run(["/c", "ver"])
    check.equal(run.returncode, 0, "exit code")
    check.expect(run.record is not None and run.record.complete, "shell not started without a log folder")
    check.expect(not box.exists("c:\\zk"), "the log folder was created")


# ======================================================================================
# Environment building
# ======================================================================================

@scenario("shell", "environment/code-page")
def code_page(box, check):
    for switches, codepage, cafe in (([], "OEM", "Caf\x82"), (["/WW"], "ANSI", "Caf\xe9")):
        box.reset()
        box.write("c:\\vars\\v.ini", "[Default]\nCafe=Caf\xe9\nFrom=%Cafe%!\n")
        run = box.run(["/LW:c:\\vars\\v.ini"] + switches + ["/c", "x"])
        if check.shell_ran(run):
            env = run.record.env
            check.equal(env.get("CODEPAGE"), codepage, "CODEPAGE with %r" % switches)
            check.equal(env.get("CAFE"), cafe, "CAFE with %r" % switches)
            check.equal(env.get("FROM"), cafe + "!", "reference to CAFE with %r" % switches)
            check.equal(run.record.args[1:], ["/c", "x"], "switches of commands are not passed on")
            for name in ("LG", "ISO_LG", "ISO_COUNTRY", "CADMUS"):
                check.expect(name in env, "%s is not set" % name)
            check.equal((env.get("LG"), env.get("ISO_LG"), env.get("ISO_COUNTRY")), ("English", "en", "US"),
                        "locale values")
            check.equal(env.get("CADMUS"), "0", "CADMUS without c:\\ml.ini")


@scenario("shell", "environment/expansion")
def expansion(box, check):
    box.reset()
    box.write("c:\\vars\\v.ini", "[Default]\npath2=%ProgramFilesDir%\\Tools\nnone=[%ZKT_NEVER_SET%]\n"
              "percent=50% off\ntail=x%y\nself=a%SELF%\n[en]\nself=b%SELF%\n")
    run = box.run(["-lw:c:\\vars\\v.ini"], env={"ZKT_NEVER_SET": ""})
    if check.shell_ran(run):
        env = run.record.env
        check.expect(env.get("PROGRAMFILESDIR"), "ProgramFilesDir is not set from the registry")
        check.equal(env.get("PATH2"), (env.get("PROGRAMFILESDIR") or "?") + "\\Tools", "PATH2")
        check.equal(env.get("NONE"), "[]", "reference to an unset variable")
        check.equal(env.get("PERCENT"), "50% off", "lone percent sign")
        check.equal(env.get("TAIL"), "x%y", "unterminated reference")
        check.equal(env.get("SELF"), "ba", "self reference applied twice")


@scenario("shell", "environment/sections-order-and-mapping")
def sections_order(box, check):
    sections = ["Default", "de", "AT", "xx", "de_AT", "de_xx", "Alpine", "Central", "Germanic"]
    content = ""
    for name in sections:
        content += "[%s]\nTRACE=%%TRACE%%>%s\n" % (name, name.lower())
        if name == "Default":
            content += "LanguageCode=xx\n"
    content += "[Mapping]\nCentral=ch,AT\nGermanic=it_ch,de_at\nNobody=fr\n[Unused]\nTRACE=wrong\n"
    box.reset(registry=["[%s]" % ZKLOCALE, "@=\"Alpine\""])
    box.write("c:\\vars\\order.ini", content)
    run = box.run(["/LW:c:\\vars\\order.ini"], locale="de_AT.UTF-8")
    if check.shell_ran(run):
        check.equal(run.record.env.get("TRACE"), ">default>de>at>xx>de_at>de_xx>alpine>central>germanic",
                    "sections applied")
        check.equal(run.record.env.get("ZKLOCALE"), "Alpine", "ZKLOCALE from the stored locale")
        check.equal(run.record.env.get("LANGUAGECODE"), "xx", "LanguageCode")


@scenario("shell", "environment/file-chains")
def file_chains(box, check):
    cases = [
        # files (name -> content), first file, expected variables
        ({"first.ini": "[Default]\nA=1\n$FILE=c:\\vars\\second.ini\n",
          "second.ini": "[Default]\nB=2\n"}, "first.ini", {"A": "1", "B": "2"}, False),
        ({"first.ini": "[Default]\nA=1\n$FILE=c:\\vars\\second.ini\n",
          "second.ini": "[Default]\nB=2\n$FILE=c:\\vars\\FIRST.ini\n"}, "first.ini", {"A": "1", "B": "2"}, True),
        ({"self.ini": "[Default]\nC=%C%c\n$File=c:\\vars\\self.ini\n"}, "self.ini", {"C": "c"}, True),
        ({"first.ini": "[Default]\n$FILE=c:\\vars\\missing.ini\nD=4\n"}, "first.ini", {"D": "4"}, False),
    ]
    for files, first, expected, loops in cases:
        box.reset()
        for name, content in files.items():
            box.write("c:\\vars\\" + name, content)
        run = box.run(["/LW:c:\\vars\\" + first])
        if check.shell_ran(run):
            for name, value in expected.items():
                check.equal(run.record.env.get(name), value, "%s after chain from %s" % (name, first))
            check.expect("$FILE" not in run.record.env, "$FILE is left in the shell's environment")
        ended = [m for m in run.messages if "chain of $FILE ends" in m]
        check.equal(len(ended), 1 if loops else 0, "chain-end messages for %r" % sorted(files))


@scenario("shell", "environment/plus-entries-persist")
def plus_entries(box, check):
    box.reset()
    box.write("c:\\vars\\v.ini", "[Default]\n+Region=EU\n+=Alpine\n+Raw=%ISO_LG%x\n")
    run = box.run(["/LW:c:\\vars\\v.ini"])
    if check.shell_ran(run):
        env = run.record.env
        check.equal((env.get("REGION"), env.get("ZKLOCALE"), env.get("RAW")), ("EU", "Alpine", "enx"),
                    "variables of + entries")
        check.expect("+REGION" not in env and "+" not in env, "a + is left in a variable name")
    values = box.reg_query(ZKLOCALE)
    check.equal((values.get("Region"), values.get(""), values.get("Raw")), ("EU", "Alpine", "%ISO_LG%x"),
                "values stored under ZKLocale")
    # The next run reads them back, the default value included.
    again = box.run(["/c", "x"])
    if check.shell_ran(again):
        env = again.record.env
        check.equal((env.get("REGION"), env.get("ZKLOCALE"), env.get("RAW")), ("EU", "Alpine", "enx"),
                    "variables read back from ZKLocale")


@scenario("shell", "environment/registry-and-files-in-order")
def registry_sources(box, check):
    hku = "HKEY_USERS\\.DEFAULT\\" + SHELL_FOLDERS
    box.reset(registry=[
        "[%s]" % hku, '"ZKT_A"="hku"', '"ZKT_HKU"="1"',
        "[%s\\ZK]" % hku, '@="default value"', '"ZKT_ZK"="zk"', '"ZKT_NUMBER"=dword:0000002a',
        "[%s\\ZK\\en]" % hku, '"ZKT_ZK_LG"="en"',
        "[%s\\ZK\\US]" % hku, '"ZKT_ZK_CO"="US"',
        "[%s\\ZK\\en_US]" % hku, '"ZKT_ZK_LGCO"="en_US"',
        "[HKEY_LOCAL_MACHINE\\%s]" % SHELL_FOLDERS, '"ZKT_A"="hklm"', '"ZKT_B"="hklm"', '"ZKT_HKLM"="1"',
        "[%s\\en_US]" % ZKLOCALE, '"ZKT_LOC"="en_US"',
        "[HKEY_CURRENT_USER\\%s]" % SHELL_FOLDERS, '"ZKT_B"="hkcu"', '"ZKT_C"="hkcu"',
    ])
    box.write("c:\\ml.ini", "")
    box.write("c:\\zk\\support\\build.txt", "  B-2024.1 \t\nsecond line\n")
    box.write("c:\\zk\\bin\\zkdmi.ini", "[Bios Strings]\nZKT_C=bios\nZKT_D=bios\nZKT_BIOS=Board 1\n")
    box.write("c:\\vars\\v.ini", "[Default]\nZKT_D=file\n")
    run = box.run(["/LW:c:\\vars\\v.ini"], env={"SM_ACCESSORIESNAME": "stale", "MEDIAPATH": "stale"})
    if check.shell_ran(run):
        env = run.record.env
        expected = {"ZKT_A": "hklm", "ZKT_B": "hkcu", "ZKT_C": "bios", "ZKT_D": "file", "ZKT_HKU": "1",
                    "ZKT_HKLM": "1", "ZKT_ZK": "zk", "ZKT_NUMBER": "42", "ZKT_ZK_LG": "en", "ZKT_ZK_CO": "US",
                    "ZKT_ZK_LGCO": "en_US", "ZKT_LOC": "en_US", "ZKT_BIOS": "Board 1", "BUILD_ID": "B-2024.1",
                    "CADMUS": "1"}
        for name, value in expected.items():
            check.equal(env.get(name), value, name)
        current = box.reg_query("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion")
        for name in ("SM_AccessoriesName", "MediaPath", "CommonFilesDir", "ProgramFilesDir"):
            check.equal(env.get(name.upper()), current.get(name), "%s follows the registry" % name)


# ======================================================================================
# Launch
# ======================================================================================

def expected_size(record):
    return 512 + sum(len(entry) + 1 for entry in record.env_entries if not entry.startswith("="))


@scenario("shell", "launch/command-com-size")
def command_com(box, check):
    cases = [
        (["/c", "echo"], lambda size: ["/E:%d" % size, "/c", "echo"]),
        (["x", "y"], lambda size: ["x", "y", "/E:%d" % size]),
        (["x", "-k", "/c"], lambda size: ["x", "/E:%d" % size, "/k", "/c"]),
        (["/e:2048", "/c"], lambda size: ["/e:2048", "/c"]),
    ]
    for given, expected in cases:
        box.reset(comspec="c:\\TEST\\Command.com")
        run = box.run(given, shell="command.com")
        if check.shell_ran(run):
            check.equal(run.record.args[1:], expected(expected_size(run.record)), "arguments for %r" % given)


@scenario("shell", "launch/comspec-unset")
def comspec_unset(box, check):
    box.reset(comspec=None)
    run = box.run(["/c", "x"])
    check.equal(run.returncode, 0, "exit code")
    check.contains(run.stdout, "COMSPEC is not set", "console")
    check.expect(any("COMSPEC is not set" in m for m in run.messages), "no log line about COMSPEC")
    check.expect("End of console." not in run.messages, "end of console logged without a console")
    check.equal(run.messages[-1:], [FINISH], "last log line")


# ======================================================================================
# Bad input
# ======================================================================================

@scenario("shell", "bad-input/variable-files")
def bad_variable_files(box, check):
    long_section = "[Default]\n" + "".join("V%03d=%s\n" % (i, "x" * 20) for i in range(400))
    many_sections = "".join("[Section_with_a_long_name_%03d]\nk=1\n" % i for i in range(40)) + "[Default]\nLATE=1\n"
    cases = [
        ("missing", None, None),
        ("folder", "", None),
        ("binary", bytes(range(256)) * 8, None),
        ("long-section", long_section, "exceeds 8192 characters"),
        ("many-sections", many_sections, "exceed 1024 characters"),
    ]
    for name, content, note in cases:
        box.reset()
        path = "c:\\vars\\" + name
        if content == "":
            box.mkdir(path)
        elif content is not None:
            box.write(path, content)
        run = box.run(["/LW:" + path, "/c", "x"])
        if not check.shell_ran(run):
            continue
        if note:
            check.expect(any(note in m for m in run.messages), "%s: no log note %r" % (name, note))
            check.contains(run.stdout, note, "%s console" % name)
        if name == "long-section":
            env = run.record.env
            read = [i for i in range(400) if "V%03d" % i in env]
            check.equal(read, list(range(315)), "entries read from the long section")
            check.expect(all(env["V%03d" % i] == "x" * 20 for i in read), "a cut-off value was read")
        if name == "many-sections":
            check.expect("LATE" not in run.record.env, "a section beyond the name list was read")


# ======================================================================================
# Block deletion
# ======================================================================================

def lay_out_block(box, drive="d:", code="ABC123", name="App00421.dta", folder="APPS\\APP00421", section="App"):
    box.write("%s\\i386\\apps\\dta\\%s" % (drive, name),
              "[%s]\nDescription=Tool\nArticle_Code=%s\nSourceDir=%s\nExe_File=App00421.exe\n" % (section, code, folder))
    box.write("%s\\i386\\%s\\setup.exe" % (drive, folder), "program")
    box.write("%s\\i386\\%s\\sub\\data.bin" % (drive, folder), "data")


@scenario("blocks", "delete/by-article-code-on-d")
def delete_on_d(box, check):
    box.reset()
    box.write("d:\\minint\\system32\\restore.log", "")
    lay_out_block(box)
    os.chmod(box.host("d:\\i386\\APPS\\APP00421\\setup.exe"), 0o444)
    box.write("d:\\i386\\apps\\apps.log", "[data]\nDtaFile1=App00001.dta\nDtaFile2=App00421.dta\nDtaFile3=App00500.dta\n")
    box.write("c:\\windows\\SMInst\\apps\\DTA\\App00421.dta", "[App]\nArticle_Code=ABC123\n")
    box.write("d:\\i386\\APPS\\Other\\keep.txt", "keep")
    run = box.run(["/DELBLOCK:abc123", "/?"])
    check.equal(run.returncode, 0, "exit code")
    check.expect(run.record is None, "a shell was started in deletion mode")
    check.expect("ISO-3166" not in run.stdout, "the usage text was printed with a deletion")
    path = "d:\\i386\\apps\\DTA\\App00421.dta"
    check.contains(run.stdout, "Found match: ABC123 and abc123 in %s\n" % path, "console")
    check.contains(run.stdout, "Searching DTA file\nDTA file found:%s\n" % path, "console")
    check.contains(run.stdout, "DTA file %s deleted successfully.\n" % path, "console")
    check.contains(run.stdout, "DTA file c:\\windows\\SMInst\\apps\\DTA\\App00421.dta deleted successfully.\n",
                   "console")
    check.equal(run.messages, [
        START, run.messages[1],
        'Attempting to delete block with ArticleCode = "abc123"',
        "Found DTA file: " + path,
        "Deleting directory: d:\\i386\\APPS\\APP00421",
        "Directory deleted succesfully",
        "Deleting key from log file: DtaFile2",
        'DTA file "%s" deleted successfully.' % path,
        'DTA file "c:\\windows\\SMInst\\apps\\DTA\\App00421.dta" deleted successfully.',
        FINISH], "log")
    check.expect(not box.exists("d:\\i386\\APPS\\APP00421"), "the block folder is still there")
    check.expect(not box.exists(path), "the description is still there")
    check.expect(not box.exists("c:\\windows\\SMInst\\apps\\DTA\\App00421.dta"), "the installed copy is still there")
    check.equal(box.read("d:\\i386\\Apps\\Other\\keep.txt"), "keep", "another block")
    check.equal(box.read("d:\\i386\\apps\\apps.log"), "[DATA]\r\nDtaFile1=App00001.dta\r\nDtaFile3=App00500.dta\r\n\r\n",
                "block log")

    # The next registration in that log follows the last entry.
    box.write("d:\\REZU\\marker", "")
    box.write("c:\\blocks\\AllBlocks\\Tool.exe", "tool")
    run = box.run(["/c", "x"], env={"BLOCKNAME": "Tool.exe", "ARTICLE_CODE": "NEW-1"})
    if check.shell_ran(run):
        log = box.read("d:\\i386\\apps\\apps.log") or ""
        check.expect(re.search(r"\r\nDtaFile4=App\d{5}\.dta\r\n", log) is not None, "DtaFile4 not registered: %r" % log)


@scenario("blocks", "delete/search-order-drv-section-and-missing-folder")
def delete_search_order(box, check):
    box.reset()
    box.write("d:\\minint\\system32\\restore.log", "")
    lay_out_block(box)
    box.write("c:\\i386\\drv\\DTA\\Drv00007.dta", "[App]\nArticle_Code=OTHER\n[Drv]\nArticle_Code=abc123\nSourceDir=DRV\\GONE\n")
    box.write("d:\\i386\\drv\\apps.log", "[Data]\nDtaFile1=Drv00007.dta\nDtaFile2=Other.dta\n")
    run = box.run(["-delblock:ABC123"])
    check.contains(run.stdout, "Found match: abc123 and ABC123 in c:\\i386\\drv\\DTA\\Drv00007.dta\n", "console")
    check.contains(run.messages, "Could not delete directory. Error Code: -1", "log")
    check.contains(run.messages, "Deleting key from log file: DtaFile1", "log")
    check.expect(not box.exists("c:\\i386\\drv\\DTA\\Drv00007.dta"), "the description on c: is still there")
    check.expect(box.exists("d:\\i386\\apps\\dta\\App00421.dta"), "the description on d: was deleted too")
    check.expect(box.exists("d:\\i386\\APPS\\APP00421\\setup.exe"), "the block on d: was deleted")
    check.equal(box.read("d:\\i386\\drv\\apps.log"), "[DATA]\r\nDtaFile2=Other.dta\r\n\r\n", "driver block log")


@scenario("blocks", "delete/installed-copy-without-preinstallation-drive")
def delete_without_drive(box, check):
    box.reset()
    lay_out_block(box)  # on d:, but without restore.log d: is not searched
    box.write("c:\\windows\\SMInst\\apps\\DTA\\App00777.dta", "[App]\nArticle_Code=ABC123\nSourceDir=APPS\\APP00421\n")
    box.write("c:\\windows\\SMInst\\drv\\DTA\\App00777.dta", "[Drv]\nArticle_Code=other\n")
    run = box.run(["/delblock:abc123"])
    check.contains(run.messages, "Found DTA file: c:\\windows\\SMInst\\apps\\DTA\\App00777.dta", "log")
    check.expect(not any(m.startswith("Deleting directory") for m in run.messages), "a folder was deleted")
    check.expect(not box.exists("c:\\windows\\SMInst\\apps\\DTA\\App00777.dta"), "installed copy still there")
    check.expect(not box.exists("c:\\windows\\SMInst\\drv\\DTA\\App00777.dta"),
                 "the driver copy of the same name is still there")
    check.expect(box.exists("d:\\i386\\APPS\\APP00421\\setup.exe"), "the block on d: was deleted")


@scenario("blocks", "delete/source-folder-outside-the-tree-is-refused")
def delete_unsafe(box, check):
    for source_dir in ("..\\victim", "APPS\\..\\..\\victim", "\\victim", "c:\\victim", "."):
        box.reset()
        box.write("d:\\minint\\system32\\restore.log", "")
        box.write("d:\\victim\\keep.txt", "keep")
        box.write("c:\\victim\\keep.txt", "keep")
        lay_out_block(box, folder="APPS\\APP00421")
        box.write("d:\\i386\\apps\\dta\\App00421.dta", "[App]\nArticle_Code=ABC123\nSourceDir=%s\n" % source_dir)
        run = box.run(["/delblock:ABC123"])
        check.equal(box.read("d:\\victim\\keep.txt"), "keep", "d:\\victim after SourceDir %r" % source_dir)
        check.equal(box.read("c:\\victim\\keep.txt"), "keep", "c:\\victim after SourceDir %r" % source_dir)
        check.expect(box.exists("d:\\i386\\APPS\\APP00421\\setup.exe"), "block tree damaged by %r" % source_dir)
        check.expect(any("is not deleted" in m for m in run.messages), "no refusal logged for %r" % source_dir)
        check.expect(not box.exists("d:\\i386\\apps\\dta\\App00421.dta"), "description kept for %r" % source_dir)


@scenario("blocks", "delete/no-match-and-broken-descriptions")
def delete_no_match(box, check):
    box.reset()
    box.write("d:\\minint\\system32\\restore.log", "")
    lay_out_block(box)
    box.write("d:\\i386\\apps\\dta\\Broken.dta", bytes(range(256)) * 4)
    box.write("d:\\i386\\apps\\dta\\NoSection.dta", "Article_Code=ZZZ\n")
    box.write("d:\\i386\\apps\\dta\\NoCode.dta", "[App]\nSourceDir=APPS\\APP00421\n")
    box.mkdir("d:\\i386\\apps\\dta\\folder.dta")
    for code in ("ZZZ", "Not_Found"):
        run = box.run(["/delblock:" + code])
        check.equal(run.returncode, 0, "exit code")
        check.contains(run.messages, "Found DTA file: ", "log for %s" % code)
        check.equal(len([m for m in run.messages if "delet" in m.lower()]), 1, "deletions logged for %s" % code)
    check.expect(box.exists("d:\\i386\\apps\\dta\\NoCode.dta"), "a description without a code was deleted")
    check.expect(box.exists("d:\\i386\\APPS\\APP00421\\setup.exe"), "the block was deleted")


# ======================================================================================
# Recovery copies
# ======================================================================================

def description_lines(box, path):
    return [line for line in (box.read(path) or "").split("\r\n")]


@scenario("blocks", "recovery/new-description-and-copy")
def recovery_basic(box, check):
    box.reset()
    box.write("d:\\REZU\\marker", "")
    box.write("c:\\blocks\\AllBlocks\\Tool.exe", "tool program")
    run = box.run(["/c", "x"], env={"BLOCKNAME": "Tool.exe", "ARTICLE_CODE": "NEW-1", "DESCRIPTION": "My tool"})
    if not check.shell_ran(run):
        return
    check.equal(run.record.env.get("APPRECOVERY"), "1", "APPRECOVERY")
    names = box.listing("d:\\i386\\apps\\dta") or []
    if not check.expect(len(names) == 1 and re.match(r"^App\d{5}\.dta$", names[0]), "descriptions: %r" % names):
        return
    number = names[0][3:8]
    check.equal(description_lines(box, "d:\\i386\\apps\\dta\\" + names[0]), [
        "[APP]", "Description=My tool", "Article_Code=NEW-1", "SourceDir=APPS\\APP" + number,
        "Installation_Type=RunOnce\\Setup", "Exe_File=App%s.exe" % number, "CmdLine=/auto", "LocalCopy=Yes", "", ""],
        "description")
    target = "d:\\i386\\APPS\\APP%s\\App%s.exe" % (number, number)
    check.equal(box.read(target), "tool program", "copied block")
    check.equal(box.read("d:\\i386\\apps\\apps.log"), "[Data]\r\nDtaFile1=App%s.dta\r\n\r\n" % number, "block log")
    check.contains(run.stdout, "Copying c:\\Blocks\\AllBlocks\\Tool.exe to %s\n" % target, "console")
    check.contains(run.messages, 'Copying block for App. recovery: "c:\\Blocks\\AllBlocks\\Tool.exe" to "%s".'
                   % target, "log")
    check.contains(run.messages, "Starting new console with BLOCKNAME = Tool.exe", "log")
    check.expect(box.exists("c:\\i386\\drv") and box.exists("c:\\i386\\apps"), "c:\\i386 folders not created")


@scenario("blocks", "recovery/corrected-name-switched-off-or-no-blocks")
def recovery_off(box, check):
    cases = [
        # environment, c:\blocks present, expected BLOCKNAME, expected APPRECOVERY
        ({"BLOCKNAME": "Tool.zip", "ARTICLE_CODE": "X", "APPRECOVERY": "0"}, True, "Tool-01.exe", "0"),
        ({"BLOCKNAME": "Tool.exe", "ARTICLE_CODE": "X"}, False, "Tool.exe", "1"),
        ({"BLOCKNAME": "exe", "APPRECOVERY": "1"}, True, "exe", "1"),
    ]
    for env, blocks, blockname, apprecovery in cases:
        box.reset()
        box.write("d:\\REZU\\marker", "")
        if blocks:
            box.write("c:\\blocks\\AllBlocks\\Tool-01.exe", "tool")
            box.write("c:\\blocks\\AllBlocks\\-01.exe", "nameless")
        run = box.run(["/c", "x"], env=env)
        if check.shell_ran(run):
            check.equal(run.record.env.get("BLOCKNAME"), blockname, "BLOCKNAME for %r" % env)
            check.equal(run.record.env.get("APPRECOVERY"), apprecovery, "APPRECOVERY for %r" % env)
            check.contains(run.messages, "Starting new console with BLOCKNAME = " + blockname, "log")
        check.expect(not box.exists("d:\\i386") and not box.exists("c:\\i386"), "a copy was made for %r" % env)


@scenario("blocks", "recovery/matching-description-is-updated")
def recovery_matched(box, check):
    box.reset()
    box.write("c:\\blocks\\AllBlocks\\Tool.exe", "tool")
    box.write("c:\\i386\\apps\\dta\\Abcdefgh.dta", "[APP]\nDescription=old\nArticle_Code=M-1\nSourceDir=APPS\\OLD\n")
    run = box.run(["/c", "x"], env={"BLOCKNAME": "Tool.exe", "ARTICLE_CODE": "m-1", "DESCRIPTION": "New"})
    if not check.shell_ran(run):
        return
    found = "c:\\i386\\apps\\DTA\\Abcdefgh.dta"
    check.contains(run.stdout, "Found matching dta: %s\n" % found, "console")
    check.contains(run.messages, 'Updating DTA file "' + found, "log")
    lines = description_lines(box, found)
    check.equal(lines[:4], ["[APP]", "Description=New", "Article_Code=m-1", "SourceDir=APPS\\Abcdefgh"], "description")
    check.contains(lines, "Exe_File=Abcdefgh.exe", "description")
    check.equal(box.listing("c:\\i386\\apps\\dta"), ["Abcdefgh.dta"], "descriptions on c:")
    check.equal(box.read("c:\\i386\\APPS\\Abcdefgh\\Abcdefgh.exe"), "tool", "copied block")
    check.equal(box.read("c:\\i386\\apps\\apps.log"), "[Data]\r\nDtaFile1=Abcdefgh.dta\r\n\r\n", "block log")


@scenario("blocks", "recovery/cadmus-copies-the-prepared-folder")
def recovery_cadmus(box, check):
    box.reset()
    box.write("c:\\ml.ini", "")
    box.write("d:\\REZU\\marker", "")
    box.mkdir("c:\\blocks")
    box.write("c:\\zk\\tmp\\a.txt", "a")
    box.write("c:\\zk\\tmp\\sub\\b.txt", "b")
    box.write("c:\\zk\\bin\\commands.exe", "commands program")
    box.write("c:\\i386\\apps\\dta\\Cadmus01.dta", "[APP]\nArticle_Code=C-1\n")
    box.write("d:\\i386\\APPS\\Cadmus01\\stale.txt", "stale")
    run = box.run(["/c", "x"], env={"ARTICLE_CODE": "C-1"})
    if not check.shell_ran(run):
        return
    target = "d:\\i386\\APPS\\Cadmus01"
    check.equal(run.record.env.get("CADMUS"), "1", "CADMUS")
    check.contains(run.stdout, "!!!Cadmus mode detected!!!\nCopying content of c:\\zk\\tmp to %s\n" % target, "console")
    check.contains(run.messages, "!!!Cadmus mode detected!!!", "log")
    check.contains(run.messages, 'Copying content for App. recovery: from "c:\\zk\\tmp"" to "%s".' % target, "log")
    check.contains(run.messages, "Copying Commands.exe to directory", "log")
    check.equal(box.listing(target), ["a.txt", "commands.exe", "sub"], "target folder")
    check.equal(box.read(target + "\\sub\\b.txt"), "b", "copied subfolder")
    check.equal(box.read(target + "\\commands.exe"), "commands program", "copied commands.exe")
    lines = description_lines(box, "c:\\i386\\apps\\dta\\Cadmus01.dta")
    check.contains(lines, "Exe_File=commands.exe", "description")
    check.contains(lines, "CmdLine=/c c:\\zk\\bin\\launch.bat APPS\\Cadmus01", "description")
    check.contains(lines, "SourceDir=APPS\\Cadmus01", "description")
    check.equal(box.read("d:\\i386\\apps\\apps.log"), "[Data]\r\nDtaFile1=Cadmus01.dta\r\n\r\n", "block log")


@scenario("blocks", "recovery/two-driver-blocks-share-a-log")
def recovery_two_runs(box, check):
    box.reset()
    box.write("c:\\blocks\\AllBlocks\\Drv.exe", "driver")
    for code in ("D-1", "D-2"):
        run = box.run(["/c", "x"], env={"BLOCKNAME": "Drv.exe", "ARTICLE_CODE": code, "SECTION": "drv"})
        check.shell_ran(run)
    names = box.listing("c:\\i386\\drv\\dta") or []
    check.equal(len(names), 2, "driver descriptions %r" % names)
    log = box.read("c:\\i386\\drv\\apps.log") or ""
    check.expect(re.match(r"^\[DATA\]\r\nDtaFile1=App\d{5}\.dta\r\nDtaFile2=App\d{5}\.dta\r\n\r\n$", log) is not None,
                 "driver block log %r" % log)
    for name in names:
        lines = description_lines(box, "c:\\i386\\drv\\dta\\" + name)
        check.equal(lines[0], "[DRV]", "section of %s" % name)
        check.contains(lines, "SourceDir=DRV\\APP" + name[3:8], "description %s" % name)
        check.equal(box.read("c:\\i386\\DRV\\APP%s\\%s.exe" % (name[3:8], name[:8])), "driver", "copy for " + name)


# ======================================================================================

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--commands", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--group", help="run only this group")
    parser.add_argument("--only", help="run only scenarios whose name contains this text")
    options = parser.parse_args()

    selected = [(g, n, f) for g, n, f in SCENARIOS
                if (not options.group or g == options.group) and (not options.only or options.only in n)]
    if not selected:
        print("no scenario selected")
        return 1
    box = Sandbox(options.work, options.commands, options.recorder)
    failed = 0
    try:
        box.create_prefix()
        for group, name, function in selected:
            check = Checks()
            began = time.time()
            try:
                function(box, check)
            except Exception as error:  # a broken scenario is a failure, not the end of the run
                check.failures.append("scenario raised %s: %s" % (type(error).__name__, error))
            status = "ok  " if not check.failures else "FAIL"
            print("%s %s/%s (%.1f s)" % (status, group, name, time.time() - began), flush=True)
            for failure in check.failures:
                print("     " + failure, flush=True)
            failed += bool(check.failures)
    finally:
        box.stop()
    print("%d of %d scenarios passed" % (len(selected) - failed, len(selected)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
