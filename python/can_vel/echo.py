"""Which received frames are the channel's own, sent back by the driver's echo.

The driver marks no echo as such. The echo of a frame comes back in the order the channel
sent, among the frames of others; so a received frame is taken as its own when it equals one
the channel sent and has not seen back yet. Frames sent before it that never came back (lost,
or dropped by the driver's filters) are then passed over. A frame of another sender that
equals one of ours still waiting for its echo is taken for ours.
"""

import collections
import threading

# Beyond this many frames without an echo the oldest are forgotten.
_LIMIT = 4096


def frame_key(arbitration_id, extended, remote, dlc, data, fd=False, brs=False):
    return (arbitration_id, bool(extended), bool(remote), dlc, bytes(data), bool(fd), bool(brs))


class OwnFrames:
    def __init__(self):
        self._pending = collections.deque(maxlen=_LIMIT)
        self._lock = threading.Lock()

    def sent(self, key):
        with self._lock:
            self._pending.append(key)

    def unsent(self, key):
        """Forgets a frame that the driver refused to send."""
        with self._lock:
            for i in range(len(self._pending) - 1, -1, -1):
                if self._pending[i] == key:
                    del self._pending[i]
                    return

    def is_own(self, key):
        with self._lock:
            try:
                position = self._pending.index(key)
            except ValueError:
                return False
            for _ in range(position + 1):
                self._pending.popleft()
            return True
