// Deriving an environment paradigm from a meta diagram. Every kind is defined
// flat in the root folder kind, so the environment finds each by name from
// anywhere; each kind has the one unnamed part, so positions read "(x,y)".
#include "ardodravo/diagram_paradigm.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ardo/meta_depository.h"
#include "ardo/umlext.h"
#include "dravo/qarn.h"

namespace Ardo {
namespace ArdoDravo {

namespace {

using Dravo::AttrType;
using Dravo::FolderDef;
using Dravo::KindDef;
using Dravo::Paradigm;

// Any stereotype outside the table gives OBJTYPE_NULL, and derive() skips such classes.
int32_t objectTypeOf(const std::string& stereotype) {
    static const std::map<std::string, int32_t> types = {
        {"Model", Dravo::OBJTYPE_MODEL},         {"Atom", Dravo::OBJTYPE_ATOM}, {"Reference", Dravo::OBJTYPE_REFERENCE},
        {"Connection", Dravo::OBJTYPE_CONNECTION}, {"Set", Dravo::OBJTYPE_SET},   {"Folder", Dravo::OBJTYPE_FOLDER}};
    auto it = types.find(stereotype);
    return it == types.end() ? Dravo::OBJTYPE_NULL : it->second;
}

// A connection's direction can not be read from a diagram whose roles are
// not named "src"/"dst"; these classes of known languages name their source
// role where the general rule (sourceRole below) would guess.
const std::map<std::pair<std::string, std::string>, std::string>& sourceRoleOverrides() {
    // Keyed by the diagram's name and the association class's name; the value is the role name
    // sourceRole returns before any other rule.
    static const std::map<std::pair<std::string, std::string>, std::string> table = {
        {{"Cormel", "SharedLock"}, "ownLock"},
        {{"Cormel", "SynchProxyOwner"}, "synchMaster"},
    };
    return table;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Keeps first-insertion order and searches linearly, so repeated composition or association pairs
// add a name once.
void addOnce(std::vector<std::string>& list, const std::string& name) {
    if (!contains(list, name)) list.push_back(name);
}

// Any type name not listed also falls to String.
AttrType attrTypeOf(const std::string& type) {
    if (type == "Boolean") return AttrType::Boolean;
    if (type == "Integer") return AttrType::Integer;
    if (type == "Real") return AttrType::Real;
    return AttrType::String;  // "String" and "Text"
}

// Derives a paradigm in stages. derive() first registers a KindDef or FolderDef for every concrete
// class with a known stereotype. Then compositions fill folders' contents and models' roles, and
// associations fill references, sets and connections. kinds_ and folders_ must be complete before
// compositions and associations are read, because both ask hasKind and isFolder to decide what
// each class is.
class ParadigmDeriver {
public:
    explicit ParadigmDeriver(const ::Uml::Diagram& diagram) : diagram_(diagram), name_(diagram.name()) {}

    Paradigm derive() {
        Paradigm p;
        p.name = name_;
        p.version = std::string(diagram_.version());
        // classes is a std::set, so kindOrder_ and folderOrder_, and the lists in the result,
        // follow the set's order.
        std::set<::Uml::Class> classes = diagram_.classes();
        for (const ::Uml::Class& c : classes) {
            if (c.isAbstract()) continue;
            int32_t type = objectTypeOf(std::string(c.stereotype()));
            if (type == Dravo::OBJTYPE_NULL) continue;
            if (type == Dravo::OBJTYPE_FOLDER) {
                folderOrder_.push_back(c);
                folders_[c].name = nameOf(c);
            } else {
                kindOrder_.push_back(c);
                KindDef& k = kinds_[c];
                k.name = nameOf(c);
                k.objType = type;
                addAttributes(c, k);
            }
        }
        ::Uml::Class root = rootFolderClass();
        for (const ::Uml::Composition& comp : std::set<::Uml::Composition>(diagram_.compositions())) addComposition(comp);
        for (const ::Uml::Association& a : std::set<::Uml::Association>(diagram_.associations())) addAssociation(a);

        // The root is copied only after compositions and associations have filled it. Every other
        // folder class becomes its direct child whatever the diagram nests, and every kind is
        // listed in it.
        p.root = folders_.at(root);
        for (const ::Uml::Class& f : folderOrder_)
            if (f != root) p.root.folders.push_back(folders_.at(f));
        for (const ::Uml::Class& k : kindOrder_) p.root.kinds.push_back(kinds_.at(k));
        return p;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw ardo_exception("The paradigm of " + name_ + " can not be derived: " + what);
    }

    static std::string nameOf(const ::Uml::Class& c) { return c.name(); }

    bool hasKind(const ::Uml::Class& c) const { return kinds_.count(c) != 0; }
    bool isFolder(const ::Uml::Class& c) const { return folders_.count(c) != 0; }

    // The kinds of the class and its descendants, in unique-id order.
    std::vector<std::string> kindNames(const ::Uml::Class& c) const {
        std::vector<std::string> out;
        for (const ::Uml::Class& d : ::Uml::classWithDescendants(c))
            if (hasKind(d)) out.push_back(nameOf(d));
        return out;
    }

    void addAttributes(const ::Uml::Class& c, KindDef& k) const {
        // Inherited attributes are included, so a kind carries the attributes of all its
        // ancestors.
        for (const ::Uml::Attribute& a : ::Uml::attributesInherited(c)) {
            std::string name = a.name();
            // The name and the position are the object's own, and registry
            // attributes live in the object's registry.
            if (name == "name" || name == "position" || a.nonpersistent() || a.registry()) continue;
            std::vector<std::string> defaults = a.defvalue();
            // Only the first default value is kept; an attribute without one gets an empty
            // default.
            k.attributes.push_back({name, attrTypeOf(std::string(a.type())), defaults.empty() ? std::string() : defaults.front()});
        }
    }

    ::Uml::Class rootFolderClass() const {
        std::vector<::Uml::Class> candidates;
        for (const ::Uml::Class& f : folderOrder_) {
            if (nameOf(f) == "RootFolder") return f;
            std::set<::Uml::Class> parents = ::Uml::possibleParentClassesInherited(f);
            // A folder that may contain itself still counts as uncontained.
            parents.erase(f);
            if (parents.empty()) candidates.push_back(f);
        }
        if (candidates.size() != 1) fail("no single folder class that no other class contains");
        return candidates.front();
    }

    // Expands the composition over every pair of parent descendant and child descendant. Folder
    // parents gain child folders or root objects. A parent with a kind gains a meta role and must
    // be a model. Pairs whose classes are neither folders nor kinds are ignored.
    void addComposition(const ::Uml::Composition& comp) {
        ::Uml::CompositionParentRole parentRole = comp.parentRole();
        ::Uml::CompositionChildRole childRole = comp.childRole();
        ::Uml::Class parentClass = parentRole.target();
        ::Uml::Class childClass = childRole.target();
        std::string roleName = childRole.name();
        bool polymorphic = ::Uml::isPolymorphicChildRole(childRole);
        for (const ::Uml::Class& parent : ::Uml::classWithDescendants(parentClass)) {
            for (const ::Uml::Class& child : ::Uml::classWithDescendants(childClass)) {
                if (isFolder(parent)) {
                    if (isFolder(child)) {
                        addOnce(folders_[parent].childFolders, nameOf(child));
                    } else if (hasKind(child)) {
                        addOnce(folders_[parent].rootObjects, nameOf(child));
                    }
                } else if (hasKind(parent) && hasKind(child)) {
                    KindDef& model = kinds_[parent];
                    if (model.objType != Dravo::OBJTYPE_MODEL)
                        fail(nameOf(parent) + " contains " + nameOf(child) + " but is not a model");
                    // The composition's declared child class is passed as target, so addRole can
                    // tell whether the role is named after it.
                    addRole(model, child, roleName, nameOf(childClass), polymorphic);
                }
            }
        }
    }

    // The meta role names the environment backend looks for: the role's name
    // for a role of one kind; for a polymorphic role the kind's name when the
    // role is named after its class (or not at all), else the kind's name
    // followed by the role's.
    void addRole(KindDef& model, const ::Uml::Class& child, const std::string& roleName, const std::string& target,
                 bool polymorphic) {
        // For example, take a polymorphic role "parts" declared on class Part, with child kind
        // Bolt. The role gives "Boltparts", while a role named "Part" or an unnamed one gives
        // "Bolt". A non-polymorphic role "wheel" gives "wheel".
        std::string kind = nameOf(child);
        std::string name;
        if (!polymorphic) {
            name = roleName.empty() ? kind : roleName;
        } else {
            name = (roleName.empty() || roleName == target) ? kind : kind + roleName;
        }
        auto taken = [&](const std::string& n) {
            return std::any_of(model.roles.begin(), model.roles.end(), [&](const auto& r) { return r.name == n; });
        };
        // This return comes before the clash checks, so reaching the same pair again is not an
        // error.
        for (const auto& r : model.roles)
            if (r.name == name && r.kind == kind) return;  // inherited twice
        // A polymorphic name already used falls back to the kind followed by the role name, e.g.
        // "Bolt" becomes "Boltparts". If that name is also taken, or a non-polymorphic name is,
        // derivation fails.
        if (taken(name) && polymorphic) name = kind + roleName;
        if (taken(name)) fail("model " + model.name + " would have two meta roles named " + name);
        model.roles.push_back({name, kind});
    }

    // Only associations with exactly two roles are read. An association class makes a connection.
    // A plain association becomes a reference or set when a navigable end is named "ref" or
    // "members", and that end's target kinds become the holder's referable or member kinds. Other
    // plain associations add nothing.
    void addAssociation(const ::Uml::Association& a) {
        std::set<::Uml::AssociationRole> roleSet = a.roles();
        if (roleSet.size() != 2) return;
        std::vector<::Uml::AssociationRole> roles(roleSet.begin(), roleSet.end());
        ::Uml::Class cls = a.assocClass();
        if (cls) {
            addConnection(cls, roles);
            return;
        }
        for (const ::Uml::AssociationRole& r : roles) {
            if (!r.isNavigable()) continue;
            std::string name = ::Uml::effectiveRoleName(r);
            if (name != "ref" && name != "members") continue;
            ::Uml::AssociationRole holderRole = ::Uml::peerRole(r);
            ::Uml::Class holder = holderRole.target();
            // A holder class without a kind ends the whole association; the other role is not
            // tried.
            if (!hasKind(holder)) return;
            KindDef& k = kinds_[holder];
            bool ref = name == "ref";
            int32_t wanted = ref ? Dravo::OBJTYPE_REFERENCE : Dravo::OBJTYPE_SET;
            if (k.objType != wanted) fail(k.name + " has a role " + name + " but is not a " + (ref ? "reference" : "set"));
            for (const std::string& target : kindNames(r.target())) addOnce(ref ? k.referable : k.memberKinds, target);
            // These registry names are the ones the association map reads back: rrName/sName carry
            // the holder's own role name, rName/mName carry "ref" or "members".
            k.registry.emplace(ref ? "rrName" : "sName", ::Uml::effectiveRoleName(holderRole));
            k.registry.emplace(ref ? "rName" : "mName", name);
            return;
        }
    }

    // The role at the connection's source end: an override, else the role
    // named "src" (or the peer of the one named "dst"), else the role whose
    // name contains "src" (or the peer of one containing "dst"), else the
    // first role.
    ::Uml::AssociationRole sourceRole(const std::string& cls, const std::vector<::Uml::AssociationRole>& roles) const {
        auto over = sourceRoleOverrides().find({name_, cls});
        if (over != sourceRoleOverrides().end())
            for (const ::Uml::AssociationRole& r : roles)
                if (::Uml::effectiveRoleName(r) == over->second) return r;
        // Exact names are tried for both sides before any partial match, so an exact "dst" beats a
        // role merely containing "src". For example, with roles "from" and "dstPort", no exact
        // match exists, the partial pass finds "dst" in the second role, and the first role is the
        // source.
        for (bool exact : {true, false}) {
            for (const char* side : {"src", "dst"}) {
                // roles holds exactly two entries here, since addAssociation returns on any other
                // count.
                for (size_t i = 0; i < 2; ++i) {
                    std::string n = ::Uml::effectiveRoleName(roles[i]);
                    bool match = exact ? n == side : n.find(side) != std::string::npos;
                    if (match) return std::string(side) == "src" ? roles[i] : roles[1 - i];
                }
            }
        }
        return roles[0];
    }

    void addConnection(const ::Uml::Class& cls, const std::vector<::Uml::AssociationRole>& roles) {
        // Every kind among the association class and its descendants gets the same source and
        // destination kinds and sName/dName. These are found under the base class's name, so an
        // override for the base applies to all of them.
        for (const ::Uml::Class& c : ::Uml::classWithDescendants(cls)) {
            if (!hasKind(c)) continue;
            KindDef& k = kinds_[c];
            if (k.objType != Dravo::OBJTYPE_CONNECTION) fail(k.name + " is an association class but not a connection");
            ::Uml::AssociationRole src = sourceRole(nameOf(cls), roles);
            ::Uml::AssociationRole dst = ::Uml::peerRole(src);
            // Assignment replaces what earlier associations set, so the last association class
            // reaching a kind decides its ends.
            k.srcKinds = kindNames(src.target());
            k.dstKinds = kindNames(dst.target());
            k.registry["sName"] = ::Uml::effectiveRoleName(src);
            k.registry["dName"] = ::Uml::effectiveRoleName(dst);
        }
    }

    const ::Uml::Diagram& diagram_;
    std::string name_;
    std::vector<::Uml::Class> kindOrder_, folderOrder_;
    std::map<::Uml::Class, KindDef> kinds_;
    std::map<::Uml::Class, FolderDef> folders_;
};

}  // namespace

// A new deriver per call; it refers to the diagram only for the length of the call.
Dravo::Paradigm paradigmFromDiagram(const ::Uml::Diagram& diagram) { return ParadigmDeriver(diagram).derive(); }

// Registers at most once a provider that answers a paradigm name by deriving it from the diagram
// registered under that name.
void provideDiagramParadigms() {
    static bool installed = false;
    if (installed) return;
    Dravo::setParadigmProvider([](const std::string& name) -> std::optional<Dravo::Paradigm> {
        const DiagramDescriptor* descriptor = nullptr;
        try {
            descriptor = &MetaDepository::findDiagram(name);
        } catch (const ardo_exception&) {
            return std::nullopt;
        }
        // The diagram's initialiser runs before umldiagram is read, on every request the provider
        // answers.
        descriptor->initialiser();
        return paradigmFromDiagram(*descriptor->umldiagram);
    });
    installed = true;
}

}  // namespace ArdoDravo
}  // namespace Ardo
