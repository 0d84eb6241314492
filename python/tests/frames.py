"""The frames the python-can tests send: every kind (standard, extended, remote), every
length, distinct identifiers and data, so that a field mixed up on the way shows."""

import can


def frame(i):
    kind = i % 3
    dlc = i % 9
    if kind == 2:
        return can.Message(arbitration_id=0x200 + i, is_extended_id=False, is_remote_frame=True,
                           dlc=dlc)
    extended = kind == 1
    return can.Message(arbitration_id=(0x1ABC0000 if extended else 0x100) + i,
                       is_extended_id=extended, data=bytes((i + k) & 0xFF for k in range(dlc)))


def same_frame(got, sent):
    return (got is not None and got.arbitration_id == sent.arbitration_id
            and got.is_extended_id == sent.is_extended_id
            and got.is_remote_frame == sent.is_remote_frame and got.dlc == sent.dlc
            and bytes(got.data) == bytes(sent.data))
