"""The module velapi: the library's operations, data classes, enumerations and names as
Python has them, on the simulator."""

import ast
import enum
import os
import pathlib
import subprocess
import sys
import threading

import pytest
import velapi

NET = velapi.VIRTUAL_DEVICE_1_CH1


@pytest.fixture
def channel():
    with velapi.CCanChannel() as opened:
        assert opened.CanOpen(NET, velapi.KBITS500, velapi.ECHO_ON, 100, 100, "pytest") == 0
        yield opened


@pytest.mark.parametrize("type_name,name_of", [
    ("eErrorCodesCanChannel", velapi.StatusName),
    ("eNetNumbers", velapi.NetName),
    ("eBaudrates", velapi.BaudrateName),
])
def test_named_enumerations_are_the_librarys(type_name, name_of):
    enumeration = getattr(velapi, type_name)
    assert issubclass(enumeration, enum.IntEnum)
    for member in enumeration:
        assert name_of(member) == member.name
        assert getattr(velapi, member.name) is member


def test_enumerations_hold_the_c_values():
    for member, value in [(velapi.CAN_SUCCESS, 0), (velapi.CAN_RX_TIMEOUT, -1),
                          (velapi.CAN_NO_SHAREDMEMORY, -16), (velapi.CAN_NO_SHARED_MEMORY, -105),
                          (velapi.CAN_NOSUCCESS, -65536), (velapi.RS232_DATA_MISSMATCH, -1004),
                          (velapi.VIRTUAL_DEVICE_1_CH1, 27), (velapi.NO_NET_NUMBER, 100),
                          (velapi.KBITS500, 2), (velapi.KLINE10400, 10400), (velapi.ECHO_ON, 1),
                          (velapi.FILTER_MODE_NOFILTER, 4), (velapi.TIMEOUT_TYPE_TX, 1),
                          (velapi.J2534_MODE_INCL, 1), (velapi.FILTERED_BUSLOAD_HW_SW_FILTER, 2),
                          (velapi.CAN_LEVEL_RECESSIVE, 1), (velapi.ALL_IDS_ENABLED, 1)]:
        assert int(member) == value, member


def test_names_and_parsing():
    assert velapi.StatusName(-12345) == ""
    assert velapi.NetLogName(NET) == "virt1_ch1_27"
    assert velapi.ParseNetLogName("VIRT1_CH1_27") is velapi.VIRTUAL_DEVICE_1_CH1
    assert velapi.ParseNet("virtual_device_1_ch1") is velapi.VIRTUAL_DEVICE_1_CH1
    assert velapi.ParseNet("27") is velapi.VIRTUAL_DEVICE_1_CH1
    assert velapi.ParseNet("17") is None
    assert velapi.ParseBaudrate("500k") is velapi.KBITS500
    assert velapi.ParseBaudrate("499k") is None
    assert velapi.BaudrateBitRate(velapi.KLINE10400) == 10400
    assert velapi.BaudrateBitRate(99) == 0


DATA_CLASSES = [velapi.CCMSG, velapi.CCMSGFD, velapi.CIdArray, velapi.CBusload, velapi.CCanLevelHist,
                velapi.CCounterData, velapi.CStatusData, velapi.CDevice]


@pytest.mark.parametrize("data_class", DATA_CLASSES)
def test_every_accessor_pair_keeps_its_own_value(data_class):
    """Each setter writes the field its getter reads, and no other."""
    names = sorted(n[4:] for n in dir(data_class)
                   if n.startswith("get_") and hasattr(data_class, "set_" + n[4:])
                   and n not in ("get_Data", "get_DataBytes", "get_IdentifierArray",
                                 "get_LevelLow", "get_LevelHigh"))
    obj = data_class()
    for name in names:
        assert getattr(obj, "get_" + name)() in (0, 0.0, ""), name
    values = {}
    for i, name in enumerate(names, start=1):
        value = str(i) if name == "Name" else (i + 0.5 if isinstance(
            getattr(obj, "get_" + name)(), float) else i)
        getattr(obj, "set_" + name)(value)
        values[name] = value
    assert {name: getattr(obj, "get_" + name)() for name in names} == values


def test_message_values_and_bounds():
    message = velapi.CCMSG(Id=0x1ABCDEF0, Len=3, Extended=1, Data=b"\x01\x02\x03", Tstamp=7)
    assert message.get_DataBytes() == b"\x01\x02\x03" + bytes(5)
    assert [message.get_Data(i) for i in range(3)] == [1, 2, 3]
    message.set_Data(7, 0xFF)
    assert message.get_DataBytes()[7] == 0xFF
    message.set_DataBytes(b"\x09")
    assert message.get_DataBytes() == b"\x09" + bytes(7)
    with pytest.raises(IndexError, match="IndexOutOfBoundException"):
        message.get_Data(8)
    with pytest.raises(IndexError, match="IndexOutOfBound"):
        message.set_Data(8, 1)
    with pytest.raises(ValueError, match="at most 8"):
        message.set_DataBytes(bytes(9))
    with pytest.raises(TypeError):
        message.set_Len(256)
    assert message.get_DataBytes() == b"\x09" + bytes(7)


def test_fd_message_values_and_bounds():
    message = velapi.CCMSGFD(Id=0x123, Len=64, Fd=1, Brs=1, Data=bytes(range(64)))
    assert (message.get_Fd(), message.get_Brs(), message.get_Esi()) == (1, 1, 0)
    assert message.get_DataBytes() == bytes(range(64))
    assert message.get_Data(63) == 63
    message.set_DataBytes(b"\x09")
    assert message.get_DataBytes() == b"\x09" + bytes(63)
    with pytest.raises(IndexError, match="IndexOutOfBoundException"):
        message.get_Data(64)
    with pytest.raises(IndexError, match="IndexOutOfBound"):
        message.set_Data(64, 1)
    with pytest.raises(ValueError, match="at most 64"):
        message.set_DataBytes(bytes(65))
    assert message.get_DataBytes() == b"\x09" + bytes(63)
    assert "Fd=1" in repr(message) and "Brs=1" in repr(message)


def test_fd_lengths_and_bit_rates():
    assert [n for n in range(70) if velapi.IsFdLength(n)] == [
        *range(9), 12, 16, 20, 24, 32, 48, 64]
    assert (velapi.FdPaddedLength(9), velapi.FdPaddedLength(64), velapi.FdPaddedLength(65)) == (
        12, 64, None)
    assert (velapi.FdDlc(12), velapi.FdDlc(13), velapi.FdLengthOfDlc(15)) == (9, None, 64)
    assert (velapi.ParseBitRate("2M"), velapi.ParseBitRate("500k")) == (2000000, 500000)
    assert velapi.ParseBitRate("fast") is None


def test_fd_frames_between_two_channels(channel):
    assert channel.CanGetFdMode()[:2] == (velapi.CAN_SUCCESS, False)
    assert channel.CanSetFdMode(True, 4000000) == velapi.CAN_SUCCESS
    assert channel.CanGetFdMode() == (velapi.CAN_SUCCESS, True, 4000000)
    sent = [velapi.CCMSGFD(Id=0x100 + n, Len=n, Fd=1, Brs=n % 2, Data=bytes(range(n)))
            for n in (0, 8, 12, 64)]
    sent.append(velapi.CCMSGFD(Id=0x1ABCDEF0, Len=2, Extended=1, Data=b"\x01\x02"))  # classic
    with velapi.CCanChannel() as receiver:
        assert receiver.CanOpen(NET, velapi.ECHO_OFF, 100, 100, "pytest") == 0
        assert receiver.CanSetFdMode(True, 0) == velapi.CAN_SUCCESS
        assert receiver.CanGetFdMode() == (velapi.CAN_SUCCESS, True, 4000000), "the net's rate"
        assert channel.CanSendFd(sent[0]) == velapi.CAN_SUCCESS
        assert channel.CanConfirmedTransmitFd(sent[1:]) == (velapi.CAN_SUCCESS, len(sent) - 1)
        first = velapi.CCMSGFD()
        assert receiver.CanReadFd(first) == velapi.CAN_SUCCESS
        status, rest = receiver.CanReadFd(8)
        assert status == velapi.CAN_SUCCESS
        for got, expected in zip([first, *rest], sent, strict=True):
            assert (got.get_Id(), got.get_Len(), got.get_Extended(), got.get_Fd(), got.get_Brs(),
                    got.get_DataBytes()) == (
                expected.get_Id(), expected.get_Len(), expected.get_Extended(),
                expected.get_Fd(), expected.get_Brs(), expected.get_DataBytes())
        assert receiver.CanReadFdNoWait(first) == velapi.CAN_RX_TIMEOUT
        assert receiver.CanReadFdNoWait(4) == (velapi.CAN_RX_TIMEOUT, [])
        # A CCMSG cannot hold an FD frame: the classic reads refuse while FD mode is on.
        assert receiver.CanRead(velapi.CCMSG()) == velapi.CAN_INVALID_PARAMETER


@pytest.mark.parametrize("bad", [
    velapi.CCMSGFD(Id=0x10, Len=9, Fd=1),     # no FD length
    velapi.CCMSGFD(Id=0x10, Fd=1, Remote=1),  # remote FD frame
    velapi.CCMSGFD(Id=0x10, Len=1, Brs=1),    # BRS on a classic frame
    velapi.CCMSGFD(Id=0x10, Len=9),           # a classic frame of 9 bytes
])
def test_fd_batches_that_cannot_be_sent_send_nothing(channel, bad):
    assert channel.CanSetFdMode(True, 0) == velapi.CAN_SUCCESS
    good = velapi.CCMSGFD(Id=0x20, Len=12, Fd=1)
    status, _ = channel.CanSendFd([good, bad, good])
    assert status == velapi.CAN_INVALID_PARAMETER
    assert channel.CanReadFdNoWait(4) == (velapi.CAN_RX_TIMEOUT, []), "nothing of it sent"


def test_fd_frames_need_fd_mode_and_rates_the_net_can_have(channel):
    assert channel.CanSendFd(velapi.CCMSGFD(Id=0x10, Len=12, Fd=1)) == velapi.CAN_INVALID_PARAMETER
    status, _, rate = channel.CanGetFdMode()
    assert status == velapi.CAN_SUCCESS
    assert channel.CanSetFdMode(True, 100) == velapi.CAN_INVALID_PARAMETER
    assert channel.CanGetFdMode() == (velapi.CAN_SUCCESS, False, rate), "nothing changed"


def test_index_errors_of_the_other_classes():
    with pytest.raises(IndexError):
        velapi.CIdArray().get_IdentifierArray(velapi.CIdArray.kSize)
    with pytest.raises(IndexError, match="IndexOutOfBoundException"):
        velapi.CCanLevelHist().set_LevelHigh(velapi.CCanLevelHist.kBins, 1)
    with pytest.raises(IndexError):
        velapi.CDeviceList().get_GetDevice(0)


def test_send_and_read_single_and_batch(channel):
    sent = [velapi.CCMSG(Id=0x100 + i, Len=i, Data=bytes(range(i))) for i in range(4)]
    assert channel.CanSend(sent[0]) == velapi.CAN_SUCCESS
    assert channel.CanSend(sent[1:]) == (velapi.CAN_SUCCESS, 3)
    got = velapi.CCMSG()
    assert channel.CanRead(got) == velapi.CAN_SUCCESS
    status, rest = channel.CanRead(8)
    assert status == velapi.CAN_SUCCESS
    for message, expected in zip([got, *rest], sent, strict=True):
        assert (message.get_Id(), message.get_Len(), message.get_DataBytes()) == (
            expected.get_Id(), expected.get_Len(), expected.get_DataBytes())
    assert channel.CanReadNoWait(got) == velapi.CAN_RX_TIMEOUT
    assert channel.CanReadNoWait(4) == (velapi.CAN_RX_TIMEOUT, [])
    assert channel.CanWrite(sent[0]) == velapi.CAN_SUCCESS
    assert channel.CanWrite(sent[1:3]) == (velapi.CAN_SUCCESS, 2)
    assert [m.get_Id() for m in channel.CanRead(8)[1]] == [0x100, 0x101, 0x102]
    # A confirmed transmission needs a receiver on the net.
    assert channel.CanConfirmedTransmit(sent[0]) == velapi.CAN_TX_TIMEOUT
    with velapi.CCanChannel() as receiver:
        assert receiver.CanOpen(NET, velapi.ECHO_OFF, 100, 100, "pytest") == 0
        assert channel.CanConfirmedTransmit(sent[0]) == velapi.CAN_SUCCESS
        assert channel.CanConfirmedTransmit(sent[1:3]) == (velapi.CAN_SUCCESS, 2)
        assert [m.get_Id() for m in receiver.CanRead(8)[1]] == [0x100, 0x101, 0x102]
    assert channel.CanClearBuffer() == velapi.CAN_SUCCESS
    assert channel.CanReadNoWait(got) == velapi.CAN_RX_TIMEOUT


def test_driver_time_stamps(channel):
    assert channel.CanGetDriverTimestamps() is False
    message = velapi.CCMSG(Id=1)
    channel.CanSend(message)
    got = velapi.CCMSG(Tstamp=5)
    channel.CanRead(got)
    assert got.get_Tstamp() == 5
    assert channel.CanSetDriverTimestamps(True) == velapi.CAN_SUCCESS
    assert channel.CanGetDriverTimestamps() is True
    status, before, _ = channel.CanGetSyncTimer()
    channel.CanSend(message)
    channel.CanRead(got)
    _, after, _ = channel.CanGetSyncTimer()
    assert status == velapi.CAN_SUCCESS and before <= got.get_Tstamp() <= after


def test_settings_come_back_in_tuples(channel):
    assert channel.CanSetFilterMode(velapi.FILTER_MODE_J2534) == 0
    assert channel.CanGetFilterMode() == (0, velapi.FILTER_MODE_J2534)
    assert channel.CanSetIdOffset(0x100) == 0
    assert channel.CanGetIdOffset() == (0, 0x100)
    assert channel.CanSetTimeout(velapi.TIMEOUT_TYPE_RX, 1234) == 0
    assert channel.CanGetTimeout(velapi.TIMEOUT_TYPE_RX) == (0, 1234)
    assert channel.CanEnableAllIds(velapi.ALL_IDS_ENABLED) == 0
    assert channel.CanAreAllIdsEnabled() == (0, velapi.ALL_IDS_ENABLED)
    status, now, start = channel.CanGetSystemTime()
    assert status == 0 and now >= start > 0
    assert channel.CanInstruction(0) == (0, 0x0100)
    assert channel.CanInstruction(1)[0] == velapi.CAN_INVALID_PARAMETER
    assert channel.CanGetDiffTimeLastFrame()[0] == 0


def test_filters_in_the_driver(channel):
    ids = velapi.CIdArray()
    ids.set_IdentifierArray(5, True)
    assert channel.CanIdAddArray(ids) == 0
    assert channel.CanIdAdd(5) == velapi.CAN_ID_ALREADY_ENABLED
    assert channel.CanIdAdd(6) == 0
    read_back = velapi.CIdArray()
    assert channel.CanIdStatus(read_back) == 0
    assert [read_back.get_IdentifierArray(i) for i in range(4, 8)] == [False, True, True, False]
    assert channel.CanSetFilterMode(velapi.FILTER_MODE_STANDARD) == 0
    for identifier in (4, 5, 6):
        channel.CanSend(velapi.CCMSG(Id=identifier))
    status, got = channel.CanRead(8)
    assert [m.get_Id() for m in got] == [5, 6]
    assert channel.CanSetFilterJ2534_2(velapi.J2534_MODE_INCL, 0x7FF, 0, 0x10, 0) == 0
    assert channel.CanSetFilterJ2534(velapi.J2534_MODE_EXCL, 1, 2) == 0
    assert channel.CanDeleteFilterJ2534() == 0 and channel.CanDeleteFilterJ2534_2() == 0
    assert channel.CanIdDelete(6) == 0 and channel.CanIdDeleteArray() == 0
    assert channel.CanEnableHWExtendedId(False) == 0


def test_records_are_filled_in_place(channel):
    channel.CanSend(velapi.CCMSG(Id=1, Len=2))
    assert channel.CanGetCounterExtended(velapi.CCounterData()) == 0
    load = velapi.CBusload()
    assert channel.CanGetBusloadExtended(load) == 0 and load.get_StandardFrameCounter() >= 1
    assert channel.CanEnableBusloadFiltered(velapi.FILTERED_BUSLOAD_HW_FILTER) == 0
    assert channel.CanGetBusloadFiltered(velapi.CBusload()) == 0
    assert channel.CanEnableBusloadFiltered(7) == velapi.CAN_INVALID_PARAMETER
    status = velapi.CStatusData()
    assert channel.CanStatus(status) == 0 and status.get_Baud() == velapi.KBITS500
    assert channel.CanGetCanLevelHist(True, velapi.CCanLevelHist()) == 0
    assert channel.CanResetCounter() == 0


def test_devices(channel):
    devices = velapi.CDeviceList()
    assert channel.CanGetDeviceList(devices) == 0
    status, count = channel.CanGetNumberOfConnectedDevices()
    assert status == 0 and count == devices.get_Count() > 0
    nets = [devices.get_GetDevice(i).get_NetNumber() for i in range(devices.get_Count())]
    assert int(velapi.VIRTUAL_DEVICE_1_CH1) in nets
    assert all(devices.get_GetDevice(i).get_Name() for i in range(devices.get_Count()))
    status, serial = channel.CanGetHwSerialNumber()
    assert status == 0 and 0 <= serial <= 0xFFFF
    assert channel.CanSetOwner() == 0 and channel.CanIsNetOwner() == 0


def test_eeprom_round_trip(channel):
    status, _key = channel.CanGetEepromAccess(0)
    assert status == 0
    assert channel.CanWriteEeprom(16, b"\x01\x02\x03") == 0
    assert channel.CanReadEeprom(16, 3) == (0, b"\x01\x02\x03")
    assert channel.CanCloseEepromAccess() == 0


def peak_growth(call):
    """What call() gives, and how far it raised the process's peak memory, in bytes."""
    import resource
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    result = call()
    return result, (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024


@pytest.mark.parametrize("address,quantity", [(0, 2**31), (0, 2**32 - 1), (250, 10)])
def test_an_eeprom_read_the_device_refuses_costs_little_and_gives_no_bytes(channel, address,
                                                                           quantity):
    assert channel.CanGetEepromAccess(0)[0] == 0
    (status, data), grown = peak_growth(lambda: channel.CanReadEeprom(address, quantity))
    assert status != 0 and data == b""
    assert grown < 64 * 2**20
    assert channel.CanCloseEepromAccess() == 0


def test_a_k_line_read_of_any_length_costs_only_what_arrives(channel):
    assert channel.CanSetTimeout(velapi.TIMEOUT_TYPE_RX, 50) == 0
    (status, data), grown = peak_growth(lambda: channel.CanReadKLine(2**32 - 1))
    assert status == velapi.CAN_RX_TIMEOUT and data == b""
    assert grown < 64 * 2**20


def test_texts_with_a_null_character_are_refused_before_the_driver_sees_them(channel):
    cut_short = f"/dev/shm/velsim-{os.geteuid()}/{os.environ['VELSIM_INSTANCE']}.a"
    for call in (lambda: channel.CreateCustomSharedMemory("a\0b", 0, 4096, 0),
                 lambda: channel.CanFlashDevice("a\0b"),
                 lambda: velapi.CCanChannel().CanOpen(NET, velapi.ECHO_OFF, 100, 100, "a\0b")):
        with pytest.raises(ValueError, match="embedded null character"):
            call()
    assert not os.path.exists(cut_short)


def test_k_line_round_trip():
    with velapi.CCanChannel() as sender, velapi.CCanChannel() as receiver:
        for opened in (sender, receiver):
            assert opened.CanOpen(velapi.KLINE_UNIT_CH1, velapi.KLINE10400, velapi.ECHO_OFF,
                                  1000, 5000, "pytest") == 0
        data = bytes(range(1, 12))
        result = []
        reader = threading.Thread(target=lambda: result.append(receiver.CanReadKLine(len(data))))
        reader.start()
        assert sender.CanSendKLine(data) == 0
        reader.join(30)
        status, got = result[0]
        assert status == 0 and got[:len(data)] == data
        assert sender.CanSendKLine(b"") == 0 and receiver.CanReadKLine(0) == (0, b"")


def test_a_channel_without_a_handle_answers_with_the_drivers_status():
    with velapi.CCanChannel() as closed:
        assert closed.CanSend(velapi.CCMSG()) == velapi.CAN_INVALID_HANDLE
        assert closed.CanGetIdOffset()[0] == velapi.CAN_INVALID_HANDLE
        assert closed.CanClose() == velapi.CAN_INVALID_HANDLE


def test_a_read_waits_without_the_gil_and_close_ends_it(channel):
    """A read with a long time-out lets other threads run, and CanClose of another thread ends
    it at once."""
    assert channel.CanSetTimeout(velapi.TIMEOUT_TYPE_RX, 600_000) == 0
    results = []
    reader = threading.Thread(target=lambda: results.append(channel.CanRead(velapi.CCMSG())))
    reader.start()
    with velapi.CCanChannel() as other:
        other.CanOpen(NET, velapi.ECHO_OFF, 100, 100, "pytest")
        other.CanSend(velapi.CCMSG(Id=9))
    reader.join(60)
    assert results == [velapi.CAN_SUCCESS]
    reader = threading.Thread(target=lambda: results.append(channel.CanRead(velapi.CCMSG())))
    reader.start()
    # Whether the reader waits already or only starts to: the close is not held up by it.
    assert channel.CanClose() == velapi.CAN_SUCCESS
    reader.join(60)
    assert not reader.is_alive() and results[1] != velapi.CAN_SUCCESS


def test_an_unknown_status_stays_a_number(channel):
    # The driver's own statuses pass unchanged: an open of a net the driver lacks here.
    status = channel.CanOpen(0x7FFFFFFF, velapi.ECHO_OFF, 1, 1, "pytest")
    assert isinstance(status, int) and status != 0


def test_a_driver_that_cannot_be_loaded_raises_with_the_reason():
    """A VELDRV32.dll without the driver's exports first on the search path."""
    script = ("import velapi\n"
              "try:\n    velapi.CCanChannel()\nexcept velapi.DriverLoadError as e:\n"
              "    print(e)\n    print(e.reason)\n")
    env = dict(os.environ, LD_LIBRARY_PATH=os.environ["VEL_NOT_A_DRIVER"])
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                         timeout=60, check=True).stdout.splitlines()
    assert len(out) == 2
    assert out[0] == "CanNotLoadQxApi: " + out[1]
    assert out[1].endswith("VELDRV32.dll lacks the export canOpen")


def test_the_stubs_name_everything_the_module_has():
    stubs = ast.parse((pathlib.Path(velapi.__file__).parent / "velapi.pyi").read_text())
    names = {node.name for node in stubs.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    names |= {node.target.id for node in stubs.body if isinstance(node, ast.AnnAssign)}
    assert {n for n in dir(velapi) if not n.startswith("_")} <= names
    for node in stubs.body:
        if isinstance(node, ast.ClassDef) and not issubclass(getattr(velapi, node.name), enum.Enum):
            stubbed = {f.name for f in node.body if isinstance(f, ast.FunctionDef)}
            stubbed |= {a.target.id for a in node.body if isinstance(a, ast.AnnAssign)}
            public = {n for n in dir(getattr(velapi, node.name)) if not n.startswith("_")}
            assert public - {"args", "with_traceback", "add_note"} <= stubbed, node.name
