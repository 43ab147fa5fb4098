"""The dialect options of tools/gen_lang.py, each on a small description:
what the option adds to the generated header and source, and what the same
description writes without it."""

import importlib.util
import os
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("gen_lang", os.path.join(HERE, "..", "..", "tools", "gen_lang.py"))
gen_lang = importlib.util.module_from_spec(spec)
spec.loader.exec_module(gen_lang)

# A folder holding parts, a part with a single cap, and two parts
# joined by a link class whose "peer" end is single.
DESCRIPTION = """
language Mini 2.1
base Thing
{options}
class Thing - abstract
class Folder Folder concrete : Thing
class Part Atom concrete : Thing
class Joint Connection concrete : Thing
class Cap Atom concrete : Thing
attribute Thing name String 0..1
attribute Part size Integer 1..1 "7"
composition Folder Part 0..*
composition Folder Joint 0..*
composition Part Cap 0..1
association Joint peer Part 0..1 peers Part 0..*
roles Part peer peers
"""


def generate(*options):
    text = DESCRIPTION.format(options="\n".join("option " + o for o in options))
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "mini.lang")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        model = gen_lang.parse(path)
        return gen_lang.write_header(model, path), gen_lang.write_source(model, path)


class DialectOptions(unittest.TestCase):
    def effect(self, option, header_or_source, present, absent=None):
        """`present` appears with the option and not without it; `absent`
        the other way round."""
        construction = [] if option.startswith("meta-") or option == "binder" else ["meta-construction"]
        with_option = generate(option, *construction)[header_or_source]
        without = generate(*construction)[header_or_source]
        self.assertIn(present, with_option)
        self.assertNotIn(present, without)
        if absent:
            self.assertNotIn(absent, with_option)
            self.assertIn(absent, without)

    def test_archetype_member(self):
        self.effect("archetype-member", 0, "::Ardo::ArchetypeAccessor<::Mini::Part> archetype() const;")

    def test_single_child_member(self):
        self.effect("single-child-member", 0, "::Ardo::ChildAccessor<::Mini::Cap> Cap() const;")

    def test_single_link_member(self):
        self.effect("single-link-member", 0, "::Ardo::LinkAccessor<::Mini::Joint> peer() const;",
                    "::Ardo::LinksAccessor<::Mini::Joint> peer() const;")

    def test_any_parent_member(self):
        self.effect("any-parent-member", 0, "::Ardo::ParentAccessor<::Mini::Thing> parent() const;")

    def test_meta_construction_and_meta_network(self):
        _, objects = generate("meta-construction")
        _, network = generate("meta-network mini.mem")
        self.assertIn("void build() { ::Ardo::buildMetaDiagramObjects(tables); }", objects)
        self.assertIn("::Uml::AssociationRole* const roleHandles[] = {", objects)
        self.assertIn('::Ardo::buildMetaDiagramInNetwork(tables, "mini.mem");', network)
        self.assertNotIn("roleHandles", network)

    def test_binder(self):
        header, source = generate("meta-network mini.mem", "binder")
        plain_header, plain_source = generate("meta-network mini.mem")
        for text in ("void bindMetaDiagram(const ::Uml::Diagram& diagram);",):
            self.assertIn(text, header)
            self.assertNotIn(text, plain_header)
        for text in ("::Ardo::bindMetaDiagramByName(tables, diagram);", "    if (boundByName) return;",
                     "    ::Ardo::rowsOf(endBindings),", "    {&Joint::metaEnd_peer, 0},"):
            self.assertIn(text, source)
            self.assertNotIn(text, plain_source)

    def test_generated_code_is_tables_over_the_framework_runtime(self):
        for options in (("meta-construction",), ("meta-network mini.mem", "binder")):
            _, source = generate(*options)
            self.assertIn('#include "ardo/language_tables.h"', source)
            for row in ("MetaClassRow", "MetaAttributeRow", "MetaAssociationRow", "MetaCompositionRow",
                        "MetaInheritanceRow"):
                self.assertIn(f"const ::Ardo::{row} ", source)
            # No row type and no loop of its own.
            self.assertNotIn("struct ", source)
            self.assertNotIn("for (", source)

    def test_unknown_option_is_refused(self):
        with self.assertRaisesRegex(gen_lang.DescriptionError, "unknown option fancy"):
            generate("fancy")


class Outputs(unittest.TestCase):
    def test_only_changed_files_are_written(self):
        """A file that already holds its text keeps its time stamp, so a build
        after a regeneration that changed nothing compiles nothing."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "mini.lang")
            with open(path, "w", encoding="utf-8") as f:
                f.write(DESCRIPTION.format(options="option meta-construction"))
            out = os.path.join(folder, "out")
            self.assertEqual(gen_lang.main(["gen_lang.py", path, out]), 0)
            header, source = os.path.join(out, "mini.h"), os.path.join(out, "mini.cpp")
            for name in (header, source):
                os.utime(name, (1000, 1000))
            with open(source, "a", encoding="utf-8") as f:
                f.write("// edited by hand\n")
            os.utime(source, (1000, 1000))
            self.assertEqual(gen_lang.main(["gen_lang.py", path, out]), 0)
            self.assertEqual(os.stat(header).st_mtime, 1000)
            self.assertNotEqual(os.stat(source).st_mtime, 1000)
            with open(source, encoding="utf-8") as f:
                self.assertNotIn("edited by hand", f.read())


if __name__ == "__main__":
    unittest.main()
