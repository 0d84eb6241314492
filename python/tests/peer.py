"""The other process of the python-can tests, on the same simulator bus (VELSIM_INSTANCE is
inherited).

    peer.py send CHANNEL COUNT      opens, prints "ready", waits for a line on stdin, sends
                                    frames.frame(0 .. COUNT-1), prints "sent COUNT"
    peer.py receive CHANNEL COUNT   opens, prints "ready", receives COUNT frames and prints
                                    each as a JSON line; fails when one is 30 s late
"""

import json
import sys

import can

from frames import frame


def main():
    mode, channel, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with can.Bus(interface="vel", channel=channel) as bus:
        print("ready", flush=True)
        if mode == "send":
            sys.stdin.readline()
            for i in range(count):
                bus.send(frame(i))
            print(f"sent {count}", flush=True)
        else:
            for _ in range(count):
                got = bus.recv(30)
                if got is None:
                    sys.exit("peer: a frame did not come within 30 s")
                print(json.dumps({"id": got.arbitration_id, "extended": got.is_extended_id,
                                  "remote": got.is_remote_frame, "dlc": got.dlc,
                                  "data": bytes(got.data).hex(), "is_rx": got.is_rx}),
                      flush=True)


if __name__ == "__main__":
    main()
