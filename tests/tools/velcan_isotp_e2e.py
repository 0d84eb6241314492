#!/usr/bin/python3
"""End-to-end tests of velcan isotp: send, recv and dump as separate processes on the simulator.

Usage: velcan_isotp_e2e.py --bin BIN_DIR --not-a-driver DIR CASE, or --list for the cases.
"""

import argparse
import random
import signal
import sys
import time

from velcan_e2e import NET, Case, Failure, expect

RECV_READY = r"^velcan isotp recv: listening on "
DUMP_READY = r"^velcan isotp dump: listening on "


def message_text(data):
    return " ".join(f"{b:02x}" for b in data) + "\n"


def received(data):
    """A message as isotprecv and velcan isotp recv print it."""
    return "".join(f"{b:02X} " for b in data)


def start_recv(c, *options):
    recv = c.start("isotp", "recv", "-s", "7E8", "-d", "7E0", *options, NET)
    recv.wait_for_line("stderr", RECV_READY)
    return recv


def stop(tool):
    tool.process.send_signal(signal.SIGINT)
    return tool.finish()


def case_isotp_large_both_ways(c):
    """A message of 100,000 bytes crosses between two processes in each direction, in the 32-bit
    first frame, with the receiver's block size; small ones before and after it too."""
    rng = random.Random(23)
    big = bytes(rng.randrange(256) for _ in range(100000))
    with open(c.path("big.txt"), "w") as file:
        file.write(message_text(big))
    for here, there in (("7E0", "7E8"), ("7E8", "7E0")):
        recv = c.start("isotp", "recv", "-s", there, "-d", here, "-l", "-b", "10",
                       "--max-length", "100000", NET)
        recv.wait_for_line("stderr", RECV_READY)
        small = bytes(range(1, 31))
        c.ok("isotp", "send", "-s", here, "-d", there, NET, stdin=_stdin(c, small))
        c.ok("isotp", "send", "-s", here, "-d", there, NET, "@" + c.path("big.txt"))
        c.ok("isotp", "send", "-s", here, "-d", there, NET, stdin=_stdin(c, b"\x11"))
        recv.wait_for_line("stdout", r"^11 $")
        code, out, err = stop(recv)
        expect(out == [received(small), received(big), received(b"\x11")],
               f"{here}: received {[line[:60] for line in out]} ({err})")


def _stdin(c, data):
    path = c.path("message.txt")
    with open(path, "w") as file:
        file.write(message_text(data))
    return open(path)


def case_isotp_dump(c):
    """isotp dump shows a transfer's frames as isotpdump does, flow control included."""
    dump = c.start("isotp", "dump", "-s", "7E0", "-d", "7E8", "-a", NET)
    dump.wait_for_line("stderr", DUMP_READY)
    recv = start_recv(c, "-b", "10", "-m", "F5")
    c.ok("isotp", "send", "-s", "7E0", "-d", "7E8", NET, stdin=_stdin(c, bytes(range(1, 31))))
    c.ok("isotp", "send", "-s", "7E0", "-d", "7E8", "-p", "55:", NET, stdin=_stdin(c, b"\xaa"))
    recv.finish()
    dump.wait_for_line("stdout", r"\[SF\] ln: 1 ")
    _, out, _ = stop(dump)
    name = " virt1_ch1_27  "
    expect(out == [
        name + "7E0  [8]  [FF] ln: 30   data: 01 02 03 04 05 06     -  '......'",
        name + "7E8  [3]  [FC] FC: 0 = CTS # BS: 16 # STmin: 0xF5 = 500 us",
        name + "7E0  [8]  [CF] sn: 1    data: 07 08 09 0A 0B 0C 0D  -  '.......'",
        name + "7E0  [8]  [CF] sn: 2    data: 0E 0F 10 11 12 13 14  -  '.......'",
        name + "7E0  [8]  [CF] sn: 3    data: 15 16 17 18 19 1A 1B  -  '.......'",
        name + "7E0  [4]  [CF] sn: 4    data: 1C 1D 1E              -  '...'",
        name + "7E0  [8]  [SF] ln: 1    data: AA 55 55 55 55 55 55  -  '.UUUUUU'",
    ], f"dump showed {out}")


def case_isotp_fd(c):
    """With -L 72:64:0 a message crosses in CAN FD frames of 64 bytes, which the dump shows."""
    dump = c.start("isotp", "dump", "-s", "7E0", "-d", "7E8", NET)
    dump.wait_for_line("stderr", DUMP_READY)
    recv = start_recv(c, "-L", "72:64:0", "--max-length", "5000")
    message = bytes((i * 7) & 0xFF for i in range(5000))
    c.ok("isotp", "send", "-s", "7E0", "-d", "7E8", "-L", "72:64:1", NET,
         stdin=_stdin(c, message))
    code, out, err = recv.finish()
    expect(code == 0 and out == [received(message)], f"FD recv: {code} {err}")
    dump.wait_for_line("stdout", r"\[CF\] sn: F ")
    _, lines, _ = stop(dump)
    expect(lines[0].startswith(" virt1_ch1_27  7E0 [64]  [FF] ln: 5000 data: 00 07 0E "),
           f"the first frame: {lines[:2]}")
    expect(all(" [64] " in line for line in lines if "[CF]" in line and "sn: 1 " in line),
           f"consecutive frames: {lines[:4]}")
    for bad in ("72:9:0", "64:8:0", "16:64:0"):
        code, _, err = c.run("isotp", "send", "-s", "7E0", "-d", "7E8", "-L", bad, NET,
                             stdin=_stdin(c, b"\x01"))
        expect(code == 2, f"-L {bad}: exit {code} {err}")


def case_isotp_failures(c):
    """A send that no receiver answers ends with N_TIMEOUT_BS after N_Bs; bad input is refused
    before the bus is touched; a receiver reports a broken transfer and goes on with -l."""
    start = time.monotonic()
    code, _, err = c.run("isotp", "send", "-s", "7E0", "-d", "7E8", "--n-bs", "300", NET,
                         stdin=_stdin(c, bytes(20)))
    took = time.monotonic() - start
    expect(code == 1 and any("N_TIMEOUT_BS (-1002)" in line for line in err),
           f"unanswered send: {code} {err}")
    expect(took >= 0.3, f"N_TIMEOUT_BS after {took:.3f} s")

    for words, text in ((["isotp", "send", "-s", "7E0", "-d", "7E8", NET], "zz"),
                        (["isotp", "send", "-s", "7E0", "-d", "7E8", NET], ""),
                        (["isotp", "send", "-s", "800", "-d", "7E8", NET], "11"),
                        (["isotp", "send", "-s", "7E0", "-d", "18DA10F1", NET], "11"),
                        (["isotp", "send", "-s", "7E0", "-d", "7E8", "-p", ":", NET], "11")):
        path = c.path("bad.txt")
        with open(path, "w") as file:
            file.write(text)
        code, _, err = c.run(*words, stdin=open(path))
        expect(code == 2, f"{words} with {text!r}: exit {code} {err}")

    recv = start_recv(c, "-l", "--n-cr", "300")
    code, _, err = c.run("send", NET, "7E0#1014010203040506", "7E0#2107080910111213",
                         "7E0#2314151617181920")
    expect(code == 0, f"send: {err}")
    recv.wait_for_line("stderr", r"N_WRONG_SN on ")
    c.ok("send", NET, "7E0#02ABCD")
    recv.wait_for_line("stdout", r"^AB CD $")
    code, out, err = stop(recv)
    expect(code == 1 and out == ["AB CD "], f"recv after a broken transfer: {code} {out} {err}")


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(CASES))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder of velcan and the driver")
    parser.add_argument("--not-a-driver", required=True, help="unused; as velcan_e2e.py takes it")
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
