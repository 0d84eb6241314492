"""python-can's tools on the interface vel beside velcan: can.logger writes a log that velcan
play replays, and can.player replays a log that velcan dump wrote."""

import os
import pty
import re
import select
import signal
import subprocess
import sys
import tty

import can

from frames import same_frame

TIMEOUT = 60
NET, NET2 = "VIRTUAL_DEVICE_1_CH1", "VIRTUAL_DEVICE_2_CH1"
LOG_NAME = "virt1_ch1_27"
FRAMES = ["123#DEADBEEF", "1ABCDEF0#0102", "7FF#R", "000#", "456#0011223344556677"]
LOG_LINE = re.compile(r"^\(\d{10}\.\d{6}\) (\S+) (\S+)")


def velcan(*args, **kwargs):
    return subprocess.Popen([os.environ["VELCAN"], *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, **kwargs)


def finish(process):
    out, err = process.communicate(timeout=TIMEOUT)
    assert process.returncode == 0, err
    return out.splitlines()


def start_dump(*args):
    """velcan dump printing log lines, once it listens."""
    dump = velcan("dump", "-L", "-T", "30000", *args)
    line = dump.stderr.readline()
    assert line.startswith("velcan dump: listening on "), line
    return dump


def frames_of(log_lines):
    return [LOG_LINE.match(line).group(2) for line in log_lines if line.strip()]


def same_frames(got, sent):
    """velcan's notation: a remote frame of length 0 may be written with or without it."""
    return [f.removesuffix("0") if "#R" in f else f for f in got] == sent


def python_can_tool(tool, *args, **kwargs):
    return subprocess.Popen([sys.executable, "-m", f"can.{tool}", "-i", "vel", *args],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def test_can_logger_writes_a_log_that_velcan_play_replays(tmp_path):
    # The log goes to a terminal, through a name ending in .log for python-can to pick its
    # writer: a file opened on a terminal is line buffered, so each frame can be read as soon
    # as it is logged, and the logger stopped once every frame is in.
    master, slave = pty.openpty()
    tty.setraw(slave)
    log_path = tmp_path / "logger.log"
    log_path.symlink_to(os.ttyname(slave))
    # Opened by its log name, the net logs under it: a channel that canplayer and the ASC and
    # BLF writers take (opened as NET, the log would say NET, as python-can keeps the channel).
    logger = python_can_tool("logger", "-c", LOG_NAME, "-f", str(log_path),
                             env=dict(os.environ, PYTHONUNBUFFERED="1"))
    try:
        assert logger.stdout.readline().startswith("Connected to VelBus")
        finish(velcan("send", NET, *FRAMES))
        logged = b""
        while logged.count(b"\n") < len(FRAMES):
            ready, _, _ = select.select([master], [], [], TIMEOUT)
            assert ready, f"can.logger logged {logged!r} in {TIMEOUT} s"
            logged += os.read(master, 4096)
    finally:
        logger.send_signal(signal.SIGINT)
        logger.communicate(timeout=TIMEOUT)
        os.close(master)
        os.close(slave)
    lines = logged.decode().splitlines()
    assert [LOG_LINE.match(line).group(1) for line in lines] == [LOG_NAME] * len(FRAMES)
    assert same_frames(frames_of(lines), FRAMES), lines

    replayed = tmp_path / "replay.log"
    replayed.write_text("\n".join(lines) + "\n")
    dump = start_dump("-n", str(len(FRAMES)), NET2)
    finish(velcan("play", "-I", str(replayed), f"{NET2}={LOG_NAME}"))
    assert same_frames(frames_of(finish(dump)), FRAMES)


def test_can_player_replays_a_velcan_log(tmp_path):
    dump = start_dump("-n", str(len(FRAMES)), NET)
    finish(velcan("send", NET, *FRAMES))
    log = tmp_path / "velcan.log"
    log.write_text("\n".join(finish(dump)) + "\n")

    with can.Bus(interface="vel", channel=NET2) as bus:
        finish(python_can_tool("player", "-c", NET2, str(log)))
        got = [bus.recv(TIMEOUT) for _ in FRAMES]
    assert None not in got
    expected = [can.Message(arbitration_id=0x123, data=bytes.fromhex("DEADBEEF"), is_extended_id=False),
                can.Message(arbitration_id=0x1ABCDEF0, data=b"\x01\x02", is_extended_id=True),
                can.Message(arbitration_id=0x7FF, is_remote_frame=True, is_extended_id=False),
                can.Message(arbitration_id=0x000, is_extended_id=False),
                can.Message(arbitration_id=0x456, data=bytes(range(0, 0x78, 0x11)),
                            is_extended_id=False)]
    for message, sent in zip(got, expected):
        assert same_frame(message, sent), (message, sent)


def test_python_can_reads_a_velcan_log_with_fd_frames_and_their_flags(tmp_path):
    frames = ["123##1DEADBEEF", "1ABCDEF0##0" + "AA" * 12, "7FF##1" + "11" * 64, "456#0102"]
    dump = start_dump("-n", str(len(frames)), NET)
    finish(velcan("send", NET, *frames))
    lines = finish(dump)
    assert frames_of(lines) == frames
    log = tmp_path / "fd.log"
    log.write_text("\n".join(lines) + "\n")
    got = list(can.CanutilsLogReader(str(log)))
    assert [(m.arbitration_id, m.is_extended_id, m.is_fd, m.bitrate_switch,
             m.error_state_indicator, bytes(m.data)) for m in got] == [
        (0x123, False, True, True, False, bytes.fromhex("DEADBEEF")),
        (0x1ABCDEF0, True, True, False, False, b"\xAA" * 12),
        (0x7FF, False, True, True, False, b"\x11" * 64),
        (0x456, False, False, False, False, b"\x01\x02"),
    ]
    assert all(m.channel == LOG_NAME for m in got)


def test_velcan_plays_a_python_can_log_of_fd_frames(tmp_path):
    log = tmp_path / "python-can.log"
    with can.CanutilsLogWriter(str(log), channel=LOG_NAME) as writer:
        writer.on_message_received(can.Message(timestamp=1.0, arbitration_id=0x123, is_fd=True,
                                               bitrate_switch=True, is_extended_id=False,
                                               data=bytes(range(16))))
        writer.on_message_received(can.Message(timestamp=1.001, arbitration_id=0x124, is_fd=True,
                                               error_state_indicator=True, is_extended_id=False,
                                               data=b"\x01"))
    dump = start_dump("-n", "2", NET2)
    finish(velcan("play", "-I", str(log), f"{NET2}={LOG_NAME}"))
    # ESI is the sending controller's, so a replay does not send it.
    assert frames_of(finish(dump)) == ["123##1" + bytes(range(16)).hex().upper(), "124##001"]
