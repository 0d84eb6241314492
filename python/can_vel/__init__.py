"""The python-can interface ``vel``: python-can on the VelAPI library and whichever driver it
loads (the simulator by default), registered through the ``can.interface`` entry point.

    bus = can.Bus(interface="vel", channel="VIRTUAL_DEVICE_1_CH1", bitrate=500000)
"""

from .bus import VelBus

__all__ = ["VelBus"]
