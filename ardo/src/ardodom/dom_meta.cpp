/*
 * Derives the facts the XML backend needs from a UML model and keeps each answer for the life of
 * the process: a diagram's classes by name and by tag, and the names, kinds and roles of
 * attributes, classes, association roles and compositions. Each answer is computed once under its
 * model object's unique id, or a pair of ids for questions about two classes. It is then served
 * from a never-destroyed table, with a small array of recent hits in front of it.
 */
#include "ardodom/dom_meta.h"

#include <set>
#include <xercesc/util/XMLChar.hpp>

#include "ardo/umlext.h"
#include "ardobase/schema_common.h"

namespace Ardo {
namespace ArdoDom {

namespace {

// One never-destroyed table per kind of answer.
template <class V, int Tag = 0>
std::unordered_map<uint64_t, V>& table() {
    // Allocated and never deleted, so references handed out stay valid even during static
    // destruction at exit.
    static auto* t = new std::unordered_map<uint64_t, V>();
    return *t;
}

// The answer kept under the key, computed on first request. Building a
// document asks the same few answers for every element: the latest ones are
// found again without a search of the table (whose entries never move).
template <class V, int Tag = 0, class F>
const V& memo(uint64_t key, F&& compute) {
    // Each instantiation of memo, and so each call site through its own lambda type, has its own
    // array of recent hits.
    struct Recent {
        uint64_t key;
        const V* value;
    };
    static Recent recent[64];
    // The top 6 bits of the multiplied key pick one of the 64 slots; a colliding key simply
    // overwrites the slot.
    Recent& slot = recent[(key * 0x9E3779B97F4A7C15ull) >> 58];
    // The null check keeps a zero-initialized slot from answering for key 0.
    if (slot.value && slot.key == key) return *slot.value;
    auto& cache = table<V, Tag>();
    auto found = cache.find(key);
    // Computes only on a miss. The slot keeps a pointer to the stored value, which stays put when
    // the map rehashes because unordered_map never moves its elements.
    if (found == cache.end()) found = cache.emplace(key, compute()).first;
    slot = {key, &found->second};
    return found->second;
}

uint64_t pairKey(const ObjectHandle& a, const ObjectHandle& b) {
    // The first handle's id fills the high 32 bits, so (cls, base) and (base, cls) give different
    // keys.
    return (static_cast<uint64_t>(a.uniqueId()) << 32) | b.uniqueId();
}

}  // namespace

const ::Uml::Class* DiagramClasses::byName(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &it->second;
}

const ::Uml::Class* DiagramClasses::byTag(XStringView tag) const {
    // Copies the view into an XString for the lookup.
    auto it = byTag_.find(XString(tag));
    return it == byTag_.end() ? nullptr : it->second;
}

const DiagramClasses& diagramClasses(const ::Uml::Diagram& diagram) {
    auto& cache = table<DiagramClasses>();
    auto found = cache.find(diagram.uniqueId());
    if (found != cache.end()) return found->second;
    DiagramClasses classes;
    std::set<::Uml::Class> all = diagram.classes();
    for (const ::Uml::Class& cls : all) {
        // Two classes of the same name throw, and nothing is cached, so a later call builds the
        // maps again.
        if (!classes.byName_.emplace(std::string(cls.name()), cls).second)
            throw ardo_exception("Insert failed when creating meta classes by name map!");
    }
    // The tag map is filled only after the classes sit in the kept table, so its pointers point
    // into the kept map and not into the local one that was moved from.
    DiagramClasses& kept = cache.emplace(diagram.uniqueId(), std::move(classes)).first->second;
    for (auto& entry : kept.byName_) kept.byTag_.emplace(toX(entry.first), &entry.second);
    return kept;
}

const AttributeInfo& attributeInfo(const ::Uml::Attribute& attr) {
    return memo<AttributeInfo>(attr.uniqueId(), [&] {
        AttributeInfo info;
        info.name = attr.name();
        info.xname = toX(info.name);
        // Whether the attribute's name is a valid XML 1.0 name.
        info.xmlName = xercesc::XMLChar1_0::isValidName(info.xname.c_str());
        info.type = attr.type();
        const std::string& type = info.type;
        // Any type name other than these five gives Other.
        info.kind = type == "String"    ? ValueKind::String
                    : type == "Text"    ? ValueKind::Text
                    : type == "Boolean" ? ValueKind::Boolean
                    : type == "Integer" ? ValueKind::Integer
                    : type == "Real"    ? ValueKind::Real
                                        : ValueKind::Other;
        info.multi = schema::isMultiValued(attr);
        return info;
    });
}

const ClassInfo& classInfo(const ::Uml::Class& cls) {
    return memo<ClassInfo>(cls.uniqueId(), [&] {
        ClassInfo info;
        info.name = cls.name();
        info.xname = toX(info.name);
        for (const ::Uml::Attribute& a : ::Uml::textAttributesInherited(cls))
            info.textElementNames.push_back(toX(std::string(a.name())));
        for (const ::Uml::AssociationRole& r : ::Uml::peerRolesInherited(cls)) info.peerRoles.push_back(r);
        ::Uml::Association assoc = cls.association();
        if (assoc) {
            std::set<::Uml::AssociationRole> roles = assoc.roles();
            info.associationRoles.assign(roles.begin(), roles.end());
        }
        // Gathers the parent roles of the class and of every ancestor, in the order
        // classWithAncestors yields them, without removing duplicates.
        for (const ::Uml::Class& c : ::Uml::classWithAncestors(cls)) {
            std::set<::Uml::CompositionParentRole> roles = c.parentRoles();
            info.inheritedParentRoles.insert(info.inheritedParentRoles.end(), roles.begin(), roles.end());
        }
        return info;
    });
}

const RoleInfo& roleInfo(const ::Uml::AssociationRole& role) {
    return memo<RoleInfo>(role.uniqueId(), [&] {
        ::Uml::AssociationRole peer = ::Uml::peerRole(role);
        ::Uml::Association assoc = role.parent();
        ::Uml::Class assocClass = assoc.assocClass();
        RoleInfo info;
        info.listName = ::Uml::effectiveRoleName(role);
        info.list = toX(info.listName);
        info.back = toX(::Uml::effectiveRoleName(peer));
        // The list and back-list names with "_end_" appended.
        info.listEnd = info.list + u"_end_";
        info.backEnd = info.back + u"_end_";
        info.assocClass = static_cast<bool>(assocClass);
        info.peerClass = role.target();
        info.linkClass = assocClass;
        // The peer role allows at most one object, for example a many-to-one link seen from the
        // many side.
        info.peerMaxOne = static_cast<int64_t>(peer.max()) == 1;
        info.isRef = std::string(role.name()) == "ref";
        return info;
    });
}

const CompositionInfo& compositionInfo(const ::Uml::Composition& composition) {
    return memo<CompositionInfo>(composition.uniqueId(), [&] {
        CompositionInfo info;
        info.composition = composition;
        info.parentRole = composition.parentRole();
        info.childRole = composition.childRole();
        info.parentClass = info.parentRole.target();
        info.childClass = info.childRole.target();
        std::string name = info.childRole.name();
        // An unnamed child role takes the child class's name.
        info.childRoleName = toX(name.empty() ? std::string(info.childClass.name()) : name);
        return info;
    });
}

const CompositionInfo& compositionOfParentRole(const ::Uml::CompositionParentRole& role) {
    // Tags 1 and 2 keep parent-role and child-role ids in separate tables. Each entry points into
    // the compositionInfo table, whose entries never move.
    return *memo<const CompositionInfo*, 1>(role.uniqueId(), [&] {
        ::Uml::Composition composition = role.parent();
        return &compositionInfo(composition);
    });
}

const CompositionInfo& compositionOfChildRole(const ::Uml::CompositionChildRole& role) {
    return *memo<const CompositionInfo*, 2>(role.uniqueId(), [&] {
        ::Uml::Composition composition = role.parent();
        return &compositionInfo(composition);
    });
}

const ::Uml::Composition& compositionBetweenClasses(const ::Uml::Class& child, const ::Uml::Class& parent) {
    return memo<::Uml::Composition>(pairKey(child, parent), [&] { return ::Uml::compositionBetween(child, parent); });
}

bool derives(const ::Uml::Class& cls, const ::Uml::Class& base) {
    // A class derives from itself; this case is answered without touching the table.
    if (cls.uniqueId() == base.uniqueId()) return true;
    return memo<bool>(pairKey(cls, base), [&] { return ::Uml::derivesFrom(cls, base); });
}

}  // namespace ArdoDom
}  // namespace Ardo
