#!/usr/bin/python3
"""python-can on the interface vel against python-can's virtual interface, in one run: in one
process one Bus sends single frames and another Bus on the same channel receives each. The
repetitions of the two interfaces alternate, so that a change in the machine's load weighs on
both alike. Rates are frames per second, the median of the repetitions. Writes JSON.

Needs the module velapi and the interface vel on PYTHONPATH (the build tree's python folder)."""

import argparse
import json
import os
import statistics
import sys
import time

# The rates are the interface's, not the wire's: the bus this run creates carries frames as fast
# as they are sent. Set before the simulator first opens its bus.
os.environ["VELSIM_PACING"] = "0"

import can  # noqa: E402

INTERFACES = {
    "vel": {"interface": "vel", "channel": "VIRTUAL_DEVICE_1_CH1"},
    "virtual": {"interface": "virtual", "channel": "velbench-vel-peer"},
}


def frames(count):
    return [
        can.Message(arbitration_id=0x100 + i % 0x600, is_extended_id=False,
                    data=bytes((i * 8 + k) & 0xFF for k in range(8)))
        for i in range(count)
    ]


def rate(config, seconds):
    sender = can.Bus(**config)
    receiver = can.Bus(**config)
    try:
        batch = frames(64)
        sent = 0
        start = time.perf_counter()
        deadline = start + seconds
        while True:
            for frame in batch:
                sender.send(frame)
                got = receiver.recv(timeout=1.0)
                if got is None or got.arbitration_id != frame.arbitration_id:
                    raise RuntimeError(f"{config['interface']} lost or reordered a frame")
            sent += len(batch)
            now = time.perf_counter()
            if now >= deadline:
                return sent / (now - start)
    finally:
        sender.shutdown()
        receiver.shutdown()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True, help="JSON file to write")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=0.5, help="per repetition")
    args = parser.parse_args()

    rates = {name: [] for name in INTERFACES}
    for _ in range(args.repetitions):
        for name, config in INTERFACES.items():
            rates[name].append(rate(config, args.seconds))
    results = {name: {"frames_per_second": statistics.median(values), "repetitions": values}
               for name, values in rates.items()}
    for name, result in results.items():
        print(f"python-can {name:8} {result['frames_per_second']:12,.0f} frames/s", file=sys.stderr)
    with open(args.out, "w", encoding="utf-8") as out:
        json.dump({"python_can_version": can.__version__, "python": sys.version.split()[0],
                   "results": results}, out, indent=2)


if __name__ == "__main__":
    main()
