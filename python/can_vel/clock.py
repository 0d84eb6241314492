"""The driver's time stamps on python-can's time base, the seconds of time.time()."""

import time

import velapi

_TURN = 1 << 32
# A frame's stamp may lie a little after the moment the host's clocks say when it is placed,
# as the reading of the driver's clock at the start is itself off by a few microseconds.
_SLACK_US = 1_000_000


class DriverClock:
    """Places the driver's 32-bit microsecond stamps on the wall clock.

    The driver's clock is read once with the host's wall clock and steady clock beside it; a
    stamp is then the bus time whose low 32 bits it is, the turn of the 32 bits taken from the
    steady clock, so a frame must be read within half a turn (35 minutes) of its arrival.
    """

    def __init__(self, channel):
        best = None
        # The reading whose host clocks lie closest around the driver's is the best placed.
        for _ in range(5):
            wall_before, steady_before = time.time(), time.monotonic()
            status, now_us, start_us = channel.CanGetSystemTime()
            steady_after, wall_after = time.monotonic(), time.time()
            if status != velapi.CAN_SUCCESS or now_us < start_us:
                continue
            span = steady_after - steady_before
            if best is None or span < best[0]:
                best = (span, (wall_before + wall_after) / 2, (steady_before + steady_after) / 2,
                        now_us - start_us)
        self.works = best is not None
        if self.works:
            _, self._wall, self._steady, self._bus_us = best

    def seconds(self, stamp):
        """The wall-clock time of a frame's stamp; the host's time when the driver gives none."""
        if not self.works:
            return time.time()
        expected = self._bus_us + int((time.monotonic() - self._steady) * 1e6)
        bus_us = (expected & ~(_TURN - 1)) | stamp
        if bus_us > expected + _SLACK_US:
            bus_us -= _TURN
        return self._wall + (bus_us - self._bus_us) / 1e6
