// A small language "Works" for the environment backend's tests, with its
// paradigm derived from the diagram, and projects of it.
//
//   RootFolder (Folder) holds Lib folders and Systems and Boxes
//   Lib (Folder) holds Boxes
//   System (Model): Box, BoxRef, RefRef, Port, Wire, FastWire, Flow, Group
//   Box (Model): Port, Flow, and Boxes in the role "Inner"
//   Port (Atom): size Integer (7), rate Real, on Boolean (true), label String
//                ("x"), tag String kept in the registry, name, position
//   BoxRef (Reference) refers to a Box over "ref"; RefRef to a BoxRef
//   Wire (Connection, subclass FastWire): src Port -> dst Port
//   Flow (Connection): from Port -> to Port (source end "from")
//   Group (Set): members Port
//   Bundle (Set) in a System: members Port, as Group's are
//   Part (abstract, subclasses Gear and Spring, Atoms) in a Box's role "parts"
//   a registry link: a Wire reaches a BoxRef over "srcRef", a BoxRef its
//   Wires over "wires" (the Wire kind's "sRefParent" is "srcRef")
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ardo/data_network.h"
#include "ardo/object_handle.h"
#include "ardo/uml.h"
#include "ardodravo/dravo_data_network.h"
#include "dravo/paradigm.h"
#include "dravo/qarn.h"
#include "temp_folder.h"

namespace workstest {

struct Works {
    ::Uml::Diagram diagram;
    ::Uml::Class RootFolder, Lib, Named, System, Box, Port, BoxRef, RefRef, Wire, FastWire, Flow, Group, Bundle, Part,
        Gear, Spring;
    ::Uml::Attribute name, position, size, rate, on, label, tag;
    // Child roles (named after their classes, but innerBox: "Inner" and
    // parts: "parts") and their parent roles.
    ::Uml::CompositionChildRole libChild, systemChild, rootBox, libBox, systemBox, boxRef, refRef, systemPort, wire,
        systemFlow, group, boxPort, boxFlow, innerBox, bundle, parts;
    ::Uml::CompositionParentRole systemBoxParent, boxPortParent, systemPortParent, libParent, rootParentOfSystem,
        innerBoxParent;
    // Association roles: wireSrc (reach sources), wireDst, flowFrom, flowTo,
    // ref (BoxRef -> Box), referrers (Box -> BoxRefs), refRefRef (RefRef ->
    // BoxRef), members (Group -> Ports), groups (Port -> Groups), srcRef
    // (Wire -> BoxRef), wires (BoxRef -> Wires), bundleMembers (Bundle ->
    // Ports), bundles (Port -> Bundles).
    ::Uml::AssociationRole wireSrc, wireDst, flowFrom, flowTo, ref, referrers, refRefRef, refRefReferrers, members,
        groups, srcRef, wires, bundleMembers, bundles;
    const ::Ardo::DiagramDescriptor* descriptor;
};

const Works& works();

// The paradigm derived from the diagram, with the registry-link values the
// diagram can not say; "Works" is registered on first use of works().
Dravo::Paradigm worksParadigm();

// A network over Works that dispatches by the name's extension.
std::unique_ptr<::Ardo::DataNetwork> network();

// A new model of Works, not to be saved, in the backend the extension of its
// file's name gives (".qarn", ".mem", ".xml"). An XML document finds its
// schema in the current folder: "Works.xsd" is written there first.
std::unique_ptr<::Ardo::DataNetwork> created(const std::string& path);

// A new project of Works in a temporary folder, opened through the backend
// with System "S" in its root folder, closed without update after the test.
class WorksProject : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new child of parent, named when a name is given.
    static ::Ardo::ObjectHandle make(const ::Ardo::ObjectHandle& parent, const ::Uml::CompositionChildRole& role,
                                     const ::Uml::Class& cls, const std::string& name = "");

    ArdoTest::TempFolder dir;
    std::unique_ptr<::Ardo::ArdoDravo::DravoDataNetwork> n;
    ::Ardo::ObjectHandle root, system;
};

}  // namespace workstest
