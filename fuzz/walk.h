// What every reader's fuzz target does with a model it could open: visits
// each object once and reads everything a client may read (attributes of
// every kind, arrays included, children, associations in each access mode,
// archetypes), without changing anything. A reader that accepts a file has
// to answer all of it with values or ardo_exception, never with a crash.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "ardo/object_handle.h"
#include "ardo/uml.h"
#include "ardo/umlext.h"

namespace ardofuzz {

// Runs f, letting only the framework's own errors through silently.
template <class F>
void tolerate(F&& f) {
    try {
        f();
    } catch (const Ardo::ardo_exception&) {
    }
}

inline void readAttribute(const Ardo::ObjectHandle& o, const Uml::Attribute& a) {
    const std::string type = a.type();
    const bool array = static_cast<int64_t>(a.max()) != 1;
    tolerate([&] {
        if (type == "Boolean") {
            (void)o.getBooleanAttribute(a);
            if (array) (void)o.implementation()->getBooleanArrayAttribute(a);
        } else if (type == "Integer") {
            (void)o.getIntegerAttribute(a);
            if (array) (void)o.implementation()->getIntegerArrayAttribute(a);
        } else if (type == "Real") {
            (void)o.getRealAttribute(a);
            if (array) (void)o.implementation()->getRealArrayAttribute(a);
        } else {
            (void)o.getStringAttribute(a);
            if (array) (void)o.implementation()->getStringArrayAttribute(a);
        }
    });
}

// Visits the tree under root, at most `limit` objects (a hostile file may
// hold a great many; the point is every kind of access, not all of them).
inline void walkModel(const Ardo::ObjectHandle& root, size_t limit = 20000) {
    if (!root) return;
    std::vector<Ardo::ObjectHandle> stack{root};
    std::set<Ardo::ObjectHandle> seen;
    while (!stack.empty() && seen.size() < limit) {
        Ardo::ObjectHandle o = stack.back();
        stack.pop_back();
        if (!seen.insert(o).second) continue;
        tolerate([&] {
            const Uml::Class cls = o.type();
            for (const Uml::Attribute& a : Uml::attributesInherited(cls)) readAttribute(o, a);
            for (const Uml::AssociationRole& role : Uml::peerRolesInherited(cls)) {
                tolerate([&] { (void)o.getAssociation(role, Ardo::PEERS); });
                tolerate([&] { (void)o.getAssociation(role, Ardo::LINKS); });
            }
            // Link objects: the objects at their ends.
            if (const Uml::Association association = Uml::associationOfClass(cls)) {
                const std::set<Uml::AssociationRole> ends = association.roles();
                for (const Uml::AssociationRole& end : ends)
                    tolerate([&] { (void)o.getAssociation(end, Ardo::TARGETFROMCLASS); });
            }
        });
        tolerate([&] {
            if (Ardo::ObjectHandle a = o.archetype()) {
                (void)o.isSubtype();
                (void)o.isInstance();
                (void)o.hasRealArchetype();
                stack.push_back(a);
            }
            for (const Ardo::ObjectHandle& d : o.derived()) stack.push_back(d);
            for (const Ardo::ObjectHandle& i : o.instances()) stack.push_back(i);
        });
        tolerate([&] {
            (void)o.parent();
            for (const Ardo::ObjectHandle& c : o.GetAllChildren()) stack.push_back(c);
        });
    }
}

}  // namespace ardofuzz
