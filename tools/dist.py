#!/usr/bin/env python3
"""tools/dist.py - packs a built tree into the release a Windows user downloads: the binaries
without debug information, headers, examples and user documentation in kex-<version>/ and its
zip, and the binaries' debug information in kex-<version>-debug.zip beside it.

Usage: dist.py [--build-dir build] [--out build/dist]
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARIES = ("kexcore.dll", "kexrun.exe", "kexmenu.exe", "commands.exe")
# Sections of the README for the people who build the kit, not for those who use it.
DEVELOPER_SECTIONS = ("Two commands", "Layout", "Benchmarks", "Sanitizers and fuzzing", "Release",
                      "Changing the tables")
USER_DOCS = ("functions.md", "kexrun.md", "menus.md", "extenders.md", "commands.md")
EXTENDER_KIT = ("sample_extender.c", "sample.kex")
# Zip entries get one fixed time so that the same tree packs to the same bytes.
ZIP_TIME = (2026, 1, 1, 0, 0, 0)


def fail(message):
    sys.exit("dist: " + message)


def read_version(build_dir):
    header = os.path.join(build_dir, "generated", "kex_version.h")
    try:
        with open(header, encoding="utf-8") as f:
            match = re.search(r'#define KEX_VERSION_TEXT "([^"]+)"', f.read())
    except OSError:
        fail(f"{header} is missing: configure and build first")
    if not match:
        fail(f"no KEX_VERSION_TEXT in {header}")
    return match.group(1)


def objcopy():
    return os.environ.get("KEX_OBJCOPY", "i686-w64-mingw32-objcopy")


def link_time(path):
    """The TimeDateStamp of a PE file's header."""
    with open(path, "rb") as f:
        header = f.read(4096)
    pe = struct.unpack_from("<I", header, 0x3C)[0]
    if header[pe:pe + 4] != b"PE\0\0":
        fail(f"{path} is not a PE file")
    return struct.unpack_from("<I", header, pe + 8)[0]


def run(args, cwd=None, env=None):
    result = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"{' '.join(args)} failed:\n{result.stderr}")


def split_debug_information(built, release_dir, debug_dir):
    """The release copy of `built` without debug information and symbols, naming its
    <name>.debug file (the debug sections alone) in a debug link."""
    name = os.path.basename(built)
    debug_file = os.path.join(debug_dir, name + ".debug")
    # objcopy stamps the files it writes with the current time unless told a time: the link
    # time keeps the stamp a crash report names, and the same build packs to the same bytes.
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(link_time(built)))
    run([objcopy(), "--only-keep-debug", built, debug_file], env=env)
    # The debug link records the file's name and checksum; objcopy reads it from the folder
    # it runs in, so only the bare name lands in the binary.
    run([objcopy(), "--strip-all", "--add-gnu-debuglink=" + name + ".debug", built,
         os.path.join(release_dir, name)], cwd=debug_dir, env=env)


def user_readme(text):
    """The README without the developer sections (a section runs to the next '## ' heading)."""
    kept, skipping = [], False
    for line in text.splitlines(keepends=True):
        if line.startswith("## "):
            skipping = line[3:].strip() in DEVELOPER_SECTIONS
        if not skipping:
            kept.append(line)
    return "".join(kept).rstrip("\n") + "\n"


def copy_files(names, source_dir, target_dir):
    os.makedirs(target_dir, exist_ok=True)
    for name in names:
        source = os.path.join(source_dir, name)
        if not os.path.isfile(source):
            fail(f"{source} is missing")
        shutil.copyfile(source, os.path.join(target_dir, name))


def fill_release(release_dir):
    include_dir = os.path.join(ROOT, "include", "kex")
    copy_files(sorted(f for f in os.listdir(include_dir) if f.endswith(".h")), include_dir,
               os.path.join(release_dir, "include", "kex"))
    examples = os.path.join(ROOT, "examples")
    copy_files(sorted(f for f in os.listdir(examples) if f.endswith(".kex")), examples,
               os.path.join(release_dir, "examples"))
    copy_files(EXTENDER_KIT, os.path.join(examples, "extender"),
               os.path.join(release_dir, "examples", "extender"))
    copy_files(USER_DOCS, os.path.join(ROOT, "docs"), os.path.join(release_dir, "docs"))
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = user_readme(f.read())
    # Windows editors expect CRLF line ends in the text files a user opens.
    with open(os.path.join(release_dir, "README.md"), "w", encoding="utf-8", newline="\r\n") as f:
        f.write(readme)


def write_zip(folder, zip_path):
    """Zips `folder` with its own name as the top folder of every entry."""
    parent = os.path.dirname(folder)
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for directory, subdirs, files in os.walk(folder):
            subdirs.sort()
            for name in sorted(files):
                path = os.path.join(directory, name)
                entry = zipfile.ZipInfo(os.path.relpath(path, parent).replace(os.sep, "/"),
                                        ZIP_TIME)
                entry.compress_type = zipfile.ZIP_DEFLATED
                entry.external_attr = 0o644 << 16
                with open(path, "rb") as f:
                    archive.writestr(entry, f.read())


def size_text(path):
    return f"{os.path.getsize(path):>10,}  {os.path.relpath(path)}"


def main():
    parser = argparse.ArgumentParser(description="Pack the release of a built tree.")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--out", default=None, help="output folder (default: <build>/dist)")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    out_dir = os.path.abspath(args.out or os.path.join(build_dir, "dist"))
    version = read_version(build_dir)
    name = f"kex-{version}"
    release_dir = os.path.join(out_dir, name)
    debug_dir = os.path.join(out_dir, name + "-debug")
    for old in (release_dir, debug_dir):
        shutil.rmtree(old, ignore_errors=True)
    os.makedirs(release_dir)
    os.makedirs(debug_dir)

    built = [os.path.join(build_dir, "bin", b) for b in BINARIES]
    for path in built:
        if not os.path.isfile(path):
            fail(f"{path} is missing: build first")
        split_debug_information(path, release_dir, debug_dir)
    fill_release(release_dir)
    release_zip = os.path.join(out_dir, name + ".zip")
    debug_zip = os.path.join(out_dir, name + "-debug.zip")
    write_zip(release_dir, release_zip)
    write_zip(debug_dir, debug_zip)

    print(f"dist: release {version}")
    for path in [os.path.join(release_dir, b) for b in BINARIES] + [release_zip, debug_zip]:
        print(size_text(path))


if __name__ == "__main__":
    main()
