"""CIsoTpChannel in Python: messages as bytes between two channels, results as eIsoTpResults,
the settings, and a receive that waits without the GIL."""

import threading
import time

import pytest
import velapi

TX, RX = 0x7E0, 0x7E8


@pytest.fixture
def pair(net):
    net_number = getattr(velapi, net)
    with velapi.CIsoTpChannel() as sender, velapi.CIsoTpChannel() as receiver:
        assert sender.IsoTpOpen(net_number, velapi.KBITS500, TX, RX, False) == velapi.CAN_SUCCESS
        assert receiver.IsoTpOpen(net_number, RX, TX, False) == velapi.CAN_SUCCESS
        yield sender, receiver


def receive_in_thread(receiver, timeout=2000):
    got = {}
    thread = threading.Thread(target=lambda: got.update(result=receiver.IsoTpReceive(timeout)))
    thread.start()
    return thread, got


@pytest.mark.parametrize("length", [1, 7, 8, 100, 4095, 5000])
def test_messages_cross_as_bytes(pair, length):
    sender, receiver = pair
    assert receiver.IsoTpSetMaxLength(5000) == velapi.CAN_SUCCESS
    message = bytes((i * 13 + length) & 0xFF for i in range(length))
    thread, got = receive_in_thread(receiver)
    assert sender.IsoTpSend(message) is velapi.N_OK
    thread.join()
    assert got["result"] == (velapi.N_OK, message)


def test_settings_shape_the_transfer(pair):
    sender, receiver = pair
    for channel in pair:
        assert channel.IsoTpSetAddressing(velapi.ISOTP_EXTENDED, 0x55, 0x55) == velapi.CAN_SUCCESS
        assert channel.IsoTpSetPadding(True, 0xAA, True, 0xAA) == velapi.CAN_SUCCESS
    assert receiver.IsoTpSetFlowControl(2, 0xF5, 0) == velapi.CAN_SUCCESS
    thread, got = receive_in_thread(receiver)
    assert sender.IsoTpSend(b"x" * 50) is velapi.N_OK
    thread.join()
    assert got["result"] == (velapi.N_OK, b"x" * 50)
    assert receiver.IsoTpSetFlowControl(0, 0x80, 0) is velapi.CAN_INVALID_PARAMETER
    assert receiver.IsoTpSetAddressing(7, 0, 0) is velapi.CAN_INVALID_PARAMETER


def test_can_fd_frames(pair):
    sender, receiver = pair
    assert sender.IsoTpSetFdMode(True, 9, False, 0) is velapi.CAN_INVALID_PARAMETER
    assert sender.IsoTpSetFdMode(True, 64, True, 0) == velapi.CAN_SUCCESS
    assert receiver.IsoTpSetFdMode(True, 64, False, 0) == velapi.CAN_SUCCESS
    message = bytes(range(256)) * 4
    thread, got = receive_in_thread(receiver)
    assert sender.IsoTpSend(message) is velapi.N_OK
    thread.join()
    assert got["result"] == (velapi.N_OK, message)


def test_failures_have_their_names(pair):
    sender, receiver = pair
    assert sender.IsoTpSetTimeouts(1000, 200, 1000) == velapi.CAN_SUCCESS
    # The receiver's CAN channel takes the frames, but nobody answers the first frame.
    assert sender.IsoTpSend(bytes(20)) is velapi.N_TIMEOUT_BS
    assert velapi.IsoTpResultName(velapi.N_TIMEOUT_BS) == "N_TIMEOUT_BS"
    result, data = receiver.IsoTpReceive(50)
    assert result in (velapi.N_TIMEOUT_CR, velapi.CAN_RX_TIMEOUT) and data == b""
    closed = velapi.CIsoTpChannel()
    assert closed.IsoTpSend(b"\x01") is velapi.CAN_INVALID_HANDLE
    assert closed.IsoTpReceive(0) == (velapi.CAN_INVALID_HANDLE, b"")
    assert sender.IsoTpSend(b"") is velapi.CAN_INVALID_PARAMETER


def test_a_waiting_receive_lets_other_threads_run(pair):
    _, receiver = pair
    ticks = []
    thread, got = receive_in_thread(receiver, 400)
    start = time.monotonic()
    while thread.is_alive():
        ticks.append(time.monotonic() - start)
        time.sleep(0.01)
    assert got["result"] == (velapi.CAN_RX_TIMEOUT, b"")
    assert len(ticks) > 10, "the interpreter stood still while the receive waited"
