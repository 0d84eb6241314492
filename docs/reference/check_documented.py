#!/usr/bin/env python3
"""check_documented.py XML_DIR: fails when a public name of the reference has no documentation.

Doxygen warns about undocumented classes, functions and parameters, but not about enumerators:
this reads its XML output and names every enumerator, and every other public or protected
member, that has neither a brief nor a detailed description.
"""
import glob
import os
import sys
import xml.etree.ElementTree as ElementTree


def described(element):
    return any("".join(element.find(tag).itertext()).strip()
               for tag in ("briefdescription", "detaileddescription")
               if element.find(tag) is not None)


def undocumented(xml_dir):
    for path in sorted(glob.glob(os.path.join(xml_dir, "*.xml"))):
        root = ElementTree.parse(path).getroot()
        for member in root.iter("memberdef"):
            if member.get("prot") not in ("public", "protected"):
                continue
            name = member.findtext("qualifiedname") or member.findtext("name")
            if not described(member):
                yield f"{member.get('kind')} {name}"
            for value in member.iter("enumvalue"):
                if not described(value):
                    yield f"enumerator {name}::{value.findtext('name')}"


def main():
    missing = sorted(set(undocumented(sys.argv[1])))
    for name in missing:
        print(f"undocumented: {name}")
    print(f"check_documented: {len(missing)} public names without documentation")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
