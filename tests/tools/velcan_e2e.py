#!/usr/bin/python3
"""End-to-end tests of velcan: the built tool run as separate processes on the simulator.

Usage: velcan_e2e.py --bin BIN_DIR --not-a-driver DIR CASE, or velcan_e2e.py --list for the cases.

Every process of a case runs with the same VELSIM_INSTANCE, named after the case and this
driver's process id, so that cases running in parallel never share a bus. A dumper is always
started first, and the senders only once it has printed its ready line.
"""

import argparse
import glob
import fcntl
import json
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

STATUS = re.compile(r"\b[A-Z][A-Z0-9_]+ \(-?[0-9]+\)")
PROCESS_TIMEOUT = 30.0
NET = "VIRTUAL_DEVICE_1_CH1"
NET2 = "VIRTUAL_DEVICE_2_CH1"
# The nets' short names, which logs carry.
LOG_NAMES = {NET: "virt1_ch1_27", NET2: "virt2_ch1_30"}


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Tool:
    """One running process whose output is collected line by line as it comes."""

    def __init__(self, env, args, stdout=None, stdin=None, cwd=None):
        """stdout: a file descriptor to give the process instead of collecting its output;
        stdin: one to read from (by default none, so that nothing waits for a terminal)."""
        self.args = args
        self.process = subprocess.Popen(args, env=env, cwd=cwd,
                                        stdin=subprocess.DEVNULL if stdin is None else stdin,
                                        stdout=subprocess.PIPE if stdout is None else stdout,
                                        stderr=subprocess.PIPE, text=True)
        self.lines = {"stdout": [], "stderr": []}
        self.changed = threading.Condition()
        streams = [("stdout", self.process.stdout), ("stderr", self.process.stderr)]
        self.readers = [threading.Thread(target=self._collect, args=(name, stream), daemon=True)
                        for name, stream in streams if stream is not None]
        for reader in self.readers:
            reader.start()

    def _collect(self, name, stream):
        for line in stream:
            with self.changed:
                # A Windows program under wine ends its lines with CR LF.
                self.lines[name].append(line.rstrip("\r\n"))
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
    def __init__(self, bin_dir, not_a_driver, name, emulator=(), console_event=""):
        self.bin_dir = bin_dir
        self.console_event = console_event
        self.not_a_driver = not_a_driver
        # The command that runs a program of a cross build (wine-run and its arguments), if any.
        self.emulator = list(emulator)
        suffix = ".exe" if self.emulator else ""
        self.velcan = os.path.join(bin_dir, "velcan" + suffix)
        self.demo = os.path.join(bin_dir, "vel-demo" + suffix)
        self.instance = f"velcan-{name}-{os.getpid()}"
        # Unpaced, whatever the caller's shell says: frames go out as fast as the tool hands
        # them over, which the lost-frame and bus-load cases count on and which keeps the cases
        # that send thousands quick. The cases of the wire's timing ask for pacing themselves.
        self.env = dict(os.environ, VELSIM_INSTANCE=self.instance, VELSIM_PACING="0")
        self.tmp = tempfile.mkdtemp(prefix=f"velcan-{name}-")
        self.instances = []  # further instances of the case, removed with its own

    def cleanup(self):
        shutil.rmtree(self.tmp, ignore_errors=True)
        for instance in getattr(self, "instances", []):
            self._remove_buses(instance)
        self._remove_buses(self.instance)

    def _remove_buses(self, instance):
        # The simulator keeps a bus until it is removed; this one was named for this run alone.
        for folder in self.object_folders():
            if os.path.isdir(folder):
                for entry in os.listdir(folder):
                    if instance in entry:
                        os.unlink(os.path.join(folder, entry))

    def object_folders(self):
        """The simulator's folders of this user's objects; under wine it lies in the prefix."""
        if self.emulator:
            prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
            return glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Local/velsim"))
        return [f"/dev/shm/velsim-{os.geteuid()}"]

    def start(self, *args, env=None, stdout=None, stdin=None, cwd=None):
        return Tool(env or self.env, [*self.emulator, self.velcan, *args], stdout, stdin, cwd)

    def run(self, *args, env=None, stdin=None, timeout=PROCESS_TIMEOUT, cwd=None):
        return self.start(*args, env=env, stdin=stdin, cwd=cwd).finish(timeout)

    def ok(self, *args, **kwargs):
        code, out, err = self.run(*args, **kwargs)
        expect(code == 0, f"velcan {' '.join(args)} exited {code}: {err}")
        return out, err

    def start_dump(self, *args, env=None, cwd=None):
        dump = self.start("dump", *args, env=env, cwd=cwd)
        dump.wait_for_line("stderr", r"^velcan dump: listening on ")
        return dump

    def path(self, name):
        return os.path.join(self.tmp, name)


CONSOLE_TIME = re.compile(r"^ \(([^)]*)\) ")
LATE_NOTE = re.compile(r", \d+ frames? late by more than 0\.2 ms \([^)]*\)")


def frame_lines(lines):
    """The frame part of console lines: net, identifier, length and bytes, with the spaces
    between them as candump has them."""
    return [CONSOLE_TIME.sub("", line).strip() for line in lines]


def console_times(lines):
    """The time stamps of console lines, as text; fails for a line without one."""
    stamps = [CONSOLE_TIME.match(line) for line in lines]
    expect(all(stamps), f"console lines without a time stamp: {lines}")
    return [m.group(1) for m in stamps]


def log_lines(lines):
    """(micros, channel, frame) of each line of a log: fails for a line of another layout."""
    parsed = []
    for line in lines:
        m = re.fullmatch(r"\((\d{10})\.(\d{6})\) (\S+) (\S+)", line)
        expect(m, f"not a log line: {line!r}")
        parsed.append((int(m.group(1)) * 1_000_000 + int(m.group(2)), m.group(3), m.group(4)))
    return parsed


def read_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def crc15(bits):
    crc = 0
    for bit in bits:
        feedback = bit ^ (crc >> 14 & 1)
        crc = crc << 1 & 0x7FFF
        if feedback:
            crc ^= 0x4599
    return crc


def wire_bits(frame):
    """Bits of a classic CAN frame in log notation on the wire, from start of frame to the end
    of the interframe space, with the stuff bits its bit pattern needs."""
    ident, data = frame.split("#")
    extended, remote = len(ident) == 8, data.startswith("R")
    payload = b"" if remote else bytes.fromhex(data)
    dlc = int(data[1:] or "0") if remote else len(payload)
    value = int(ident, 16)

    def field(number, width):
        return [number >> (width - 1 - i) & 1 for i in range(width)]

    bits = [0]  # start of frame
    if extended:  # base identifier, SRR, IDE, extension, RTR, r1, r0
        bits += field(value >> 18, 11) + [1, 1] + field(value & 0x3FFFF, 18) + [int(remote), 0, 0]
    else:  # identifier, RTR, IDE, r0
        bits += field(value, 11) + [int(remote), 0, 0]
    bits += field(dlc, 4)
    for byte in payload:
        bits += field(byte, 8)
    bits += field(crc15(bits), 15)
    stuffed, last, run = 0, None, 0
    for bit in bits:
        run = run + 1 if bit == last else 1
        last = bit
        if run == 5:  # the stuff bit, the complement, starts a run of its own
            stuffed, last, run = stuffed + 1, 1 - bit, 1
    return len(bits) + stuffed + 13  # CRC and ACK delimiters, ACK slot, end of frame, IFS


# Reads a log with python-can in whichever interpreter runs it, and prints what it read.
LOG_READER = """
import json, sys
import can
with can.CanutilsLogReader(sys.argv[1]) as reader:
    print(json.dumps([{"timestamp": m.timestamp, "channel": m.channel,
                       "arbitration_id": m.arbitration_id, "is_extended_id": m.is_extended_id,
                       "is_remote_frame": m.is_remote_frame, "dlc": m.dlc,
                       "data": bytes(m.data).hex()} for m in reader]))
"""


class LoggedMessage:
    def __init__(self, fields):
        self.__dict__.update(fields)
        self.data = bytes.fromhex(fields["data"])

    def __repr__(self):
        return f"LoggedMessage({self.__dict__})"


# Interpreters are asked in isolated mode: the PYTHON* variables, the user's site-packages and
# the working folder could otherwise hide or replace the installed python-can.
ISOLATED = "-I"


def python_with_can():
    """An interpreter that has python-can: the one running this script (CMake picks Debian's
    /usr/bin/python3, where python3-can lives, whenever it exists), else /usr/bin/python3. Not
    whatever comes first on PATH, which may be a user's Python without it. When none has it,
    the message carries what each of them said."""
    failures = []
    for python in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
        if not os.access(python, os.X_OK):
            failures.append(f"{python}: no such interpreter")
            continue
        result = subprocess.run([python, ISOLATED, "-c", "import can"], capture_output=True,
                                text=True)
        if result.returncode == 0:
            return python
        failures.append(f"{python} exited {result.returncode}: "
                        f"{result.stderr.strip() or 'no output'}")
    raise Failure("no interpreter could import python-can (Debian's python3-can, "
                  "scripts/install-deps): " + "; ".join(failures))


def read_log(path):
    """The frames of a log as python-can's CanutilsLogReader reads them."""
    python = python_with_can()
    result = subprocess.run([python, ISOLATED, "-c", LOG_READER, path], capture_output=True,
                            text=True, timeout=PROCESS_TIMEOUT)
    expect(result.returncode == 0, f"python-can ({python}) could not read the log: "
                                   f"{result.stderr}")
    return [LoggedMessage(fields) for fields in json.loads(result.stdout)]


def run_python_can(script, *args):
    """Runs a script with python-can in the interpreter that has it; its standard output."""
    python = python_with_can()
    result = subprocess.run([python, ISOLATED, "-c", script, *args], capture_output=True,
                            text=True, timeout=PROCESS_TIMEOUT)
    expect(result.returncode == 0, f"python-can ({python}) failed: {result.stderr}")
    return result.stdout


# python-can's converters: the log to ASC and to BLF, and each read back by python-can.
CONVERTED_READER = """
import json, subprocess, sys
import can
log, asc, blf = sys.argv[1:4]
for target in (asc, blf):
    subprocess.run([sys.executable, "-I", "-m", "can.logconvert", log, target], check=True)
def messages(reader):
    return [{"timestamp": m.timestamp, "channel": m.channel, "arbitration_id": m.arbitration_id,
             "is_extended_id": m.is_extended_id, "is_remote_frame": m.is_remote_frame,
             "dlc": m.dlc, "data": bytes(m.data).hex()} for m in reader]
with can.ASCReader(asc) as a, can.BLFReader(blf) as b:
    print(json.dumps({"asc": messages(a), "blf": messages(b)}))
"""

# python-can's writer: frames given as JSON, written as a candump log.
LOG_WRITER = """
import json, sys
import can
with can.CanutilsLogWriter(sys.argv[1]) as writer:
    for f in json.loads(sys.argv[2]):
        writer.on_message_received(can.Message(
            timestamp=f["timestamp"], channel=f["channel"], arbitration_id=f["id"],
            is_extended_id=f["extended"], is_remote_frame=f["remote"], dlc=f["dlc"],
            data=bytes.fromhex(f["data"])))
"""


def frame_fields(frame):
    """(identifier, extended, remote, length, data) of a frame in log notation."""
    ident, data = frame.split("#")
    remote = data.startswith("R")
    payload = b"" if remote else bytes.fromhex(data)
    return (int(ident, 16), len(ident) == 8, remote, int(data[1:] or "0") if remote else
            len(payload), payload)


# --- cases ------------------------------------------------------------------------------------

def case_send_dump(c):
    """Frames of one send process reach a dump process whole and in order, on every path."""
    sent = ["123#DEADBEEF", "1ABCDEF0#01.02", "7FF#R2", "000#", "0AB#0011223344556677"]
    # candump's layout: standard identifiers line up with extended ones once one has come.
    shown = ["  VIRTUAL_DEVICE_1_CH1  123   [4]  DE AD BE EF",
             "  VIRTUAL_DEVICE_1_CH1  1ABCDEF0   [2]  01 02",
             "  VIRTUAL_DEVICE_1_CH1       7FF   [2]  remote request",
             "  VIRTUAL_DEVICE_1_CH1       000   [0]",
             "  VIRTUAL_DEVICE_1_CH1       0AB   [8]  00 11 22 33 44 55 66 77"]
    for path in ([], ["--write"], ["--confirmed"]):
        dump = c.start_dump("--count", str(len(sent)), "--timeout", "10000", NET)
        c.ok("send", *path, NET, *sent)
        code, out, err = dump.finish()
        expect(code == 0, f"dump exited {code}: {err}")
        expect(out == shown, f"{path}: dump showed {out}")
        expect(err[-1] == f"velcan dump: {len(sent)} frames, 0 lost", f"summary: {err}")

    dump = c.start_dump("--count", str(len(sent)), "--timeout", "10000", "--time", "delta", NET)
    c.ok("send", NET, *sent)
    code, out, err = dump.finish()
    expect(code == 0, f"dump exited {code}: {err}")
    stamps = console_times(out)
    expect(all(re.fullmatch(r"\d{3,}\.\d{6}", t) for t in stamps) and stamps[0] == "000.000000",
           f"delta stamps: {out}")
    expect(frame_lines(out) == [line.strip() for line in shown], f"with delta stamps: {out}")

    # One of a kind: "1 frame", in the dump's summary and in gen's.
    dump = c.start_dump("--count", "1", "--timeout", "10000", NET)
    out, _ = c.ok("gen", "--count", "1", NET)
    code, _, err = dump.finish()
    expect(code == 0 and err[-1] == "velcan dump: 1 frame, 0 lost", f"summary: {err}")
    expect(out[-1].startswith("velcan gen: 1 frame, 0 errors, "), f"gen: {out}")


def case_send_order(c):
    """Several send processes one after another: the dump keeps their order, across two nets."""
    dump = c.start_dump("--count", "40", "--timeout", "10000", "--time", "zero", NET, NET2)
    for i in range(20):
        c.ok("send", NET, f"{i:03X}#{i:02X}")
        c.ok("send", NET2, f"{0x100 + i:08X}#R")
    code, out, err = dump.finish()
    expect(code == 0, f"dump exited {code}: {err}")
    seconds = [float(t) for t in console_times(out)]
    expect(seconds[0] == 0 and seconds == sorted(seconds) and seconds[-1] > 0,
           f"time since the first frame: {seconds}")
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
    expect(len(out) == 1 and re.match(r"velcan gen: 300 frames, 0 errors, [0-9.]+ frames/s in "
                                      r"[0-9.]+ s$", out[0]), f"gen into a pipe: {out}")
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


def case_fd_frames(c):
    """CAN FD frames from send, gen and play through dump's console and log lines, as candump
    shows and logs them, and back through play; refusals that send nothing."""
    sent = ["123##1DEADBEEF", "1ABCDEF0##0" + "AA" * 12, "7FF##0" + "11" * 9, "456#0102",
            "00000001##3" + "55" * 64]
    shown = ["  VIRTUAL_DEVICE_1_CH1  123  [04]  DE AD BE EF",
             "  VIRTUAL_DEVICE_1_CH1  1ABCDEF0  [12]  " + " ".join(["AA"] * 12),
             "  VIRTUAL_DEVICE_1_CH1       7FF  [12]  " + " ".join(["11"] * 9 + ["00"] * 3),
             "  VIRTUAL_DEVICE_1_CH1       456   [2]  01 02",
             "  VIRTUAL_DEVICE_1_CH1  00000001  [64]  " + " ".join(["55"] * 64)]
    # ESI is the sending controller's: the frame goes without it.
    logged = ["123##1DEADBEEF", "1ABCDEF0##0" + "AA" * 12, "7FF##0" + "11" * 9 + "000000",
              "456#0102", "00000001##1" + "55" * 64]
    for path in ([], ["--confirmed"]):
        dump = c.start_dump("--count", str(len(sent)), "--timeout", "10000", NET)
        log = c.start_dump("-L", "--count", str(len(sent)), "--timeout", "10000", NET)
        c.ok("send", *path, NET, *sent)
        code, out, err = dump.finish()
        expect(code == 0 and out == shown, f"{path}: dump showed {out} ({err})")
        code, lines, err = log.finish()
        expect(code == 0, f"log dump exited {code}: {err}")
        expect([f for _, _, f in log_lines(lines)] == logged, f"{path}: logged {lines}")

    # The log plays back as it was logged.
    replay = c.path("fd.log")
    with open(replay, "w") as f:
        f.write("\n".join(lines) + "\n")
    dump = c.start_dump("-L", "--count", str(len(sent)), "--timeout", "10000", NET2)
    c.ok("play", "-I", replay, f"{NET2}={LOG_NAMES[NET]}")
    code, lines, err = dump.finish()
    expect([f for _, _, f in log_lines(lines)] == logged, f"replayed: {lines} ({err})")

    # cangen -f and -b: FD lengths only, BRS with -b.
    dump = c.start_dump("-L", "--count", "32", "--timeout", "10000", NET)
    c.ok("gen", "-b", "-L", "i", "-D", "r", "-I", "321", "-n", "32", "-r", "0", NET)
    code, lines, err = dump.finish()
    frames = [f for _, _, f in log_lines(lines)]
    lengths = [len(f.split("##1")[1]) // 2 for f in frames if f.startswith("321##1")]
    expect(lengths == [0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64] * 2,
           f"gen -b -L i: {frames}")

    # Refused whole: nothing of the call reaches the net.
    dump = c.start_dump("-L", "--count", "1", "--timeout", "10000", NET)
    for bad in (["123##1" + "00" * 65], ["123##R"], ["123##1AA", "--write"]):
        code, _, err = c.run("send", NET, "000#01", *bad)
        expect(code != 0, f"send {bad} succeeded: {err}")
    for bad in (["-f", "-R"], ["-f", "-L", "9"]):
        code, _, err = c.run("gen", "-n", "1", *bad, NET)
        expect(code != 0, f"gen {bad} succeeded: {err}")
    c.ok("send", NET, "7FD#454E")
    code, lines, err = dump.finish()
    expect([f for _, _, f in log_lines(lines)] == ["7FD#454E"], f"after the refusals: {lines}")

    # stats tells the net's data bit rate, which --data-bitrate sets.
    out, _ = c.ok("stats", "-i", "50", "--data-bitrate", "5M", NET)
    expect("fd        data bit rate 5000000 bit/s" in out, f"stats: {out}")
    code, _, err = c.run("send", "--data-bitrate", "100", NET, "123##1AA")
    expect(code != 0 and "CAN_INVALID_PARAMETER" in "\n".join(err), f"a rate too low: {err}")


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
    expect(all(re.fullmatch(r"\d{10}\.\d{6}", t) for t in console_times(out)), f"console: {out}")

    messages = read_log(log)
    expect(len(messages) == 9, f"python-can read {len(messages)} messages")
    got = {name: [] for name in LOG_NAMES.values()}
    for m in messages:
        expect(before - 1 <= m.timestamp <= after + 1, f"time stamp {m.timestamp}")
        expect(m.channel in got, f"channel {m.channel!r}")
        got[m.channel].append(m)
    for net, sent in frames.items():
        received = got[LOG_NAMES[net]]
        expect(len(received) == len(sent), f"{net}: {received}")
        for text, m in zip(sent, received):
            ident, data = text.split("#")
            expect(m.arbitration_id == int(ident, 16), f"{text}: id {m.arbitration_id:X}")
            expect(m.is_extended_id == (len(ident) == 8), f"{text}: extended {m.is_extended_id}")
            if data.startswith("R"):
                expect(m.is_remote_frame and m.dlc == int(data[1:] or "0"), f"{text}: {m}")
            else:
                raw = bytes.fromhex(data.replace(".", ""))
                expect(not m.is_remote_frame and bytes(m.data) == raw and m.dlc == len(raw),
                       f"{text}: {m}")
    stamps = [m.timestamp for m in messages if m.channel == LOG_NAMES[NET]]
    expect(stamps == sorted(stamps), f"time stamps out of order: {stamps}")


def case_paced_stamps(c):
    """A paced burst on the simulator, dumped with --log: the stamps are the driver's arrival
    times, strictly increasing, each gap the wire time of its frame; python-can reads the same
    stamps, and a dump showing deltas shows the same gaps."""
    env = dict(c.env, VELSIM_PACING="1")
    log = c.path("burst.log")
    before = time.time()
    dump = c.start_dump("--count", "64", "--timeout", "10000", "--quiet", "--log", log, NET,
                        env=env)
    deltas = c.start_dump("--count", "64", "--timeout", "10000", "--time", "d", NET, env=env)
    # Two bursts, each sent in one call so that its frames follow each other on the wire:
    # standard frames of 8 bytes, then extended ones of random lengths.
    bursts = [["--seed", "3"], ["--seed", "4", "--extended", "--len", "r"]]
    for burst in bursts:
        c.ok("gen", "--count", "32", "--batch", "32", "--rate", "0", *burst, NET, env=env)
    code, _, err = dump.finish()
    after = time.time()
    expect(code == 0, f"dump exited {code}: {err}")
    logged = log_lines(read_lines(log))
    expect(len(logged) == 64, f"{len(logged)} frames logged")
    stamps = [micros for micros, _, _ in logged]
    expect(all(a < b for a, b in zip(stamps, stamps[1:])), f"stamps not increasing: {stamps}")
    expect(before * 1e6 - 1e6 < stamps[0] and stamps[-1] < after * 1e6 + 1e6,
           f"stamps {stamps[0]} to {stamps[-1]} not within {before} to {after}")
    bit_time = 2  # microseconds at 500 kbit/s
    for i in range(1, 64):
        if i == 32:
            continue  # the second burst starts when its process does
        wire = wire_bits(logged[i][2]) * bit_time
        gap = stamps[i] - stamps[i - 1]
        expect(abs(gap - wire) <= 0.02 * wire,
               f"frame {i} {logged[i][2]}: gap {gap} us, on the wire {wire} us")

    messages = read_log(log)
    expect([round(m.timestamp * 1e6) for m in messages] == stamps,
           f"python-can read other stamps: {[m.timestamp for m in messages][:4]}...")

    code, out, err = deltas.finish()
    expect(code == 0, f"delta dump exited {code}: {err}")
    shown = [round(float(t) * 1e6) for t in console_times(out)]
    gaps = [0] + [b - a for a, b in zip(stamps, stamps[1:])]
    expect(shown == gaps, f"deltas shown {shown[:6]}..., gaps logged {gaps[:6]}...")


def case_default_bus_paced(c):
    """A bus made without VELSIM_PACING is paced: the frames of one send arrive one wire time
    apart, each with a stamp of its own. VELSIM_PACING=0, or --unpaced on the velcan that makes
    the bus, gives one where they arrive together; the setting is the bus's, so a sender
    without the option on that bus sends unpaced too."""
    frames = ["001#01", "002#02", "003#03"]
    paced = dict(c.env)
    del paced["VELSIM_PACING"]
    log = c.path("default.log")
    dump = c.start_dump("--count", "3", "--timeout", "10000", "--quiet", "--log", log, NET,
                        env=paced)
    c.ok("send", NET, *frames, env=paced)
    code, _, err = dump.finish()
    expect(code == 0, f"dump exited {code}: {err}")
    logged = log_lines(read_lines(log))
    expect([frame for _, _, frame in logged] == frames, f"logged {logged}")
    stamps = [micros for micros, _, _ in logged]
    bit_time = 2  # microseconds at 500 kbit/s, the nets' rate on a new bus
    for i in (1, 2):
        wire = wire_bits(frames[i]) * bit_time
        expect(stamps[i] - stamps[i - 1] >= wire,
               f"{frames[i]} arrived {stamps[i] - stamps[i - 1]} us after {frames[i - 1]}, "
               f"less than its {wire} us on the wire: {logged}")

    unpaced = dict(paced, VELSIM_INSTANCE=c.instance + "-unpaced")
    log = c.path("unpaced.log")
    dump = c.start("--unpaced", "dump", "--count", "3", "--timeout", "10000", "--quiet",
                   "--log", log, NET, env=unpaced)
    dump.wait_for_line("stderr", r"^velcan dump: listening on ")
    c.ok("send", NET, *frames, env=unpaced)
    code, _, err = dump.finish()
    expect(code == 0, f"unpaced dump exited {code}: {err}")
    logged = log_lines(read_lines(log))
    expect(len({micros for micros, _, _ in logged}) == 1 and len(logged) == 3,
           f"an unpaced send of three frames did not share one stamp: {logged}")


def case_log_outputs(c):
    """candump's -l (a file of a generated name, nothing printed) and -L (log lines on standard
    output), --log FILE beside them and --log - for standard output; -l takes no value."""
    sent = ["123#11", "00000123#22", "7FF#R"]
    logged = ["123#11", "00000123#22", "7FF#R"]

    dump = c.start_dump("-l", "-n", "3", "-T", "10000", NET, cwd=c.tmp)
    c.ok("send", NET, *sent)
    code, out, err = dump.finish()
    expect(code == 0 and out == [], f"-l: exited {code}, printed {out}: {err}")
    names = [n for n in os.listdir(c.tmp) if n.startswith("candump-")]
    expect(len(names) == 1 and re.fullmatch(r"candump-\d{4}-\d\d-\d\d_\d{6}\.log", names[0]),
           f"-l made {os.listdir(c.tmp)}")
    expect(f"velcan dump: logging to {names[0]}" in err, f"-l: {err}")
    expect([f for _, _, f in log_lines(read_lines(os.path.join(c.tmp, names[0])))] == logged,
           f"-l log: {read_lines(os.path.join(c.tmp, names[0]))}")
    expect(not os.path.exists(os.path.join(c.tmp, "-T")), "-l took -T as a file name")

    # -q keeps console lines off standard output, not a log asked for there.
    for args in (["-L"], ["--log", "-"], ["-q", "--log", "-"]):
        dump = c.start_dump(*args, "-n", "3", "-T", "10000", NET, cwd=c.tmp)
        c.ok("send", NET, *sent)
        code, out, err = dump.finish()
        expect(code == 0, f"{args}: exited {code}: {err}")
        expect([f for _, _, f in log_lines(out)] == logged, f"{args}: printed {out}")
        expect(not os.path.exists(os.path.join(c.tmp, "-")), f"{args} made a file named -")

    log = c.path("beside.log")
    dump = c.start_dump("-L", "--log", log, "-n", "3", "-T", "10000", NET)
    c.ok("send", NET, *sent)
    code, out, err = dump.finish()
    expect(code == 0 and out == read_lines(log) and len(out) == 3, f"-L and --log: {out} {err}")

    dump = c.start_dump("-L", "--log-name", f"{NET}=can0", "-n", "2", "-T", "10000", NET, NET2)
    c.ok("send", NET, "123#11")
    c.ok("send", NET2, "123#22")
    code, out, err = dump.finish()
    expect(code == 0 and [(ch, f) for _, ch, f in log_lines(out)] ==
           [("can0", "123#11"), (LOG_NAMES[NET2], "123#22")], f"--log-name: {out} {err}")

    for args in (["-l", "--log", log], ["-L", "-t", "a"], ["--log", "-", "-t", "d"],
                 ["-q", "-L"], ["--log-name", f"{NET}=VIRTUAL_DEVICE_1_CH1"],
                 ["--log-name", f"{NET2}=can0"]):
        code, _, err = c.run("dump", *args, NET)
        expect(code == 2 and err[-1].startswith("usage: velcan dump "), f"{args}: {code} {err}")


def write_log(path, records):
    """records: (micros, channel, frame) in the log's order."""
    with open(path, "w") as f:
        for micros, channel, frame in records:
            f.write(f"({micros // 1_000_000:010d}.{micros % 1_000_000:06d}) {channel} {frame}\n")


LATE_LINE = re.compile(r"^velcan play: .*, line (\d+): sent \d+\.\d ms late$")
LATE_COUNT = re.compile(r", (\d+) frames? late by more than 0\.2 ms")


def sent_late(err, log, parse=lambda line: line):
    """The records of a log that velcan play -v told were sent late, checked against the count
    in its summary. parse turns a line of the log into a log line."""
    lines = [int(m.group(1)) for m in map(LATE_LINE.match, err) if m]
    counted = LATE_COUNT.search(err[-1])
    expect(len(lines) == (int(counted.group(1)) if counted else 0),
           f"late frames told {lines}, summary: {err[-1]}")
    text = read_lines(log)
    return {log_lines([parse(text[n - 1])])[0] for n in lines}


def expect_same_replay(reference, replayed, what, late=frozenset()):
    """The frames of two logs, each in the order of its time stamps: the same frames on the same
    channels in the same order, and each gap the same within 5 % or 200 us. The gaps next to a
    frame of the reference in `late` (the player told it went out late: even a real-time process
    loses its processor now and then on a virtual machine) are left out, as long as those are
    few."""
    reference = sorted(reference, key=lambda r: r[0])
    replayed = sorted(replayed, key=lambda r: r[0])
    expect([r[1:] for r in replayed] == [r[1:] for r in reference],
           f"{what}: other frames or order:\n{reference}\n{replayed}")
    expect(len(late) <= len(reference) // 4,
           f"{what}: {len(late)} of {len(reference)} frames went out late")
    for i in range(1, len(reference)):
        if reference[i] in late or reference[i - 1] in late:
            continue
        want = reference[i][0] - reference[i - 1][0]
        got = replayed[i][0] - replayed[i - 1][0]
        expect(abs(got - want) <= max(0.05 * want, 200),
               f"{what}: gap before frame {i} ({reference[i][2]}) is {got} us, logged {want} us")


def replay_and_dump(c, log, count):
    """Replays a log with velcan play while a dump of both nets logs what arrives. The player
    runs with real-time scheduling: the tests share the machine with others, and a sender that
    waits for the processor sends late."""
    out_log = c.path(f"replayed-{os.path.basename(log)}")
    dump = c.start_dump("--count", str(count), "--timeout", "10000", "--quiet", "--log",
                        out_log, NET, NET2)
    _, err = c.ok("play", "--realtime", "-v", "-I", log)
    code, _, dump_err = dump.finish()
    expect(code == 0, f"dump of the replay exited {code}: {dump_err}")
    return log_lines(read_lines(out_log)), err[-1], sent_late(err, log)


def case_play_round_trip(c):
    """A log replayed with velcan play and dumped again gives the same frames in the same order
    with the same gaps: a log of varied gaps, frames and nets, replayed, and the log of that
    replay replayed again."""
    start = 1_734_876_000_000_000
    gaps = [0, 300, 1_000, 5_000, 0, 0, 12_000, 250, 2_500, 40_000, 700, 0, 3_000, 20_000, 400]
    frames = ["123#11", "00000123#22", "7FF#R", "7FF#R8", "000#", "1FFFFFFF#0011223344556677",
              "456#AA.BB", "001#", "0AB#0102030405060708"]
    records, stamp = [], start
    for i, gap in enumerate(gaps * 3):
        stamp += gap
        # Frames of the other net keep at least 1 ms apart, so that their order is the time's.
        on_second = i % 7 == 3
        if on_second:
            stamp += 1_000
        channel = LOG_NAMES[NET2] if on_second else LOG_NAMES[NET]
        records.append((stamp, channel, frames[i % len(frames)].replace(".", "")))
        if on_second:
            stamp += 1_000
    source = c.path("source.log")
    write_log(source, records)
    dumped, summary, late = replay_and_dump(c, source, len(records))
    expect_same_replay(records, dumped, f"the written log replayed ({summary})", late)
    # A dump's log keeps the lines of each net in order, but puts those of different nets in
    # the order they were read, which may differ from their time stamps' by the time a read
    # takes; a replay goes by the log's order, so the log replayed again is in the time's.
    again = c.path("again.log")
    write_log(again, sorted(dumped, key=lambda r: r[0]))
    replayed, summary, late = replay_and_dump(c, again, len(records))
    expect_same_replay(dumped, replayed, f"the dumped log replayed ({summary})", late)


def case_play_options(c):
    """play's count, loops, gap, no timing, standard input, assignments and bad lines."""
    start = 1_734_876_000_000_000
    records = [(start + 10_000 * i, LOG_NAMES[NET], f"{0x100 + i:03X}#{i:02X}") for i in range(5)]
    log = c.path("five.log")
    write_log(log, records)
    sent = [f for _, _, f in records]

    def dumped(*play_args, expected, stdin=None):
        # The dump ends with the frames expected; the player's summary says whether it sent more.
        dump = c.start_dump("-L", "-n", str(len(expected)), "-T", "10000", NET, NET2)
        code, _, err = c.run("play", *play_args, stdin=stdin)
        expect(code == 0, f"play {play_args} exited {code}: {err}")
        told = sum(int(n) for n in re.findall(r"(\d+)(?: frames?)? on ", err[-1]))
        expect(told == len(expected), f"play {play_args}: {err}")
        code, out, dump_err = dump.finish()
        expect(code == 0, f"dump exited {code}: {dump_err}")
        # Lines of different nets are in the order they were read; the stamps say when.
        got = sorted(log_lines(out), key=lambda r: r[0])
        expect([(ch, f) for _, ch, f in got] == expected, f"play {play_args}: {got}")
        # Late frames on a busy machine are told in the summary, which is checked without it.
        return got, [LATE_NOTE.sub("", line) for line in err]

    net1 = LOG_NAMES[NET]
    _, err = dumped("-I", log, "-n", "3", expected=[(net1, f) for f in sent[:3]])
    expect(err[-1] == f"velcan play: 3 frames on {NET}", f"summary: {err}")
    dumped("-I", log, "-l", "2", expected=[(net1, f) for f in sent * 2])
    dumped("-I", log, "-l", "i", "-n", "12", expected=[(net1, f) for f in (sent * 3)[:12]])
    with open(log) as stdin:
        dumped("-I", "-", expected=[(net1, f) for f in sent], stdin=stdin)
    with open(log) as stdin:
        dumped(expected=[(net1, f) for f in sent], stdin=stdin)
    got, _ = dumped("-I", log, "-g", "30", expected=[(net1, f) for f in sent])
    gaps = [b[0] - a[0] for a, b in zip(got, got[1:])]
    # Each frame is due 30 ms after the one before was due, and none goes out early (the first
    # itself may go a little late). How a late one leaves the rest on time is the unit tests'
    # (ReplayTiming): here a busy machine may make any frame late.
    since_first = [r[0] - got[0][0] for r in got]
    expect(all(t >= 30_000 * i - 5_000 for i, t in enumerate(since_first)) and
           since_first[-1] < 180_000, f"-g 30 gaps: {gaps}")

    # Ignoring the time stamps, a log of 20 s replays at once.
    slow = c.path("slow.log")
    write_log(slow, [(start + 5_000_000 * i, net1, f) for i, f in enumerate(sent)])
    began = time.monotonic()
    dumped("-t", "-I", slow, expected=[(net1, f) for f in sent])
    expect(time.monotonic() - began < 10, "-t kept the recorded timing")

    # Assignments: can0 goes to the second net, vcan1 to the first, the rest is left out.
    mixed = c.path("mixed.log")
    write_log(mixed, [(start, "can0", "123#01"), (start + 1000, "vcan1", "124#02"),
                      (start + 2000, "other", "125#03"), (start + 3000, "can0", "126#04")])
    _, err = dumped("-I", mixed, f"{NET2}=can0", f"{LOG_NAMES[NET]}=vcan1",
                    expected=[(LOG_NAMES[NET2], "123#01"), (net1, "124#02"),
                              (LOG_NAMES[NET2], "126#04")])
    expect(err[-1] == f"velcan play: 2 frames on {NET2}, 1 on {NET}, 1 frame of unassigned "
                      "channels left out", f"summary: {err}")

    # A bad line stops the replay there, or with --skip-bad is told and skipped.
    bad = c.path("bad.log")
    with open(bad, "w") as f:
        f.write("(1734876000.000000) virt1_ch1_27 123#01\n\n"
                "(1734876000.001000) virt1_ch1_27 12#02\n"
                "(1734876000.002000) can0 124#03\n"
                "(1734876000.003000) virt1_ch1_27 125#04\n")
    dump = c.start_dump("-L", "-n", "1", "-T", "10000", NET)
    code, _, err = c.run("play", "-I", bad)
    expect(code == 1 and err[-1].startswith(f"velcan play: {bad}, line 3: frame '12#02' ") and
           err[-1].endswith(": the replay stopped there (--skip-bad goes on)"), f"{code} {err}")
    expect(LATE_NOTE.sub("", err[-2]) == f"velcan play: 1 frame on {NET}", f"summary: {err}")
    code, out, _ = dump.finish()
    expect([f for _, _, f in log_lines(out)] == ["123#01"], f"sent before the bad line: {out}")
    _, err = dumped("--skip-bad", "-I", bad, expected=[(net1, "123#01"), (net1, "125#04")])
    expect(err[0].startswith(f"velcan play: {bad}, line 3: frame '12#02' ") and
           err[0].endswith(" (skipped)") and
           err[1] == f"velcan play: {bad}, line 4: the channel 'can0' names no net; assign it "
                     "one with NET=can0 (skipped)" and
           err[2] == f"velcan play: 2 frames on {NET}, 2 bad lines skipped", f"{err}")

    # -v tells a frame sent late with its line: the player is stopped past the second frame's
    # time (2 s after the first) for 3 s.
    late_log = c.path("late.log")
    write_log(late_log, [(start, net1, "123#01"), (start + 2_000_000, net1, "124#02")])
    dump = c.start_dump("-L", "-n", "2", "-T", "20000", NET)
    player = c.start("play", "-v", "-I", late_log)
    dump.wait_for_line("stdout", r" 123#01$")
    os.kill(player.process.pid, signal.SIGSTOP)
    time.sleep(3)
    os.kill(player.process.pid, signal.SIGCONT)
    code, _, err = player.finish()
    told = {int(m.group(1)): float(m.group(2)) for m in
            (re.match(rf"velcan play: {re.escape(late_log)}, line (\d+): sent (\d+\.\d) ms late$",
                      line) for line in err) if m}
    expect(code == 0 and told.get(2, 0) >= 500 and set(told) <= {1, 2} and
           err[-1].startswith(f"velcan play: 2 frames on {NET}, {len(told)} frame"), f"-v: {err}")
    code, out, _ = dump.finish()
    expect([f for _, _, f in log_lines(out)] == ["123#01", "124#02"], f"-v sent {out}")

    # A player held up (stopped by a signal here) tells how many frames went out late.
    held = c.path("held.log")
    write_log(held, [(start + 20_000 * i, net1, f"{i:03X}#") for i in range(10)])
    dump = c.start("dump", "-L", "-n", "10", "-T", "10000", NET)
    dump.wait_for_line("stderr", r"^velcan dump: listening on ")
    player = c.start("play", "-I", held)
    dump.wait_for_line("stdout", r" 000#$")  # the player has begun
    player.process.send_signal(signal.SIGSTOP)
    time.sleep(0.1)
    player.process.send_signal(signal.SIGCONT)
    code, _, err = player.finish()
    dump.finish()
    late = re.fullmatch(rf"velcan play: 10 frames on {NET}, (\d+) frames? late by more than "
                        r"0\.2 ms \(([0-9.]+) ms at most; --realtime keeps time on a busy "
                        r"machine\)", err[-1])
    expect(code == 0 and late and int(late.group(1)) >= 1 and float(late.group(2)) >= 20,
           f"held player: {code} {err}")

    missing = c.path("missing.log")
    code, _, err = c.run("play", "-I", missing)
    expect(code == 1 and err == [f"velcan play: opening the log {missing}: No such file or "
                                 "directory"], f"{code} {err}")
    for args in (["-l", "0"], ["-l", "x"], ["-n", "0"], ["-g", "x"], [NET], ["=can0"],
                 [f"{NET}=can0", f"{NET2}=can0"], ["nonet=can0"]):
        code, _, err = c.run("play", *args, stdin=subprocess.DEVNULL)
        expect(code == 2 and err[-1].startswith("usage: velcan play "), f"{args}: {code} {err}")


class Tmux:
    """A terminal of 100 columns and 30 lines in a tmux server of the case's own, running one
    command; its screen is read as the user would see it."""

    def __init__(self, c, command, columns=100, rows=30):
        self.tmux = shutil.which("tmux")
        expect(self.tmux is not None, "tmux is needed to test velcan top (scripts/install-deps)")
        self.socket = c.instance
        self.env = c.env
        self.call("new-session", "-d", "-x", str(columns), "-y", str(rows), command)

    def resize(self, columns, rows):
        self.call("resize-window", "-x", str(columns), "-y", str(rows))

    def call(self, *args):
        result = subprocess.run([self.tmux, "-L", self.socket, *args], env=self.env,
                                capture_output=True, text=True, timeout=PROCESS_TIMEOUT)
        return result.returncode, result.stdout

    def screen(self, escapes=False):
        code, out = self.call("capture-pane", "-p", *(["-e"] if escapes else []))
        return out.splitlines() if code == 0 else None

    def wait_for(self, predicate, what, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = self.screen()
            if lines is not None and predicate(lines):
                return lines
            time.sleep(0.05)
        raise Failure(f"the screen never showed {what}: {self.screen()}")

    def keys(self, *keys):
        self.call("send-keys", *keys)

    def close(self):
        self.call("kill-server")


def top_rows(lines):
    """The identifier lines of a view: identifier, count and data."""
    rows = []
    for line in lines:
        m = re.match(r"^ *([0-9A-F]{3}|[0-9A-F]{8}) +(\d+) +[0-9.]+ +([0-9.]+|-)  \[(\d)\](.*)$",
                     line)
        if m:
            rows.append((m.group(1), int(m.group(2)), m.group(5).strip()))
    return rows


def case_play_canplayer_lines(c):
    """play goes on where canplayer does: comment lines are passed over, candump's error frames
    left out and counted, and -s skips a gap in the log longer than its seconds while the
    other gaps stay."""
    net1 = LOG_NAMES[NET]
    log = c.path("canplayer.log")
    with open(log, "w") as f:
        f.write("# logged on the rig, second run\n"
                f"(1734876000.000000) {net1} 123#01\n"
                f"(1734876000.020000) {net1} 20000080#0000000000000000\n"
                "  # a comment after the first frame\n"
                f"(1734876000.030000) {net1} 124#02\n"
                f"(1734876030.030000) {net1} 125#03\n"
                f"(1734876030.060000) {net1} 126#04\n")
    dump = c.start_dump("-L", "-n", "4", "-T", "20000", NET)
    began = time.monotonic()
    code, _, err = c.run("play", "-s", "2", "-I", log)
    took = time.monotonic() - began
    expect(code == 0, f"play exited {code}: {err}")
    expect(LATE_NOTE.sub("", err[-1]) == f"velcan play: 4 frames on {NET}, 1 error frame left "
                                         "out (no driver here sends them)", f"summary: {err}")
    code, out, dump_err = dump.finish()
    expect(code == 0, f"dump exited {code}: {dump_err}")
    got = log_lines(out)
    expect([f for _, _, f in got] == ["123#01", "124#02", "125#03", "126#04"], f"dumped {got}")
    gaps = [b[0] - a[0] for a, b in zip(got, got[1:])]
    # The 30 s gap goes; the gaps of 30 ms on either side of it stay (a wait ends late, never
    # early; the frame before a gap may go out late by what a busy machine takes).
    expect(took < 20 and gaps[1] < 1_000_000, f"-s 2 kept the 30 s gap: {gaps}, {took:.1f} s")
    expect(gaps[0] >= 20_000 and gaps[2] >= 20_000, f"gaps beside the skipped one: {gaps}")
    for args in (["-s", "0"], ["-s", "x"]):
        code, _, err = c.run("play", *args, stdin=subprocess.DEVNULL)
        expect(code == 2 and err[-1].startswith("usage: velcan play "), f"play {args}: {err}")


def case_top_terminal(c):
    """velcan top in a terminal (tmux): one line per identifier, sorted, counted, its changed
    bytes marked; the nets' bus load and lost frames above; keys p, c and q."""
    exit_file = c.path("top.exit")
    term = Tmux(c, f"{c.velcan} top -i 100 {NET}; echo $? > {exit_file}")
    try:
        term.wait_for(lambda s: any(l.lstrip().startswith("ID     COUNT") for l in s),
                      "the view's head")
        c.ok("send", NET, "123#1122", "7FF#R2", "00000123#44")
        c.ok("send", NET, "123#1133")
        lines = term.wait_for(lambda s: ("123", 2, "11 33") in top_rows(s), "123 twice")
        expect(top_rows(lines) == [("123", 2, "11 33"), ("00000123", 1, "44"),
                                   ("7FF", 1, "remote request")], f"rows: {lines}")
        expect(re.match(rf"^{NET}  bus load \d+\.\d\d %, 4 frames, 0 lost$", lines[0]),
               f"head: {lines}")
        expect(lines[-1].startswith("q quit  p pause  c clear") or
               "q quit  p pause  c clear" in lines, f"keys: {lines}")
        period = next(l for l in lines if l.lstrip().startswith("123 "))
        expect(float(period.split()[3]) > 0, f"period of 123: {period}")
        # The byte that changed with the last frame, and only that one, in reverse video.
        marked = "\n".join(term.screen(escapes=True))
        expect("\x1b[7m33" in marked and "\x1b[7m11" not in marked, f"marks: {marked!r}")

        term.keys("p")
        term.wait_for(lambda s: s[0].endswith("[paused]"), "paused")
        c.ok("send", NET, "124#01")
        time.sleep(0.5)  # five views' time
        expect(all(r[0] != "124" for r in top_rows(term.screen())), "a paused view changed")
        term.keys("p")
        term.wait_for(lambda s: ("124", 1, "01") in top_rows(s) and not s[0].endswith("]"),
                      "124 after the pause")
        term.keys("c")
        term.wait_for(lambda s: top_rows(s) == [] and " 0 frames, " in s[0], "a cleared view")
        c.ok("gen", "--count", "500", "--rate", "0", "--batch", "100", NET)
        lines = term.wait_for(lambda s: " 500 frames, " in s[0], "500 frames counted")
        term.keys("q")
        deadline = time.monotonic() + 10
        while not os.path.exists(exit_file) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(exit_file) as f:
            expect(f.read().strip() == "0", "top did not end with status 0 at q")
    finally:
        term.close()


def case_top_narrow(c):
    """top in a terminal of 80 columns and 24 lines, the size of the first terminals: with two
    nets the rows would be 90 characters and wrap; they go by the nets' log names instead, the
    head stays on top however many identifiers there are, and a new size of the window draws
    the view again for it at once, with the long names where they fit."""
    exit_file = c.path("top.exit")
    # Views 8 s apart, so that the one drawn for the new size can only be the resize's.
    term = Tmux(c, f"{c.velcan} top -i 8000 {NET} {NET2}; echo $? > {exit_file}", 80, 24)
    short = [LOG_NAMES[NET], LOG_NAMES[NET2]]
    try:
        term.wait_for(lambda s: any(l.lstrip().startswith("NET") for l in s), "the view's head")
        c.ok("gen", "-I", "i", "-L", "8", "-n", "40", "-r", "0", NET)
        c.ok("send", NET2, "1ABCDEF0#0011223344556677")
        lines = term.wait_for(lambda s: any("more identifiers" in l for l in s) and
                              " 40 frames, " in s[0], "40 identifiers", timeout=20)
        expect(len(lines) <= 24 and all(len(l) <= 80 for l in lines), f"screen: {lines}")
        expect(lines[0].startswith(f"{short[0]}  bus load ") and
               lines[1].startswith(f"{short[1]}  bus load ") and lines[2].startswith("NET "),
               f"head: {lines[:3]}")
        expect(re.fullmatch(r"\.\.\. \d+ more identifiers", lines[-2]) and
               lines[-1].startswith("q quit"), f"foot: {lines[-2:]}")
        row = next(l for l in lines if l.startswith(short[0]) and " 000 " in f" {l} ")
        expect(re.search(r"  \[8\]  ([0-9A-F]{2} ){7}[0-9A-F]{2}$", row), f"a whole row: {row!r}")

        term.resize(120, 40)
        lines = term.wait_for(lambda s: s[0].startswith(f"{NET}  bus load "), "the long names",
                              timeout=2)
        expect(any(l.startswith(f"{NET2}  ") for l in lines[1:]), f"wide: {lines}")
        term.keys("q")
        deadline = time.monotonic() + 10
        while not os.path.exists(exit_file) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(exit_file) as f:
            expect(f.read().strip() == "0", "top did not end with status 0 at q")
    finally:
        term.close()


def case_top_plain(c):
    """Where standard output is no terminal, velcan top prints a plain view every interval,
    -n of them or until Ctrl-C."""
    top = c.start("top", "-i", "200", NET, NET2)
    top.wait_for_line("stderr", r"^velcan top: watching ")
    c.ok("send", NET, "7FF#01", "123#02")
    c.ok("send", NET2, "123#03")
    top.wait_for_line("stdout", rf"^{NET2} +123 +1 ")
    top.wait_for_line("stdout", rf"^{NET} +7FF +1 ")
    top.process.send_signal(signal.SIGINT)
    code, out, err = top.finish()
    expect(code == 0, f"top exited {code}: {err}")
    text = "\n".join(out)
    expect("\x1b" not in text, f"escapes in a plain view: {out!r}")
    views = [v.splitlines() for v in text.strip().split("\n\n")]
    expect(all(len(v) >= 3 and v[2].startswith("NET ") for v in views), f"views: {views}")
    last = views[-1]
    expect(last[0].startswith(f"{NET}  bus load ") and last[0].endswith(", 2 frames, 0 lost") and
           last[1].startswith(f"{NET2}  bus load ") and last[1].endswith(", 1 frame, 0 lost"),
           f"heads: {last}")
    rows = [line.split()[:3] for line in last[3:]]
    expect(rows == [[NET, "123", "1"], [NET2, "123", "1"], [NET, "7FF", "1"]], f"rows: {last}")

    out, _ = c.ok("top", "-i", "50", "-n", "3", NET)
    expect(len([line for line in out if line.lstrip().startswith("ID ")]) == 3, f"-n 3: {out}")


def case_top_first_view(c):
    """The first view's rates are over the time its frames came in: with a paced sender busy on
    the net, no identifier goes faster than the bus can carry it."""
    env = dict(c.env, VELSIM_PACING="1")
    gen = c.start("gen", "-I", "100", "-L", "8", "-r", "0", NET, env=env)
    try:
        time.sleep(0.2)
        out, _ = c.ok("top", "-n", "1", NET, env=env)
    finally:
        gen.process.send_signal(signal.SIGINT)
        gen.finish()
    rows = [line.split() for line in out if re.match(r"^ *100 +\d+ ", line)]
    expect(len(rows) == 1 and int(rows[0][1]) > 0,
           f"the first view has no row of 100 with frames, a count and a rate: {out}")
    # An 8-byte frame takes more than 100 bits: under 5000 a second at 500 kbit/s.
    expect(float(rows[0][2]) < 5000, f"first view's rate {rows[0][2]} frames/s: {out}")


def varied_log(c, path):
    """A log of both nets dumped from varied traffic: every kind of frame, every length, edge
    identifiers; its lines as log_lines gives them."""
    dump = c.start_dump("--count", "406", "--timeout", "10000", "--quiet", "--log", path, NET,
                        NET2)
    c.ok("gen", "--mix", "--len", "r", "--count", "200", "--rate", "0", "--batch", "20", NET)
    c.ok("gen", "--extended", "--id", "i", "--len", "i", "--count", "200", "--rate", "2000",
         "--seed", "7", NET2)
    c.ok("send", NET, "000#", "7FF#R8", "1FFFFFFF#FFFFFFFFFFFFFFFF", "00000000#")
    c.ok("send", NET2, "7FF#0001020304050607", "123#R")
    code, _, err = dump.finish()
    expect(code == 0, f"dump exited {code}: {err}")
    return log_lines(read_lines(path))


def expect_frames(what, logged, read):
    """read: (channel, identifier, extended, remote, length, data) per frame, in the log's
    order; data None where the reader has none to give (a remote frame)."""
    expect(len(read) == len(logged), f"{what}: {len(read)} frames read of {len(logged)}")
    for i, ((_, channel, frame), got) in enumerate(zip(logged, read)):
        want = (channel, *frame_fields(frame))
        if got[5] is None:
            want = want[:5] + (None,)
        expect(got == want, f"{what}: frame {i} read as {got}, logged {want}")


def case_log_peers(c):
    """A log of varied frames reads back byte for byte in the tools CAN engineers use:
    python-can's reader, its ASC and BLF converters and can.player; the CAN utilities'
    log2asc and log2long; tshark. Their time stamps are the log's."""
    log = c.path("varied.log")
    logged = varied_log(c, log)
    stamps = [micros for micros, _, _ in logged]
    number = {name: int(name.rsplit("_", 1)[1]) for name in LOG_NAMES.values()}

    # python-can's reader, with the very stamps.
    messages = read_log(log)
    expect_frames("CanutilsLogReader", logged,
                  [(m.channel, m.arbitration_id, m.is_extended_id, m.is_remote_frame, m.dlc,
                    m.data) for m in messages])
    expect([round(m.timestamp * 1e6) for m in messages] == stamps, "CanutilsLogReader stamps")

    # ASC and BLF: channels by the number a log name ends in, so the nets stay apart.
    converted = json.loads(run_python_can(CONVERTED_READER, log, c.path("v.asc"),
                                          c.path("v.blf")))
    by_number = {n: name for name, n in number.items()}
    for kind in ("asc", "blf"):
        read = converted[kind]
        expect_frames(kind.upper(), logged,
                      [(by_number.get(m["channel"]), m["arbitration_id"], m["is_extended_id"],
                        m["is_remote_frame"], m["dlc"], bytes.fromhex(m["data"])) for m in read])
        gaps = [round((b["timestamp"] - a["timestamp"]) * 1e6) for a, b in zip(read, read[1:])]
        expect(gaps == [b - a for a, b in zip(stamps, stamps[1:])], f"{kind} gaps")
    # BLF keeps the start to the millisecond.
    expect(abs(converted["blf"][0]["timestamp"] * 1e6 - stamps[0]) < 1000, "BLF start")

    # can.player, which replays onto a bus of python-can's own and shows what it sends.
    python = python_with_can()
    played = subprocess.run([python, ISOLATED, "-m", "can.player", "-i", "virtual", "-c", "x",
                             "-v", "--ignore-timestamps", log], capture_output=True, text=True,
                            timeout=PROCESS_TIMEOUT)
    expect(played.returncode == 0, f"can.player: {played.stderr}")
    # Each message as python-can shows it; data that is all printable also as text, in quotes.
    shown = [re.match(r"^Timestamp: +([0-9.]+) +ID: ([0-9a-f]+) +([SX]) Rx +(R?) +DL: +(\d+) +"
                      r"((?:[0-9a-f]{2} ?)*) +(?:'.*' +)?Channel: (\S+)$", line)
             for line in played.stdout.splitlines() if line.startswith("Timestamp:")]
    expect(all(shown), f"can.player printed {played.stdout[:500]}")
    expect_frames("can.player", logged,
                  [(m.group(7), int(m.group(2), 16), m.group(3) == "X", m.group(4) == "R",
                    int(m.group(5)), bytes.fromhex(m.group(6))) for m in shown])
    expect([round(float(m.group(1)) * 1e6) for m in shown] == stamps, "can.player stamps")

    # The CAN utilities: log2asc numbers the channels as they are listed, log2long shows them.
    asc = subprocess.run(["log2asc", "-I", log, *LOG_NAMES.values()], capture_output=True,
                         text=True, timeout=PROCESS_TIMEOUT)
    expect(asc.returncode == 0, f"log2asc: {asc.stderr}")
    names = list(LOG_NAMES.values())
    lines = [re.match(r"^ +([0-9.]+) (\d+) +([0-9A-F]+)(x?) +Rx +([dr]) (\d+)((?: [0-9A-F]{2})*)$",
                      line) for line in asc.stdout.splitlines()[3:]]
    expect(all(lines), f"log2asc wrote {asc.stdout[:600]}")
    expect_frames("log2asc", logged,
                  [(names[int(m.group(2)) - 1], int(m.group(3), 16), m.group(4) == "x",
                    m.group(5) == "r", int(m.group(6)),
                    None if m.group(5) == "r" else bytes.fromhex(m.group(7))) for m in lines])
    expect([round(float(m.group(1)) * 1e6) for m in lines] == [t - stamps[0] for t in stamps],
           "log2asc times")
    long = subprocess.run(["log2long"], stdin=open(log), capture_output=True, text=True,
                          timeout=PROCESS_TIMEOUT)
    expect(long.returncode == 0, f"log2long: {long.stderr}")
    lines = [re.match(r"^\((\d+\.\d{6})\)  (\S+) +([0-9A-F]{3}|[0-9A-F]{8})   \[(\d)\]  "
                      r"(remote request|(?:[0-9A-F]{2} ?)*)", line)
             for line in long.stdout.splitlines()]
    expect(all(lines), f"log2long wrote {long.stdout[:600]}")
    expect_frames("log2long", logged,
                  [(m.group(2), int(m.group(3), 16), len(m.group(3)) == 8,
                    m.group(5) == "remote request", int(m.group(4)),
                    None if m.group(5) == "remote request" else bytes.fromhex(m.group(5)))
                   for m in lines])
    expect([round(float(m.group(1)) * 1e6) for m in lines] == stamps, "log2long stamps")

    # tshark, which reads candump logs as captures; a remote frame has only its length.
    tshark = shutil.which("tshark")
    expect(tshark is not None, "tshark is needed (scripts/install-deps installs it)")
    # Its heuristic dissectors would take some payloads for protocols on top of CAN (AUTOSAR
    # network management, say) and leave no data field; these are Debian 12's tshark's.
    heuristics = ["autosar_nm_can_heur", "signal_pdu_can_heur", "ipdu_multiplexer_can_heur",
                  "obd-ii_can_heur"]
    fields = subprocess.run([tshark, "-r", log,
                             *[arg for h in heuristics for arg in ("--disable-heuristic", h)],
                             "-T", "fields", "-E", "separator=,",
                             "-e", "frame.time_epoch", "-e", "can.id", "-e", "can.flags.xtd",
                             "-e", "can.flags.rtr", "-e", "can.len", "-e", "data.data"],
                            capture_output=True, text=True, timeout=PROCESS_TIMEOUT)
    expect(fields.returncode == 0, f"tshark: {fields.stderr}")
    rows = [line.split(",") for line in fields.stdout.splitlines()]
    expect_frames("tshark", [(t, "-", f) for t, _, f in logged],
                  [("-", int(r[1]), r[2] == "1", r[3] == "1", int(r[4]),
                    None if r[3] == "1" else bytes.fromhex(r[5])) for r in rows])
    expect([round(float(r[0]) * 1e6) for r in rows] == stamps, "tshark stamps")


def case_play_python_can_log(c):
    """A log that python-can's writer wrote replays with velcan play, onto nets assigned to its
    channels, with its frames and gaps."""
    start = 1_734_876_000.0
    frames = []
    for i in range(60):
        channel = "vcan1" if i % 5 == 2 else "vcan0"
        extended = i % 3 == 0
        remote = i % 7 == 4
        dlc = i % 9
        data = "" if remote else bytes((i * 11 + k) & 0xFF for k in range(dlc)).hex()
        frames.append({"timestamp": start + i * 0.004 + (i % 4) * 0.0007, "channel": channel,
                       "id": (i * 0x1234567) & (0x1FFFFFFF if extended else 0x7FF),
                       "extended": extended, "remote": remote, "dlc": dlc, "data": data})
    log = c.path("python-can.log")
    run_python_can(LOG_WRITER, log, json.dumps(frames))
    # python-can marks each line with its direction (R); the first three fields are the frame.
    written = log_lines([" ".join(line.split()[:3]) for line in read_lines(log)])
    expect(len(written) == 60, f"python-can wrote {read_lines(log)[:3]}")
    out_log = c.path("replayed.log")
    dump = c.start_dump("--count", "60", "--timeout", "10000", "--quiet", "--log", out_log, NET,
                        NET2)
    _, err = c.ok("play", "--realtime", "-v", "-I", log, f"{NET}=vcan0", f"{NET2}=vcan1")
    code, _, dump_err = dump.finish()
    expect(code == 0, f"dump exited {code}: {dump_err}")
    channel_of = {"vcan0": LOG_NAMES[NET], "vcan1": LOG_NAMES[NET2]}
    late = {(t, channel_of[ch], f)
            for t, ch, f in sent_late(err, log, lambda line: " ".join(line.split()[:3]))}
    expect_same_replay([(t, channel_of[ch], f) for t, ch, f in written],
                       log_lines(read_lines(out_log)), f"python-can's log replayed ({err[-1]})",
                       late)


def case_filters(c):
    """The tool's id:mask and id~mask filters, and the driver's filters in each mode: dumps that
    filter in different ways all watch one sender."""
    sent = ["123#01", "124#02", "200#03", "12345678#04", "7FF#05"]
    everything = ["123", "124", "200", "12345678", "7FF"]
    cases = [
        ([f"{NET},120:7F0"], ["123", "124"]),
        ([f"{NET},123~7FF"], ["124", "200", "12345678", "7FF"]),
        (["--filter", "200:7FF", "--filter", "7FF:7FF", NET], ["200", "7FF"]),
        ([f"{NET},123:7FF", "--filter", "124:7FF"], ["123", "124"]),
        (["--j2534-range", "incl:100-1FF", NET], ["123", "124"]),
        (["--j2534-range", "excl:100-1FF", NET], ["200", "12345678", "7FF"]),
        (["--j2534-range", "incl:100-1FF", "--j2534-range", "excl:124-124", NET], ["123"]),
        (["--j2534-pattern", "incl:7FF:0:123:0", NET], ["123"]),
        # The data images: the simulator takes data byte 0 as the most significant byte.
        (["--j2534-pattern", "incl:0:FF00000000000000:0:0400000000000000", NET], ["12345678"]),
        (["--j2534-pattern", "excl:0:FF00000000000000:0:0100000000000000", NET],
         ["124", "200", "12345678", "7FF"]),
        (["--accept-id", "123", "--accept-id", "7FF", NET], ["123", "7FF"]),
        (["--filter-mode", "extended", "--id-offset", "0x12345000", "--accept-id", "12345678",
          NET], ["12345678"]),
        (["--filter-mode", "none", "--accept-id", "123", NET], everything),
        (["--hw-extended", "off", NET], ["123", "124", "200", "7FF"]),
        (["--filter-mode", "j2534", NET], everything),  # no range: nothing is kept out
    ]
    # The quiet time counts from each dump's start, and the dumps start one after another, so it
    # has to outlast starting all of them on a slow (sanitized, loaded) machine.
    dumps = [c.start_dump("--timeout", "4000", *args) for args, _ in cases]
    c.ok("send", NET, *sent)
    for dump, (args, expected) in zip(dumps, cases):
        code, out, err = dump.finish()
        expect(code == 0, f"{args}: dump exited {code}: {err}")
        ids = [line.split()[1] for line in frame_lines(out)]
        expect(ids == expected, f"{args}: got {ids}, expected {expected}")


def case_candump_filters(c):
    """candump's filter notation with its flags, join and error mask: dumps that filter in
    different ways all watch one sender."""
    sent = ["123#11", "00000123#22", "123#R", "124#33"]
    cases = [
        ([f"{NET},123:7FF"], ["123#11", "00000123#22", "123#R"]),
        ([f"{NET},123:C00007FF"], ["123#11"]),  # standard frames only, no remote
        ([f"{NET},00000123:DFFFFFFF"], ["00000123#22"]),  # extended only
        ([f"{NET},100:700,123~7FF,j"], ["124#33"]),
        (["--filter", "123:7FF", "--filter", "j", f"{NET},00000000:80000000"], ["00000123#22"]),
        ([f"{NET},0~0,#FFFFFFFF"], []),
        ([f"{NET},#FFFFFFFF"], sent),
    ]
    # Each dump ends when no frame came for 3 s, long after the sender, however busy the machine.
    dumps = [c.start_dump("--timeout", "3000", "-L", *args) for args, _ in cases]
    c.ok("send", NET, *sent)
    for dump, (args, expected) in zip(dumps, cases):
        code, out, err = dump.finish()
        expect(code == 0, f"{args}: dump exited {code}: {err}")
        frames = [frame for _, _, frame in log_lines(out)]
        expect(frames == expected, f"{args}: got {frames}, expected {expected}")
        told = [line for line in err if "error mask" in line]
        if "#FFFFFFFF" in args[-1]:
            expect(told == [f"velcan dump: error mask #FFFFFFFF on {NET}: no error frames from "
                            "this driver, which counts bus errors instead (velcan stats)"],
                   f"{args}: {err}")
        else:
            expect(told == [], f"{args}: {err}")


def stats_block(lines, label):
    """The load, interval, counts and wire bits of one bus-load block of a stats report."""
    start = next(i for i, line in enumerate(lines) if line.startswith(f"{label:<10}"))
    load = re.match(rf"^{label} +(\d+)\.(\d\d) % over interval (\d+) ", lines[start])
    counts = re.match(r"^ +standard (\d+) frames, (\d+) data bytes; extended (\d+) frames, "
                      r"(\d+) data bytes$", lines[start + 1])
    wire = re.match(r"^ +on the wire (\d+) to (\d+) bits, ([0-9.]+) to ([0-9.]+) ms at "
                    r"(\d+) kbit/s$", lines[start + 2])
    expect(load and counts and wire, f"{label} block: {lines[start:start + 3]}")
    return {"load": int(load.group(1)) * 100 + int(load.group(2)),
            "interval": int(load.group(3)),
            "counts": tuple(int(g) for g in counts.groups()),
            "bits": (int(wire.group(1)), int(wire.group(2))),
            "kbits": int(wire.group(5))}


def case_gen_cangen(c):
    """gen takes cangen's options where it does the same job: cangen's own examples."""
    def generated(*gen_args, count):
        dump = c.start_dump("-L", "-n", str(count), "-T", "5000", NET)
        out, _ = c.ok("gen", *gen_args, NET)
        code, lines, err = dump.finish()
        expect(code == 0, f"gen {gen_args}: dump exited {code}: {err}")
        return out, log_lines(lines)

    # cangen -g 4 -I 42A -L 1 -D i -v -v: every 4 ms, each frame printed.
    out, got = generated("-g", "4", "-I", "42A", "-L", "1", "-D", "i", "-v", "-v", "-n", "20",
                         count=20)
    expect([f for _, _, f in got] == [f"42A#{i:02X}" for i in range(20)], f"-g 4 ...: {got}")
    span = got[-1][0] - got[0][0]
    expect(abs(span - 19 * 4000) <= 10_000, f"-g 4: 20 frames took {span} us")
    expect(out[:20] == [f"  {NET}  42A   [1]  {i:02X}" for i in range(20)] and
           out[20].startswith("velcan gen: 20 frames, 0 errors"), f"-v: {out}")

    # cangen -e -L 8 -D 11223344DEADBEEF: the fixed data at the length given.
    _, got = generated("-e", "-I", "42A", "-L", "8", "-D", "11223344DEADBEEF", "-n", "2",
                       "-r", "0", count=2)
    expect([f for _, _, f in got] == ["0000042A#11223344DEADBEEF"] * 2, f"-e -L 8 -D: {got}")
    _, got = generated("-I", "7FF", "-L", "i", "-D", "AABB", "-n", "10", "-r", "0", count=10)
    expect([f for _, _, f in got] ==
           ["7FF#" + ("AABB" + "00" * 6)[:2 * n] for n in list(range(9)) + [0]], f"-L i: {got}")

    # -m: standard and extended, data and remote frames.
    _, got = generated("-m", "-n", "200", "-r", "0", "--batch", "50", count=200)
    kinds = {(len(f.split("#")[0]) == 8, f.split("#")[1].startswith("R")) for _, _, f in got}
    expect(len(kinds) == 4, f"-m gave only {kinds}")

    # cangen -c 10 -g 10: bursts of ten frames, each in one call, 10 ms apart. The bus is
    # unpaced, so the frames of a burst share its stamp.
    _, got = generated("-c", "10", "-g", "10", "-n", "30", "-I", "i", count=30)
    bursts = sorted({micros for micros, _, _ in got})
    # The third burst is due 20 ms after the first; with the gap after each frame instead of
    # each burst it would be 200 ms. A late burst does not move the ones after it, so the gaps
    # alone say little.
    expect(len(bursts) == 3 and 10_000 <= bursts[2] - bursts[0] < 150_000 and
           [sum(1 for m, _, _ in got if m == b) for b in bursts] == [10, 10, 10],
           f"-c 10 -g 10: {got}")
    expect([f.split("#")[0] for _, _, f in got] == [f"{i:03X}" for i in range(30)], f"{got}")
    # cangen's full-load example, -g 0 -i -x.
    out, got = generated("-g", "0", "-i", "-x", "-n", "500", count=500)
    expect(len(got) == 500 and out[-1].startswith("velcan gen: 500 frames, 0 errors"),
           f"-g 0 -i -x: {out}")
    # -D i makes the length at least 1, as cangen does.
    _, got = generated("-I", "42A", "-D", "i", "-L", "0", "-n", "3", "-r", "0", count=3)
    expect([f for _, _, f in got] == ["42A#00", "42A#01", "42A#02"], f"-D i -L 0: {got}")

    for args in (["-g", "4", "-r", "10"], ["-g", "x"], ["-g", "0.0001"], ["-L", "9"],
                 ["-c", "0"], ["-c"], ["-c", "2", "--batch", "2"]):
        code, _, err = c.run("gen", *args, NET)
        expect(code == 2 and err[-1].startswith("usage: velcan gen "), f"{args}: {code} {err}")


def case_busload(c):
    """stats measures what other processes send: the counts, their bits on the wire, and a load
    that those bits at the net's rate explain; the filtered load counts what its filters pass."""
    stats = c.start("stats", "--interval", "1500", "--baud", "500k", "--accept-id", "124", NET)
    stats.wait_for_line("stderr", r"^velcan stats: measuring on ")
    c.ok("gen", "--count", "1000", "--rate", "0", "--batch", "100", "--id", "123",
         "--data", "0011223344556677", "--baud", "500k", NET)
    c.ok("gen", "--count", "300", "--rate", "0", "--id", "124", "--data", "01", NET)
    code, out, err = stats.finish()
    expect(code == 0, f"stats exited {code}: {err}")
    for label, counts in (("bus load", (1300, 8300, 0, 0)), ("filtered", (300, 300, 0, 0))):
        block = stats_block(out, label)
        frames, data_bytes = counts[0], counts[1]
        expect(block["counts"] == counts, f"{label}: counted {block['counts']}, sent {counts}")
        # Standard frames: 47 + 8n bits without stuff bits, at most 55 + 10n with them.
        least, most = 47 * frames + 8 * data_bytes, 55 * frames + 10 * data_bytes
        expect(block["bits"] == (least, most) and block["kbits"] == 500, f"{label}: {block}")
        # The simulator gives the interval in microseconds and the load in hundredths of a
        # per cent of it: the frames' time on the wire at 500 kbit/s, rounded.
        interval = block["interval"]
        expect(1_500_000 <= interval < 30_000_000, f"{label}: interval {interval}")
        lowest = least * 2 * 10_000 // interval - 1  # 2 us a bit
        highest = -(-most * 2 * 10_000 // interval) + 1
        expect(lowest <= block["load"] <= highest,
               f"{label}: load {block['load']} outside {lowest} to {highest}: {block}")


def case_stats_lost(c):
    """stats tells the frames its channel lost since it opened, exactly: only those its filters
    pass count, and it reads none, so all of them beyond the driver's 2048 are lost."""
    stats = c.start("stats", "--interval", "1500", "--accept-id", "124", NET)
    stats.wait_for_line("stderr", r"^velcan stats: measuring on ")
    c.ok("gen", "--count", "3000", "--rate", "0", "--batch", "100", "--id", "123", NET)
    c.ok("gen", "--count", "2100", "--rate", "0", "--batch", "100", "--id", "124", NET)
    code, out, err = stats.finish()
    expect(code == 0, f"stats exited {code}: {err}")
    expect("lost      52 frames since the channel opened" in out, f"stats: {out}")


def case_gen_progress(c):
    """On a terminal gen keeps a progress line up to date; its summary ends the line."""
    master, slave = pty.openpty()
    process = subprocess.Popen([c.velcan, "gen", "--count", "60", "--rate", "100", NET],
                               env=c.env, stdin=subprocess.DEVNULL, stdout=slave,
                               stderr=subprocess.PIPE)
    os.close(slave)
    chunks = []
    deadline = time.monotonic() + PROCESS_TIMEOUT
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if not ready:
                if process.poll() is not None:
                    break
                continue
            try:
                data = os.read(master, 4096)
            except OSError:  # the terminal's other side is closed
                break
            if not data:
                break
            chunks.append(data)
        code = process.wait(PROCESS_TIMEOUT)
    finally:
        os.close(master)
    text = b"".join(chunks).decode().replace("\r\n", "\n")
    expect(code == 0, f"gen exited {code}: {text!r}")
    parts = [part for part in text.split("\r") if part]
    expect(len(parts) >= 2, f"no progress line: {text!r}")
    for part in parts[:-1]:
        expect(re.fullmatch(r"\d+ frames, 0 errors, [0-9.]+ frames/s ", part),
               f"progress {part!r} in {text!r}")
    expect(re.fullmatch(r"velcan gen: 60 frames, 0 errors, [0-9.]+ frames/s in [0-9.]+ s\n",
                        parts[-1]), f"summary {parts[-1]!r}")


def case_lost_frames(c):
    """A dumper that falls behind reports the frames it lost where it lost them, and loses none
    of the frames that followed. It falls behind because nobody reads its output: it blocks in
    writing, outside any driver call, so the sender is never held up by it."""
    sent = 4000
    log = c.path("lost.log")
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)  # full after a few dozen lines
    dump = c.start("dump", "--timeout", "3000", "--log", log, NET, stdout=write_end)
    os.close(write_end)
    with os.fdopen(read_end) as console:
        dump.wait_for_line("stderr", r"^velcan dump: listening on ")
        c.ok("gen", "--count", str(sent), "--rate", "0", "--batch", "100", "--id", "i",
             "--data", "i", NET)
        shown_lines = len(console.read().splitlines())
    code, _, err = dump.finish()
    expect(code == 0, f"dump exited {code}: {err}")

    with open(log) as f:
        numbers = [int.from_bytes(bytes.fromhex(line.split("#")[1]), "little")
                   for line in f.read().splitlines()]
    expect(len(numbers) == shown_lines, f"{len(numbers)} logged, {shown_lines} shown")
    expect(numbers == sorted(set(numbers)) and numbers[-1] == sent - 1,
           f"frames out of order, doubled or missing at the end: {numbers[:5]}...{numbers[-5:]}")
    gaps = [b - a - 1 for a, b in zip([-1] + numbers, numbers) if b - a > 1]
    notices = [re.match(r"velcan dump: (\d+)( or more)? frames? lost on "
                        r"VIRTUAL_DEVICE_1_CH1 before the next frame$", line) for line in err]
    told = [int(m.group(1)) for m in notices if m]
    expect(gaps and sorted(told) == sorted(min(gap, 255) for gap in gaps),
           f"gaps {gaps} told as {told}: {err}")
    expect(err[-1] == f"velcan dump: {len(numbers)} frames, {sum(gaps)} lost",
           f"the summary tells every frame lost, beyond the 255 of a notice: {err}")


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


def hex_lines(data, per_line=32):
    """The bytes as a data file holds them: hex pairs, one line each per_line bytes."""
    return "".join(data[i:i + per_line].hex() + "\n" for i in range(0, len(data), per_line))


def dumped_bytes(lines, first_address):
    """The bytes of an eeprom read's hex dump, whose lines of 16 start at first_address."""
    for i, line in enumerate(lines):
        address, _, data = line.partition("  ")
        expect(int(address, 16) == first_address + 16 * i, f"line {i} of the dump: {line}")
    return bytes.fromhex("".join(line.partition("  ")[2] for line in lines))


def case_kline_file(c):
    """The longest K-Line stream, 65536 bytes, far more than one argument can carry, goes from a
    file to a reader whole. The bus is paced so that the sender, which would otherwise outrun
    any reader by more than the simulator's ring, goes at the wire's rate."""
    stream = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(65536))
    data = c.path("kline.hex")
    with open(data, "w") as f:
        f.write(hex_lines(stream))
    env = dict(c.env, VELSIM_PACING="1")
    reader = c.start("kline", "read", "--baud", "KLINE115200", "--timeout", "5000",
                     "KLINE_UNIT_CH1", str(len(stream)), env=env)
    reader.wait_for_line("stderr", r"^velcan kline read: listening on KLINE_UNIT_CH1")
    c.ok("kline", "send", "--baud", "115200", "KLINE_UNIT_CH1", "@" + data, env=env,
         timeout=120)
    code, out, err = reader.finish(timeout=120)
    expect(code == 0, f"kline read exited {code}: {err}")
    expect(len(out) == 1 and bytes.fromhex(out[0]) == stream,
           f"kline read printed {len(out[0]) // 3 + 1 if out else 0} bytes, not the stream")


def case_eeprom_file(c):
    """EEPROM bytes come from a file or standard input; the largest transfer velcan takes,
    1 MiB, reaches the driver whole (the simulator's areas hold 256 bytes, so it refuses it)."""
    area = bytes((i * 5 + 3) & 0xFF for i in range(256))
    data = c.path("area.hex")
    with open(data, "w") as f:
        f.write(hex_lines(area, 16))
    c.ok("eeprom", "write", NET, "0", "@" + data)
    out, _ = c.ok("eeprom", "read", NET, "0", "256")
    expect(dumped_bytes(out, 0) == area, f"read back: {out}")

    patch = bytes(range(0xA0, 0xB0))
    with open(c.path("patch.hex"), "w") as f:
        f.write(" ".join(f"{b:02x}" for b in patch) + "\r\n")
    with open(c.path("patch.hex")) as stdin:
        c.ok("eeprom", "write", NET, "0x80", "@-", stdin=stdin)
    out, _ = c.ok("eeprom", "read", NET, "0x7F", "18")
    expect(dumped_bytes(out, 0x7F) == area[0x7F:0x80] + patch + area[0x90:0x91],
           f"patched: {out}")

    mebibyte = c.path("mebibyte.hex")
    with open(mebibyte, "w") as f:
        f.write(hex_lines(bytes(1 << 20)))
    expect_failure(c, ["eeprom", "write", NET, "0", "@" + mebibyte],
                   f"writing 1048576 EEPROM bytes at 0x0 of {NET}", "CAN_INVALID_PARAMETER (-7)")
    with open(mebibyte, "a") as f:
        f.write("00\n")
    code, _, err = c.run("eeprom", "write", NET, "0", "@" + mebibyte)
    expect(code == 2 and err[0] == f"velcan eeprom write: EEPROM data in {mebibyte} has more "
                                   f"than 1048576 bytes", f"1 MiB and a byte: {code} {err}")


def case_log_write_error(c):
    """A dump whose log or console cannot be written stops at the first refused write with the
    system's reason, long before its time-out, and exits 1."""
    for args, doing in ((["--log", "/dev/full", "--quiet"], "writing the log /dev/full"),
                        ([], "writing to standard output")):
        with open("/dev/full", "w") as full:
            dump = c.start("dump", "--timeout", "20000", *args, NET, stdout=full)
            dump.wait_for_line("stderr", r"^velcan dump: listening on ")
            started = time.monotonic()
            c.ok("gen", "--count", "5", "--rate", "100", NET)
            code, _, err = dump.finish()
        elapsed = time.monotonic() - started
        expect(code == 1 and err[-1] == f"velcan dump: {doing}: No space left on device",
               f"{doing}: exited {code}: {err}")
        expect(elapsed < 10, f"{doing}: the dump went on for {elapsed:.1f} s after the failure")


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
    out, _ = c.ok("stats", "--interval", "100", NET)
    expect(out[0] == NET, f"stats heading: {out}")
    text = "\n".join(out)
    for block in ("status    revisions:", "counters  ", "bus load  ", "filtered  "):
        expect(block in text, f"stats lacks '{block}': {out}")
    out, _ = c.ok("stats", "--interval", "50", "--count", "2", "--reset", "KLINE_UNIT_CH1")
    expect(sum(1 for line in out if line.endswith(") KLINE_UNIT_CH1")) == 2, f"stats: {out}")
    expect(any(line.startswith("counters  timer") for line in out), f"no counters: {out}")
    out, _ = c.ok("list")
    expect(out[0].split() == ["NET", "NUMBER", "LOG", "NAME", "NAME", "SERIAL", "STATUS",
                              "FEATURES"], out)
    count = re.match(r"(\d+) devices?$", out[-1])
    expect(count and int(count.group(1)) == len(out) - 2 and len(out) > 2, f"list: {out}")
    rows = {}
    for row in out[1:-1]:
        m = re.match(r"^(\S+)\s+(\d+)\s+(\S+)\s.*\s\d+\s+0x[0-9A-F]{8}\s+0x[0-9A-F]{8}$", row)
        expect(m, row)
        rows[m.group(1)] = m.group(2, 3)
    # The log name ends in the net's number, and the commands take it as the net.
    expect(rows.get(NET) == ("27", LOG_NAMES[NET]), f"list shows {rows.get(NET)} for {NET}")
    expect(all(log.endswith("_" + number) or log == "net" + number
               for number, log in rows.values()), f"log names: {rows}")
    out, _ = c.ok("stats", "--interval", "50", LOG_NAMES[NET])
    expect(out[0] == NET, f"stats by the log name: {out}")


def broken_driver_env(c):
    """A VELDRV32.dll first on the search path that is a library without the driver's exports."""
    return dict(c.env, LD_LIBRARY_PATH=c.not_a_driver)


def expect_failure(c, args, doing, status, env=None):
    """velcan ARGS exits 1 with a line naming the command, what it was doing and the status;
    gives the lines of stderr."""
    code, _, err = c.run(*args, env=env)
    command = " ".join(args[:2] if args[0] in ("kline", "eeprom") else args[:1])
    shown = f"velcan {' '.join(args)}"
    expect(code == 1, f"{shown} exited {code}: {err}")
    expect(any(line.startswith(f"velcan {command}: ") and doing in line and
               line.endswith(": " + status) for line in err),
           f"{shown}: no line of '{doing}' ending in '{status}': {err}")
    return err


def case_errors(c):
    """Every command's failures name what was being done and the status, and exit 1."""
    missing = c.path("missing.bin")
    junk = c.path("junk.bin")
    with open(junk, "w") as f:
        f.write("not a firmware image\n")
    fifo = c.path("image.fifo")  # nobody writes to it: opening it to read would wait for ever
    os.mkfifo(fifo)
    ranges = [arg for i in range(40) for arg in ("--j2534-range", f"{2 * i:X}-{2 * i + 1:X}")]
    failing = [
        (["send", "--confirmed", "--tx-timeout", "100", NET, "123#11"],  # nobody acknowledges
         f"transmitting (confirmed) 1 frame on {NET}", "CAN_TX_TIMEOUT (-2)"),
        (["send", "99", "123#11"], "opening net99", "CAN_INVALID_NETNUMBER (-18)"),
        (["send", "--baud", "KLINE10400", NET, "123#11"], f"opening {NET} at KLINE10400",
         "CAN_INVALID_PARAMETER (-7)"),
        (["dump", "--count", "1", "--timeout", "200", NET], "waiting for 1 frame (got 0)",
         "CAN_RX_TIMEOUT (-1)"),
        (["dump", NET, "99"], "opening net99", "CAN_INVALID_NETNUMBER (-18)"),
        (["dump", *ranges, NET], "setting J2534 range incl:", "CAN_TOO_MANY_J2534_RANGES (-19)"),
        (["dump", "--id-offset", "0x1FFFFFFF", NET], "setting identifier offset 536870911",
         "CAN_INVALID_PARAMETER (-7)"),
        (["gen", "--confirmed", "--tx-timeout", "100", "--count", "3", NET],
         f"transmitting (confirmed) frame 1 on {NET}", "CAN_TX_TIMEOUT (-2)"),
        (["gen", "--count", "3", "--batch", "3", "--confirmed", "--tx-timeout", "100", NET],
         f"transmitting (confirmed) frames 1 to 3 on {NET}", "CAN_TX_TIMEOUT (-2)"),
        (["gen", "99"], "opening net99", "CAN_INVALID_NETNUMBER (-18)"),
        (["stats", "99"], "opening net99", "CAN_INVALID_NETNUMBER (-18)"),
        (["stats", "--accept-id", "123", "--accept-id", "123", NET],
         f"enabling identifier 123 on {NET}", "CAN_ID_ALREADY_ENABLED (-5)"),
        (["kline", "send", "--tx-timeout", "100", "KLINE_UNIT_CH1", "0102"],
         "sending 2 K-Line bytes on KLINE_UNIT_CH1", "CAN_TX_TIMEOUT (-2)"),
        (["kline", "send", "99", "0102"], "opening net99", "CAN_INVALID_NETNUMBER (-18)"),
        (["kline", "read", "--timeout", "200", "KLINE_UNIT_CH1", "4"],
         "reading 4 K-Line bytes on KLINE_UNIT_CH1 (got 0)", "CAN_RX_TIMEOUT (-1)"),
        (["eeprom", "read", NET, "0x7FFFFFF0", "16"],
         f"reading 16 EEPROM bytes at 0x7FFFFFF0 of {NET}", "CAN_INVALID_PARAMETER (-7)"),
        (["eeprom", "read", "--area", "9", NET, "0", "1"],
         f"getting access to EEPROM area 9 of {NET}", "CAN_INVALID_PARAMETER (-7)"),
        (["eeprom", "write", NET, "0x7FFFFFF0", "0102"],
         f"writing 2 EEPROM bytes at 0x7FFFFFF0 of {NET}", "CAN_INVALID_PARAMETER (-7)"),
        (["flash", missing], f"flashing {missing} into the device of {NET}",
         "CAN_FILE_NOT_FOUND (-27)"),
        (["kline", "send", "KLINE_UNIT_CH1", "@" + missing],
         f"reading K-Line data from {missing}", "No such file or directory"),
        (["eeprom", "write", NET, "0", "@" + c.tmp], f"reading EEPROM data from {c.tmp}",
         "Is a directory"),
        (["flash", "--net", NET2, junk], f"flashing {junk} into the device of {NET2}",
         "CAN_FIRMWARE_UNSUPPORTED (-24)"),
        (["flash", fifo], f"flashing {fifo} into the device of {NET}", "CAN_FILE_NOT_FOUND (-27)"),
        (["flash", c.tmp], f"flashing {c.tmp} into the device of {NET}",
         "CAN_FILE_NOT_FOUND (-27)"),
        (["join", "99", "98"], "joining net99 and net98", "CAN_INVALID_NETNUMBER (-18)"),
        (["join", "--part", NET, NET2], f"parting {NET} and {NET2}",
         "CAN_INVALID_PARAMETER (-7)"),  # never joined
    ]
    for args, doing, status in failing:
        expect_failure(c, args, doing, status)

    # Without a driver every command says so, list and the demo included.
    broken = broken_driver_env(c)
    without_driver = [["list"], ["send", NET, "123#"], ["dump", NET], ["gen", NET],
                      ["stats", NET], ["kline", "send", NET, "01"], ["kline", "read", NET, "1"],
                      ["eeprom", "read", NET, "0", "1"], ["eeprom", "write", NET, "0", "01"],
                      ["flash", junk], ["join", NET, NET2]]
    # The library's reason: the library found first lacks the first export looked up.
    for args in without_driver:
        err = expect_failure(c, args, "loading the driver (",
                             "CAN_CANT_LOAD_VELDRV32DLL (-304)", env=broken)
        expect(any("/VELDRV32.dll lacks the export canOpen)" in line for line in err),
               f"velcan {' '.join(args)} does not say why the driver did not load: {err}")


def case_usage(c):
    """Bad arguments give a usage line and exit 2; --help works on every command."""
    bad_data = c.path("bad.hex")
    with open(bad_data, "w") as f:
        f.write("0102\n03 4\n")
    commands = ["list", "send", "dump", "gen", "stats", "kline send", "kline read",
                "eeprom read", "eeprom write", "flash", "join", "play", "top"]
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
        ["dump", "--hw-extended", "yes", NET], ["dump", "--time", "x", NET],
        ["stats", "--interval", "0", NET], ["kline", "send", NET, ""],
        ["kline", "read", NET, "0"], ["eeprom", "read", NET, "0", "0"],
        ["eeprom", "write", NET, "0", ""], ["send", "--baud", "KBITS333", NET, "123#"],
        ["gen", "--batch", "0", NET], ["kline", "send", NET, "@" + bad_data],
        ["eeprom", "write", NET, "0", "@"],
    ]
    for args in bad:
        command = " ".join(args[:2] if args[0] in ("kline", "eeprom") else args[:1])
        code, _, err = c.run(*args)
        expect(code == 2, f"velcan {' '.join(args)} exited {code}: {err}")
        # The reason, then the command's own usage line, and nothing else.
        expect(len(err) == 2 and err[0].startswith(f"velcan {command}: ") and
               err[1].startswith(f"usage: velcan {command} "), f"{args}: {err}")
    code, _, err = c.run("bogus")
    expect(code == 2 and err[0] == "velcan: unknown command 'bogus'", f"{code} {err}")
    out, _ = c.ok("--version")
    expect(len(out) == 1 and re.fullmatch(r"velcan \d+\.\d+\.\d+", out[0]), f"--version: {out}")


def case_manual_page(c):
    """velcan(1), made from velcan.md, has a section for every command and names each of its
    options, every option before the command and every variable the overview names (and names
    no simulator variable the overview leaves out); groff renders it without a warning."""
    expect(c.manual_page, "no --manual given")
    with open(c.manual_page) as f:
        page = f.read()
    out, _ = c.ok("--help")
    commands = []
    for line in out[out.index("commands:") + 1:]:
        if not line.startswith("  "):
            break
        commands.append(line[2:16].strip())  # "  %-14s ..."
    expect(len(commands) == 18, f"commands of velcan --help: {commands}")
    for command in commands:
        expect(re.search(rf"^\.SS .*\b{re.escape(command)}\b", page, re.M),
               f"velcan.1 has no section for {command}")
        help_text, _ = c.ok(*command.split(), "--help")
        for option in re.findall(r"(?<![\w-])--?[a-z][a-z0-9-]*", "\n".join(help_text)):
            roff = option.replace("-", "\\-")
            expect(roff in page, f"velcan.1 lacks {option} of {command}")
    overview = "\n".join(out[out.index("options before the command:"):])
    top_level = set(re.findall(r"(?<![\w-])--?[a-z][a-z0-9-]*", overview))
    expect({"--driver", "--unpaced", "--version", "--help"} <= top_level,
           f"options before the command: {top_level}")
    for option in top_level:
        expect(option.replace("-", "\\-") in page, f"velcan.1 lacks {option}")
    variables = set(re.findall(r"\bVELSIM_[A-Z]+", overview))
    expect(len(variables) == 3, f"the overview names {variables}")
    environment = page[page.index(".SH ENVIRONMENT"):]
    environment = environment[:environment.index(".SH", 4)]
    expect(set(re.findall(r"VELSIM_[A-Z]+", environment)) == variables,
           f"ENVIRONMENT of velcan.1 names {set(re.findall(r'VELSIM_[A-Z]+', environment))}, "
           f"the overview {variables}")
    groff = shutil.which("groff")
    expect(groff is not None, "groff is needed to check velcan.1 (Debian: groff-base)")
    result = subprocess.run([groff, "-man", "-ww", "-z", c.manual_page], capture_output=True,
                            text=True, timeout=PROCESS_TIMEOUT)
    expect(result.returncode == 0 and not result.stderr.strip(),
           f"groff warns about velcan.1: {result.stderr}")


def case_demo(c):
    """The demo exchanges frames and a K-Line stream and shows counters and bus load."""
    code, out, err = Tool(c.env, [*c.emulator, c.demo]).finish()
    expect(code == 0, f"vel-demo exited {code}: {out} {err}")
    text = "\n".join(out)
    for needle in ("B received  123#112233", "B received  1ABCDEF0#DEADBEEF", "B received  7FF#R2",
                   "A received  321#CAFE", 'B received  25 bytes: "Hello from A over K-Line!"',
                   "counters  timer", "bus load  ", "done"):
        expect(needle in text, f"vel-demo output lacks '{needle}':\n{text}")
    if c.emulator:
        # A broken driver is put first by LD_LIBRARY_PATH, which Windows' search does not take.
        return
    code, _, err = Tool(broken_driver_env(c), [os.path.join(c.bin_dir, "vel-demo")]).finish()
    expect(code == 1 and "CAN_CANT_LOAD_VELDRV32DLL (-304)" in err[-1], f"{code} {err}")
    expect("/VELDRV32.dll lacks the export canOpen)" in err[-1], f"the demo says not why: {err}")


def case_driver_choice(c):
    """The overview offers the drivers this system has; Windows refuses SocketCAN by name."""
    out, _ = c.ok("--help")
    choices = "simulator|DIR" if c.emulator else "socketcan|simulator|DIR"
    expect(f"  --driver {choices}  the driver to load" in out and
           out[0].startswith(f"usage: velcan [--driver {choices}] "),
           f"--help offers: {[line for line in out if '--driver' in line]}")
    if c.emulator:
        code, out, err = c.run("--driver", "socketcan", "list")
        expect(code == 2 and out == [] and
               err == ["velcan: --driver socketcan: the SocketCAN driver is Linux's; "
                       "Windows has none"], f"--driver socketcan: {code} {out} {err}")


def case_corrupt_bus_message(c):
    """Windows: a corrupt bus is named by its file, with the command of cmd.exe that removes it;
    done, the next command has a fresh bus."""
    c.ok("eeprom", "write", NET, "0x10", "DE.AD.BE.EF")
    buses = [os.path.join(folder, c.instance) for folder in c.object_folders()
             if os.path.exists(os.path.join(folder, c.instance))]
    expect(len(buses) == 1, f"the bus's file: {buses}")
    # The header's creation time (after magic, layout version and size, ready and pacing), set
    # far past the clock: a value no simulator writes.
    with open(buses[0], "r+b") as bus:
        bus.seek(24)
        bus.write(struct.pack("<Q", 1 << 62))
    code, _, err = c.run("send", NET, "123#")
    user = buses[0].split("/drive_c/users/")[1].split("/")[0]
    windows_path = "\\".join(["C:", "users", user, "AppData", "Local", "velsim", c.instance])
    expect(code == 1 and f"velsim: the bus {windows_path} is corrupt (the time the bus was created)"
           f"; to start afresh, end every process that uses it and run: del \"{windows_path}\""
           in err, f"send on a corrupt bus: {code} {err}")
    os.unlink(buses[0])
    out, _ = c.ok("eeprom", "read", NET, "0x10", "4")
    expect(out == ["00000010  FF FF FF FF"], f"eeprom read on the bus made afresh: {out}")


def case_concurrent_creation(c):
    """Processes that all find no bus at once make one between them, and every one uses it: the
    openers wait for the one that creates it."""
    for round_ in range(3):
        env = dict(c.env, VELSIM_INSTANCE=f"{c.instance}-{round_}")
        c.instances.append(env["VELSIM_INSTANCE"])
        tools = [c.start("send", NET, f"{i:03X}#", env=env) for i in range(8)]
        for tool in tools:
            code, out, err = tool.finish()
            expect(code == 0 and out == [] and err == [], f"round {round_}: {code} {out} {err}")


def case_restart_forgets(c):
    """Windows: a bus that no process has used since the machine started starts afresh, as
    /dev/shm after a restart: its times belong to another start's clock."""
    c.ok("eeprom", "write", NET, "0x10", "DE.AD.BE.EF")
    buses = [os.path.join(folder, c.instance) for folder in c.object_folders()
             if os.path.exists(os.path.join(folder, c.instance))]
    expect(len(buses) == 1, f"the bus's file: {buses}")
    out, _ = c.ok("eeprom", "read", NET, "0x10", "4")
    expect(out == ["00000010  DE AD BE EF"], f"eeprom read in the same start: {out}")
    # Wine's clock counts from the Linux machine's start: stamp the file as if last used before.
    with open("/proc/uptime") as uptime:
        started = time.time() - float(uptime.read().split()[0])
    os.utime(buses[0], (started - 60, started - 60))
    out, _ = c.ok("eeprom", "read", NET, "0x10", "4")
    expect(out == ["00000010  FF FF FF FF"], f"eeprom read after a restart: {out}")


def case_console_stop(c):
    """Windows: Ctrl-C at the console ends a dump as it does on POSIX: the frames it got, the
    summary, exit code 0."""
    if not c.console_event:
        raise Failure("console_stop runs on Windows only, with --console-event")
    # The helper's new console has no screen under wine, which says so on the error stream
    # that the dump's lines share.
    env = dict(c.env, WINEDEBUG="-all")
    log = c.path("stopped.log")
    dump = Tool(env, [*c.emulator, c.console_event, c.velcan, "dump", "--log", log, NET],
                stdin=subprocess.PIPE)
    dump.wait_for_line("stderr", r"^velcan dump: listening on ")
    c.ok("send", NET, "123#11", "456#")
    # The console lines reach this script only when the dump ends (wine-run filters them), the
    # log's at once: the Ctrl-C comes after both frames were taken.
    deadline = time.monotonic() + PROCESS_TIMEOUT
    while not (os.path.exists(log) and len(read_lines(log)) == 2):
        expect(time.monotonic() < deadline, f"the dump logged no two frames: {dump.lines}")
        time.sleep(0.05)
    dump.process.stdin.write("stop\n")
    dump.process.stdin.flush()
    code, out, err = dump.finish()
    expect(code == 0, f"dump exited {code} after Ctrl-C: {err}")
    expect(frame_lines(out) == [f"{NET}  123   [1]  11", f"{NET}  456   [0]"],
           f"dump showed {out}")
    expect(err[-1] == "velcan dump: 2 frames, 0 lost", f"summary after Ctrl-C: {err}")
    expect([frame for _, _, frame in log_lines(read_lines(log))] == ["123#11", "456#"],
           f"log after Ctrl-C: {read_lines(log)}")


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}
# Run by the Windows build alone, which names its cases itself.
WINDOWS_ONLY = {"console_stop", "restart_forgets", "corrupt_bus_message"}


def main():
    parser = argparse.ArgumentParser()
    if sys.argv[1:] == ["--list"]:
        print(";".join(name for name in CASES if name not in WINDOWS_ONLY))
        return 0
    parser.add_argument("--bin", required=True, help="folder of velcan, vel-demo and the driver")
    parser.add_argument("--not-a-driver", required=True,
                        help="folder of a VELDRV32.dll that lacks the driver's exports")
    parser.add_argument("--emulator", default="",
                        help="';'-separated command that runs the programs of a cross build")
    parser.add_argument("--console-event", default="",
                        help="Windows: the helper that sends a program's console Ctrl-C")
    parser.add_argument("--manual", default="", help="the velcan(1) page the build made")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    c = Case(args.bin, args.not_a_driver, args.case,
             [word for word in args.emulator.split(";") if word], args.console_event)
    c.manual_page = args.manual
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
