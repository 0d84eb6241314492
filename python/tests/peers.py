"""Starting peer.py and reading what it prints."""

import json
import os
import subprocess
import sys

import pytest

_PEER = os.path.join(os.path.dirname(__file__), "peer.py")
TIMEOUT = 60


class Peer:
    def __init__(self, mode, channel, count):
        self.process = subprocess.Popen([sys.executable, _PEER, mode, channel, str(count)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if line.strip() != "ready":
            self.process.kill()
            pytest.fail(f"peer {mode}: {line!r} {self.process.stderr.read()}")

    def go(self):
        self.process.stdin.write("go\n")
        self.process.stdin.flush()

    def finish(self):
        out, err = self.process.communicate(timeout=TIMEOUT)
        assert self.process.returncode == 0, err
        return out.splitlines()

    def received(self):
        return [json.loads(line) for line in self.finish()]

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


@pytest.fixture
def peers():
    started = []

    def start(mode, channel, count):
        started.append(Peer(mode, channel, count))
        return started[-1]

    yield start
    for peer in started:
        peer.kill()
