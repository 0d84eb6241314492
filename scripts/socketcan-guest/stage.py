#!/usr/bin/env python3
"""Puts together the socketcan leg's guest as an initramfs.

The guest holds busybox as its shell and init, the kernel's CAN modules, the Linux CAN utilities,
the build's programs and libraries at the paths they have here (so the tests' commands, their
run paths and their environment work unchanged) with every shared library they load, and a test
plan: one line for each test that ctest lists under the label socketcan, run as ctest would run it.
"""

import argparse
import json
import math
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

GUEST_SCRIPTS = Path(__file__).resolve().parent
CAN_MODULES = ["can", "can-raw", "can-dev", "vcan", "vxcan", "can-isotp"]
CAN_UTILS = ["cansend", "candump", "cangen", "canplayer", "isotpsend", "isotprecv", "isotpdump"]
# Without a TIMEOUT of its own a test gets this much, so a hung test still leaves time for the rest.
DEFAULT_TEST_SECONDS = 60
# The test properties that only order or schedule tests; the guest runs one test at a time.
SCHEDULING_PROPERTIES = {"LABELS", "COST", "DEPENDS", "PROCESSORS", "RESOURCE_LOCK", "RUN_SERIAL"}
GTEST_SKIP_PATTERN = "\\[  SKIPPED \\]"


class StageError(Exception):
    pass


def is_elf_program_or_library(path):
    """An ELF executable or shared object, not an object file or a script."""
    with open(path, "rb") as file:
        header = file.read(18)
    return len(header) == 18 and header[:4] == b"\x7fELF" and header[16] in (2, 3)


def shared_libraries(path):
    """The shared libraries the dynamic loader gives a program or library, as absolute paths."""
    result = subprocess.run(["ldd", str(path)], capture_output=True, text=True)
    if result.returncode != 0:
        if "not a dynamic executable" in result.stdout + result.stderr:
            return []
        raise StageError(f"ldd {path}: {result.stderr.strip()}")
    libraries = []
    for line in result.stdout.splitlines():
        line = line.strip()
        if "=> not found" in line:
            raise StageError(f"{path} needs {line.split()[0]}, which this machine lacks")
        if "=>" in line:
            target = line.split("=>", 1)[1].split()[0]
        else:
            target = line.split()[0]
        if target.startswith("/"):
            libraries.append(target)
    return libraries


class GuestRoot:
    def __init__(self, root):
        self.root = root
        self.copied = set()

    def make_skeleton(self):
        if self.root.exists():
            shutil.rmtree(self.root)
        self.root.mkdir(parents=True)
        # The same merged or split /usr as this machine, so library paths from ldd hold there too.
        for top in ("bin", "sbin", "lib", "lib64"):
            host = Path("/") / top
            if host.is_symlink():
                (self.root / "usr" / top).mkdir(parents=True, exist_ok=True)
                (self.root / top).symlink_to(host.readlink())
            else:
                (self.root / top).mkdir()
        for folder in ("dev", "proc", "sys", "tmp", "root", "vel", "usr/bin", "usr/sbin"):
            (self.root / folder).mkdir(parents=True, exist_ok=True)

    def path(self, guest_path):
        return self.root / str(guest_path).lstrip("/")

    def add_file(self, source, guest_path=None, strip=False, mode=None):
        """Copies a file (following links) to its own path, or to guest_path, in the guest."""
        source = Path(source)
        target = self.path(guest_path or source)
        if target in self.copied:
            return
        target.parent.mkdir(parents=True, exist_ok=True)
        if strip:
            # Debug information only makes the guest bigger and slower to load.
            subprocess.run(["objcopy", "--strip-debug", str(source), str(target)], check=True)
        else:
            shutil.copyfile(source, target)
        target.chmod(mode if mode is not None else source.stat().st_mode & 0o777)
        self.copied.add(target)

    def add_link(self, source):
        """A symbolic link as it is (libVelAPI.so.1 and the like: the names the loader asks for)."""
        target = self.path(source)
        if target in self.copied:
            return
        target.parent.mkdir(parents=True, exist_ok=True)
        target.symlink_to(Path(source).readlink())
        self.copied.add(target)

    def add_program(self, source, strip=False):
        """A program or library and, recursively through ldd, every shared library it loads."""
        if self.path(source) in self.copied:
            return
        self.add_file(source, strip=strip)
        for library in shared_libraries(source):
            self.add_file(library)


def module_dependencies(module_file):
    """The names in a kernel module's "depends=" entry."""
    with tempfile.NamedTemporaryFile() as section:
        subprocess.run(["objcopy", "-O", "binary", "--only-section=.modinfo", str(module_file),
                        section.name], check=True)
        entries = Path(section.name).read_bytes().split(b"\0")
    for entry in entries:
        if entry.startswith(b"depends="):
            return [name for name in entry[len(b"depends="):].decode().split(",") if name]
    return []


def resolve_modules(modules_root, wanted):
    """The module files for the wanted modules and their dependencies, dependencies first."""
    def key(name):
        return name.replace("-", "_")

    files = {key(path.name[:-len(".ko")]): path for path in modules_root.rglob("*.ko")}
    ordered, seen = [], set()

    def visit(name):
        if key(name) in seen:
            return
        seen.add(key(name))
        if key(name) not in files:
            raise StageError(f"the kernel in {modules_root} has no module {name}")
        for dependency in module_dependencies(files[key(name)]):
            visit(dependency)
        ordered.append(files[key(name)])

    for name in wanted:
        visit(name)
    return ordered


def socketcan_tests(build):
    listing = subprocess.run(
        ["ctest", "--test-dir", str(build), "-L", "^socketcan$", "--show-only=json-v1"],
        capture_output=True, text=True, check=True)
    return json.loads(listing.stdout)["tests"]


def plan_line(test, build):
    """The guest's command for one test, or None for a disabled one."""
    name = test["name"]
    properties = {entry["name"]: entry["value"] for entry in test.get("properties", [])}
    if properties.pop("DISABLED", False):
        return None
    if "command" not in test:
        raise StageError(f"test {name} has no command")
    limit = math.ceil(properties.pop("TIMEOUT", DEFAULT_TEST_SECONDS))
    directory = properties.pop("WORKING_DIRECTORY", str(build))
    expect = "fail" if properties.pop("WILL_FAIL", False) else "pass"
    environment = properties.pop("ENVIRONMENT", [])
    skip = properties.pop("SKIP_REGULAR_EXPRESSION", [GTEST_SKIP_PATTERN])
    if skip != [GTEST_SKIP_PATTERN]:
        raise StageError(f"test {name}: the guest only knows GoogleTest's skip pattern")
    unknown = set(properties) - SCHEDULING_PROPERTIES
    if unknown:
        # Run without them, the test's verdict could differ from ctest's.
        raise StageError(f"test {name}: the guest does not handle {', '.join(sorted(unknown))}")
    words = ["run_test", name, str(limit), directory, expect]
    if environment:
        words += ["env", *environment]
    words += test["command"]
    return " ".join(shlex.quote(word) for word in words), directory


def add_build_outputs(guest, build):
    """What the build made to run, from its output folders: the programs and libraries, among
    them the drivers, that the tests may start or load besides their own program."""
    drivers = sorted(path for path in (build / "drivers").glob("*") if path.is_dir())
    folders = [build / "bin", *drivers]
    for folder in folders:
        for path in sorted(folder.iterdir()):
            if path.is_symlink():
                if path.resolve().parent == folder.resolve():
                    guest.add_link(path)
            elif path.is_file() and is_elf_program_or_library(path):
                guest.add_program(path, strip=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, required=True, help="the build tree (build/ci)")
    parser.add_argument("--kernel", type=Path, required=True, help="the unpacked kernel package")
    parser.add_argument("--out", type=Path, required=True, help="where the guest is put together")
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH",
                        help="a program to run after the tests, its output shown (a benchmark)")
    parser.add_argument("--program-seconds", type=int, default=120)
    parser.add_argument("--program-environment", action="append", default=[], metavar="NAME=VALUE",
                        help="a variable for those programs")
    args = parser.parse_args()
    build = args.build.resolve()

    vmlinuz = sorted((args.kernel / "boot").glob("vmlinuz-*"))
    if len(vmlinuz) != 1:
        raise StageError(f"{args.kernel}/boot holds {len(vmlinuz)} kernels, not one")
    release = vmlinuz[0].name[len("vmlinuz-"):]

    tests = socketcan_tests(build)
    if not tests:
        raise StageError(f"ctest lists no test labelled socketcan in {build}")

    guest = GuestRoot(args.out / "root")
    guest.make_skeleton()
    guest.add_file(GUEST_SCRIPTS / "init", "/init", mode=0o755)
    guest.add_file(GUEST_SCRIPTS / "run-tests", "/vel/run-tests", mode=0o755)
    busybox = shutil.which("busybox") or "/bin/busybox"
    if shared_libraries(busybox):
        raise StageError(f"{busybox} is not the static busybox (busybox-static)")
    guest.add_file(busybox, "/bin/busybox", mode=0o755)

    modules = resolve_modules(args.kernel / "lib" / "modules" / release, CAN_MODULES)
    for module in modules:
        guest.add_file(module, f"/lib/modules/{release}/{module.name}", mode=0o644)
    guest.path("/vel/modules").write_text(
        "".join(f"/lib/modules/{release}/{module.name}\n" for module in modules))

    for tool in CAN_UTILS:
        found = shutil.which(tool)
        if not found:
            raise StageError(f"{tool} is missing: install can-utils")
        guest.add_program(found)

    add_build_outputs(guest, build)
    lines = []
    for test in tests:
        planned = plan_line(test, build)
        if planned is None:
            continue
        line, directory = planned
        guest.path(directory).mkdir(parents=True, exist_ok=True)
        guest.add_program(test["command"][0], strip=True)
        lines.append(line)
    for entry in args.program:
        name, _, path = entry.partition("=")
        guest.add_program(Path(path).resolve(), strip=True)
        words = ["run_program", name, str(args.program_seconds)]
        if args.program_environment:
            words += ["env", *args.program_environment]
        words.append(str(Path(path).resolve()))
        lines.append(" ".join(shlex.quote(word) for word in words))
    guest.path("/vel/plan").write_text("".join(line + "\n" for line in lines))

    initramfs = args.out / "initramfs.cpio"
    with open(initramfs, "wb") as archive:
        names = subprocess.run(["find", "."], cwd=guest.root, capture_output=True, check=True)
        subprocess.run([busybox, "cpio", "-o", "-H", "newc", "-R", "0:0"], cwd=guest.root,
                       input=names.stdout, stdout=archive, stderr=subprocess.DEVNULL, check=True)
    print(f"kernel={vmlinuz[0]}")
    print(f"initramfs={initramfs}")
    # Each line of the plan reports once; the host counts the reports against it.
    print(f"reports={len(lines)}")


if __name__ == "__main__":
    try:
        main()
    except (StageError, subprocess.CalledProcessError, OSError) as error:
        print(f"stage: {error}", file=sys.stderr)
        sys.exit(1)
