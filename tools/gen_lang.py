#!/usr/bin/env python3
"""Writes the C++ API of a generated language from its compact description.

    tools/gen_lang.py app/cormel/cormel.lang app/cormel/generated

reads the description (classes, attributes, associations, compositions and
the declaration order of the association-role handles) and writes
<outdir>/<language>.h and <outdir>/<language>.cpp: the typed handle classes,
their static meta handles, the diagram as tables (row types from
ardo/language_tables.h, whose runtime builds and binds it), the diagram
descriptor and the registration object.

Description lines (blank lines and '#' comments are ignored; words are split
as a shell would, so a default text with blanks is quoted):

    language <Name> <version>
    base <language base class>
    option <name> [<value>]
    class <name> <stereotype or -> <abstract|concrete> [: <bases in link order>]
    attribute <class> <name> <type> <min..max> [<default text>]
    association <class or -> <role 1> <target 1> <min..max> <role 2> <target 2> <min..max>
    composition <parent> <child> <min..max>
    roles <class> <the class's association-role handles in declaration order>

Options:
    meta-construction     build the diagram as free-standing meta objects
    meta-network <name>   build it in an in-memory network of that name
    archetype-member      every class has archetype()
    single-child-member   a child role of maximum 1 has a ChildAccessor member
    single-link-member    a role of maximum 1 with an association class gives a
                          LinkAccessor (otherwise every such role gives links)
    any-parent-member     the root classes have parent(), the parent under any
                          composition as the language base class
    binder                bindMetaDiagram binds every handle by name
"""

import os
import shlex
import sys

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

ACCESSOR_OF_TYPE = {
    "String": "StringAttrAccessor",
    "Boolean": "BooleanAttrAccessor",
    "Integer": "IntegerAttrAccessor",
}
ATTRIBUTE_TYPES = ("String", "Boolean", "Integer", "Real")
# Members of ObjectHandle that a generated member must not hide by accident
# (archetype() and parent() are hidden on purpose, with typed results).
HANDLE_MEMBERS = {"uniqueId", "type", "implementation", "derived", "instances", "hasRealArchetype", "isSubtype",
                  "isInstance", "getAssociation", "setAssociation", "emptyHook", "eraseObject", "linkTo",
                  "unlinkFrom", "adjacentObjects", "associationClassObjects", "associationClassEnds",
                  "GetAllChildren", "GetChildrenOfKind", "CreateChildOfClass", "Cast", "Create"}
OPTIONS = ("meta-construction", "meta-network", "archetype-member", "single-child-member",
           "single-link-member", "any-parent-member", "binder")


class DescriptionError(Exception):
    pass


class Class:
    def __init__(self, name, stereotype, abstract, bases, index):
        self.name = name
        self.stereotype = stereotype
        self.abstract = abstract
        self.bases = bases          # meta bases, in link order (names)
        self.index = index


class Attribute:
    def __init__(self, owner, name, type_, lo, hi, default):
        self.owner = owner
        self.name = name
        self.type = type_
        self.min = lo
        self.max = hi
        self.default = default


class Role:
    """One association role: `name` leads from the class at the other end
    (`holder`) to `target`."""

    def __init__(self, name, target, lo, hi):
        self.name = name
        self.target = target
        self.min = lo
        self.max = hi
        self.other = None
        self.association = None

    @property
    def holder(self):
        return self.other.target


class Association:
    def __init__(self, assoc_class, roles):
        self.assoc_class = assoc_class
        self.roles = roles
        roles[0].other, roles[1].other = roles[1], roles[0]
        for r in roles:
            r.association = self


class Composition:
    def __init__(self, parent, child, lo, hi):
        self.parent = parent
        self.child = child
        self.min = lo
        self.max = hi

    @property
    def parent_role(self):
        return self.parent + "_parent"

    @property
    def child_role(self):
        return self.child


class Language:
    def __init__(self):
        self.name = None
        self.version = None
        self.base = None
        self.options = {}
        self.classes = []
        self.attributes = []
        self.associations = []
        self.compositions = []
        self.role_order = {}


def multiplicity(text, where):
    try:
        lo, hi = text.split("..")
        return int(lo), (-1 if hi == "*" else int(hi))
    except ValueError:
        raise DescriptionError(f"{where}: bad multiplicity {text!r}")


def parse(path):
    lang = Language()
    by_name = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            where = f"{path}:{number}"
            words = shlex.split(line, comments=True)
            if not words:
                continue
            kind, args = words[0], words[1:]
            if kind == "language" and len(args) == 2:
                lang.name, lang.version = args
            elif kind == "base" and len(args) == 1:
                lang.base = args[0]
            elif kind == "option" and 1 <= len(args) <= 2:
                if args[0] not in OPTIONS:
                    raise DescriptionError(f"{where}: unknown option {args[0]}")
                lang.options[args[0]] = args[1] if len(args) == 2 else True
            elif kind == "class" and len(args) >= 3 and args[2] in ("abstract", "concrete"):
                bases = []
                if len(args) > 3:
                    if args[3] != ":" or len(args) < 5:
                        raise DescriptionError(f"{where}: bases follow ':'")
                    bases = args[4:]
                name = args[0]
                if name in by_name:
                    raise DescriptionError(f"{where}: class {name} defined twice")
                cls = Class(name, None if args[1] == "-" else args[1], args[2] == "abstract", bases,
                            len(lang.classes))
                by_name[name] = cls
                lang.classes.append(cls)
            elif kind == "attribute" and len(args) in (4, 5):
                if args[2] not in ATTRIBUTE_TYPES:
                    raise DescriptionError(f"{where}: unknown attribute type {args[2]}")
                lo, hi = multiplicity(args[3], where)
                lang.attributes.append(Attribute(args[0], args[1], args[2], lo, hi,
                                                 args[4] if len(args) == 5 else None))
            elif kind == "association" and len(args) == 7:
                roles = []
                for name, target, mult in (args[1:4], args[4:7]):
                    lo, hi = multiplicity(mult, where)
                    roles.append(Role(name, target, lo, hi))
                lang.associations.append(Association(None if args[0] == "-" else args[0], roles))
            elif kind == "composition" and len(args) == 3:
                lo, hi = multiplicity(args[2], where)
                lang.compositions.append(Composition(args[0], args[1], lo, hi))
            elif kind == "roles" and len(args) >= 2:
                lang.role_order[args[0]] = args[1:]
            else:
                raise DescriptionError(f"{where}: cannot read {line.strip()!r}")
    if not (lang.name and lang.version and lang.base):
        raise DescriptionError(f"{path}: language and base are required")
    return Model(lang, by_name)


class Model:
    """The description with everything the writers derive from it, checked."""

    def __init__(self, lang, by_name):
        self.lang = lang
        self.cls = by_name
        self.ns = lang.name
        self.check_names()
        self.ancestors = {c.name: self.compute_ancestors(c.name) for c in lang.classes}
        self.cpp_bases, self.virtual_edges = self.compute_cpp_tree()
        self.virtual_bases = {c.name: self.compute_virtual_bases(c.name) for c in lang.classes}
        self.roles_of = self.compute_roles()
        self.ends_of = {a.assoc_class: [a.roles[1], a.roles[0]]
                        for a in lang.associations if a.assoc_class}
        self.attributes_of = {c.name: [a for a in lang.attributes if a.owner == c.name]
                              for c in lang.classes}
        self.parent_compositions = {c.name: [k for k in lang.compositions if k.child == c.name]
                                    for c in lang.classes}
        self.child_compositions = {c.name: [k for k in lang.compositions if k.parent == c.name]
                                   for c in lang.classes}
        self.check_handle_order()
        self.members = {c.name: self.compute_members(c) for c in lang.classes}
        self.check_members()

    # ---- checks and derived facts ----

    def check_names(self):
        lang = self.lang
        if lang.base not in self.cls:
            raise DescriptionError(f"base class {lang.base} is not a class")
        for c in lang.classes:
            for b in c.bases:
                if b not in self.cls:
                    raise DescriptionError(f"{c.name}: unknown base {b}")
        for a in lang.attributes:
            if a.owner not in self.cls:
                raise DescriptionError(f"attribute {a.name}: unknown class {a.owner}")
        for a in lang.associations:
            for r in a.roles:
                if r.target not in self.cls:
                    raise DescriptionError(f"role {r.name}: unknown class {r.target}")
            if a.assoc_class and a.assoc_class not in self.cls:
                raise DescriptionError(f"unknown association class {a.assoc_class}")
        for k in lang.compositions:
            for n in (k.parent, k.child):
                if n not in self.cls:
                    raise DescriptionError(f"composition: unknown class {n}")
        order = [a.owner for a in lang.attributes]
        if order != sorted(order, key=lambda n: self.cls[n].index):
            raise DescriptionError("attributes must be grouped by class, in class order")

    def compute_ancestors(self, name, seen=()):
        if name in seen:
            raise DescriptionError(f"inheritance cycle through {name}")
        result = []
        for b in self.cls[name].bases:
            for a in [b] + self.compute_ancestors(b, seen + (name,)):
                if a not in result:
                    result.append(a)
        return result

    def derives(self, name, base):
        return name == base or base in self.ancestors[name]

    def paths(self, name, target):
        """Every inheritance path from name up to target, as lists of edges."""
        result = []
        for b in self.cls[name].bases:
            if b == target:
                result.append([(name, b)])
            else:
                result += [[(name, b)] + p for p in self.paths(b, target)]
        return result

    def compute_cpp_tree(self):
        # A base that is also reached through another base adds nothing to the
        # C++ class; a base reached along two paths is virtual on those paths,
        # so that every object holds one implementation pointer.
        bases = {}
        for c in self.lang.classes:
            bases[c.name] = [b for b in c.bases
                             if not any(o != b and b in self.ancestors[o] for o in c.bases)]
        virtual = set()
        for c in self.lang.classes:
            for a in self.ancestors[c.name]:
                ps = self.paths(c.name, a)
                if len(ps) > 1:
                    virtual.update(p[-1] for p in ps)
        return bases, virtual

    def compute_virtual_bases(self, name):
        result = []
        for x in [name] + self.ancestors[name]:
            for b in self.cpp_bases[x]:
                if (x, b) in self.virtual_edges and b not in result:
                    result.append(b)
        return result

    def compute_roles(self):
        reached = {c.name: {} for c in self.lang.classes}
        for a in self.lang.associations:
            for r in a.roles:
                if r.name in reached[r.holder]:
                    raise DescriptionError(f"{r.holder} reaches two roles named {r.name}")
                reached[r.holder][r.name] = r
        result = {}
        for c in self.lang.classes:
            order = self.lang.role_order.get(c.name, [])
            if sorted(order) != sorted(reached[c.name]):
                raise DescriptionError(f"roles {c.name}: expected {sorted(reached[c.name])}, "
                                       f"got {sorted(order)}")
            result[c.name] = [reached[c.name][n] for n in order]
        for n in self.lang.role_order:
            if n not in self.cls:
                raise DescriptionError(f"roles: unknown class {n}")
        return result

    def check_handle_order(self):
        # Child-role handles are declared by parent class in class order; the
        # compositions are listed the same way, so the bootstrap defines them
        # in declaration order.
        by_parent = [k for c in self.lang.classes for k in self.child_compositions[c.name]]
        if by_parent != self.lang.compositions:
            raise DescriptionError("compositions must be grouped by parent class, in class order")
        for c in self.lang.classes:
            if self.roles_of[c.name] and c.name in self.ends_of:
                raise DescriptionError(f"{c.name}: an association class with roles of its own")
        for c in self.lang.classes:
            seen = set()
            for h in self.static_handles(c):
                if h[1] in seen:
                    raise DescriptionError(f"{c.name}: two static handles named {h[1]}")
                seen.add(h[1])

    def static_handles(self, c):
        """(type, name) of the class's static meta handles, in declaration order."""
        out = [("Class", "metaClass")]
        out += [("Attribute", "metaAttr_" + a.name) for a in self.attributes_of[c.name]]
        for r in self.roles_of[c.name]:
            out.append(("AssociationRole", "metaRole_" + r.name))
            if r.association.assoc_class:
                out.append(("AssociationRole", "metaRevRole_" + r.name))
        out += [("AssociationRole", "metaEnd_" + r.name) for r in self.ends_of.get(c.name, [])]
        out += [("CompositionParentRole", "metaParentRole_" + k.parent_role)
                for k in self.parent_compositions[c.name]]
        out += [("CompositionChildRole", "metaChildRole_" + k.child_role)
                for k in self.child_compositions[c.name]]
        return out

    def q(self, name):
        return f"::{self.ns}::{name}"

    def compute_members(self, c):
        """(name, declaration, definition body) of the class's accessor members."""
        opts = self.lang.options
        out = []
        for a in self.attributes_of[c.name]:
            if a.type in ACCESSOR_OF_TYPE:
                out.append((a.name, f"::Ardo::{ACCESSOR_OF_TYPE[a.type]}",
                            f"{{impl, metaAttr_{a.name}}}"))
        for r in self.roles_of[c.name]:
            link_class = r.association.assoc_class
            if link_class:
                kind = "LinkAccessor" if opts.get("single-link-member") and r.max == 1 else "LinksAccessor"
                out.append((r.name, f"::Ardo::{kind}<{self.q(link_class)}>",
                            f"{{impl, metaRole_{r.name}, metaRevRole_{r.name}}}"))
            else:
                kind = "PeerAccessor" if r.max == 1 else "PeersAccessor"
                out.append((r.name, f"::Ardo::{kind}<{self.q(r.target)}>", f"{{impl, metaRole_{r.name}}}"))
        for r in self.ends_of.get(c.name, []):
            out.append((r.name, f"::Ardo::LinkEndAccessor<{self.q(r.target)}>", f"{{impl, metaEnd_{r.name}}}"))
        if opts.get("single-child-member"):
            for k in self.child_compositions[c.name]:
                if k.max == 1:
                    out.append((k.child_role, f"::Ardo::ChildAccessor<{self.q(k.child)}>",
                                f"{{impl, metaChildRole_{k.child_role}}}"))
        for k in self.parent_compositions[c.name]:
            out.append((k.parent_role, f"::Ardo::ParentAccessor<{self.q(k.parent)}>",
                        f"{{impl, metaParentRole_{k.parent_role}}}"))
        if opts.get("archetype-member"):
            out.append(("archetype", f"::Ardo::ArchetypeAccessor<{self.q(c.name)}>",
                        f"::Ardo::ArchetypeAccessor<{self.q(c.name)}>(impl)"))
        if opts.get("any-parent-member") and not self.cpp_bases[c.name]:
            out.append(("parent", f"::Ardo::ParentAccessor<{self.q(self.lang.base)}>",
                        "{impl, ::Ardo::noParentRole}"))
        return out

    def has_children(self, name):
        return bool(self.child_compositions[name])

    def visible_members(self, name):
        """Member names a class declares or inherits -> the declaring class."""
        result = {}
        for b in self.cpp_bases[name]:
            for m, owner in self.visible_members(b).items():
                result.setdefault(m, set()).update(owner)
        own = {m[0] for m in self.members[name]}
        if self.has_children(name):
            own.add("childrenOfKind")
        for m in own:
            result[m] = {name}
        return result

    def check_members(self):
        for c in self.lang.classes:
            names = [m[0] for m in self.members[c.name]]
            if self.has_children(c.name):
                names.append("childrenOfKind")
            for n in names:
                if names.count(n) > 1:
                    raise DescriptionError(f"{c.name}: two members named {n}")
                if n == c.name:
                    raise DescriptionError(f"{c.name}: a member named as its class")
                if n in HANDLE_MEMBERS or n.startswith("meta"):
                    raise DescriptionError(f"{c.name}: member {n} would hide a member of every handle")
            # A name that two bases declare independently would be ambiguous.
            for m, owners in self.visible_members(c.name).items():
                if len(owners) > 1:
                    raise DescriptionError(f"{c.name}: member {m} is ambiguous ({sorted(owners)})")

    # ---- orders ----

    def header_order(self):
        """Class order with every base before the classes derived from it."""
        done, out = set(), []

        def visit(name):
            if name in done:
                return
            for b in self.cls[name].bases:
                visit(b)
            done.add(name)
            out.append(self.cls[name])
        for c in self.lang.classes:
            visit(c.name)
        return out

    def inheritance_links(self):
        return [(b.name, d.name) for b in self.lang.classes for d in self.lang.classes if b.name in d.bases]


# ---------------------------------------------------------------- writers

def c_string(text):
    if text is None:
        return "nullptr"
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def c_bool(flag):
    return "true" if flag else "false"


def generated_line(model, path):
    rel = os.path.relpath(os.path.abspath(path), REPO)
    return f"// generated by tools/gen_lang.py from {rel}, do not edit"


def write_header(model, source_path):
    lang, ns = model.lang, model.ns
    macro = "ARDO_HANDLE_MEMBERS"
    o = []
    w = o.append
    w(generated_line(model, source_path))
    w(f"// The {ns} language: one value handle per class of its meta diagram")
    w(f'// "{ns}" {lang.version}, the static meta handles its members pass, and the')
    w("// diagram descriptor. Accessor members return records that must be read or")
    w("// assigned in the expression that built them.")
    w("//")
    w("// Members of a class, all without arguments:")
    w("//   <attribute>()       String, Boolean and Integer attributes the class declares")
    w("//   <role>()            a role reached from the class: PeerAccessor (maximum 1) or")
    if lang.options.get("single-link-member"):
        w("//                       PeersAccessor; with an association class LinkAccessor")
        w("//                       (maximum 1) or LinksAccessor, over its link objects")
    else:
        w("//                       PeersAccessor; with an association class LinksAccessor,")
        w("//                       over its link objects")
    w("//   <role>()            in an association class: LinkEndAccessor, one per end")
    if lang.options.get("single-child-member"):
        w("//   <Child>()           ChildAccessor for a child role of maximum 1")
    w("//   <Parent>_parent()   ParentAccessor, the parent through that composition")
    if lang.options.get("any-parent-member"):
        w(f"//   parent()            ParentAccessor<{lang.base}>, the parent under any composition")
    w("//   childrenOfKind<K>() in a class that has children: children of class K or")
    w("//                       derived from it, under any composition")
    if lang.options.get("archetype-member"):
        w("//   archetype()         ArchetypeAccessor, the object's archetype")
    w("// Every type inside the classes is fully qualified, since members may be named")
    w("// like classes.")
    w("#pragma once")
    w("")
    w('#include "ardo/uml.h"')
    w("")
    w(f"namespace {ns} {{")
    w("")
    for c in lang.classes:
        w(f"class {c.name};")
    w("")
    w("// The diagram handle, null until the first data network of the language runs")
    w("// buildMetaDiagram (once; a failed build is remembered).")
    w("extern ::Uml::Diagram umldiagram;")
    w("extern const ::Ardo::DiagramDescriptor diagram;")
    w("void buildMetaDiagram();")
    if lang.options.get("binder"):
        w("// Binds every static meta handle by name to the classes, attributes and roles")
        w("// of an existing diagram whose composition roles are unnamed. All or nothing:")
        w("// when a lookup fails the handles keep what they held.")
        w("void bindMetaDiagram(const ::Uml::Diagram& diagram);")
    w("")
    for c in model.header_order():
        write_class(model, c, w, macro)
    w("")
    w(f"}}  // namespace {ns}")
    return "\n".join(o) + "\n"


def class_comment(model, c):
    facts = []
    if c.stereotype:
        facts.append(f'"{c.stereotype}"')
    if c.abstract:
        facts.append("abstract")
    return f"// {', '.join(facts)}" if facts else None


def write_class(model, c, w, macro):
    bases = model.cpp_bases[c.name]
    if bases:
        base_list = ", ".join(("virtual " if (c.name, b) in model.virtual_edges else "") + "public " + model.q(b)
                         for b in bases)
    else:
        base_list = "public ::Ardo::ObjectHandle"
    comment = class_comment(model, c)
    if comment:
        w(comment)
    w(f"class {c.name} : {base_list} {{")
    w(f"    {macro}({c.name})")
    inits = [model.q(v) for v in model.virtual_bases[c.name] if v not in bases]
    inits += [model.q(b) for b in bases] or ["::Ardo::ObjectHandle"]
    init = ", ".join(f"{b}(i)" for b in inits)
    line = f"    explicit {c.name}(::Ardo::ObjectImplementation* i) : {init} {{}}"
    if len(line) <= WIDTH:
        w(line)
    else:
        w(f"    explicit {c.name}(::Ardo::ObjectImplementation* i)")
        for text in packed("        : ", "          ", [f"{b}(i)" for b in inits], " {}"):
            w(text)
    w("")
    for type_, name in model.static_handles(c):
        w(f"    static ::Uml::{type_} {name};")
    members = model.members[c.name]
    if members or model.has_children(c.name):
        w("")
    for name, type_, _ in members:
        w(f"    {type_} {name}() const;")
    if model.has_children(c.name):
        w("    // Children of class K or of a class derived from it, under any composition.")
        w("    template <class K>")
        w("    ::Ardo::ChildrenAccessor<K> childrenOfKind() const {")
        w("        return {impl, ::Ardo::noChildRole};")
        w("    }")
    w("};")
    w("")


def write_source(model, source_path):
    lang, ns = model.lang, model.ns
    o = []
    w = o.append
    w(generated_line(model, source_path))
    w(f'#include "{ns.lower()}.h"')
    w("")
    w('#include "ardo/language_tables.h"')
    w("")
    w(f"namespace {ns} {{")
    w("")
    count = 1 + sum(len(model.static_handles(c)) for c in lang.classes)
    w(f"// The {count} static meta handles, in declaration order: null from start-up,")
    w("// filled once by the bootstrap, destroyed in reverse order at exit.")
    w("::Uml::Diagram umldiagram;")
    for kind in ("Class", "Attribute", "role", "CompositionParentRole", "CompositionChildRole"):
        w("")
        for c in lang.classes:
            for type_, name in model.static_handles(c):
                if type_ == kind or (kind == "role" and type_ == "AssociationRole"):
                    w(f"::Uml::{type_} {c.name}::{name};")
    w("")
    w("// Accessor members.")
    for c in lang.classes:
        members = model.members[c.name]
        if not members:
            continue
        w("")
        for name, type_, value in members:
            line = f"{type_} {c.name}::{name}() const {{ return {value}; }}"
            if len(line) <= WIDTH:
                w(line)
            else:
                w(f"{type_} {c.name}::{name}() const {{")
                w(f"    return {value};")
                w("}")
    w("")
    write_bootstrap(model, w)
    w("void buildMetaDiagram() { bootstrap.run(&build); }")
    w("")
    w(f"const ::Ardo::DiagramDescriptor diagram = {{&umldiagram, &buildMetaDiagram}};")
    w("")
    w("namespace {")
    w("// Constructed after every static meta handle, so destroyed before them.")
    w(f'::Ardo::MetaRegistration registration("{ns}", &diagram);')
    w("}  // namespace")
    w("")
    w(f"}}  // namespace {ns}")
    return "\n".join(o) + "\n"


WIDTH = 110


def packed(first, rest, items, last=""):
    """Comma-separated items, as many per line as fit: the first line starts
    with `first`, the others with `rest`, the last ends with `last`."""
    lines, line = [], first
    for i, item in enumerate(items):
        text = item + ("," if i < len(items) - 1 else last)
        if line not in (first,) and len(line) + 1 + len(text) > WIDTH:
            lines.append(line.rstrip())
            line = rest + text
        else:
            line += ("" if line == first else " ") + text
    lines.append(line)
    return lines


def role_rows(model, w):
    w("const ::Ardo::MetaAssociationRow associationRows[] = {")
    for a in model.lang.associations:
        cls = f"&{a.assoc_class}::metaClass" if a.assoc_class else "nullptr"
        w(f"    {{{c_string(a.assoc_class or '')}, {cls},")
        for i, r in enumerate(a.roles):
            rev = f"&{r.target}::metaRevRole_{r.other.name}" if a.assoc_class else "nullptr"
            end = f"&{a.assoc_class}::metaEnd_{r.name}" if a.assoc_class else "nullptr"
            items = [f"&{r.holder}::metaRole_{r.name}", c_string(r.name), str(r.min), str(r.max),
                     f"&{r.target}::metaClass", rev, end]
            opening = "     {{" if i == 0 else "      {"
            closing = "}," if i == 0 else "}}},"
            for line in packed(opening, "       ", items, closing):
                w(line)
    w("};")
    w("")


def composition_rows(model, w):
    w("const ::Ardo::MetaCompositionRow compositionRows[] = {")
    for k in model.lang.compositions:
        items = [f"&{k.child}::metaParentRole_{k.parent_role}", c_string(k.parent_role), f"&{k.parent}::metaClass",
                 f"&{k.parent}::metaChildRole_{k.child_role}", c_string(k.child_role), str(k.min), str(k.max),
                 f"&{k.child}::metaClass"]
        for line in packed("    {", "     ", items, "},"):
            w(line)
    w("};")
    w("")


def inheritance_rows(model, w):
    w("const ::Ardo::MetaInheritanceRow inheritanceRows[] = {")
    for b, d in model.inheritance_links():
        w(f"    {{&{b}::metaClass, &{d}::metaClass}},")
    w("};")
    w("")


def class_rows(model, w):
    w("const ::Ardo::MetaClassRow classRows[] = {")
    for c in model.lang.classes:
        w(f"    {{&{c.name}::metaClass, {c_string(c.name)}, {c_bool(c.abstract)}, {c_string(c.stereotype)}}},")
    w("};")
    w("")


def attribute_rows(model, w):
    w("const ::Ardo::MetaAttributeRow attributeRows[] = {")
    for a in model.lang.attributes:
        items = [f"&{a.owner}::metaAttr_{a.name}", f"&{a.owner}::metaClass", c_string(a.name), c_string(a.type),
                 str(a.min), str(a.max), c_string(a.default)]
        for line in packed("    {", "     ", items, "},"):
            w(line)
    w("};")
    w("")


def handle_array(w, type_, name, refs):
    w(f"::Uml::{type_}* const {name}[] = {{")
    for r in refs:
        w(f"    {r},")
    w("};")
    w("")


def binding_rows(model, w):
    lang = model.lang
    index = {c.name: c.index for c in lang.classes}
    w("// Lookups by name, in the order the handles are declared. Indexes refer to")
    w("// classRows, attributeRows and assocRoleBindings.")
    w("const ::Ardo::AttributeBindingRow attributeBindings[] = {")
    for a in lang.attributes:
        w(f"    {{{index[a.owner]}}},  // {a.owner}.{a.name}")
    w("};")
    w("")
    w("const ::Ardo::ParentRoleBindingRow parentRoleBindings[] = {")
    for c in lang.classes:
        for k in model.parent_compositions[c.name]:
            w(f"    {{&{c.name}::metaParentRole_{k.parent_role}, {index[k.child]}, {index[k.parent]}}},")
    w("};")
    w("")
    w("const ::Ardo::ChildRoleBindingRow childRoleBindings[] = {")
    for c in lang.classes:
        for k in model.child_compositions[c.name]:
            w(f"    {{&{c.name}::metaChildRole_{k.child_role}, {index[k.parent]}, {index[k.child]}}},")
    w("};")
    w("")
    w("const ::Ardo::AssocRoleBindingRow assocRoleBindings[] = {")
    position = {}
    for c in lang.classes:
        for r in model.roles_of[c.name]:
            position[(c.name, r.name)] = len(position)
            rev = f"&{r.target}::metaRevRole_{r.other.name}" if r.association.assoc_class else "nullptr"
            w(f"    {{&{c.name}::metaRole_{r.name}, {index[c.name]}, {index[r.target]}, "
              f"{c_string(r.other.name)}, {rev}}},")
    w("};")
    w("")
    w("const ::Ardo::EndBindingRow endBindings[] = {")
    for c in lang.classes:
        for r in model.ends_of.get(c.name, []):
            w(f"    {{&{c.name}::metaEnd_{r.name}, {position[(r.holder, r.name)]}}},")
    w("};")
    w("")


def rows_of(name, present=True):
    return f"::Ardo::rowsOf({name})" if present else "{}"


def write_bootstrap(model, w):
    lang = model.lang
    construction = "meta-network" not in lang.options
    binder = bool(lang.options.get("binder"))
    w("namespace {")
    w("")
    w("// The diagram as tables, in the order the bootstrap creates and defines it.")
    class_rows(model, w)
    attribute_rows(model, w)
    if construction:
        w("// Association-role, parent-role and child-role handles in declaration order,")
        w("// which is the order their objects are created in.")
        handle_array(w, "AssociationRole", "roleHandles",
                     [f"&{c.name}::metaRole_{r.name}" for c in lang.classes for r in model.roles_of[c.name]])
        handle_array(w, "CompositionParentRole", "parentRoleHandles",
                     [f"&{c.name}::metaParentRole_{k.parent_role}"
                      for c in lang.classes for k in model.parent_compositions[c.name]])
        handle_array(w, "CompositionChildRole", "childRoleHandles",
                     [f"&{c.name}::metaChildRole_{k.child_role}"
                      for c in lang.classes for k in model.child_compositions[c.name]])
    role_rows(model, w)
    composition_rows(model, w)
    inheritance_rows(model, w)
    if binder:
        binding_rows(model, w)
    w("const ::Ardo::LanguageTables tables = {")
    w(f"    {c_string(lang.name)},")
    w(f"    {c_string(lang.version)},")
    w("    &umldiagram,")
    for name in ("classRows", "attributeRows", "associationRows", "compositionRows", "inheritanceRows"):
        w(f"    {rows_of(name)},")
    for name in ("roleHandles", "parentRoleHandles", "childRoleHandles"):
        w(f"    {rows_of(name, construction)},")
    for name in ("attributeBindings", "parentRoleBindings", "childRoleBindings", "assocRoleBindings", "endBindings"):
        w(f"    {rows_of(name, binder)},")
    w("};")
    w("")
    if binder:
        w("// Set by a successful bindMetaDiagram: the handles then designate a diagram")
        w("// built elsewhere and the bootstrap has nothing left to do.")
        w("bool boundByName = false;")
        w("")
    if construction:
        w("void build() { ::Ardo::buildMetaDiagramObjects(tables); }")
    else:
        w("void build() {")
        if binder:
            w("    if (boundByName) return;")
        w(f"    ::Ardo::buildMetaDiagramInNetwork(tables, {c_string(lang.options['meta-network'])});")
        w("}")
    w("")
    w("// Run once; a failure is remembered and reported to every later network.")
    w(f'::Ardo::MetaBootstrap bootstrap("{model.ns}", &umldiagram);')
    w("")
    w("}  // namespace")
    w("")
    if binder:
        w("void bindMetaDiagram(const ::Uml::Diagram& diagram) {")
        w("    ::Ardo::bindMetaDiagramByName(tables, diagram);")
        w("    boundByName = true;")
        w("}")
        w("")


def current_text(path):
    try:
        with open(path, encoding="utf-8", newline="") as f:
            return f.read()
    except (OSError, UnicodeDecodeError):
        return None


def main(argv):
    if len(argv) != 3:
        print("usage: gen_lang.py <description.lang> <output folder>", file=sys.stderr)
        return 2
    source, outdir = argv[1], argv[2]
    try:
        model = parse(source)
    except DescriptionError as e:
        print(f"gen_lang.py: {e}", file=sys.stderr)
        return 1
    os.makedirs(outdir, exist_ok=True)
    base = model.ns.lower()
    for name, text in ((base + ".h", write_header(model, source)), (base + ".cpp", write_source(model, source))):
        path = os.path.join(outdir, name)
        # A file rewritten with the text it already holds would still look
        # new to the build, which would compile everything that includes it.
        if current_text(path) == text:
            continue
        tmp = path + ".tmp"
        with open(tmp, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        os.replace(tmp, path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
