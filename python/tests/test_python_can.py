"""python-can on the interface vel: its buses, notifier, readers, periodic sends and filters,
with the frames coming from and going to another process."""

import logging
import threading
import time

import can
import pytest
import velapi
from can_vel.echo import OwnFrames, frame_key

from frames import frame, same_frame
from peers import peers  # noqa: F401  (a fixture)

COUNT = 60


def open_bus(net, **kwargs):
    return can.Bus(interface="vel", channel=net, **kwargs)


def test_frames_from_another_process(net, peers):
    with open_bus(net, bitrate=500000) as bus:
        peer = peers("send", net, COUNT)
        before = time.time()
        peer.go()
        got = [bus.recv(30) for _ in range(COUNT)]
        after = time.time()
        assert peer.finish() == [f"sent {COUNT}"]
    for i, message in enumerate(got):
        assert same_frame(message, frame(i)), (i, message)
        assert message.is_rx and message.channel == bus.channel
    # The driver's arrival stamps, on the host's wall clock and in the order of arrival.
    stamps = [message.timestamp for message in got]
    assert stamps == sorted(stamps)
    assert before - 0.05 <= stamps[0] and stamps[-1] <= after + 0.05


def test_frames_to_another_process(net, peers):
    with open_bus(net) as bus:
        peer = peers("receive", net, COUNT)
        for i in range(COUNT):
            bus.send(frame(i))
        received = peer.received()
    for i, got in enumerate(received):
        sent = frame(i)
        assert (got["id"], got["extended"], got["remote"], got["dlc"], got["data"]) == (
            sent.arbitration_id, sent.is_extended_id, sent.is_remote_frame, sent.dlc,
            bytes(sent.data).hex()), i
        assert got["is_rx"]


def test_notifier_feeds_every_listener(net, peers):
    class Collector(can.Listener):
        def __init__(self):
            self.messages = []

        def on_message_received(self, msg):
            self.messages.append(msg)

    readers = [can.BufferedReader(), can.BufferedReader()]
    collector = Collector()
    with open_bus(net) as bus:
        notifier = can.Notifier(bus, [*readers, collector], timeout=0.1)
        try:
            peer = peers("send", net, COUNT)
            peer.go()
            per_reader = [[reader.get_message(30) for _ in range(COUNT)] for reader in readers]
            peer.finish()
        finally:
            notifier.stop()
    for messages in [*per_reader, collector.messages]:
        assert len(messages) == COUNT
        for i, message in enumerate(messages):
            assert same_frame(message, frame(i)), (i, message)


def test_send_periodic_reaches_another_process(net, peers):
    message = can.Message(arbitration_id=0x321, is_extended_id=False, data=b"\x01\x02")
    with open_bus(net) as bus:
        peer = peers("receive", net, 5)
        task = bus.send_periodic(message, 0.01)
        try:
            received = peer.received()
        finally:
            task.stop()
    assert [(r["id"], r["data"]) for r in received] == [(0x321, "0102")] * 5


def python_can_passes(filters, message):
    """python-can's own judgement of a filter set, from one of its bundled buses."""
    bus = can.Bus(interface="virtual", channel="filters-oracle", can_filters=filters)
    try:
        return bus._matches_filters(message)
    finally:
        bus.shutdown()


FILTER_CASES = [
    # (filters, whether the driver filters them exactly)
    (None, True),
    ([{"can_id": 0x100, "can_mask": 0x7F0}], True),
    ([{"can_id": 0x1ABC0003, "can_mask": 0x1FFFFFFF}, {"can_id": 0x205, "can_mask": 0x7FF}], True),
    ([{"can_id": 0x100, "can_mask": 0x700, "extended": False}], True),
    ([{"can_id": 0xFFFFFFFF, "can_mask": 0x00000007}], True),
    ([{"can_id": 0x1ABC0000, "can_mask": 0x1FFF0000, "extended": True}], False),
    ([{"can_id": 0x101, "can_mask": 0x7FF, "extended": False},
      {"can_id": 0x1ABC0004, "can_mask": 0x1FFFFFFF, "extended": True}], False),
    ([{"can_id": 0x100 + i, "can_mask": 0x7FF} for i in range(11)], False),
]


@pytest.mark.parametrize("filters,in_driver", FILTER_CASES)
def test_filters_pass_what_python_can_passes(net, peers, filters, in_driver):
    with open_bus(net, can_filters=filters) as bus:
        assert bus._is_filtered == in_driver
        peer = peers("send", net, COUNT)
        peer.go()
        peer.finish()
        # Everything has arrived once the peer is done: reading ends at the first silence.
        got = list(iter(lambda: bus.recv(0.5), None))
    expected = [frame(i) for i in range(COUNT) if python_can_passes(filters, frame(i))]
    assert 0 < len(expected)
    assert len(got) == len(expected)
    for message, sent in zip(got, expected):
        assert same_frame(message, sent), (message, sent)


def test_filters_change_on_an_open_bus(net):
    with open_bus(net, receive_own_messages=True) as bus:
        for filters, passes in (([{"can_id": 0x7FF, "can_mask": 0x7FF}], False), (None, True),
                                ([{"can_id": 0x1, "can_mask": 0xF, "extended": True}], False)):
            bus.set_filters(filters)
            bus.send(can.Message(arbitration_id=0x100, is_extended_id=False))
            assert (bus.recv(0.5) is not None) == passes, filters


def test_own_messages_come_back_as_sent(net, peers):
    ours = [can.Message(arbitration_id=0x700 + i, is_extended_id=False, data=[i]) for i in range(2)]
    with open_bus(net, receive_own_messages=True) as bus:
        peer = peers("send", net, 3)
        bus.send(ours[0])
        peer.go()
        peer.finish()
        bus.send(ours[1])
        got = [bus.recv(30) for _ in range(5)]
    assert [(m.arbitration_id, m.is_rx) for m in got] == [
        (0x700, False), (frame(0).arbitration_id, True), (frame(1).arbitration_id, True),
        (frame(2).arbitration_id, True), (0x701, False)]


def test_without_own_messages_nothing_comes_back(net):
    with open_bus(net) as bus:
        bus.send(frame(1))
        assert bus.recv(0.2) is None
        assert bus.recv(0) is None


def test_lost_frames_are_logged_with_their_count(net, caplog):
    with open_bus(net) as reader, open_bus(net) as sender:
        # The simulator keeps the last 2048 frames of a net for a reader that falls behind.
        for i in range(2048 + 52):
            sender.send(can.Message(arbitration_id=i & 0x7FF, is_extended_id=False))
        with caplog.at_level(logging.WARNING, logger="can.vel"):
            first = reader.recv(5)
    assert first.arbitration_id == 52
    assert f"{reader.channel} lost 52 frames" in caplog.text


def test_a_loss_beyond_what_a_frame_counts_is_told_exactly(net, caplog):
    # A frame counts 255 lost at most; the simulator tells the exact total.
    with open_bus(net) as reader, open_bus(net) as sender:
        for i in range(2048 + 300):
            sender.send(can.Message(arbitration_id=i & 0x7FF, is_extended_id=False))
        with caplog.at_level(logging.WARNING, logger="can.vel"):
            first = reader.recv(5)
            for _ in range(2047):
                reader.recv(5)
            sender.send(can.Message(arbitration_id=0x7AB, is_extended_id=False))
            assert reader.recv(5).arbitration_id == 0x7AB
    assert first.arbitration_id == 300
    assert f"{reader.channel} lost 300 frames before this one" in caplog.text
    assert "or more" not in caplog.text and caplog.text.count(" lost ") == 1


@pytest.mark.parametrize("kwargs,words", [
    ({"bitrate": 12345}, ["12345", "1000000", "500000", "50000"]),
    ({"bitrate": 10400}, ["10400", "125000"]),
    ({"channel": "NO_SUCH_NET"}, ["NO_SUCH_NET", "names no net"]),
    ({"channel": 17}, ["17", "names no net"]),
    ({"channel": "NO_NET_NUMBER"}, ["CAN_INVALID_NETNUMBER (-18)"]),
])
def test_bad_settings_raise_initialisation_errors(net, kwargs, words):
    with pytest.raises(can.CanInitializationError) as raised:
        can.Bus(interface="vel", **{"channel": net, **kwargs})
    for word in words:
        assert word in str(raised.value)


def test_operations_on_a_shut_down_bus_raise(net):
    bus = open_bus(net)
    bus.shutdown()
    bus.shutdown()
    for operation in (lambda: bus.send(frame(1)), lambda: bus.recv(0.1), bus.flush_tx_buffer,
                      lambda: bus.state):
        with pytest.raises(can.CanOperationError):
            operation()


@pytest.mark.parametrize("message,error", [
    (can.Message(arbitration_id=0x800, is_extended_id=False), ValueError),
    (can.Message(arbitration_id=0x20000000, is_extended_id=True), ValueError),
    (can.Message(arbitration_id=0x1, is_fd=True, data=bytes(12)), can.CanOperationError),
    (can.Message(arbitration_id=0x1, is_error_frame=True), can.CanOperationError),
    (can.Message(arbitration_id=0x1, bitrate_switch=True, data=b"\x01"), ValueError),
])
def test_frames_the_driver_cannot_send_raise(net, message, error):
    with open_bus(net, receive_own_messages=True) as bus:
        with pytest.raises(error):
            bus.send(message)
        assert bus.recv(0.2) is None


@pytest.mark.parametrize("message", [
    can.Message(arbitration_id=0x1, is_fd=True, data=bytes(9)),
    can.Message(arbitration_id=0x1, is_fd=True, is_remote_frame=True),
    can.Message(arbitration_id=0x1, bitrate_switch=True, data=b"\x01"),
    can.Message(arbitration_id=0x1, is_fd=True, data=bytes(65)),
])
def test_fd_frames_the_driver_cannot_send_raise(net, message):
    with open_bus(net, fd=True, receive_own_messages=True) as bus:
        with pytest.raises(ValueError):
            bus.send(message)
        assert bus.recv(0.2) is None


# Two buses on one net in FD mode, each sending to the other, in the form of python-can's own
# back-to-back tests: FD frames of 64 bytes, with the bit-rate switch, and classic ones beside.
@pytest.mark.parametrize("message", [
    can.Message(is_fd=True, is_extended_id=True, arbitration_id=0x56789, data=[0xFF] * 64),
    can.Message(is_fd=True, bitrate_switch=True, is_extended_id=True, arbitration_id=0x98765,
                data=[0xFF] * 48),
    can.Message(is_fd=True, is_extended_id=False, arbitration_id=0x123, data=bytes(range(12))),
    can.Message(is_fd=True, arbitration_id=0x7FE, is_extended_id=False, data=b""),
    can.Message(is_extended_id=False, arbitration_id=0x100, data=[1, 2, 3, 4, 5, 6, 7, 8]),
    can.Message(is_extended_id=False, arbitration_id=0x200, is_remote_frame=True, dlc=4),
], ids=["fd64", "fd48_brs", "fd12", "fd0", "classic", "remote"])
def test_fd_back_to_back(net, message):
    with open_bus(net, fd=True, data_bitrate=2000000) as first, open_bus(net, fd=True) as second:
        for sender, receiver in ((first, second), (second, first)):
            sender.send(message)
            got = receiver.recv(5)
            assert got is not None
            for field in ("arbitration_id", "is_extended_id", "is_remote_frame", "is_error_frame",
                          "is_fd", "bitrate_switch", "error_state_indicator", "dlc"):
                assert getattr(got, field) == getattr(message, field), field
            if not message.is_remote_frame:
                assert bytes(got.data) == bytes(message.data)
            message.arbitration_id += 1


def test_fd_echo_and_a_classic_bus_beside(net):
    message = can.Message(is_fd=True, bitrate_switch=True, arbitration_id=0x321,
                          is_extended_id=False, data=bytes(range(20)))
    with open_bus(net, fd=True, receive_own_messages=True) as fd_bus, open_bus(net) as classic:
        fd_bus.send(message)
        fd_bus.send(can.Message(arbitration_id=0x322, is_extended_id=False, data=b"\x01"))
        own = fd_bus.recv(5)
        assert own is not None and not own.is_rx and own.is_fd and own.bitrate_switch
        assert bytes(own.data) == bytes(range(20))
        # A bus without FD mode is given the classic frame only, and loses nothing.
        got = classic.recv(5)
        assert got is not None and got.arbitration_id == 0x322 and not got.is_fd
        assert classic.recv(0.2) is None


def test_fd_settings_the_net_cannot_have_fail_the_opening(net):
    with pytest.raises(can.CanInitializationError, match="data bit rate"):
        open_bus(net, fd=True, data_bitrate=100)
    with pytest.raises(can.CanInitializationError, match="no bit rate"):
        open_bus(net, fd=True, data_bitrate=-1)


def test_shutdown_ends_a_read_of_another_thread(net):
    bus = open_bus(net)
    outcome = []

    def read():
        try:
            outcome.append(bus.recv(60))
        except can.CanOperationError as error:
            outcome.append(error)

    reader = threading.Thread(target=read)
    reader.start()
    # The reader blocks in the driver with the GIL released, so this thread goes on; whether it
    # waits already or only starts to, the shutdown ends its read.
    bus.shutdown()
    reader.join(30)
    assert not reader.is_alive()
    assert len(outcome) == 1 and isinstance(outcome[0], can.CanOperationError)


def test_detected_configs_open(net):
    configs = can.detect_available_configs("vel")
    assert {"interface": "vel", "channel": net} in configs
    assert all(config["interface"] == "vel" for config in configs)
    with can.Bus(**{"interface": "vel", "channel": net}) as bus:
        assert bus.state == can.BusState.ACTIVE
        bus.flush_tx_buffer()


def test_a_rate_other_than_the_nets_is_an_error_state(net):
    with open_bus(net, bitrate=500000) as first, open_bus(net, bitrate=250000) as second:
        assert (first.state, second.state) == (can.BusState.ERROR, can.BusState.ACTIVE)


@pytest.mark.parametrize("channel,net", [
    ("virt1_ch1_27", "VIRTUAL_DEVICE_1_CH1"), ("VIRT1_CH1_27", "VIRTUAL_DEVICE_1_CH1"),
    ("27", "VIRTUAL_DEVICE_1_CH1"), (27, "VIRTUAL_DEVICE_1_CH1"),
    ("virtual_device_1_ch1", "VIRTUAL_DEVICE_1_CH1"), ("ORMA_PCI_1_CH1", "ORMA_PCI_1_CH1"),
    (0, "ORMA_PCI_1_CH1"), ("0", "ORMA_PCI_1_CH1"),
])
def test_a_net_by_any_of_its_names(channel, net):
    with can.Bus(interface="vel", channel=channel) as bus:
        # The channel as it was given, as python-can's own interfaces keep it; the log name
        # beside it.
        assert bus.channel == channel
        assert bus.log_name == velapi.NetLogName(getattr(velapi, net))
        assert bus.channel_info == f"VelAPI {net}"


@pytest.mark.parametrize("channel", ["VIRTUAL_DEVICE_3_CH2", "virt3_ch2_34", 34])
def test_messages_carry_the_channel_the_bus_was_opened_with(channel):
    with can.Bus(interface="vel", channel=channel) as sender, \
            can.Bus(interface="vel", channel=channel) as receiver:
        sender.send(can.Message(arbitration_id=0x321, is_extended_id=False, data=[1]))
        got = receiver.recv(5)
    assert got is not None and got.channel == channel


# python-can's own back-to-back checks of thread safety, on a net opened by its enumerator name:
# the messages received equal the ones sent, channel included.
BACK_TO_BACK = "VIRTUAL_DEVICE_4_CH1"


def test_concurrent_writes_arrive_equal_to_what_was_sent():
    from concurrent.futures import ThreadPoolExecutor
    message = can.Message(arbitration_id=0x123, channel=BACK_TO_BACK, is_extended_id=False,
                          timestamp=121334.365, data=[254, 255, 1, 2])
    workload = 1000 * [message]
    with can.Bus(interface="vel", channel=BACK_TO_BACK) as bus1, \
            can.Bus(interface="vel", channel=BACK_TO_BACK) as bus2, \
            ThreadPoolExecutor(max_workers=4) as senders, \
            ThreadPoolExecutor(max_workers=4) as receivers:
        sent = senders.map(bus1.send, workload)
        received = list(receivers.map(lambda _: bus2.recv(timeout=5.0), workload))
        list(sent)
    for got in received:
        assert got is not None and message.equals(got, timestamp_delta=None), got


def test_a_filtered_bus_gives_what_its_filter_passes_equal_to_what_was_sent():
    from concurrent.futures import ThreadPoolExecutor
    wanted = can.Message(arbitration_id=0x123, channel=BACK_TO_BACK, is_extended_id=False,
                         timestamp=121334.365, data=[254, 255, 1, 2])
    other = can.Message(arbitration_id=0x321, channel=BACK_TO_BACK, is_extended_id=False,
                        data=[1])
    filters = [{"can_id": 0x123, "can_mask": 0x7FF, "extended": False}]
    with can.Bus(interface="vel", channel=BACK_TO_BACK) as bus1, \
            can.Bus(interface="vel", channel=BACK_TO_BACK, can_filters=filters) as bus2, \
            ThreadPoolExecutor(max_workers=4) as senders:
        list(senders.map(bus1.send, 500 * [other, wanted]))
        received = [bus2.recv(timeout=5.0) for _ in range(500)]
        assert bus2.recv(timeout=0.1) is None
    for got in received:
        assert got is not None and wanted.equals(got, timestamp_delta=None), got


def test_an_echo_is_matched_past_frames_that_never_came_back():
    own = OwnFrames()
    a, b, c = (frame_key(i, False, False, 1, bytes([i])) for i in (1, 2, 3))
    for key in (a, b, c):
        own.sent(key)
    # a was lost or dropped: b's echo passes over it, and a frame equal to a is then another's.
    assert own.is_own(b)
    assert not own.is_own(a)
    own.unsent(c)
    assert not own.is_own(c)
