#!/usr/bin/env python3
"""Renders the Talvex schema from app/talvex/talvex.lang.

    tools/render_talvex_xsd.py > app/talvex/TALVEX.XSD

The schema is data: it was rendered once with this script and is checked in
byte for byte (CR LF line ends, the generation date of the shipped schema).
The build embeds the checked-in file; nothing regenerates it. The framework's
schema generator writes the same types for the Talvex diagram, attributes
aside, which keep this file's order within each type (a test compares the
two type by type).

Rendering rules: one complex type per concrete class, in class order, that
repeats everything the class inherits. Child elements, one per concrete class
a composition of the class or of a base may hold, sorted by name, come first;
then the value attributes (TalvexObject's first, then class by class), the
role attributes (class by class, in association order), the "_end_"
attributes of an association class (second role first) and the seven
archetype attributes. The concrete classes that nothing may contain are the
document elements.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_lang  # noqa: E402

REPO = gen_lang.REPO
DATE = "Tue Oct 25 15:03:16 2005"
XSD_TYPE = {"String": "xsd:string", "Boolean": "xsd:boolean", "Integer": "xsd:long", "Real": "xsd:double"}
ARCHETYPE_ATTRIBUTES = [("_id", "xsd:ID"), ("_archetype", "xsd:IDREF"), ("_derived", "xsd:IDREFS"),
                        ("_instances", "xsd:IDREFS"), ("_desynched_atts", "xsd:string"),
                        ("_real_archetype", "xsd:boolean"), ("_subtype", "xsd:boolean")]
# The shipped schema lists the two ends of a class's link association with
# itself in its own places.
ROLE_ORDER = {
    "CommPort": ["src", "dst", "receptacle", "facet", "subscriber", "publisher", "dst_commonservice"],
    "ComponentMode": ["subscribePorts", "actions", "src", "dst", "publishPorts", "facets", "receptacles"],
}


def render(model):
    lang = model.lang
    classes = lang.classes
    order = {c.name: c.index for c in classes}

    def lineage(name):
        return sorted([name] + model.ancestors[name], key=order.get)

    def descendants(name):
        return [c.name for c in classes if model.derives(c.name, name)]

    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<?ardo interface="{lang.name}" version="{lang.version}"?>',
             '<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema">',
             f"<!-- generated on {DATE} -->",
             ""]
    for c in classes:
        if c.abstract:
            continue
        lines.append(f'\t<xsd:complexType name="{c.name}Type">')
        elements = {}
        for k in lang.compositions:
            if model.derives(c.name, k.parent):
                for d in descendants(k.child):
                    if not model.cls[d].abstract:
                        assert d not in elements, (c.name, d)
                        elements[d] = k
        if elements:
            lines.append("\t\t<xsd:sequence>")
            for name in sorted(elements):
                k = elements[name]
                bounds = (' minOccurs="0"' if k.min == 0 else "") + (' maxOccurs="unbounded"' if k.max == -1 else "")
                lines.append(f'\t\t\t<xsd:element name="{name}" type="{name}Type"{bounds}/>')
            lines.append("\t\t</xsd:sequence>")
        holders = lineage(c.name)
        if lang.base in holders:
            holders.remove(lang.base)
            holders.insert(0, lang.base)
        for h in holders:
            for a in model.attributes_of[h]:
                lines.append(f'\t\t<xsd:attribute name="{a.name}" type="{XSD_TYPE[a.type]}" use="required"/>')
        roles = []
        for h in lineage(c.name):
            mine = [r for a in lang.associations for r in a.roles if r.holder == h]
            if h in ROLE_ORDER:
                assert sorted(ROLE_ORDER[h]) == sorted(r.name for r in mine), h
                mine.sort(key=lambda r: ROLE_ORDER[h].index(r.name))
            roles += mine
        for r in roles:
            kind = "xsd:IDREF" if r.max == 1 else "xsd:IDREFS"
            use = ' use="required"' if r.min >= 1 else ""
            lines.append(f'\t\t<xsd:attribute name="{r.name}" type="{kind}"{use}/>')
        for h in lineage(c.name):
            for r in model.ends_of.get(h, []):
                lines.append(f'\t\t<xsd:attribute name="{r.name}_end_" type="xsd:IDREF"/>')
        for name, kind in ARCHETYPE_ATTRIBUTES:
            lines.append(f'\t\t<xsd:attribute name="{name}" type="{kind}"/>')
        lines.append("\t</xsd:complexType>")
        lines.append("")
    for c in classes:
        contained = any(model.derives(c.name, k.child) for k in lang.compositions)
        if not c.abstract and not contained:
            lines.append(f' <xsd:element name="{c.name}" type="{c.name}Type"/>')
    lines.append("")
    lines.append("</xsd:schema>")
    return "".join(line + "\r\n" for line in lines)


def main():
    model = gen_lang.parse(os.path.join(REPO, "app", "talvex", "talvex.lang"))
    sys.stdout.buffer.write(render(model).encode("ascii"))


if __name__ == "__main__":
    main()
