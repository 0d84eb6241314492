"""Writes velapi.pyi: the enumerations as the built module has them, then the classes and
functions of classes.pyi. Run by the build: python make_stubs.py MODULE_DIR CLASSES OUT."""

import enum
import sys

ENUMERATIONS = ["eErrorCodesCanChannel", "eNetNumbers", "eBaudrates", "eEcho", "eFilterModes",
                "eTimeoutTypes", "eJ2534Modes", "eFilteredBusload", "eCanLevelMode", "eAllIds",
                "eIsoTpResults", "eIsoTpAddressing"]


def main():
    module_dir, classes, out = sys.argv[1:]
    sys.path.insert(0, module_dir)
    import velapi  # noqa: E402  (from the folder given)

    missing = [n for n in dir(velapi) if isinstance(getattr(velapi, n), enum.EnumMeta)
               and n not in ENUMERATIONS]
    if missing:
        sys.exit(f"make_stubs: enumerations without stubs: {missing}")
    lines = ['"""Type stubs of the module velapi, the VelAPI library for Python."""', "",
             "import enum", "from typing import List, Optional, Sequence, Tuple, Union, overload", ""]
    for name in ENUMERATIONS:
        lines.append(f"class {name}(enum.IntEnum):")
        lines += [f"    {member.name} = {int(member)}" for member in getattr(velapi, name)]
        lines.append("")
    for name in ENUMERATIONS:
        lines += [f"{member.name}: {name}" for member in getattr(velapi, name)]
    lines.append("")
    with open(classes, encoding="utf-8") as hand_written:
        lines.append(hand_written.read())
    with open(out, "w", encoding="utf-8") as stubs:
        stubs.write("\n".join(lines))


if __name__ == "__main__":
    main()
