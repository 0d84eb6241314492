"""python-can's filters in the driver, where its mask-and-pattern filters say exactly the same."""

import velapi

_MAX_ID = 0x1FFFFFFF
# The driver holds this many mask-and-pattern filters per channel.
_MAX_PATTERNS = 10


def driver_plan(filters):
    """The driver's form of python-can filters: (patterns, extended), where patterns is a list
    of (mask, pattern) identifier pairs and extended whether extended frames may pass at all;
    None where the driver cannot express the filters exactly, and python-can filters instead.

    A python-can filter matches when ``id & can_mask == can_id & can_mask``, which is the
    driver's mask-and-pattern filter with its data mask 0. The driver's filters match standard
    and extended frames alike, so a filter's "extended" key can be kept only where every filter
    has it false: the driver then drops extended frames before filtering.
    """
    if not filters:
        return [], True
    if len(filters) > _MAX_PATTERNS:
        return None
    kinds = {f.get("extended") for f in filters}
    if kinds == {False}:
        extended = False
    elif kinds == {None}:
        extended = True
    else:
        return None
    patterns = []
    for f in filters:
        can_id, can_mask = int(f["can_id"]), int(f["can_mask"])
        if can_id < 0 or can_mask < 0 or (can_id & can_mask) > _MAX_ID:
            return None
        # Bits above a 29-bit identifier never differ from a frame's, which has none.
        mask = can_mask & _MAX_ID
        patterns.append((mask, can_id & mask))
    return patterns, extended


def apply(channel, plan):
    """Sets a plan of driver_plan() on the channel; the first failing status, or CAN_SUCCESS."""
    patterns, extended = plan
    steps = [channel.CanDeleteFilterJ2534_2, lambda: channel.CanEnableHWExtendedId(extended)]
    steps += [
        (lambda m=mask, p=pattern: channel.CanSetFilterJ2534_2(velapi.J2534_MODE_INCL, m, 0, p, 0))
        for mask, pattern in patterns
    ]
    mode = velapi.FILTER_MODE_J2534_2 if patterns else velapi.FILTER_MODE_NOFILTER
    steps.append(lambda: channel.CanSetFilterMode(mode))
    for step in steps:
        status = step()
        if status != velapi.CAN_SUCCESS:
            return status
    return velapi.CAN_SUCCESS


def status_text(status):
    """A status as its name and number, "CAN_RX_TIMEOUT (-1)"; a number alone has no name."""
    name = velapi.StatusName(status)
    return f"{name} ({int(status)})" if name else f"status {int(status)}"
