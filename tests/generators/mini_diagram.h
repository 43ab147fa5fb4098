// Small meta diagrams for the generator tests, built one declaration at a
// time through the meta-construction API. Creation order is unique-id order,
// so the order of the calls is the order the generators meet things in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ardo/meta_construction.h"
#include "ardo/uml.h"

namespace testsupport {

// Holds one diagram; each helper creates a meta object, defines it in that diagram and returns its
// handle, so later calls can refer to it.
class MiniDiagram {
public:
    // The Uml meta-meta diagram is built before anything is defined; name and version reappear in
    // the generators' ardo processing instruction as interface and version.
    MiniDiagram(const char* name, const char* version) {
        ::Uml::buildMetaDiagram();
        diagram = ::Ardo::createMetaDiagram();
        ::Ardo::defineMetaDiagram(diagram, name, version);
    }

    ::Uml::Class cls(const char* name, bool isAbstract = false) {
        ::Uml::Class c = ::Ardo::createMetaClass();
        ::Ardo::defineMetaClass(c, diagram, name, isAbstract, nullptr, nullptr);
        return c;
    }

    ::Uml::Attribute attr(const ::Uml::Class& c, const char* name, const char* type, int32_t min = 0, int32_t max = 1,
                          std::vector<std::string> defaults = {}, bool nonpersistent = false) {
        ::Uml::Attribute a = ::Ardo::createMetaAttribute();
        ::Ardo::defineMetaAttribute(a, c, name, type, nonpersistent, false, min, max, false, "public", defaults);
        // min and max are the multiplicity, -1 meaning unbounded; defaults are the default values,
        // and nonpersistent marks a value that is never stored.
        return a;
    }

    ::Uml::CompositionChildRole compose(const ::Uml::Class& parent, const ::Uml::Class& child, const char* childRole,
                                        int32_t min = 0, int32_t max = -1) {
        ::Uml::Composition comp = ::Ardo::createMetaComposition();
        ::Ardo::defineMetaComposition(comp, diagram, "");
        ::Uml::CompositionParentRole pr = ::Ardo::createMetaParentRole();
        ::Ardo::defineMetaParentRole(pr, comp, (std::string(childRole) + "_parent").c_str(), true, parent);
        ::Uml::CompositionChildRole cr = ::Ardo::createMetaChildRole();
        ::Ardo::defineMetaChildRole(cr, comp, childRole, true, min, max, child);
        // The parent role takes the child role's name with "_parent" added, so "members" gives
        // "members_parent"; the composition itself is unnamed.
        return cr;
    }

    // One association end: role name, target class and cardinality, 0 to unbounded when not given.
    struct End {
        const char* name;
        ::Uml::Class target;
        int32_t min = 0;
        int32_t max = -1;
    };
    // Role `a` is reached from b's target and targets a's class.
    ::Uml::Association associate(const End& a, const End& b, const ::Uml::Class* assocClass = nullptr) {
        ::Uml::Association assoc = ::Ardo::createMetaAssociation();
        ::Ardo::defineMetaAssociation(assoc, diagram, "");
        // a's role is created first, so it has the smaller id.
        for (const End* end : {&a, &b}) {
            ::Uml::AssociationRole r = ::Ardo::createMetaAssociationRole();
            ::Ardo::defineMetaAssociationRole(r, assoc, end->name, true, false, end->min, end->max, end->target);
        }
        // With an association class, objects of that class stand for the links of this
        // association.
        if (assocClass) ::Ardo::defineMetaAssociationClass(assoc, *assocClass);
        return assoc;
    }

    // Base first, then derived.
    void inherit(const ::Uml::Class& base, const ::Uml::Class& derived) { ::Ardo::linkMetaInheritance(base, derived); }

    ::Uml::Diagram diagram;
};

}  // namespace testsupport
