// Structural questions about meta diagrams.
//
// Every answer follows the sets of the meta diagram in unique-id order.
// Answers about classes of sealed diagrams are memoised (meta_memo.h); they
// are computed by the same code as for unsealed ones, so both agree.
#include "ardo/umlext.h"

#include "ardobase/meta_memo.h"

namespace Uml {

using ::Ardo::metamemo::memo;
using ::Ardo::metamemo::memo2;
using ::Ardo::metamemo::Slot;

// placeholderClass appends this text and the owning diagram's name to a class name. For example,
// class "Port" of diagram "Net" is looked up in the cross diagram as "Port_cross_ph_Net".
const char* const crossPlaceholderInfix = "_cross_ph_";

namespace {

template <class T>
void insertAll(std::set<T>& into, const std::set<T>& from) {
    into.insert(from.begin(), from.end());
}

// The class with every class reached over `step` (baseTypes or subTypes),
// each taken once: a diagram still being built may hold an inheritance
// cycle, which must not make the walk endless.
template <class Step>
std::set<Class> reachable(const Class& cls, Step step) {
    std::set<Class> result{cls};
    std::vector<Class> pending{cls};
    while (!pending.empty()) {
        Class c = pending.back();
        pending.pop_back();
        std::set<Class> next = step(c);
        // Only classes not yet in result are pushed. Where A is a base of B and B a base of A, the
        // walk from A adds B, finds A already present and stops.
        for (const Class& n : next)
            if (result.insert(n).second) pending.push_back(n);
    }
    return result;
}

std::set<Class> computeAncestors(const Class& cls) {
    return reachable(cls, [](const Class& c) { return c.baseTypes(); });
}

std::set<Class> computeDescendants(const Class& cls) {
    return reachable(cls, [](const Class& c) { return c.subTypes(); });
}

// The returned reference points into the set that holder now owns, so holder must outlive every
// use of the reference. For this reason each caller keeps its holder as a local variable.
const std::set<Class>& ancestorsOf(const Class& cls, std::shared_ptr<const std::set<Class>>& holder) {
    holder = ::Ardo::metamemo::classWithAncestors(cls);
    return *holder;
}

// The union of query(A) over every ancestor A of the class (itself included).
template <class T, class Q>
std::set<T> overAncestors(const Class& cls, Q query) {
    // The class counts among its own ancestors, so the result always includes query(cls). A class
    // with no bases gives only that.
    std::shared_ptr<const std::set<Class>> holder;
    std::set<T> result;
    for (const Class& a : ancestorsOf(cls, holder)) insertAll(result, query(a));
    return result;
}

// Lower-cases an ASCII capital only: other first characters stay as they are.
std::string lowerFirst(std::string name) {
    if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] + 32);
    return name;
}

// An explicit name always wins. Otherwise a name is built from the role's kind, but only navigable
// roles actually receive it.
std::string computeEffectiveRoleName(const GenericRole& role) {
    std::string name = role.name();
    if (!name.empty()) return name;

    const Class& kind = role.type();
    std::string prefix;
    std::string generated;
    if (derivesFrom(kind, AssociationRole::metaClass)) {
        AssociationRole ar = AssociationRole::Cast(role);
        prefix = "arole";
        Class target = ar.target();
        // For an association role, this is the target class name with its first letter lowered,
        // plural when max is not 1. Target "Class" with max many gives "classes" (it ends in s, so
        // "es" is added); with max 1 it gives "class".
        generated = lowerFirst(target.name());
        if (!generated.empty() && static_cast<int64_t>(ar.max()) != 1) {
            char last = generated.back();
            generated += (last == 'h' || last == 's' || last == 'y') ? "es" : "s";
        }
    } else if (derivesFrom(kind, CompositionParentRole::metaClass)) {
        CompositionParentRole pr = CompositionParentRole::Cast(role);
        prefix = "crole";
        // Uses the peer child role's own name, not its generated one. A child role named "classes"
        // under parent "Diagram" gives "classes_Diagram_parent", while an unnamed child role gives
        // "Diagram_parent".
        std::string childRoleName = peerChildRole(pr).name();
        Class parentClass = pr.target();
        generated = childRoleName + (childRoleName.empty() ? "" : "_") + std::string(parentClass.name()) + "_parent";
    } else if (derivesFrom(kind, CompositionChildRole::metaClass)) {
        CompositionChildRole cr = CompositionChildRole::Cast(role);
        prefix = "prole";
        Class childClass = cr.target();
        // Target "Attribute" with max 1 gives "Attribute_child", and any other max gives
        // "Attribute_children". Here the class name keeps its case.
        generated = std::string(childClass.name()) + (static_cast<int64_t>(cr.max()) == 1 ? "_child" : "_children");
    }
    // Reached by a role whose type derives from none of the three role classes.
    if (prefix.empty()) return "<namegen error>";
    if (role.isNavigable()) return generated;
    // A non-navigable role gets its kind prefix followed by its unique id, such as "arole" plus
    // the id, whatever was generated above.
    return prefix + std::to_string(role.uniqueId());
}

// The placeholder class of a class in a project's cross diagram.
Class placeholderClass(const Class& cls, const Diagram& crossDiagram) {
    Diagram own = cls.parent();
    // Returns null when the cross diagram holds no class of that name; callers treat this as a
    // class without a placeholder.
    return classByName(crossDiagram, std::string(cls.name()) + crossPlaceholderInfix + std::string(own.name()));
}

}  // namespace

AssociationRole peerRole(const AssociationRole& role) {
    // The association must hold exactly two roles, and the peer is whichever of the two is not
    // role. The result is memoised per role under PeerRole.
    return *memo<AssociationRole>(role, Slot::PeerRole, [&] {
        Association assoc = role.parent();
        std::set<AssociationRole> roles = assoc.roles();
        ARDO_CHECK(roles.size() == 2);
        auto it = roles.begin();
        if (*it == role) ++it;
        return *it;
    });
}

CompositionChildRole peerChildRole(const CompositionParentRole& role) {
    // Not memoised: each call reads the single childRole of the composition.
    Composition comp = role.parent();
    return comp.childRole();
}

CompositionParentRole peerParentRole(const CompositionChildRole& role) {
    Composition comp = role.parent();
    return comp.parentRole();
}

Class classByName(const Diagram& diagram, const std::string& name) {
    // The name index is built once for the diagram's ClassesByName slot, and later lookups reuse
    // it.
    auto index = memo<std::map<std::string, Class>>(diagram, Slot::ClassesByName, [&] {
        std::map<std::string, Class> byName;
        std::set<Class> classes = diagram.classes();
        for (const Class& c : classes) byName.emplace(c.name(), c);  // the first of a name stays
        return byName;
    });
    auto it = index->find(name);
    // An unknown name gives a null Class, and the found handle is returned by value.
    return it == index->end() ? Class() : it->second;
}

Class associationClassByName(const Diagram& diagram, const std::string& name) {
    // Unlike classByName, this scans every class on each call. It returns the first class, in
    // unique-id order, that is an association class and has the name.
    std::set<Class> classes = diagram.classes();
    for (const Class& c : classes) {
        Association a = c.association();
        if (a && std::string(c.name()) == name) return c;
    }
    return Class();
}

Association associationByName(const Diagram& diagram, const std::string& name) {
    // A linear scan that returns the first match in unique-id order, or null when there is none.
    // compositionByName below works the same way.
    std::set<Association> assocs = diagram.associations();
    for (const Association& a : assocs)
        if (std::string(a.name()) == name) return a;
    return Association();
}

Composition compositionByName(const Diagram& diagram, const std::string& name) {
    std::set<Composition> comps = diagram.compositions();
    for (const Composition& c : comps)
        if (std::string(c.name()) == name) return c;
    return Composition();
}

std::set<Class> classWithAncestors(const Class& cls) { return *::Ardo::metamemo::classWithAncestors(cls); }

std::set<Class> classWithDescendants(const Class& cls) {
    // The result includes cls itself.
    return *memo<std::set<Class>>(cls, Slot::Descendants, [&] { return computeDescendants(cls); });
}

bool derivesFrom(const Class& cls, const Class& base) {
    // The address check answers a class compared with itself without a lookup. Equal handles also
    // count, so every class derives from itself.
    if (&cls == &base || cls == base) return true;
    std::shared_ptr<const std::set<Class>> holder;
    return ancestorsOf(cls, holder).count(base) != 0;
}

std::set<Class> commonRootClasses(const std::set<Class>& classes) {
    // Keeps the most general classes that all members share. Candidates start as the first class's
    // ancestors, lose any that another member does not derive from, then lose any that derives
    // from another candidate. For {AssociationRole, CompositionChildRole} this gives
    // {GenericRole}. For {AssociationRole} alone it also gives {GenericRole}, because
    // AssociationRole derives from GenericRole and is dropped. An empty input gives an empty set.
    if (classes.empty()) return {};
    auto first = classes.begin();
    std::set<Class> candidates = classWithAncestors(*first);
    for (auto m = std::next(first); m != classes.end(); ++m)
        for (auto it = candidates.begin(); it != candidates.end();)
            it = derivesFrom(*m, *it) ? std::next(it) : candidates.erase(it);
    for (auto it = candidates.begin(); it != candidates.end();) {
        bool hasBaseCandidate = false;
        for (const Class& y : candidates)
            if (y != *it && derivesFrom(*it, y)) {
                hasBaseCandidate = true;
                break;
            }
        it = hasBaseCandidate ? candidates.erase(it) : std::next(it);
    }
    return candidates;
}

std::set<Class> possibleParentClasses(const Class& cls) {
    std::set<Class> result;
    std::set<CompositionChildRole> roles = cls.childRoles();
    // cls.childRoles() are the child roles whose target is cls, so each peer parent role's target
    // is a class that may hold cls. Only cls's own roles count here; the Inherited form unites
    // this over all ancestors.
    for (const CompositionChildRole& cr : roles) result.insert(peerParentRole(cr).target());
    return result;
}

std::set<Class> possibleParentClassesInherited(const Class& cls) {
    return overAncestors<Class>(cls, [](const Class& a) { return possibleParentClasses(a); });
}

std::set<Class> possibleChildClasses(const Class& cls) {
    std::set<Class> result;
    std::set<CompositionParentRole> roles = cls.parentRoles();
    for (const CompositionParentRole& pr : roles) result.insert(peerChildRole(pr).target());
    return result;
}

std::set<Class> possibleChildClassesInherited(const Class& cls) {
    return overAncestors<Class>(cls, [](const Class& a) { return possibleChildClasses(a); });
}

std::set<Class> possibleChildClassesWithDescendants(const Class& cls) {
    std::set<Class> result;
    // A subclass of an allowed child class also counts: if the parent allows Class, every class
    // derived from Class is included.
    for (const Class& c : possibleChildClassesInherited(cls)) insertAll(result, classWithDescendants(c));
    return result;
}

std::set<CompositionChildRole> containedChildRoles(const Class& cls) {
    std::set<CompositionChildRole> result;
    std::set<CompositionParentRole> roles = cls.parentRoles();
    for (const CompositionParentRole& pr : roles) result.insert(peerChildRole(pr));
    return result;
}

std::set<CompositionChildRole> containedChildRolesInherited(const Class& cls) {
    return overAncestors<CompositionChildRole>(cls, [](const Class& a) { return containedChildRoles(a); });
}

std::set<CompositionParentRole> containerParentRoles(const Class& cls) {
    std::set<CompositionParentRole> result;
    std::set<CompositionChildRole> roles = cls.childRoles();
    for (const CompositionChildRole& cr : roles) result.insert(peerParentRole(cr));
    return result;
}

std::set<CompositionParentRole> containerParentRolesInherited(const Class& cls) {
    return overAncestors<CompositionParentRole>(cls, [](const Class& a) { return containerParentRoles(a); });
}

Composition compositionBetween(const Class& childClass, const Class& parentClass) {
    // Finds the single composition whose child role targets an ancestor of childClass and whose
    // parent role targets an ancestor of parentClass; finding none or more than one gives null.
    // With the Uml tables, a TaggedValue under a Class finds only Class's tagValues, and one under
    // an Association finds the other tagValues.
    return *memo2<Composition>(childClass, parentClass, Slot::CompositionBetween, [&] {
        std::shared_ptr<const std::set<Class>> parentHolder, childHolder;
        const std::set<Class>& p = ancestorsOf(parentClass, parentHolder);
        const std::set<Class>& q = ancestorsOf(childClass, childHolder);
        Composition result;
        for (const Class& a : q) {
            std::set<CompositionChildRole> roles = a.childRoles();
            for (const CompositionChildRole& cr : roles) {
                if (!p.count(peerParentRole(cr).target())) continue;
                if (result) return Composition();  // two compositions qualify
                result = cr.parent();
            }
        }
        return result;
    });
}

bool isPolymorphicChildRole(const CompositionChildRole& role) {
    // Counts non-abstract classes among the target and its descendants, stopping at the second.
    // One concrete class gives false, and two give true.
    int concrete = 0;
    for (const Class& c : classWithDescendants(role.target()))
        if (!c.isAbstract() && ++concrete >= 2) return true;
    return false;
}

std::set<AssociationRole> peerRolesOf(const Class& cls) {
    // These are the roles at the far ends of the associations whose roles target cls. The result
    // is memoised per class.
    return *memo<std::set<AssociationRole>>(cls, Slot::PeerRolesOf, [&] {
        std::set<AssociationRole> result;
        std::set<AssociationRole> roles = cls.associationRoles();
        for (const AssociationRole& r : roles) result.insert(peerRole(r));
        return result;
    });
}

std::set<AssociationRole> peerRolesInherited(const Class& cls) {
    return *memo<std::set<AssociationRole>>(cls, Slot::PeerRolesInherited, [&] {
        // A memoised union of peerRolesOf over the class and all its ancestors, so a subclass
        // reaches everything its bases reach.
        return overAncestors<AssociationRole>(cls, [](const Class& a) { return peerRolesOf(a); });
    });
}

std::set<AssociationRole> associationRolesInherited(const Class& cls) {
    return *::Ardo::metamemo::associationRolesInherited(cls);
}

Association associationOfClass(const Class& cls) {
    // Along the first base class of each class, each class once.
    std::set<Class> seen;
    // seen stops the walk at any class met before, so a baseTypes cycle ends with a null
    // Association instead of looping.
    for (Class c = cls; c && seen.insert(c).second;) {
        Association a = c.association();
        if (a) return a;
        std::set<Class> bases = c.baseTypes();
        if (bases.empty()) break;
        // Only the first base in unique-id order is followed, so an association reached only
        // through a later base is not returned.
        c = *bases.begin();
    }
    return Association();
}

bool isAssociationClass(const Class& cls) {
    Association a = cls.association();
    return static_cast<bool>(a);
}

bool hasAssociationClass(const Association& assoc) {
    Class c = assoc.assocClass();
    return static_cast<bool>(c);
}

std::set<AssociationRole> crossPeerRoles(const Class& cls, const Diagram& crossDiagram) {
    return overAncestors<AssociationRole>(cls, [&](const Class& a) -> std::set<AssociationRole> {
        // Ancestors with no placeholder in the cross diagram add nothing to the result.
        Class ph = placeholderClass(a, crossDiagram);
        return ph ? peerRolesOf(ph) : std::set<AssociationRole>();
    });
}

std::set<AssociationRole> crossAssociationRoles(const Class& cls, const Diagram& crossDiagram) {
    return overAncestors<AssociationRole>(cls, [&](const Class& a) -> std::set<AssociationRole> {
        Class ph = placeholderClass(a, crossDiagram);
        if (!ph) return {};
        // Unlike crossPeerRoles, this gives the placeholder's own roles rather than their peers.
        return ph.associationRoles();
    });
}

std::set<Attribute> attributesInherited(const Class& cls) {
    return *memo<std::set<Attribute>>(cls, Slot::Attributes, [&] {
        return overAncestors<Attribute>(cls, [](const Class& a) -> std::set<Attribute> { return a.attributes(); });
    });
}

std::set<Attribute> textAttributesInherited(const Class& cls) {
    std::set<Attribute> result;
    for (const Attribute& a : attributesInherited(cls))
        if (std::string(a.type()) == "Text") result.insert(a);
    return result;
}

bool hasTextAttribute(const Class& cls) {
    for (const Attribute& a : attributesInherited(cls))
        if (std::string(a.type()) == "Text") return true;
    return false;
}

std::string effectiveRoleName(const GenericRole& role) {
    // Memoised per role under EffectiveRoleName.
    return *memo<std::string>(role, Slot::EffectiveRoleName, [&] { return computeEffectiveRoleName(role); });
}

std::string effectiveShortRoleName(const GenericRole& role) {
    std::string name = role.name();
    if (!name.empty()) return name;
    // Only child roles get a generated short name: the target class name as it stands, with no
    // "_child" suffix. An unnamed non-navigable child role gives an empty string, and any other
    // unnamed role gives the error text.
    if (derivesFrom(role.type(), CompositionChildRole::metaClass)) {
        if (!role.isNavigable()) return "";
        CompositionChildRole cr = CompositionChildRole::Cast(role);
        Class childClass = cr.target();
        return childClass.name();
    }
    return "<namegen error>";
}

}  // namespace Uml

namespace Ardo {
namespace metamemo {

std::shared_ptr<const std::set<::Uml::Class>> classWithAncestors(const ::Uml::Class& cls) {
    // Defined in the metamemo namespace, yet it calls computeAncestors from this file's anonymous
    // namespace. ancestorsOf, derivesFrom and overAncestors all rely on the memoised set it
    // returns.
    return memo<std::set<::Uml::Class>>(cls, Slot::Ancestors, [&] { return ::Uml::computeAncestors(cls); });
}

std::shared_ptr<const std::set<::Uml::AssociationRole>> associationRolesInherited(const ::Uml::Class& cls) {
    // A memoised union, over the class and its ancestors, of the association roles that target
    // each of them.
    return memo<std::set<::Uml::AssociationRole>>(cls, Slot::AssociationRolesInherited, [&] {
        return ::Uml::overAncestors<::Uml::AssociationRole>(
            cls, [](const ::Uml::Class& a) -> std::set<::Uml::AssociationRole> { return a.associationRoles(); });
    });
}

}  // namespace metamemo
}  // namespace Ardo
