// The project meta-model "ArdoProject" 1.00. Written by hand rather than
// from a language description: its three compositions join the same two
// classes and carry role names of their own, which the description format
// does not express.
#include "ardo/project_meta.h"

#include "ardo/meta_construction.h"
#include "ardo/static_store.h"

namespace ArdoProject {

// Null from start-up, filled once by the bootstrap (or the binder),
// destroyed in reverse order at exit.
::Uml::Diagram umldiagram;

::Uml::Class Project::metaClass;
::Uml::Class Datanetwork::metaClass;

::Uml::Attribute Project::metaAttr_name;
::Uml::Attribute Datanetwork::metaAttr_metaDgr;
::Uml::Attribute Datanetwork::metaAttr_systemname;
::Uml::Attribute Datanetwork::metaAttr_metalocator;

::Uml::CompositionChildRole Project::metaChildRole_instances;
::Uml::CompositionChildRole Project::metaChildRole_crosslinks;
::Uml::CompositionChildRole Project::metaChildRole_cross_associations;
::Uml::CompositionParentRole Datanetwork::metaParentRole_instances_Project_parent;
::Uml::CompositionParentRole Datanetwork::metaParentRole_crosslinks_Project_parent;
::Uml::CompositionParentRole Datanetwork::metaParentRole_cross_associations_Project_parent;

::Ardo::StringAttrAccessor Project::name() const { return {impl, metaAttr_name}; }
::Ardo::ChildrenAccessor<Datanetwork> Project::instances() const { return {impl, metaChildRole_instances}; }
::Ardo::ChildAccessor<Datanetwork> Project::crosslinks() const { return {impl, metaChildRole_crosslinks}; }
::Ardo::ChildAccessor<Datanetwork> Project::cross_associations() const {
    // Returns a ChildAccessor, which reads one child, because the cross_associations composition
    // row sets this child role's max to 1. The crosslinks role is read the same way.
    return {impl, metaChildRole_cross_associations};
}

::Ardo::StringAttrAccessor Datanetwork::metaDgr() const { return {impl, metaAttr_metaDgr}; }
::Ardo::StringAttrAccessor Datanetwork::systemname() const { return {impl, metaAttr_systemname}; }
::Ardo::StringAttrAccessor Datanetwork::metalocator() const { return {impl, metaAttr_metalocator}; }

namespace {

// One attribute of the diagram. The owner must already exist when build creates the attribute.
// build writes min from the row and sets max to 1 for every attribute.
struct AttributeRow {
    ::Uml::Attribute* attribute;
    ::Uml::Class* owner;
    // The name build gives the attribute, and also the name bindMetaDiagram looks it up by.
    const char* name;
    // Written unchanged to the attribute's min. Only metalocator has 0.
    int min;
};

// In the order the attributes are created and defined.
const AttributeRow attributeRows[] = {
    {&Project::metaAttr_name, &Project::metaClass, "name", 1},
    {&Datanetwork::metaAttr_metaDgr, &Datanetwork::metaClass, "metaDgr", 1},
    {&Datanetwork::metaAttr_systemname, &Datanetwork::metaClass, "systemname", 1},
    {&Datanetwork::metaAttr_metalocator, &Datanetwork::metaClass, "metalocator", 0},
};

// One of the three compositions between Project and Datanetwork. In build, each parent role
// targets Project and each child role targets Datanetwork.
struct CompositionRow {
    ::Uml::CompositionParentRole* parentRole;
    // Differs between the rows, which is what lets bindMetaDiagram tell the three compositions
    // apart, since they all join the same two classes.
    const char* parentRoleName;
    ::Uml::CompositionChildRole* childRole;
    const char* childRoleName;
    // Written unchanged as the child role's max. It is -1 for instances, which Project reads
    // through a ChildrenAccessor, and 1 for the two roles read through a ChildAccessor.
    int max;
};

// Index i here lines up with parentRoles[i] and childRoles[i] in bindMetaDiagram.
const CompositionRow compositionRows[] = {
    {&Datanetwork::metaParentRole_instances_Project_parent, "instances_Project_parent",
     &Project::metaChildRole_instances, "instances", -1},
    {&Datanetwork::metaParentRole_crosslinks_Project_parent, "crosslinks_Project_parent",
     &Project::metaChildRole_crosslinks, "crosslinks", 1},
    {&Datanetwork::metaParentRole_cross_associations_Project_parent, "cross_associations_Project_parent",
     &Project::metaChildRole_cross_associations, "cross_associations", 1},
};

// Set by a successful bindMetaDiagram: the bootstrap has nothing left to do.
bool boundByName = false;

// The diagram lives in the in-memory network "ArdoProject.mem" (semantics 2:
// never written), open for the whole run; the store disposes of it at exit.
void build() {
    // A diagram bound by name already fills every static handle, so building would overwrite them.
    if (boundByName) return;
    ::Uml::buildMetaDiagram();
    // The bootstrap runs build once, so the diagram handle must still be null here.
    ARDO_CHECK(umldiagram == Ardo::null);

    // Allocated here and not freed in this file; the in-memory network must stay open for as long
    // as the diagram handles are used.
    auto* network = new ::Ardo::StaticDataNetwork(::Uml::diagram, nullptr);
    network->CreateNew("ArdoProject.mem", "", ::Uml::Diagram::metaClass, ::Ardo::CHANGES_LOST_DEFAULT);
    umldiagram = ::Uml::Diagram::Cast(network->GetRootObject());
    umldiagram.name() = "ArdoProject";
    umldiagram.version() = "1.00";

    // Both classes are created before the attributes, because every attribute row's owner must
    // exist when its attribute is created.
    Project::metaClass = ::Uml::Class::Create(umldiagram, ::Ardo::noChildRole);
    Datanetwork::metaClass = ::Uml::Class::Create(umldiagram, ::Ardo::noChildRole);
    for (const AttributeRow& row : attributeRows)
        *row.attribute = ::Uml::Attribute::Create(*row.owner, ::Ardo::noChildRole);

    // Names and flags are set only after every object of the diagram has been created.
    Project::metaClass.name() = "Project";
    Project::metaClass.isAbstract() = false;
    Datanetwork::metaClass.name() = "Datanetwork";
    Datanetwork::metaClass.isAbstract() = false;
    // Every attribute is a single-valued public String with no default. The attributes differ only
    // in name and min.
    for (const AttributeRow& row : attributeRows) {
        const ::Uml::Attribute& attribute = *row.attribute;
        attribute.name() = row.name;
        attribute.type() = "String";
        attribute.min() = row.min;
        attribute.max() = 1;
        attribute.nonpersistent() = false;
        attribute.registry() = false;
        attribute.ordered() = false;
        attribute.visibility() = "public";
        attribute.defvalue() = std::vector<std::string>();
    }
    ::Ardo::defineMetaDiagram(umldiagram, "ArdoProject", "1.00");

    // Each row gets a composition of its own with its own parent and child role. Both roles are
    // navigable, and each child role's min is 0.
    for (const CompositionRow& row : compositionRows) {
        ::Uml::Composition composition = ::Uml::Composition::Create(umldiagram, ::Ardo::noChildRole);
        composition.nonpersistent() = false;
        *row.parentRole = ::Uml::CompositionParentRole::Create(composition, ::Ardo::noChildRole);
        const ::Uml::CompositionParentRole& parentRole = *row.parentRole;
        parentRole.name() = row.parentRoleName;
        parentRole.isNavigable() = true;
        parentRole.target() = Project::metaClass;
        *row.childRole = ::Uml::CompositionChildRole::Create(composition, ::Ardo::noChildRole);
        const ::Uml::CompositionChildRole& childRole = *row.childRole;
        childRole.name() = row.childRoleName;
        childRole.min() = 0;
        childRole.max() = row.max;
        childRole.isNavigable() = true;
        childRole.target() = Datanetwork::metaClass;
    }
}

// Run once; a failure is remembered and reported to every later network.
::Ardo::MetaBootstrap bootstrap("ArdoProject", &umldiagram);

}  // namespace

// Looks up every class, attribute and role into locals first, and writes the static handles only
// after all lookups have run.
void bindMetaDiagram(const ::Uml::Diagram& diagram) {
    ::Uml::Class project, datanetwork;
    ::Ardo::bindMetaClass(project, diagram, "Project");
    ::Ardo::bindMetaClass(datanetwork, diagram, "Datanetwork");
    ::Uml::Attribute attributes[std::size(attributeRows)];
    // Index 0 picks Project because attributeRows lists Project's single attribute first.
    // Reordering the rows would bind attributes to the wrong class.
    for (size_t i = 0; i < std::size(attributeRows); ++i)
        ::Ardo::bindMetaAttribute(attributes[i], i == 0 ? project : datanetwork, attributeRows[i].name);
    ::Uml::CompositionParentRole parentRoles[std::size(compositionRows)];
    ::Uml::CompositionChildRole childRoles[std::size(compositionRows)];
    // Each role is matched by both role names of its composition, since the class pair alone does
    // not tell the three compositions apart.
    for (size_t i = 0; i < std::size(compositionRows); ++i) {
        // The parent roles have names of their own here, so both are matched.
        const CompositionRow& row = compositionRows[i];
        ::Ardo::bindMetaParentRole(parentRoles[i], datanetwork, project, row.childRoleName, row.parentRoleName);
        ::Ardo::bindMetaChildRole(childRoles[i], project, datanetwork, row.parentRoleName, row.childRoleName);
    }

    // From here on the handles point into the given diagram rather than the built one.
    umldiagram = diagram;
    Project::metaClass = project;
    Datanetwork::metaClass = datanetwork;
    for (size_t i = 0; i < std::size(attributeRows); ++i) *attributeRows[i].attribute = attributes[i];
    for (size_t i = 0; i < std::size(compositionRows); ++i) {
        *compositionRows[i].parentRole = parentRoles[i];
        *compositionRows[i].childRole = childRoles[i];
    }
    // After this, build returns at once, so a later buildMetaDiagram keeps the bound handles.
    boundByName = true;
}

// Goes through the bootstrap, which runs build at most once and keeps any failure for later
// callers.
void buildMetaDiagram() { bootstrap.run(&build); }

// Pairs the diagram handle with the function that builds it, so the holder of the descriptor can
// build the diagram when first needed.
const ::Ardo::DiagramDescriptor diagram = {&umldiagram, &buildMetaDiagram};

namespace {
// Constructed after every static meta handle, so destroyed before them.
::Ardo::MetaRegistration registration("ArdoProject", &diagram);
}  // namespace

}  // namespace ArdoProject
