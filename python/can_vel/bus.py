"""VelBus, the python-can bus of the interface vel."""

import logging
import math

import can
import velapi
from can import BusState, CanInitializationError, CanInterfaceNotImplementedError
from can import CanOperationError

from . import filters as driver_filters
from .clock import DriverClock
from .echo import OwnFrames, frame_key

LOG = logging.getLogger("can.vel")

# The CAN rates the driver takes, by bit rate.
_BAUDRATES = {
    velapi.BaudrateBitRate(code): code
    for code in velapi.eBaudrates
    if velapi.BaudrateName(code).startswith("KBITS")
}
# A read with no time-out waits this long at a time, so that python-can's recv goes round its
# loop now and then instead of sitting in one driver call for good.
_BLOCKING_READ_MS = 1000
_DEFAULT_TX_TIMEOUT_MS = 1000
_MAX_TIMEOUT_MS = 0xFFFFFFFF


# The simulator's requests of CanInstruction for the two halves of the frames a channel lost.
_LOST_LOW = 0x56530001
_LOST_HIGH = 0x56530002


def _net(channel):
    """The net a channel names: an enumerator name or log name (any case), or its number."""
    if isinstance(channel, int) and not isinstance(channel, bool):
        net = velapi.ParseNet(str(channel))
    elif isinstance(channel, str):
        # Not "or": the first net, ORMA_PCI_1_CH1, is 0.
        net = velapi.ParseNet(channel.strip())
        if net is None:
            net = velapi.ParseNetLogName(channel.strip())
    else:
        net = None
    if net is None:
        raise CanInitializationError(
            f"vel: channel {channel!r} names no net: give an enumerator name such as "
            f"VIRTUAL_DEVICE_1_CH1, a log name such as virt1_ch1_27, or a net number")
    return net


def _data_bitrate(rate):
    """A data bit rate in bit/s, 0 for none (the net keeps its own)."""
    if rate is None:
        return 0
    if isinstance(rate, (int, float)) and not isinstance(rate, bool) and rate == int(rate):
        parsed = int(rate) if 0 < rate <= 0xFFFFFFFF else None
    else:
        parsed = None
    if parsed is None:
        raise CanInitializationError(f"vel: data_bitrate {rate!r} is no bit rate")
    return parsed


def _milliseconds(seconds):
    return min(_MAX_TIMEOUT_MS, max(0, math.ceil(seconds * 1000)))


class VelBus(can.BusABC):
    """A CAN net of the VelAPI library's driver as a python-can bus.

    :param channel: the net: an enumerator name ("VIRTUAL_DEVICE_1_CH1"), its log name
        ("virt1_ch1_27") or its number (27)
    :param bitrate: one of the CAN rates 1000000, 800000, 500000, 250000, 125000, 100000 and
        50000 bit/s; None keeps the rate the net has
    :param receive_own_messages: the driver's echo: the bus receives the frames it sends, with
        is_rx False
    :param can_filters: set in the driver where its filters say exactly the same, otherwise
        applied by python-can
    :param app_name: the application's name the driver is told
    :param fd: CAN FD: the channel's FD mode, in which the bus sends and receives FD frames
        (``is_fd``, ``bitrate_switch``, ``error_state_indicator``) beside classic ones; a driver
        or net without FD fails the opening
    :param data_bitrate: the net's data bit rate of FD frames in bit/s (such as 2000000); None
        keeps the net's
    """

    def __init__(self, channel, can_filters=None, bitrate=None, receive_own_messages=False,
                 app_name="python-can", fd=False, data_bitrate=None, **kwargs):
        self._net = _net(channel)
        # As python-can's own interfaces have it, a bus and its messages carry the channel the
        # bus was opened with; the net's log name, whose number python-can's ASC and BLF
        # writers take for the channel's, is there for logs that want it.
        self.channel = channel.strip() if isinstance(channel, str) else channel
        self.log_name = velapi.NetLogName(self._net) or f"net{int(self._net)}"
        name = velapi.NetName(self._net) or f"net {int(self._net)}"
        self.channel_info = f"VelAPI {name}"
        baudrate = None
        if bitrate is not None:
            baudrate = _BAUDRATES.get(bitrate) if isinstance(bitrate, (int, float)) else None
            if baudrate is None:
                rates = ", ".join(str(rate) for rate in sorted(_BAUDRATES, reverse=True))
                raise CanInitializationError(
                    f"vel: bitrate {bitrate} is no CAN rate of the driver; it takes {rates}")
        self._open = False
        try:
            self._channel = velapi.CCanChannel()
        except velapi.DriverLoadError as error:
            raise CanInterfaceNotImplementedError(f"vel: {error}") from error
        echo = velapi.ECHO_ON if receive_own_messages else velapi.ECHO_OFF
        self._tx_timeout_ms = _DEFAULT_TX_TIMEOUT_MS
        self._rx_timeout_ms = _BLOCKING_READ_MS
        try:
            if baudrate is None:
                status = self._channel.CanOpen(self._net, echo, self._tx_timeout_ms,
                                               self._rx_timeout_ms, app_name)
            else:
                status = self._channel.CanOpen(self._net, baudrate, echo, self._tx_timeout_ms,
                                               self._rx_timeout_ms, app_name)
        except velapi.OpenError as error:
            raise CanInitializationError(
                f"vel: opening {name} at {bitrate} bit/s failed: {error}") from error
        self._check_init(status, f"opening {name}")
        self._open = True
        self._fd = bool(fd)
        try:
            if self._fd or data_bitrate is not None:
                rate = _data_bitrate(data_bitrate)
                doing = "turning FD mode on" if self._fd else "setting the data bit rate"
                if rate:
                    doing += f" at a data bit rate of {rate} bit/s"
                self._check_init(self._channel.CanSetFdMode(self._fd, rate), doing)
            self._check_init(self._channel.CanSetDriverTimestamps(True), "asking for time stamps")
            self._clock = DriverClock(self._channel)
            if not self._clock.works:
                LOG.warning("vel: the driver tells no time on %s: frames carry the time they "
                            "were read", name)
            self._own = OwnFrames() if receive_own_messages else None
            self._lost_told = 0
            self._is_filtered = False
            super().__init__(channel=channel, can_filters=can_filters, **kwargs)
        except BaseException:
            self._close()
            raise

    def _check_init(self, status, doing):
        if status != velapi.CAN_SUCCESS:
            # Also after a failed open: the channel may hold the handle of its first step.
            self._open = False
            self._channel.Dispose()
            raise CanInitializationError(
                f"vel: {doing} failed: {driver_filters.status_text(status)}", int(status))

    @staticmethod
    def _check(status, doing):
        if status != velapi.CAN_SUCCESS:
            raise CanOperationError(f"vel: {doing} failed: {driver_filters.status_text(status)}",
                                    int(status))

    def _check_open(self):
        if not self._open:
            raise CanOperationError("vel: the bus is shut down")

    def _apply_filters(self, filters):
        plan = driver_filters.driver_plan(filters)
        if plan is not None:
            status = driver_filters.apply(self._channel, plan)
            if status == velapi.CAN_SUCCESS:
                self._is_filtered = True
                return
            LOG.warning("vel: setting filters in the driver failed (%s): python-can filters",
                        driver_filters.status_text(status))
        # Everything through to python-can's own filtering.
        self._is_filtered = False
        driver_filters.apply(self._channel, ([], True))

    def _recv_internal(self, timeout):
        self._check_open()
        wait = timeout is None or timeout > 0
        if wait:
            wanted = _BLOCKING_READ_MS if timeout is None else _milliseconds(timeout)
            if wanted != self._rx_timeout_ms:
                self._check(self._channel.CanSetTimeout(velapi.TIMEOUT_TYPE_RX, wanted),
                            "setting the receive time-out")
                self._rx_timeout_ms = wanted
        if self._fd:
            frame = self._channel._read_frame_fd(wait)
        else:
            frame = self._channel._read_frame(wait)
        if frame.__class__ is not tuple:
            if frame == velapi.CAN_RX_TIMEOUT:
                return None, self._is_filtered
            self._check_open()
            self._check(frame, "receiving")
        if self._fd:
            return self._fd_message(*frame), self._is_filtered
        return self._message(*frame), self._is_filtered

    def _message(self, arbitration_id, extended, remote, length, lost, stamp, data):
        if lost:
            self._tell_loss(lost)
        dlc = length if length < 8 else 8
        data = b"" if remote else data[:dlc]
        is_rx = True
        if self._own is not None:
            is_rx = not self._own.is_own(frame_key(arbitration_id, extended, remote, dlc, data))
        return can.Message(timestamp=self._clock.seconds(stamp), arbitration_id=arbitration_id,
                           is_extended_id=extended, is_remote_frame=remote, dlc=dlc, data=data,
                           channel=self.channel, is_rx=is_rx)

    def _fd_message(self, arbitration_id, extended, remote, fd, brs, esi, length, lost, stamp,
                    data):
        if lost:
            self._tell_loss(lost)
        dlc = len(data) if not remote else min(length, 8)
        is_rx = True
        if self._own is not None:
            is_rx = not self._own.is_own(frame_key(arbitration_id, extended, remote, dlc, data,
                                                   fd, brs))
        return can.Message(timestamp=self._clock.seconds(stamp), arbitration_id=arbitration_id,
                           is_extended_id=extended, is_remote_frame=remote, dlc=dlc, data=data,
                           is_fd=fd, bitrate_switch=brs, error_state_indicator=esi,
                           channel=self.channel, is_rx=is_rx)

    def _lost_total(self):
        """The frames this channel lost since it opened, exactly, where the driver tells it
        (the simulator does, through CanInstruction); None elsewhere."""
        def ask(request):
            status, data = self._channel.CanInstruction(request)
            return data if status == velapi.CAN_SUCCESS else None
        while True:
            high, low, high_again = (ask(_LOST_HIGH), ask(_LOST_LOW), ask(_LOST_HIGH))
            if None in (high, low, high_again):
                return None
            if high == high_again:  # no carry into the high half between the two reads
                return high << 32 | low

    def _tell_loss(self, lost):
        # A frame's count stops at 255; the driver's total, where it has one, says how many.
        exact = None
        if lost == 255:
            total = self._lost_total()
            if total is not None and total >= self._lost_told + lost:
                exact = total - self._lost_told
        count = exact if exact is not None else lost
        self._lost_told += count
        more = " or more" if lost == 255 and exact is None else ""
        LOG.warning("vel: %s lost %d%s frames before this one", self.channel, count, more)

    def send(self, msg, timeout=None):
        self._check_open()
        if msg.is_error_frame:
            raise CanOperationError("vel: the driver sends data and remote frames only, no "
                                    "error frames")
        if msg.is_fd and not self._fd:
            raise CanOperationError("vel: a CAN FD frame needs a bus opened with fd=True")
        if msg.bitrate_switch and not msg.is_fd:
            raise ValueError("vel: the bit-rate switch is for CAN FD frames only")
        if msg.is_fd and msg.is_remote_frame:
            raise ValueError("vel: a CAN FD frame has no remote form")
        limit = 0x1FFFFFFF if msg.is_extended_id else 0x7FF
        if not 0 <= msg.arbitration_id <= limit:
            raise ValueError(f"vel: identifier 0x{msg.arbitration_id:X} does not fit "
                             f"{'29' if msg.is_extended_id else '11'} bits")
        if msg.is_fd:
            if not velapi.IsFdLength(msg.dlc) or len(msg.data) < msg.dlc:
                raise ValueError(f"vel: a CAN FD frame has 0 to 8, 12, 16, 20, 24, 32, 48 or 64 "
                                 f"data bytes, not {msg.dlc}")
        elif not 0 <= msg.dlc <= 8:
            raise ValueError(f"vel: a CAN frame has 0 to 8 data bytes, not {msg.dlc}")
        data = b"" if msg.is_remote_frame else bytes(msg.data[:msg.dlc])
        wanted = _DEFAULT_TX_TIMEOUT_MS if timeout is None else _milliseconds(timeout)
        if wanted != self._tx_timeout_ms:
            self._check(self._channel.CanSetTxTimeout(wanted), "setting the transmit time-out")
            self._tx_timeout_ms = wanted
        key = None
        if self._own is not None:
            key = frame_key(msg.arbitration_id, msg.is_extended_id, msg.is_remote_frame, msg.dlc,
                            data, msg.is_fd, msg.bitrate_switch)
            # An echo that the filters drop never comes back.
            if self._matches_filters(msg):
                self._own.sent(key)
            else:
                key = None
        if self._fd:
            status = self._channel._send_frame_fd(msg.arbitration_id, msg.is_extended_id,
                                                  msg.is_remote_frame, msg.is_fd,
                                                  msg.bitrate_switch, msg.dlc, data)
        else:
            status = self._channel._send_frame(msg.arbitration_id, msg.is_extended_id,
                                               msg.is_remote_frame, msg.dlc, data)
        if status != velapi.CAN_SUCCESS and key is not None:
            self._own.unsent(key)
        self._check(status, "sending")

    def flush_tx_buffer(self):
        # The driver sends each frame before its send call returns: nothing waits to go out.
        self._check_open()

    @property
    def state(self):
        self._check_open()
        status_data = velapi.CStatusData()
        self._check(self._channel.CanStatus(status_data), "reading the status")
        return BusState.ERROR if status_data.get_ErrorFlag() else BusState.ACTIVE

    @state.setter
    def state(self, new_state):
        raise NotImplementedError("vel: the bus state is the driver's, not to be set")

    def shutdown(self):
        super().shutdown()
        self._close()

    def _close(self):
        if self._open:
            self._open = False
            # Ends a read of another thread, then closes.
            self._channel.CanClose()

    @staticmethod
    def _detect_available_configs():
        try:
            channel = velapi.CCanChannel()
        except velapi.DriverLoadError as error:
            LOG.debug("vel: no driver: %s", error)
            return []
        devices = velapi.CDeviceList()
        status = channel.CanGetDeviceList(devices)
        channel.Dispose()
        if status != velapi.CAN_SUCCESS:
            LOG.debug("vel: the device list failed: %s", driver_filters.status_text(status))
            return []
        configs = []
        for index in range(devices.get_Count()):
            for net in _device_nets(devices.get_GetDevice(index).get_NetNumber()):
                configs.append({"interface": "vel", "channel": velapi.NetName(net) or net})
        return configs


def _device_nets(first):
    """The nets of the device whose first net the device list gives: those whose names differ
    only in the channel ("FENRA_1_CH1" to "FENRA_1_CH4"); the net alone when it has no name."""
    name = velapi.NetName(first)
    if not name:
        return [first]
    device = name.rsplit("_CH", 1)[0]
    return [net for net in velapi.eNetNumbers if net.name.rsplit("_CH", 1)[0] == device]
