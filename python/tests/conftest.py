"""Each test program runs on a simulator bus of its own, named after the program and its
process id, which its peer processes inherit and which is removed at the end; and finds the
module velapi and the interface vel in the build tree through PYTHONPATH, set by ctest."""

import itertools
import os
import sys

import pytest

_INSTANCE = f"pytest-{os.path.basename(sys.argv[-1]).split('.')[0]}-{os.getpid()}"
# Before velapi is imported: the simulator reads it when it first opens its bus.
os.environ["VELSIM_INSTANCE"] = _INSTANCE
# Unpaced: the suites test what becomes of frames, and send many; none measures the wire's time.
os.environ["VELSIM_PACING"] = "0"
sys.path.insert(0, os.path.dirname(__file__))


def pytest_sessionfinish(session, exitstatus):
    shm = f"/dev/shm/velsim-{os.geteuid()}"
    if os.path.isdir(shm):
        for entry in os.listdir(shm):
            if entry.startswith(_INSTANCE):
                os.unlink(os.path.join(shm, entry))


_NETS = itertools.cycle([f"VIRTUAL_DEVICE_{d}_CH{c}" for d in range(1, 6) for c in (1, 2)])


@pytest.fixture
def net():
    """A net of its own for each test, so that one test's frames never reach another's."""
    return next(_NETS)
