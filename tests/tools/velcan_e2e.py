#!/usr/bin/python3
"""End-to-end tests of velcan: the built tool run as separate processes on the simulator.

Usage: velcan_e2e.py --bin BIN_DIR --not-a-driver DIR CASE, or velcan_e2e.py --list for the cases.

Every process of a case runs with the same VELSIM_INSTANCE, named after the case and this
driver's process id, so that cases running in parallel never share a bus. A dumper is always
started first, and the senders only once it has printed its ready line.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

STATUS = re.compile(r"\b[A-Z][A-Z0-9_]+ \(-?[0-9]+\)")
PROCESS_TIMEOUT = 30.0
NET = "VIRTUAL_DEVICE_1_CH1"
NET2 = "VIRTUAL_DEVICE_2_CH1"


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Tool:
    """One running process whose output is collected line by line as it comes."""

    def __init__(self, env, args):
        self.args = args
        self.process = subprocess.Popen(args, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.lines = {"stdout": [], "stderr": []}
        self.changed = threading.Condition()
        self.readers = [threading.Thread(target=self._collect, args=(name, stream), daemon=True)
                        for name, stream in (("stdout", self.process.stdout),
                                             ("stderr", self.process.stderr))]
        for reader in self.readers:
            reader.start()

    def _collect(self, name, stream):
        for line in stream:
            with self.changed:
                self.lines[name].append(line.rstrip("\n"))
                self.changed.notify_all()

    def wait_for_line(self, stream, pattern, timeout=PROCESS_TIMEOUT):
        """Waits until the stream has a line matching pattern; fails if the process ends first."""
        deadline = time.monotonic() + timeout
        regex = re.compile(pattern)
        with self.changed:
            while True:
                if any(regex.search(line) for line in self.lines[stream]):
                    return
                if self.process.poll() is not None and not any(r.is_alive() for r in self.readers):
                    raise Failure(f"{self.args[1]} ended before printing /{pattern}/: "
                                  f"{self.lines}")
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    self.process.kill()
                    raise Failure(f"no /{pattern}/ from {self.args[1]} in {timeout} s")
                self.changed.wait(min(remaining, 0.1))

    def finish(self, timeout=PROCESS_TIMEOUT):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure(f"{' '.join(self.args)} did not end in {timeout} s")
        for reader in self.readers:
            reader.join()
        return code, self.lines["stdout"], self.lines["stderr"]


class Case:
    def __init__(self, bin_dir, not_a_driver, name):
        self.bin_dir = bin_dir
        self.not_a_driver = not_a_driver
        self.velcan = os.path.join(bin_dir, "velcan")
        self.instance = f"velcan-{name}-{os.getpid()}"
        self.env = dict(os.environ, VELSIM_INSTANCE=self.instance)
        self.tmp = tempfile.mkdtemp(prefix=f"velcan-{name}-")

    def cleanup(self):
        shutil.rmtree(self.tmp, ignore_errors=True)
        # The simulator keeps a bus in shared memory for as long as it exists; this one was
        # named for this run alone.
        shm = "/dev/shm"
        if os.path.isdir(shm):
            for entry in os.listdir(shm):
                if self.instance in entry:
                    os.unlink(os.path.join(shm, entry))

    def start(self, *args, env=None):
        return Tool(env or self.env, [self.velcan, *args])

    def run(self, *args, env=None, timeout=PROCESS_TIMEOUT):
        return self.start(*args, env=env).finish(timeout)

    def ok(self, *args, **kwargs):
        code, out, err = self.run(*args, **kwargs)
        expect(code == 0, f"velcan {' '.join(args)} exited {code}: {err}")
        return out, err

    def start_dump(self, *args):
        dump = self.start("dump", *args)
        dump.wait_for_line("stderr", r"^velcan dump: listening on ")
        return dump

    def path(self, name):
        return os.path.join(self.tmp, name)


def frame_lines(lines):
    """The frame part of console lines: net, identifier, length and bytes."""
    return [line.split(None, 1)[1] if line.startswith("(") else line.strip() for line in lines]


def read_log(path):
    """The frames of a log as python-can's CanutilsLogReader reads them."""
    import can  # Debian's python3-can, in /usr/bin/python3
    with can.CanutilsLogReader(path) as reader:
        return list(reader)


# --- cases ------------------------------------------------------------------------------------

def case_send_dump(c):
    """Frames of one send process reach a dump process whole and in order, on every path."""
    sent = ["123#DEADBEEF", "1ABCDEF0#01.02", "7FF#R2", "000#", "0AB#0011223344556677"]
    shown = ["VIRTUAL_DEVICE_1_CH1  123   [4]  DE AD BE EF",
             "VIRTUAL_DEVICE_1_CH1  1ABCDEF0   [2]  01 02",
             "VIRTUAL_DEVICE_1_CH1  7FF   [2]  remote request",
             "VIRTUAL_DEVICE_1_CH1  000   [0]",
             "VIRTUAL_DEVICE_1_CH1  0AB   [8]  00 11 22 33 44 55 66 77"]
    for path in ([], ["--write"], ["--confirmed"]):
        dump = c.start_dump("--count", str(len(sent)), "--timeout", "10000", NET)
        c.ok("send", *path, NET, *sent)
        code, out, err = dump.finish()
        expect(code == 0, f"dump exited {code}: {err}")
        expect([line.strip() for line in out] == shown, f"{path}: dump showed {out}")
        expect(err[-1] == f"velcan dump: {len(sent)} frames, 0 lost", f"summary: {err}")


def case_send_order(c):
    """Several send processes one after another: the dump keeps their order, across two nets."""
    dump = c.start_dump("--count", "40", "--timeout", "10000", NET, NET2)
    for i in range(20):
        c.ok("send", NET, f"{i:03X}#{i:02X}")
        c.ok("send", NET2, f"{0x100 + i:08X}#R")
    code, out, err = dump.finish()
    expect(code == 0, f"dump exited {code}: {err}")
    lines = frame_lines(out)
    on1 = [l.split()[1] for l in lines if l.startswith(NET)]
    on2 = [l.split()[1] for l in lines if l.startswith(NET2)]
    expect(on1 == [f"{i:03X}" for i in range(20)], f"order on {NET}: {on1}")
    expect(on2 == [f"{0x100 + i:08X}" for i in range(20)], f"order on {NET2}: {on2}")


def case_gen_count(c):
    """gen --count and dump --count agree, and the dump stops at its count however many come."""
    log = c.path("gen.log")
    dump = c.start_dump("--count", "300", "--timeout", "10000", "--quiet", "--log", log, NET)
    out, _ = c.ok("gen", "--count", "300", "--rate", "0", "--batch", "16", "--id", "i",
                  "--data", "i", "--len", "4", NET)
    expect(re.search(r"velcan gen: 300 frames, 0 errors", out[-1]), f"gen summary: {out}")
    code, shown, err = dump.finish()
    expect(code == 0 and shown == [], f"dump: {code} {shown} {err}")
    expect(err[-1] == "velcan dump: 300 frames, 0 lost", f"dump summary: {err}")
    with open(log) as f:
        lines = f.read().splitlines()
    expect(len(lines) == 300, f"{len(lines)} log lines")
    for i, line in enumerate(lines):
        frame = line.split()[2]
        expected = f"{i:03X}#{i & 0xFF:02X}{i >> 8:02X}0000"
        expect(frame == expected, f"log line {i}: {line}, expected {expected}")

    dump = c.start_dump("--count", "50", "--timeout", "10000", "--quiet", NET)
    c.ok("gen", "--count", "80", "--rate", "0", NET)
    code, _, err = dump.finish()
    expect(code == 0 and err[-1] == "velcan dump: 50 frames, 0 lost", f"dump: {code} {err}")


def case_log_python_can(c):
    """A log of two nets, every kind of frame, read back by python-can's reader."""
    log = c.path("frames.log")
    frames = {NET: ["123#DEADBEEF", "1ABCDEF0#01.02.03", "7FF#R", "7FF#R8", "000#",
                    "00000000#0011223344556677"],
              NET2: ["456#AA", "1FFFFFFF#R3", "001#FFFFFFFFFFFFFFFF"]}
    before = time.time()
    dump = c.start_dump("--count", "9", "--timeout", "10000", "--time", "a", "--log", log,
                        NET, NET2)
    for net, sent in frames.items():
        c.ok("send", net, *sent)
    code, out, err = dump.finish()
    after = time.time()
    expect(code == 0, f"dump exited {code}: {err}")
    expect(all(re.match(r"^\(\d{10}\.\d{6}\) ", line) for line in out), f"console: {out}")

    messages = read_log(log)
    expect(len(messages) == 9, f"python-can read {len(messages)} messages")
    got = {NET: [], NET2: []}
    for m in messages:
        expect(before - 1 <= m.timestamp <= after + 1, f"time stamp {m.timestamp}")
        got[m.channel].append(m)
    for net, sent in frames.items():
        expect(len(got[net]) == len(sent), f"{net}: {got[net]}")
        for text, m in zip(sent, got[net]):
            ident, data = text.split("#")
            expect(m.arbitration_id == int(ident, 16), f"{text}: id {m.arbitration_id:X}")
            expect(m.is_extended_id == (len(ident) == 8), f"{text}: extended {m.is_extended_id}")
            if data.startswith("R"):
                expect(m.is_remote_frame and m.dlc == int(data[1:] or "0"), f"{text}: {m}")
            else:
                raw = bytes.fromhex(data.replace(".", ""))
                expect(not m.is_remote_frame and bytes(m.data) == raw and m.dlc == len(raw),
                       f"{text}: {m}")
    stamps = [m.timestamp for m in messages if m.channel == NET]
    expect(stamps == sorted(stamps), f"time stamps out of order: {stamps}")


def case_filters(c):
    """The tool's id:mask and id~mask filters, and the driver's J2534 range filter."""
    sent = ["123#01", "124#02", "200#03", "12345678#04", "7FF#05"]
    cases = [
        ([f"{NET},120:7F0"], ["123", "124"]),
        ([f"{NET},123~7FF"], ["124", "200", "12345678", "7FF"]),
        (["--filter", "200:7FF", "--filter", "7FF:7FF", NET], ["200", "7FF"]),
        ([f"{NET},123:7FF", "--filter", "124:7FF"], ["123", "124"]),
        (["--j2534-range", "incl:100-1FF", NET], ["123", "124"]),
        (["--j2534-range", "excl:100-1FF", NET], ["200", "12345678", "7FF"]),
    ]
    for args, expected in cases:
        dump = c.start_dump("--timeout", "1000", *args)
        c.ok("send", NET, *sent)
        code, out, err = dump.finish()
        expect(code == 0, f"{args}: dump exited {code}: {err}")
        ids = [line.split()[1] for line in frame_lines(out)]
        expect(ids == expected, f"{args}: got {ids}, expected {expected}")


def case_lost_frames(c):
    """A dumper that falls behind reports the frames it lost and shows those that followed."""
    sent = 2300
    dump = c.start_dump("--timeout", "5000", "--quiet", NET)
    os.kill(dump.process.pid, signal.SIGSTOP)
    try:
        c.ok("gen", "--count", str(sent), "--rate", "0", "--batch", "100", "--id", "i", NET)
    finally:
        os.kill(dump.process.pid, signal.SIGCONT)
    code, _, err = dump.finish()
    expect(code == 0, f"dump exited {code}: {err}")
    notices = [line for line in err if "lost on VIRTUAL_DEVICE_1_CH1 before the next frame" in line]
    expect(notices, f"no lost-frame notice: {err}")
    summary = re.match(r"velcan dump: (\d+) frames, (\d+) lost", err[-1])
    expect(summary, f"summary: {err}")
    shown, lost = int(summary.group(1)), int(summary.group(2))
    expect(lost > 0 and shown > 0, f"shown {shown}, lost {lost}")
    expect(shown + lost == sent or lost >= 255 and shown + lost <= sent,
           f"shown {shown} + lost {lost} != sent {sent}")


def case_kline(c):
    """A K-Line stream of several frames from one process arrives whole in another."""
    stream = "".join(f"{i:02X}" for i in range(21))
    reader = c.start("kline", "read", "--baud", "KLINE10400", "--timeout", "5000",
                     "KLINE_UNIT_CH1", "21")
    reader.wait_for_line("stderr", r"^velcan kline read: listening on KLINE_UNIT_CH1")
    c.ok("kline", "send", "--baud", "10400", "KLINE_UNIT_CH1", stream)
    code, out, err = reader.finish()
    expect(code == 0, f"kline read exited {code}: {err}")
    expect(out == [" ".join(stream[i:i + 2] for i in range(0, len(stream), 2))],
           f"kline read printed {out}")


def case_eeprom(c):
    """Bytes written to a device's EEPROM by one process are read back by another."""
    c.ok("eeprom", "write", NET, "0x10",
         "DE.AD.BE.EF.01.02.03.04.05.06.07.08.09.0A.0B.0C.0D.0E.0F.10")
    out, _ = c.ok("eeprom", "read", NET, "16", "20")
    expect(out == ["00000010  DE AD BE EF 01 02 03 04 05 06 07 08 09 0A 0B 0C",
                   "00000020  0D 0E 0F 10"], f"eeprom read: {out}")
    out, _ = c.ok("eeprom", "read", NET, "0x12", "2")
    expect(out == ["00000012  BE EF"], f"eeprom read: {out}")


def case_join(c):
    """Joined nets make one bus; parted, they are two again."""
    c.ok("join", NET, NET2)
    dump = c.start_dump("--count", "1", "--timeout", "10000", NET2)
    c.ok("send", NET, "321#CAFE")
    code, out, err = dump.finish()
    expect(code == 0 and frame_lines(out) == [f"{NET2}  321   [2]  CA FE"], f"{code} {out} {err}")
    c.ok("join", "--part", NET, NET2)
    dump = c.start_dump("--count", "1", "--timeout", "1000", NET2)
    c.ok("send", NET, "321#CAFE")
    code, out, err = dump.finish()
    expect(code == 1 and out == [], f"parted nets still joined: {code} {out} {err}")


def case_stats_list(c):
    """stats shows every block; list shows the devices with their serial numbers."""
    out, _ = c.ok("stats", NET)
    text = "\n".join(out)
    for block in ("status    revisions:", "counters  ", "bus load  ", "filtered  "):
        expect(block in text, f"stats lacks '{block}': {out}")
    out, _ = c.ok("stats", "--interval", "50", "--count", "2", "--reset", "KLINE_UNIT_CH1")
    expect(sum(1 for line in out if line.endswith(") KLINE_UNIT_CH1")) == 2, f"stats: {out}")
    expect(any(line.startswith("counters  timer") for line in out), f"no counters: {out}")
    out, _ = c.ok("list")
    expect(out[0].split() == ["NET", "NUMBER", "NAME", "SERIAL", "STATUS", "FEATURES"], out)
    count = re.match(r"(\d+) devices?$", out[-1])
    expect(count and int(count.group(1)) == len(out) - 2 and len(out) > 2, f"list: {out}")
    for row in out[1:-1]:
        expect(re.match(r"^\S+\s+\d+\s.*\s\d+\s+0x[0-9A-F]{8}\s+0x[0-9A-F]{8}$", row), row)


def broken_driver_env(c):
    """A VELDRV32.dll first on the search path that is a library without the driver's exports."""
    return dict(c.env, LD_LIBRARY_PATH=c.not_a_driver)


def case_errors(c):
    """Every command's failure names the status and exits non-zero."""
    firmware = c.path("missing.bin")
    failing = [
        ["send", "--confirmed", "--tx-timeout", "100", NET, "123#11"],  # nobody acknowledges
        ["send", "99", "123#11"],
        ["dump", "--count", "1", "--timeout", "200", NET],
        ["dump", "99"],
        ["gen", "--confirmed", "--tx-timeout", "100", "--count", "3", NET],
        ["stats", "99"],
        ["kline", "send", "--tx-timeout", "100", "KLINE_UNIT_CH1", "0102"],
        ["kline", "read", "--timeout", "200", "KLINE_UNIT_CH1", "4"],
        ["eeprom", "read", NET, "0x7FFFFFF0", "16"],
        ["eeprom", "write", NET, "0x7FFFFFF0", "0102"],
        ["flash", firmware],
        ["join", "99", "98"],
    ]
    for args in failing:
        code, out, err = c.run(*args)
        expect(code == 1, f"velcan {' '.join(args)} exited {code}: {err}")
        expect(any(STATUS.search(line) for line in err), f"velcan {' '.join(args)}: {err}")
    code, _, err = c.run("dump", "--count", "1", "--timeout", "200", NET)
    expect("CAN_RX_TIMEOUT (-1)" in err[-1], err)
    code, _, err = c.run("flash", firmware)
    expect("CAN_FILE_NOT_FOUND (-27)" in err[-1], err)
    with open(firmware, "w") as f:
        f.write("not a firmware image\n")
    code, _, err = c.run("flash", "--net", NET2, firmware)
    expect(code == 1 and "CAN_FIRMWARE_UNSUPPORTED (-24)" in err[-1], err)
    ranges = [arg for i in range(40) for arg in ("--j2534-range", f"{2 * i:X}-{2 * i + 1:X}")]
    code, _, err = c.run("dump", *ranges, NET)
    expect(code == 1 and "CAN_TOO_MANY_J2534_RANGES (-19)" in err[-1], err)

    broken = broken_driver_env(c)
    for args in (["list"], ["send", NET, "123#"], ["join", NET, NET2]):
        code, _, err = c.run(*args, env=broken)
        expect(code == 1 and any("CAN_CANT_LOAD_VELDRV32DLL (-304)" in l for l in err),
               f"velcan {' '.join(args)} without a driver: {code} {err}")


def case_usage(c):
    """Bad arguments give a usage line and exit 2; --help works on every command."""
    commands = ["list", "send", "dump", "gen", "stats", "kline send", "kline read",
                "eeprom read", "eeprom write", "flash", "join"]
    for command in commands:
        out, _ = c.ok(*command.split(), "--help")
        expect(out[0].startswith(f"usage: velcan {command} "), f"{command} --help: {out}")
    bad = [
        ["send", NET, "12#11"], ["send", NET], ["send", "NO_SUCH_NET", "123#"],
        ["dump", "--count", "x", NET], ["dump", f"{NET},123"], ["dump"], ["dump", "--bogus", NET],
        ["gen", "--len", "9", NET], ["gen", "--data", "112", NET], ["gen", "--baud", "7k", NET],
        ["stats", "--filtered", "sw", NET], ["kline", "send", NET, "1"],
        ["kline", "read", NET, "x"], ["eeprom", "read", NET, "0", "x"],
        ["eeprom", "write", NET, "0", "X"], ["flash"], ["join", NET], ["list", "extra"],
        ["send", "--write", "--confirmed", NET, "123#"],
        ["dump", "--j2534-range", "1-2", "--j2534-pattern", "1:2:3:4", NET],
    ]
    for args in bad:
        code, _, err = c.run(*args)
        expect(code == 2, f"velcan {' '.join(args)} exited {code}: {err}")
        expect(any(line.startswith("usage: velcan ") for line in err), f"{args}: {err}")
    code, _, err = c.run("bogus")
    expect(code == 2 and err[0] == "velcan: unknown command 'bogus'", f"{code} {err}")


def case_demo(c):
    """The demo exchanges frames and a K-Line stream and shows counters and bus load."""
    code, out, err = Tool(c.env, [os.path.join(c.bin_dir, "vel-demo")]).finish()
    expect(code == 0, f"vel-demo exited {code}: {out} {err}")
    text = "\n".join(out)
    for needle in ("B received  123#112233", "B received  1ABCDEF0#DEADBEEF", "B received  7FF#R2",
                   "A received  321#CAFE", 'B received  25 bytes: "Hello from A over K-Line!"',
                   "counters  timer", "bus load  ", "done"):
        expect(needle in text, f"vel-demo output lacks '{needle}':\n{text}")
    code, _, err = Tool(broken_driver_env(c), [os.path.join(c.bin_dir, "vel-demo")]).finish()
    expect(code == 1 and "CAN_CANT_LOAD_VELDRV32DLL (-304)" in err[-1], f"{code} {err}")


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    if sys.argv[1:] == ["--list"]:
        print(";".join(CASES))
        return 0
    parser.add_argument("--bin", required=True, help="folder of velcan, vel-demo and the driver")
    parser.add_argument("--not-a-driver", required=True,
                        help="folder of a VELDRV32.dll that lacks the driver's exports")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    c = Case(args.bin, args.not_a_driver, args.case)
    try:
        CASES[args.case](c)
    except Failure as failure:
        print(f"FAILED {args.case}: {failure}", file=sys.stderr)
        return 1
    finally:
        c.cleanup()
    print(f"passed {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
