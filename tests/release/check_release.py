#!/usr/bin/env python3
"""tests/release/check_release.py - tests of the release that tools/dist.py packs.

  check_release.py package  BUILD OUT            pack the release of BUILD into OUT
  check_release.py contents OUT                  what the zips hold, the README's user part
  check_release.py binaries OUT READER_EXE       no debug information, debug links that match,
                                                 system imports only, version and manifest
  check_release.py fresh    OUT                  the unpacked zip alone runs in a new Wine prefix
Prints one line per check and closes with 'N passed, N failed'.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARIES = ("kexcore.dll", "kexrun.exe", "kexmenu.exe", "commands.exe")
# DLLs every Windows installation has; a release binary may import nothing else.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
               "shlwapi.dll", "ole32.dll", "oleaut32.dll", "comdlg32.dll", "comctl32.dll",
               "winmm.dll", "version.dll", "mpr.dll", "msvcrt.dll"}
# Far above a stripped binary, far below one that still carries its debug information.
MAX_BINARY_BYTES = 2 * 1024 * 1024
WINE_TIMEOUT = 120

passed = 0
failed = 0


def check(condition, what, detail=""):
    global passed, failed
    if condition:
        passed += 1
        print(f"ok   {what}")
    else:
        failed += 1
        print(f"FAIL {what}" + (f": {detail}" if detail else ""))


def finish():
    print(f"{passed} passed, {failed} failed")
    sys.exit(0 if failed == 0 else 1)


def release_names(out_dir):
    """(version, release zip, debug zip) of the one release in out_dir."""
    zips = sorted(f for f in os.listdir(out_dir) if re.fullmatch(r"kex-[0-9.]+\.zip", f))
    if len(zips) != 1:
        sys.exit(f"expected one release zip in {out_dir}, found {zips}")
    version = zips[0][len("kex-"):-len(".zip")]
    return version, os.path.join(out_dir, zips[0]), os.path.join(out_dir, f"kex-{version}-debug.zip")


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(kex VERSION ([0-9.]+)", f.read()).group(1)


def tool(name):
    return "i686-w64-mingw32-" + name


def pack(build_dir, out_dir):
    shutil.rmtree(out_dir, ignore_errors=True)
    result = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "dist.py"),
                             "--build-dir", build_dir, "--out", out_dir],
                            capture_output=True, text=True, timeout=300)
    print(result.stdout + result.stderr, end="")
    return result.returncode == 0


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def package(build_dir, out_dir):
    check(pack(build_dir, out_dir), "dist.py packs the release")
    # A second packing of the same build gives the same bytes, so a release can be rebuilt
    # and checked against the one a user has.
    with tempfile.TemporaryDirectory(prefix="kex-dist-") as again:
        packed = pack(build_dir, again)
        same = packed and all(
            file_bytes(os.path.join(out_dir, name)) == file_bytes(os.path.join(again, name))
            for name in os.listdir(out_dir) if name.endswith(".zip"))
        check(same, "packing the same build twice gives the same zips")
    finish()


def contents(out_dir):
    version, release_zip, debug_zip = release_names(out_dir)
    check(version == project_version(), "the zip is named with the project's version", version)
    top = f"kex-{version}/"
    with zipfile.ZipFile(release_zip) as archive:
        check(archive.testzip() is None, "the release zip is sound")
        names = set(archive.namelist())
        readme = archive.read(top + "README.md").decode("utf-8") if top + "README.md" in names else ""
    check(all(n.startswith(top) for n in names), "every entry lies in the versioned folder")
    expected = [*BINARIES, "README.md", "include/kex/kexhost.h", "include/kex/kexext.h",
                "include/kex/records.h", "examples/hello.kex", "examples/extender/sample_extender.c",
                "examples/extender/sample.kex", "docs/functions.md", "docs/extenders.md",
                "docs/kexrun.md", "docs/menus.md", "docs/commands.md"]
    missing = [e for e in expected if top + e not in names]
    check(not missing, "the release holds binaries, headers, examples and documentation",
          ", ".join(missing))
    unwanted = [n for n in names if re.search(r"\.(debug|obj|o|a|lib|out|cmake|txt|py)$", n)]
    check(not unwanted, "nothing of the build tree or the tests is shipped", ", ".join(unwanted))
    check("## Using it on Windows" in readme, "the README tells how to use the release")
    developer = [s for s in ("## Two commands", "## Layout", "## Release", "./kex", "fuzz")
                 if s in readme]
    check(not developer, "the README leaves out the developers' part", ", ".join(developer))
    check("\r\n" in readme and "\n" not in readme.replace("\r\n", ""),
          "the README has Windows line ends")
    with zipfile.ZipFile(debug_zip) as archive:
        debug_names = set(archive.namelist())
    wanted = {f"kex-{version}-debug/{b}.debug" for b in BINARIES}
    check(debug_names == wanted, "the debug archive holds one .debug file per binary",
          str(sorted(debug_names ^ wanted)))
    finish()


def section_names(path):
    dump = subprocess.run([tool("objdump"), "-h", path], capture_output=True, text=True,
                          check=True).stdout
    return re.findall(r"^\s*\d+\s+(\S+)", dump, re.M)


def debug_link(path):
    """(file name, CRC-32) that the binary's .gnu_debuglink section names; ("", 0) without one."""
    with tempfile.TemporaryDirectory() as scratch:
        dumped = os.path.join(scratch, "link")
        copy = os.path.join(scratch, "copy")
        subprocess.run([tool("objcopy"), "--dump-section", ".gnu_debuglink=" + dumped, path, copy],
                       capture_output=True)
        if not os.path.isfile(dumped):
            return "", 0
        with open(dumped, "rb") as f:
            data = f.read()
    name = data.split(b"\0", 1)[0].decode()
    return name, int.from_bytes(data[-4:], "little")


def imported_dlls(path):
    dump = subprocess.run([tool("objdump"), "-p", path], capture_output=True, text=True,
                          check=True).stdout
    return {n.lower() for n in re.findall(r"DLL Name: (\S+)", dump)}


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def binaries(out_dir, reader):
    version, _, _ = release_names(out_dir)
    release_dir = os.path.join(out_dir, f"kex-{version}")
    debug_dir = os.path.join(out_dir, f"kex-{version}-debug")
    for name in BINARIES:
        path = os.path.join(release_dir, name)
        sections = section_names(path)
        debug_sections = [s for s in sections if s.startswith((".debug", ".zdebug"))]
        check(not debug_sections, f"{name} has no debug sections", ", ".join(debug_sections))
        size = os.path.getsize(path)
        check(size < MAX_BINARY_BYTES, f"{name} is small ({size:,} bytes)")
        debug_file = os.path.join(debug_dir, name + ".debug")
        check(".debug_info" in section_names(debug_file), f"{name}.debug holds the debug information")
        link_name, link_crc = debug_link(path)
        with open(debug_file, "rb") as f:
            actual_crc = zlib.crc32(f.read())
        check(link_name == name + ".debug" and link_crc == actual_crc,
              f"{name} links to its own debug file", f"{link_name} {link_crc:#x} vs {actual_crc:#x}")
        foreign = sorted(imported_dlls(path) - SYSTEM_DLLS)
        check(not foreign, f"{name} imports system DLLs only", ", ".join(foreign))

    result = subprocess.run(["wine", reader] + [windows_path(os.path.join(release_dir, b))
                                                for b in BINARIES],
                            capture_output=True, text=True, timeout=WINE_TIMEOUT)
    lines = [l.strip() for l in result.stdout.splitlines() if l.strip()]
    check(result.returncode == 0 and len(lines) == len(BINARIES), "the resource reader ran",
          result.stdout + result.stderr)
    numbers = version.split(".") + ["0"] * 4
    fixed = ".".join(numbers[:4])
    for name, line in zip(BINARIES, lines):
        fields = dict(f.split("=", 1) for f in line.split(" ")[1:] if "=" in f)
        is_dll = name.endswith(".dll")
        expected = {"fixed": fixed, "type": "dll" if is_dll else "app", "FileVersion": version,
                    "ProductVersion": version, "OriginalFilename": name,
                    # A DLL's manifest is resource 2, activated around its dialogs.
                    "manifest": "2" if is_dll else "1", "controls": "v6", "dpi": "permonitor"}
        wrong = {k: fields.get(k) for k, v in expected.items() if fields.get(k) != v}
        check(not wrong, f"{name} carries the version information and the manifest", str(wrong))
    finish()


def run_wine(args, cwd, env):
    try:
        result = subprocess.run(["wine"] + args, cwd=cwd, env=env, capture_output=True,
                                timeout=WINE_TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, ""
    return result.returncode, result.stdout.decode("latin-1").replace("\r\n", "\n")


def fresh(out_dir):
    _, release_zip, _ = release_names(out_dir)
    with tempfile.TemporaryDirectory(prefix="kex-release-") as scratch:
        unpacked = os.path.join(scratch, "unpacked")
        with zipfile.ZipFile(release_zip) as archive:
            archive.extractall(unpacked)
        (folder,) = os.listdir(unpacked)
        release_dir = os.path.join(unpacked, folder)
        env = dict(os.environ, WINEPREFIX=os.path.join(scratch, "prefix"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        env.pop("WINEPATH", None)
        try:
            subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=600)
            # Wine's services inherit the output of the first program; a throwaway one takes them.
            subprocess.run(["wine", "cmd", "/c", "rem"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WINE_TIMEOUT)
            cases = [([], "Hello, world!\nThis script got 0 parameter(s).\n"),
                     (["Ada"], "Hello, Ada!\nThis script got 1 parameter(s).\n")]
            for params, expected in cases:
                code, output = run_wine(["kexrun.exe", "examples\\hello.kex"] + params,
                                        release_dir, env)
                check(code == 0 and output == expected,
                      f"kexrun.exe runs hello.kex {' '.join(params)} from the unpacked zip",
                      f"exit {code}, output {output!r}")
            code, output = run_wine(["commands.exe", "/?"], release_dir, env)
            check(code == 0 and "COMMANDS.EXE" in output and "ISO-3166" in output,
                  "commands.exe shows its usage from the unpacked zip", f"exit {code}, {output!r}")
        finally:
            subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
    finish()


def main():
    mode, args = (sys.argv[1], sys.argv[2:]) if len(sys.argv) > 1 else ("", [])
    if mode == "package" and len(args) == 2:
        package(*args)
    elif mode == "contents" and len(args) == 1:
        contents(*args)
    elif mode == "binaries" and len(args) == 2:
        binaries(*args)
    elif mode == "fresh" and len(args) == 1:
        fresh(*args)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
