// The meta-model a project describes itself in, diagram "ArdoProject" 1.00:
// one `Project` (its `name`) with a `Datanetwork` child per member network
// (role `instances`), at most one for the cross-link network (`crosslinks`)
// and at most one for a cross-association meta-model (`cross_associations`).
// It belongs to the framework: every project document is a model of it.
#pragma once

#include "ardo/uml.h"

namespace ArdoProject {

class Project;
class Datanetwork;

// The diagram handle, null until the first network of the diagram runs
// buildMetaDiagram (once; a failed build is remembered).
extern ::Uml::Diagram umldiagram;
extern const ::Ardo::DiagramDescriptor diagram;
void buildMetaDiagram();
// Binds the static handles by name to an existing diagram of this shape. All
// or nothing: when a lookup fails the handles keep what they held.
void bindMetaDiagram(const ::Uml::Diagram& diagram);

class Project : public ::Ardo::ObjectHandle {
    ARDO_HANDLE_MEMBERS(Project)
    explicit Project(::Ardo::ObjectImplementation* i) : ::Ardo::ObjectHandle(i) {}

    static ::Uml::Class metaClass;
    static ::Uml::Attribute metaAttr_name;
    static ::Uml::CompositionChildRole metaChildRole_instances;
    static ::Uml::CompositionChildRole metaChildRole_crosslinks;
    static ::Uml::CompositionChildRole metaChildRole_cross_associations;

    ::Ardo::StringAttrAccessor name() const;
    ::Ardo::ChildrenAccessor<::ArdoProject::Datanetwork> instances() const;
    ::Ardo::ChildAccessor<::ArdoProject::Datanetwork> crosslinks() const;
    ::Ardo::ChildAccessor<::ArdoProject::Datanetwork> cross_associations() const;
};

class Datanetwork : public ::Ardo::ObjectHandle {
    ARDO_HANDLE_MEMBERS(Datanetwork)
    explicit Datanetwork(::Ardo::ObjectImplementation* i) : ::Ardo::ObjectHandle(i) {}

    static ::Uml::Class metaClass;
    static ::Uml::Attribute metaAttr_metaDgr;
    static ::Uml::Attribute metaAttr_systemname;
    static ::Uml::Attribute metaAttr_metalocator;
    static ::Uml::CompositionParentRole metaParentRole_instances_Project_parent;
    static ::Uml::CompositionParentRole metaParentRole_crosslinks_Project_parent;
    static ::Uml::CompositionParentRole metaParentRole_cross_associations_Project_parent;

    ::Ardo::StringAttrAccessor metaDgr() const;
    ::Ardo::StringAttrAccessor systemname() const;
    ::Ardo::StringAttrAccessor metalocator() const;
};

}  // namespace ArdoProject
