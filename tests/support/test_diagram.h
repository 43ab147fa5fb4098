// A small meta diagram for tests, built with the meta-construction API, and
// in-memory networks over it.
//
//   classes (in creation order, so in unique-id order)
//     Root
//     Named       abstract; "name" String
//     Item        : Named; "size" Integer (default 7), "weight" Real, "flag" Boolean,
//                  "tags" String 0..*, "note" Text, "scratch" String nonpersistent (default "tmp")
//     Box         : Named; "label" String (default "box")
//     Left, Right : Named
//     Diamond     : Left, Right
//     Link        : Named; "strength" Integer; association class of src/dst
//     DerivedLink : Link
//
//   compositions (parent role / child role)
//     Root -> Item    root / items         Box  -> Item  box / contents
//     Root -> Box     root / boxes         Item -> Item  parentItem / subItems
//     Root -> Left    root / lefts         Root -> Right root / rights
//     Root -> Link    root / links
//   so a Diamond can go under a Root as a left or as a right (two compositions).
//
//   associations (role: target)
//     next: Item, prev: Item              an item reaches its next over "next"
//     src: Item, dst: Box                 association class Link
//     ref: Box (0..1), referrers: Item    an item reaches its box over "ref"
//     "": Right, "": Left                 both roles unnamed, navigable, 0..*
//
// Two copies exist: testDiagram() is built directly and never sealed, so
// every meta query on it is recomputed; testDiagram(true) is built through a
// MetaBootstrap and sealed like the languages' diagrams.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "ardo/meta_depository.h"
#include "ardo/static_store.h"
#include "ardo/uml.h"
#include "message_of.h"

namespace testsupport {

struct TestDiagram {
    ::Uml::Diagram diagram;
    ::Uml::Class Root, Named, Item, Box, Left, Right, Diamond, Link, DerivedLink;

    ::Uml::Attribute name, size, weight, flag, tags, note, scratch, label, strength;

    ::Uml::CompositionChildRole items, boxes, contents, subItems, lefts, rights, links;
    ::Uml::CompositionParentRole itemRoot, boxRoot, itemBox, parentItem, leftRoot, rightRoot, linkRoot;

    ::Uml::AssociationRole next, prev, src, dst, ref, referrers, toRight, toLeft;

    const ::Ardo::DiagramDescriptor* descriptor;
};

// The diagram (built on first use, after the meta-model Uml).
const TestDiagram& testDiagram(bool sealed = false);

// A fresh in-memory network over the diagram whose root is a Root; nothing
// is ever saved (semantics 2).
std::unique_ptr<::Ardo::StaticDataNetwork> openNetwork(const TestDiagram& d, const std::string& systemName = "test.mem");

using ArdoTest::messageOf;

// An object's String attribute "name"; "?" when its class has none, "null"
// for the null handle.
std::string nameOf(const ::Ardo::ObjectHandle& o);
// The names of a set's members in the set's (unique-id) order, separated by blanks.
std::string namesOf(const std::set<::Ardo::ObjectHandle>& s);
// The first child of that name, or the null handle.
::Ardo::ObjectHandle childNamed(const ::Ardo::ObjectHandle& parent, const std::string& name);

}  // namespace testsupport
