#!/usr/bin/python3
"""The peer: python-can's virtual bus carrying the traffic of the in-process simulator
benchmark. One sender and 1, 4 or 16 listeners share a channel; each round the sender sends a
batch (one frame at a time: the bus has no batch send) and every listener receives it. Rates
are frames sent per second, the median of several timed repetitions. Writes JSON."""

import argparse
import json
import statistics
import sys
import time

import can

LISTENERS = (1, 4, 16)
# 0 stands for the single-message case; python-can has only that, so a batch is a loop of it.
BATCHES = (0, 64)


def frames(count):
    return [
        can.Message(arbitration_id=0x100 + i % 0x600, is_extended_id=False,
                    data=bytes((i * 8 + k) & 0xFF for k in range(8)))
        for i in range(count)
    ]


def rate(listener_count, batch, seconds):
    channel = f"velbench-{listener_count}-{batch}"
    sender = can.Bus(interface="virtual", channel=channel, receive_own_messages=False)
    listeners = [can.Bus(interface="virtual", channel=channel) for _ in range(listener_count)]
    try:
        batch_frames = frames(max(batch, 1))
        sent = 0
        start = time.perf_counter()
        deadline = start + seconds
        while True:
            for frame in batch_frames:
                sender.send(frame)
            for listener in listeners:
                for frame in batch_frames:
                    got = listener.recv(timeout=1.0)
                    if got is None or got.arbitration_id != frame.arbitration_id:
                        raise RuntimeError("python-can lost or reordered a frame")
            sent += len(batch_frames)
            now = time.perf_counter()
            if now >= deadline:
                return sent / (now - start)
    finally:
        sender.shutdown()
        for listener in listeners:
            listener.shutdown()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True, help="JSON file to write")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=0.3, help="per repetition")
    args = parser.parse_args()

    results = []
    for listener_count in LISTENERS:
        for batch in BATCHES:
            rates = [rate(listener_count, batch, args.seconds) for _ in range(args.repetitions)]
            results.append({
                "listeners": listener_count,
                "batch": batch,
                "frames_per_second": statistics.median(rates),
                "repetitions": rates,
            })
            print(f"python-can virtual  listeners {listener_count:2}  "
                  f"{'single' if batch == 0 else f'batch {batch}':>8}  "
                  f"{results[-1]['frames_per_second']:12,.0f} frames/s", file=sys.stderr)
    with open(args.out, "w", encoding="utf-8") as out:
        json.dump({"python_can_version": can.__version__, "python": sys.version.split()[0],
                   "results": results}, out, indent=2)


if __name__ == "__main__":
    main()
