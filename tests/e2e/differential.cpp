// The differential check: see differential.h.
#include "differential.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>

#include "ardo/copier.h"
#include "ardo/data_network.h"
#include "ardo/uml.h"
#include "ardo/umlext.h"
#include "ardobase/generic_api.h"
#include "cormel.h"
#include "e2e_support.h"
#include "temp_folder.h"
#include "watched_run.h"

namespace e2e {
namespace differential {

namespace {

using Ardo::ObjectHandle;

// ---- the backends and their models ----

// The three backends, by their place in the arrays of the check.
constexpr size_t mem = 0, xml = 1, qarn = 2, kBackends = 3;
const Backend* const backends[kBackends] = {&kMem, &kXml, &kQarn};

std::string stereotypeOf(const ObjectHandle& o) { return o.type().stereotype(); }

bool inModel(const ObjectHandle& o) {
    ObjectHandle p = o.parent();
    return p && stereotypeOf(p) == "Model";
}

// A project keeps a place only for an object in a model, and gives one that
// was never placed "(0,0)": positions are read as a project keeps them. A
// derived object's place is its own in a project, where the in-memory store
// and XML documents follow its archetype's (which only the model copier
// changes): it is not compared.
std::string placeAsInProject(const ObjectHandle& o, const Uml::Attribute& a, std::string text) {
    if (std::string(a.name()) != "position") return text;
    if (!inModel(o)) return "\"\"";
    if (o.archetype()) return "(apart)";
    return text == "\"\"" ? "\"(0,0)\"" : text;
}

// A model's description, with each object's unique id (taken while the
// object lived: a deleted object of some backends no longer answers) and
// its place in the description's lists.
struct Snapshot {
    ModelDescription d;
    std::vector<uint32_t> ids;
    std::unordered_map<std::string, size_t> byPath;
    std::unordered_map<uint32_t, size_t> byId;

    explicit Snapshot(const ObjectHandle& root) : d(describeModelWithObjects(root, placeAsInProject)) {
        for (size_t i = 0; i < d.objects.size(); ++i) {
            ids.push_back(d.objects[i].second.uniqueId());
            byPath[d.objects[i].first] = i;
            byId[ids.back()] = i;
        }
    }

    const ObjectHandle& object(size_t i) const { return d.objects[i].second; }
    const std::string& path(size_t i) const { return d.objects[i].first; }
    bool holds(uint32_t id) const { return byId.count(id) != 0; }
    size_t indexOf(const ObjectHandle& o) const {
        auto it = byId.find(o.uniqueId());
        if (it == byId.end()) throw std::runtime_error("a link leads out of the model");
        return it->second;
    }
    const ObjectHandle& at(const std::string& path) const {
        auto it = byPath.find(path);
        if (it == byPath.end()) throw std::runtime_error("the models hold no object " + path);
        return object(it->second);
    }
};

struct Model {
    const Backend* backend = nullptr;
    std::string file;
    Ardo::DiscardingNetworkPtr<Ardo::DispatchingDataNetwork> network;
    std::optional<Snapshot> now;

    void describe() { now.emplace(network->GetRootObject()); }
    const std::vector<std::string>& lines() const { return now->d.lines; }
};

// ---- meta queries ----

const Uml::Diagram& cormel() { return *Cormel::diagram.umldiagram; }

Uml::Class classNamed(const std::string& name) {
    Uml::Class cls = Uml::classByName(cormel(), name);
    if (!cls) throw std::runtime_error("no class " + name);
    return cls;
}

bool isFolder(const ObjectHandle& o) { return stereotypeOf(o) == "Folder"; }

template <class Role>
Role roleNamed(const std::set<Role>& roles, const std::string& name) {
    std::optional<Role> found;
    for (const Role& r : roles) {
        if (Uml::effectiveRoleName(r) != name) continue;
        if (found) throw std::runtime_error("two roles named " + name);
        found = r;
    }
    if (!found) throw std::runtime_error("no role " + name);
    return *found;
}

bool hasAssociationClass(const Uml::AssociationRole& role) {
    return static_cast<bool>(Uml::Class(Uml::Association(role.parent()).assocClass()));
}

// Roles over which an object of the class holds link objects.
std::vector<Uml::AssociationRole> classRoles(const Uml::Class& cls) {
    std::vector<Uml::AssociationRole> roles;
    for (const Uml::AssociationRole& r : Uml::peerRolesInherited(cls))
        if (hasAssociationClass(r)) roles.push_back(r);
    return roles;
}

// Roles over which an object of the class holds plain links (references,
// set members), not link objects.
std::vector<Uml::AssociationRole> plainRoles(const Uml::Class& cls) {
    std::vector<Uml::AssociationRole> roles;
    for (const Uml::AssociationRole& r : Uml::peerRolesInherited(cls))
        if (!hasAssociationClass(r)) roles.push_back(r);
    return roles;
}

Uml::AssociationRole endRoleNamed(const Uml::Class& linkClass, const std::string& name) {
    return roleNamed(std::set<Uml::AssociationRole>(Uml::associationOfClass(linkClass).roles()), name);
}

// The two end roles of a link class, by name.
std::vector<Uml::AssociationRole> endRoles(const Uml::Class& linkClass) {
    std::set<Uml::AssociationRole> roles = Uml::associationOfClass(linkClass).roles();
    std::vector<Uml::AssociationRole> ends(roles.begin(), roles.end());
    std::sort(ends.begin(), ends.end(), [](const auto& a, const auto& b) {
        return Uml::effectiveRoleName(a) < Uml::effectiveRoleName(b);
    });
    return ends;
}

// The child role under which the parent takes the class, when there is just
// one; the null role (the backend's own choice) otherwise.
Uml::CompositionChildRole childRoleFor(const Uml::Class& parent, const Uml::Class& child) {
    Uml::CompositionChildRole found;
    int count = 0;
    for (const Uml::CompositionChildRole& r : Uml::containedChildRolesInherited(parent))
        if (Uml::derivesFrom(child, Uml::Class(r.target()))) {
            found = r;
            ++count;
        }
    return count == 1 ? found : Uml::CompositionChildRole();
}

// The child role of the parent's class named so; the null role for "".
Uml::CompositionChildRole childRoleNamed(const Uml::Class& parent, const std::string& name) {
    if (name.empty()) return Uml::CompositionChildRole();
    return roleNamed(Uml::containedChildRolesInherited(parent), name);
}

// The parent role of a child role, or the null role (the backend's own choice).
Uml::CompositionParentRole parentRoleOf(const Uml::CompositionChildRole& role) {
    return role ? Uml::peerParentRole(role) : Ardo::noParentRole;
}

bool takesChild(const Uml::Class& parent, const Uml::Class& child) {
    for (const Uml::CompositionChildRole& r : Uml::containedChildRolesInherited(parent))
        if (Uml::derivesFrom(child, Uml::Class(r.target()))) return true;
    return false;
}

// A set membership: one end of the association is a set.
bool isMembership(const Uml::AssociationRole& role) {
    if (hasAssociationClass(role)) return false;
    return std::string(Uml::Class(role.target()).stereotype()) == "Set" ||
           std::string(Uml::Class(Uml::peerRole(role).target()).stereotype()) == "Set";
}

// A set's members, over every membership role it has.
std::vector<ObjectHandle> membersOf(const ObjectHandle& set) {
    std::vector<ObjectHandle> members;
    for (const Uml::AssociationRole& role : plainRoles(set.type()))
        if (isMembership(role))
            for (const ObjectHandle& m : set.getAssociation(role, Ardo::PEERS)) members.push_back(m);
    return members;
}

// ---- the model as the environment sees it ----

ObjectHandle referredBy(const ObjectHandle& reference) {
    if (stereotypeOf(reference) != "Reference") return ObjectHandle();
    return reference.FindPeerByRoleName("ref");
}

bool insideInstance(const ObjectHandle& o) {
    ObjectHandle p = o.parent();
    return p && p.isInstance();
}

bool inheritedCopy(const ObjectHandle& o) { return o.archetype() && !o.hasRealArchetype(); }

// Every chain of references that leads from a reference in `model` to
// `holder`, the model that holds a connection's end: the environment reaches
// an end that lies deeper than a model in the connection's model through
// such a chain. None when none leads there.
std::vector<std::vector<ObjectHandle>> chainsTo(const ObjectHandle& model, const ObjectHandle& holder) {
    std::vector<std::vector<ObjectHandle>> found;
    if (!holder) return found;
    for (const ObjectHandle& child : model.GetAllChildren()) {
        std::vector<ObjectHandle> chain{child};
        ObjectHandle last = referredBy(child);
        for (int step = 0; last && stereotypeOf(last) == "Reference" && step < 32; ++step) {
            chain.push_back(last);
            last = referredBy(last);
        }
        if (last && last == holder) found.push_back(std::move(chain));
    }
    return found;
}

// The references along every such chain.
std::vector<ObjectHandle> chainReferences(const ObjectHandle& model, const ObjectHandle& holder) {
    std::vector<ObjectHandle> found;
    for (const std::vector<ObjectHandle>& chain : chainsTo(model, holder))
        found.insert(found.end(), chain.begin(), chain.end());
    return found;
}

// Where the environment takes the end of a connection made in `model`: in
// the model itself, in a model in it, or through a chain of references.
bool endWithoutChain(const ObjectHandle& model, const ObjectHandle& end) {
    ObjectHandle holder = end.parent();
    if (!holder) return false;
    if (holder == model) return true;
    return stereotypeOf(holder) == "Model" && holder.parent() == model;
}

bool endTaken(const ObjectHandle& model, const ObjectHandle& end) {
    return endWithoutChain(model, end) || !chainReferences(model, end.parent()).empty();
}

// The in-memory store refuses a link change on an object in an instance when
// it adds or removes a peer inside the same derived object; a reference may
// change its one target.
bool memRefusesInInstance(const ObjectHandle& o, const Uml::AssociationRole& role, int mode,
                          const std::set<ObjectHandle>& current, const std::set<ObjectHandle>& wanted) {
    if (mode == Ardo::PEERS && wanted.size() == 1 && std::string(role.name()) == "ref") return false;
    ObjectHandle home = o.FindPrimarilyDerivedRoot();
    auto inside = [&](const ObjectHandle& p) { return p.archetype() && p.FindPrimarilyDerivedRoot() == home; };
    for (const ObjectHandle& c : current)
        if (!wanted.count(c) && inside(c)) return true;
    for (const ObjectHandle& w : wanted)
        if (!current.count(w) && inside(w)) return true;
    return false;
}

// ---- calls ----

const char* opName(Op op) {
    switch (op) {
        case Op::SetAttribute: return "SetAttribute";
        case Op::CreateChild: return "CreateChild";
        case Op::Derive: return "Derive";
        case Op::Connect: return "Connect";
        case Op::SetEnd: return "SetEnd";
        case Op::SetLinks: return "SetLinks";
        case Op::SetLinkObjects: return "SetLinkObjects";
        case Op::Delete: return "Delete";
        case Op::Copy: return "Copy";
        case Op::Move: return "Move";
        case Op::SetChildren: return "SetChildren";
        case Op::Reopen: return "Reopen";
        case Op::AllOrNothing: return "AllOrNothing";
    }
    return "?";
}

std::string quoted(const std::string& text) {
    std::string q = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

// A call's objects in one model.
struct Resolved {
    ObjectHandle object;
    std::vector<ObjectHandle> peers;
};

Resolved resolve(const Snapshot& s, const Call& call) {
    Resolved r{s.at(call.object), {}};
    for (const std::string& p : call.peers) r.peers.push_back(s.at(p));
    return r;
}

ObjectHandle create(const ObjectHandle& parent, const Uml::Class& cls, const ObjectHandle& archetype, bool subtype) {
    Ardo::CreationClass creation(cls, parent.implementation()->getDataNetwork());
    return ObjectHandle(Ardo::createWithArchetype(creation.get(), parent, childRoleFor(parent.type(), cls),
                                                  archetype.implementation(), subtype));
}

Uml::Attribute attributeNamed(const Uml::Class& cls, const std::string& name) {
    for (const Uml::Attribute& a : Uml::attributesInherited(cls))
        if (std::string(a.name()) == name) return a;
    throw std::runtime_error("no attribute " + name);
}

void setAttribute(ObjectHandle& o, const std::string& name, const std::string& value) {
    const Uml::Attribute a = attributeNamed(o.type(), name);
    const std::string type = a.type();
    if (type == "Integer")
        o.setIntegerAttribute(a, std::strtoll(value.c_str(), nullptr, 10));
    else if (type == "Real")
        o.setRealAttribute(a, std::strtod(value.c_str(), nullptr));
    else if (type == "Boolean")
        o.setBooleanAttribute(a, value == "true");
    else
        o.setStringAttribute(a, value);
}

// Makes the call in one model; throws what the backend throws.
void perform(const Call& call, Resolved& r) {
    ObjectHandle& o = r.object;
    switch (call.op) {
        case Op::SetAttribute:
            setAttribute(o, call.what, call.value);
            return;
        case Op::CreateChild: {
            ObjectHandle child = create(o, classNamed(call.what), ObjectHandle(), true);
            if (!call.value.empty()) child.SetStrValue("name", call.value);
            return;
        }
        case Op::Derive: {
            const ObjectHandle& archetype = r.peers.at(0);
            ObjectHandle child = create(o, archetype.type(), archetype, call.what == "subtype");
            if (!call.value.empty()) child.SetStrValue("name", call.value);
            return;
        }
        case Op::Connect: {
            const Uml::Class cls = classNamed(call.what);
            ObjectHandle link = create(o, cls, ObjectHandle(), true);
            // The connection is made in steps: one refused halfway is taken
            // away again, so that a refused call leaves the model as it was.
            try {
                if (!call.value.empty()) link.SetStrValue("name", call.value);
                std::vector<Uml::AssociationRole> ends = endRoles(cls);
                for (size_t i = 0; i < ends.size(); ++i)
                    link.setAssociation(ends[i], {r.peers.at(i)}, Ardo::TARGETFROMCLASS);
            } catch (const Ardo::ardo_exception&) {
                link.eraseObject();
                throw;
            }
            return;
        }
        case Op::SetEnd:
            o.setAssociation(endRoleNamed(o.type(), call.what), {r.peers.at(0)}, Ardo::TARGETFROMCLASS);
            return;
        case Op::SetLinks:
        case Op::SetLinkObjects: {
            std::set<Uml::AssociationRole> roles = Uml::peerRolesInherited(o.type());
            o.setAssociation(roleNamed(roles, call.what), std::set<ObjectHandle>(r.peers.begin(), r.peers.end()),
                             call.op == Op::SetLinks ? Ardo::PEERS : Ardo::LINKS);
            return;
        }
        case Op::Delete:
            if (call.what.empty())
                o.eraseObject();
            else
                o.implementation()->setParent(nullptr, parentRoleOf(childRoleNamed(o.parent().type(), call.what)),
                                              true);
            return;
        case Op::Move: {
            const ObjectHandle& parent = r.peers.at(0);
            o.implementation()->setParent(parent.implementation(),
                                          parentRoleOf(childRoleNamed(parent.type(), call.what)), true);
            return;
        }
        case Op::SetChildren: {
            std::vector<Ardo::ObjectImplementation*> children;
            for (const ObjectHandle& c : r.peers) children.push_back(c.implementation());
            o.implementation()->setChildren(childRoleNamed(o.type(), call.what), children, true);
            return;
        }
        case Op::Copy: {
            // The model copier within the model, onto an object of the
            // source's class; a new one is made first, and taken away again
            // where the copy is refused.
            const bool made = call.what == "new";
            ObjectHandle destination = made ? create(r.peers.at(0), o.type(), ObjectHandle(), true) : r.peers.at(0);
            Ardo::AssociationMap copies;
            try {
                Ardo::copyObjectHierarchy(o.implementation(), destination.implementation(), nullptr, copies);
            } catch (const Ardo::ardo_exception&) {
                if (made) destination.eraseObject();
                throw;
            }
            // A derived object's place is its own in a project and its
            // archetype's in MEM and XML: a copy that is derived from none
            // takes its source's, which differs by design. Placed alike,
            // where a project keeps a place: in a model.
            copies.emplace(o, destination);
            for (const auto& [source, copy] : copies) {
                if (!source.archetype() || copy.archetype() || !inModel(copy)) continue;
                ObjectHandle placed = copy;
                try {
                    setAttribute(placed, "position", "(10,10)");
                } catch (const std::runtime_error&) {  // a class without a place
                }
            }
            return;
        }
        case Op::Reopen:
        case Op::AllOrNothing:
            return;
    }
}

// Whether `o` is `top` or lies below it.
bool atOrBelow(ObjectHandle o, const ObjectHandle& top) {
    for (; o; o = o.parent())
        if (o == top) return true;
    return false;
}

// Whether the object or one of its parents is derived from an archetype.
bool insideDerived(const ObjectHandle& o) {
    for (ObjectHandle p = o; p; p = p.parent())
        if (p.archetype()) return true;
    return false;
}

// The archetypes of an object's inherited children.
std::set<ObjectHandle> inheritedArchetypes(const ObjectHandle& o) {
    std::set<ObjectHandle> found;
    for (const ObjectHandle& c : o.GetAllChildren())
        if (inheritedCopy(c)) found.insert(c.archetype());
    return found;
}

// Whether some of `wanted` is not `held`.
bool lacks(const std::set<ObjectHandle>& wanted, const std::set<ObjectHandle>& held) {
    for (const ObjectHandle& w : wanted)
        if (!held.count(w)) return true;
    return false;
}

// Whether a derived object lacks the copy of a child of its archetype.
bool lacksAnInheritedChild(const ObjectHandle& o) {
    const ObjectHandle archetype = o.archetype();
    return archetype && lacks(archetype.GetAllChildren(), inheritedArchetypes(o));
}

// Whether an object strictly below `top` satisfies `test`.
template <class Test>
bool anyBelow(const ObjectHandle& top, const Test& test) {
    const std::set<ObjectHandle> children = top.GetAllChildren();
    std::vector<ObjectHandle> work(children.begin(), children.end());
    while (!work.empty()) {
        const ObjectHandle o = work.back();
        work.pop_back();
        if (test(o)) return true;
        for (const ObjectHandle& c : o.GetAllChildren()) work.push_back(c);
    }
    return false;
}

// The objects derived from `o` and its instances: its copies one level down.
std::set<ObjectHandle> copiesOf(const ObjectHandle& o) {
    std::set<ObjectHandle> copies = o.derived();
    for (const ObjectHandle& i : o.instances()) copies.insert(i);
    return copies;
}

// The objects derived from `o` and its instances at every level.
std::vector<ObjectHandle> allCopiesOf(const ObjectHandle& o) {
    std::vector<ObjectHandle> found;
    for (const ObjectHandle& c : copiesOf(o)) found.push_back(c);
    for (size_t i = 0; i < found.size(); ++i)
        for (const ObjectHandle& c : copiesOf(found[i])) found.push_back(c);
    return found;
}

// Whether `place` lies where no backend takes `o` by design: at or below an
// archetype of `o` (at any level), or at or below an object derived (at any
// level) from `o` or from an object inside it. A derived object would come to
// hold a copy of itself.
bool insideItsKin(const ObjectHandle& place, const ObjectHandle& o) {
    for (ObjectHandle t = o.archetype(); t; t = t.archetype())
        if (atOrBelow(place, t)) return true;
    auto belowACopyOf = [&](const ObjectHandle& x) {
        for (const ObjectHandle& c : allCopiesOf(x))
            if (atOrBelow(place, c)) return true;
        return false;
    };
    return belowACopyOf(o) || anyBelow(o, belowACopyOf);
}

// Whether a copy of `source` would delete an inherited child from a derived
// copy it makes: where that copy's source lacks one of its archetype's
// children. A destination keeps its own.
bool copyDropsAnInheritedChild(const ObjectHandle& source) { return anyBelow(source, lacksAnInheritedChild); }

// Whether a copy of `source` derives anew an object whose archetype lies
// outside the source and gives its copies links: a set with members, or a
// connection with ends. The environment makes the derived object with its
// archetype's links, before the copier writes the source's, and refuses it
// where they would be out of its reach there.
bool copyDerivesLinksFromOutside(const ObjectHandle& source) {
    return anyBelow(source, [&](const ObjectHandle& o) {
        const ObjectHandle archetype = o.archetype();
        if (!archetype || !o.hasRealArchetype() || atOrBelow(archetype, source)) return false;
        if (Uml::isAssociationClass(archetype.type()))
            for (const Uml::AssociationRole& end : endRoles(archetype.type()))
                if (!archetype.getAssociation(end, Ardo::TARGETFROMCLASS).empty()) return true;
        return stereotypeOf(archetype) == "Set" && !membersOf(archetype).empty();
    });
}

// Where a move of `moved` below `newParent` takes its inherited copies, and
// theirs in turn: each into the object derived from the new parent (of the
// copy's kind) that stands for the new parent in the copy's primarily derived
// root, or else the one around that root, where no other object derived
// alike from the old parent sends its copy. Copies that find none go.
std::vector<std::pair<ObjectHandle, ObjectHandle>> copiesCarried(const ObjectHandle& moved,
                                                                 const ObjectHandle& newParent) {
    std::vector<std::pair<ObjectHandle, ObjectHandle>> carried;
    std::vector<std::array<ObjectHandle, 3>> work{{moved, moved.parent(), newParent}};
    while (!work.empty()) {
        const auto [original, from, to] = work.back();
        work.pop_back();
        for (bool subtypes : {true, false}) {
            auto placeFor = [&, subtypes = subtypes](const ObjectHandle& root) {
                for (const ObjectHandle& e : subtypes ? to.derived() : to.instances())
                    if (e.FindPrimarilyDerivedRoot() == root) return e;
                return subtypes ? to.FindContainingSubtype(root, false) : to.FindContainingInstance(root, false);
            };
            for (const ObjectHandle& copy : subtypes ? original.derived() : original.instances()) {
                const ObjectHandle copyFrom = copy.parent();
                if (!copyFrom || copy.hasRealArchetype() || copyFrom.archetype() != from) continue;
                const ObjectHandle root = copy.FindPrimarilyDerivedRoot();
                ObjectHandle landing = placeFor(root);
                if (landing && landing.FindPrimarilyDerivedRoot() != root)
                    for (const ObjectHandle& other : subtypes ? from.derived() : from.instances())
                        if (other != copyFrom && placeFor(other.FindPrimarilyDerivedRoot()) == landing)
                            landing = ObjectHandle();
                if (!landing) continue;
                carried.emplace_back(copy, landing);
                work.push_back({copy, copyFrom, landing});
            }
        }
    }
    return carried;
}

// ---- what each backend does with a call ----

enum class Act {
    Apply,    // the call is made; every backend that makes it must take it, or every one refuse it
    Refuses,  // the backend refuses the call by design and stays as it was
    Skip,     // the backend would take the call by design, where another refuses it: not made
    Follow,   // made as Apply where the environment took it, else not made: the environment decides
              // by what the check cannot see, and the others would take it
};

struct Plan {
    std::array<Act, kBackends> act{Act::Apply, Act::Apply, Act::Apply};
    const char* difference = nullptr;  // the difference by design, for messages
};

// The links a link change asks for next to those the object has, in one model.
struct LinkChange {
    Uml::AssociationRole role;
    int mode;
    std::set<ObjectHandle> current;
    std::set<ObjectHandle> wanted;
};

std::optional<LinkChange> linkChangeOf(const Call& call, const Resolved& r) {
    const ObjectHandle& o = r.object;
    LinkChange change;
    if (call.op == Op::SetEnd) {
        change.role = endRoleNamed(o.type(), call.what);
        change.mode = Ardo::TARGETFROMCLASS;
    } else if (call.op == Op::SetLinks || call.op == Op::SetLinkObjects) {
        change.role = roleNamed(Uml::peerRolesInherited(o.type()), call.what);
        change.mode = call.op == Op::SetLinks ? Ardo::PEERS : Ardo::LINKS;
    } else {
        return std::nullopt;
    }
    change.current = o.getAssociation(change.role, change.mode);
    change.wanted = std::set<ObjectHandle>(r.peers.begin(), r.peers.end());
    return change;
}

// The inherited copy of `original` among the children of `parent`, or null.
ObjectHandle inheritedCopyIn(const ObjectHandle& parent, const ObjectHandle& original) {
    for (const ObjectHandle& c : parent.GetAllChildren())
        if (c.archetype() == original && !c.hasRealArchetype()) return c;
    return ObjectHandle();
}

// Where a link of an archetype leads from an object derived from it: a link
// to the archetype of the object derived itself (the copy or one around it)
// leads to that object, one to an object inside that archetype to the
// object's copy there, any other to the same object.
ObjectHandle mappedInto(const ObjectHandle& copy, const ObjectHandle& x) {
    const ObjectHandle home = copy.FindPrimarilyDerivedRoot();
    const ObjectHandle archetype = home ? home.archetype() : ObjectHandle();
    std::vector<ObjectHandle> steps;
    ObjectHandle o = x;
    for (; o && o != archetype; o = o.parent()) steps.push_back(o);
    if (!o) return x;
    ObjectHandle at = home;
    for (auto it = steps.rbegin(); it != steps.rend() && at; ++it) at = inheritedCopyIn(at, *it);
    return at;
}

std::set<ObjectHandle> mappedInto(const ObjectHandle& copy, const std::set<ObjectHandle>& links) {
    std::set<ObjectHandle> mapped;
    for (const ObjectHandle& x : links)
        if (ObjectHandle m = mappedInto(copy, x)) mapped.insert(m);
    return mapped;
}

// A connection's end as the environment holds it: the object, and the chain
// of references it is reached through (none where the end lies in the
// connection's model or in a model in it).
struct HeldEnd {
    ObjectHandle end;
    std::vector<ObjectHandle> chain;
};

// How the environment may hold an end of a connection in `model`: without a
// chain where it can, or through one of the chains that lead there, which
// the check cannot tell apart (an end moved into reach keeps the chain it was
// reached through).
std::vector<HeldEnd> waysToHold(const ObjectHandle& model, const ObjectHandle& end) {
    std::vector<HeldEnd> ways;
    if (endWithoutChain(model, end)) ways.push_back(HeldEnd{end, {}});
    for (std::vector<ObjectHandle>& chain : chainsTo(model, end.parent()))
        ways.push_back(HeldEnd{end, std::move(chain)});
    return ways;
}

// Whether a connection in `model` can hold the end so.
bool holdsEnd(const ObjectHandle& model, const HeldEnd& held) {
    if (!held.end) return false;
    if (held.chain.empty()) return endWithoutChain(model, held.end);
    for (const ObjectHandle& ref : held.chain)
        if (!ref) return false;
    if (held.chain.front().parent() != model) return false;
    for (size_t i = 1; i < held.chain.size(); ++i)
        if (referredBy(held.chain[i - 1]) != held.chain[i]) return false;
    const ObjectHandle last = referredBy(held.chain.back());
    return last && last == held.end.parent();
}

// Whether the copies of a derived connection in `parent` that the environment
// makes in the objects derived from `parent`, and in those derived from them
// in turn, hold the end so, mapped into each: a reference of the chain whose
// copy was given a target of its own breaks the copy's chain.
bool copiesHoldEnd(const ObjectHandle& parent, const HeldEnd& held) {
    const std::set<ObjectHandle> copies = copiesOf(parent);
    for (const ObjectHandle& d : copies) {
        HeldEnd mapped{mappedInto(d, held.end), {}};
        for (const ObjectHandle& ref : held.chain) mapped.chain.push_back(mappedInto(d, ref));
        if (!holdsEnd(d, mapped) || !copiesHoldEnd(d, mapped)) return false;
    }
    return true;
}

// Whether the copies of a new connection in `parent`, which the environment
// makes without ends in the objects derived from `parent` (and in those
// derived from them in turn), can follow the ends the connection is given
// next: each must reach its end, mapped, from its own model, without a chain
// or through whichever chain leads there.
bool copiesFollowEnds(const ObjectHandle& parent, const std::vector<ObjectHandle>& ends) {
    const std::set<ObjectHandle> copies = copiesOf(parent);
    for (const ObjectHandle& d : copies) {
        std::vector<ObjectHandle> mapped;
        for (const ObjectHandle& e : ends) {
            mapped.push_back(mappedInto(d, e));
            if (!mapped.back() || !endTaken(d, mapped.back())) return false;
        }
        if (!copiesFollowEnds(d, mapped)) return false;
    }
    return true;
}

// Whether the environment refuses a derived connection made in `parent`,
// whose ends it reaches from `model`, because a copy of it in an object
// derived from `parent`, which keeps its chains copied, would keep an end out
// of its reach; unknown where that depends on which of several chains the
// environment holds.
enum class Reach { Held, Refused, Unknown };

Reach copiesReach(const ObjectHandle& parent, const ObjectHandle& model, const std::vector<ObjectHandle>& ends) {
    bool unknown = false;
    for (const ObjectHandle& e : ends) {
        const std::vector<HeldEnd> ways = waysToHold(model, e);
        size_t held = 0;
        for (const HeldEnd& way : ways) held += copiesHoldEnd(parent, way) ? 1 : 0;
        if (!ways.empty() && held == 0) return Reach::Refused;
        unknown = unknown || held < ways.size();
    }
    return unknown ? Reach::Unknown : Reach::Held;
}

// What the environment cannot hold of a derived object, and so refuses. A
// derived object's links to objects outside its archetype lead to the same
// objects. Inside the archetype the copies hold them as the archetype does;
// a connection or a set derived itself into another model may come to hold
// an end or a member where the environment cannot.
const char* copyOutOfReach(const ObjectHandle& archetype, const ObjectHandle& parent) {
    // The environment derives models, atoms, references, sets and
    // connections, never folders.
    if (isFolder(archetype)) return "a derived folder";
    if (Uml::isAssociationClass(archetype.type())) {
        // The copy keeps its archetype's ends and the chains of references
        // they are reached through, which begin beside the archetype: an end
        // reached through a chain is in reach of a copy made there alone.
        const ObjectHandle model = archetype.parent();
        for (const Uml::AssociationRole& end : endRoles(archetype.type()))
            for (const ObjectHandle& e : archetype.getAssociation(end, Ardo::TARGETFROMCLASS))
                if (endWithoutChain(model, e) ? !endWithoutChain(parent, e) : parent != model)
                    return "a derived connection whose end is out of its reach where it is made";
        return nullptr;
    }
    if (stereotypeOf(archetype) == "Set")
        for (const ObjectHandle& m : membersOf(archetype))
            if (m.parent() != parent) return "a set member outside the set's model";
    return nullptr;
}

// Whether a change of `owner`'s links over the role, from `before` to
// `after`, reaches a copy that the environment cannot give its new links
// where it lies (`holds` says where it can). A change reaches every object
// derived from the owner whose links over the role were the owner's, mapped,
// and from there the objects derived from those in turn; an owner the write
// changes itself (`written`) keeps what the write gives it.
template <class Holds>
bool copyCannotFollow(const ObjectHandle& owner, const Uml::AssociationRole& role, int mode,
                      const std::set<ObjectHandle>& before, const std::set<ObjectHandle>& after,
                      const std::set<ObjectHandle>& written, const Holds& holds) {
    const std::set<ObjectHandle> copies = copiesOf(owner);
    for (const ObjectHandle& copy : copies) {
        if (written.count(copy)) continue;
        const std::set<ObjectHandle> was = mappedInto(copy, before);
        if (copy.getAssociation(role, mode) != was) continue;
        const std::set<ObjectHandle> now = mappedInto(copy, after);
        if (now == was) continue;
        if (!holds(copy, now) || copyCannotFollow(copy, role, mode, was, now, written, holds)) return true;
    }
    return false;
}

// What the environment refuses of a link change that is in reach of the
// object it is made on, because a copy that follows the change would get an
// end or a member out of its own reach.
const char* followerOutOfReach(const Call& call, const ObjectHandle& o, const LinkChange& change) {
    if (call.op == Op::SetEnd) {
        auto reached = [](const ObjectHandle& copy, const std::set<ObjectHandle>& ends) {
            for (const ObjectHandle& e : ends)
                if (!endTaken(copy.parent(), e)) return false;
            return true;
        };
        return copyCannotFollow(o, change.role, change.mode, change.current, change.wanted, {o}, reached)
                   ? "an end out of reach of a copy of the connection that follows it"
                   : nullptr;
    }
    if (!isMembership(change.role)) return nullptr;
    auto beside = [](const ObjectHandle& set, const std::set<ObjectHandle>& members) {
        for (const ObjectHandle& m : members)
            if (m.parent() != set.parent()) return false;
        return true;
    };
    const char* difference = "a set member outside the model of a copy of the set that follows it";
    if (Uml::effectiveRoleName(change.role) == "members")
        return copyCannotFollow(o, change.role, change.mode, change.current, change.wanted, {o}, beside) ? difference
                                                                                                       : nullptr;
    // From the member's side, each set it joins or leaves changes its members.
    const Uml::AssociationRole members = Uml::peerRole(change.role);
    std::set<ObjectHandle> touched = change.current;
    touched.insert(change.wanted.begin(), change.wanted.end());
    for (const ObjectHandle& set : touched) {
        const std::set<ObjectHandle> before = set.getAssociation(members, Ardo::PEERS);
        std::set<ObjectHandle> after = before;
        if (change.wanted.count(set))
            after.insert(o);
        else
            after.erase(o);
        if (copyCannotFollow(set, members, Ardo::PEERS, before, after, touched, beside)) return difference;
    }
    return nullptr;
}

// What the environment refuses of link objects an end takes (mode LINKS):
// each moves its end over the other role to the object, which its model must
// reach, and so must the copies of it that follow its end.
const char* linkObjectsOutOfReach(const ObjectHandle& o, const LinkChange& change) {
    const Uml::AssociationRole end = Uml::peerRole(change.role);
    auto reached = [](const ObjectHandle& copy, const std::set<ObjectHandle>& ends) {
        for (const ObjectHandle& e : ends)
            if (!endTaken(copy.parent(), e)) return false;
        return true;
    };
    for (const ObjectHandle& link : change.wanted) {
        if (change.current.count(link)) continue;
        if (!endTaken(link.parent(), o)) return "an end outside the connection's model";
        const std::set<ObjectHandle> before = link.getAssociation(end, Ardo::TARGETFROMCLASS);
        if (copyCannotFollow(link, end, Ardo::TARGETFROMCLASS, before, {o}, change.wanted, reached))
            return "an end out of reach of a copy of the connection that follows it";
    }
    return nullptr;
}

// Whether an object derived from `parent`, at any level, lacks the inherited
// copy of one of the children listed that lie in `parent` already, as the
// environment's deletions leave such objects.
bool aCopyLacksAListedChild(const ObjectHandle& parent, const std::vector<ObjectHandle>& listed) {
    std::vector<ObjectHandle> here;
    for (const ObjectHandle& c : listed)
        if (c.parent() == parent) here.push_back(c);
    if (here.empty()) return false;
    for (const ObjectHandle& d : copiesOf(parent)) {
        std::vector<ObjectHandle> copies;
        for (const ObjectHandle& c : here) {
            copies.push_back(inheritedCopyIn(d, c));
            if (!copies.back()) return true;
        }
        if (aCopyLacksAListedChild(d, copies)) return true;
    }
    return false;
}

// Whether the environment reaches the ends of `o`, where it is a connection
// that moves into `model` along with the objects `arriving`, and those of
// its inherited copies, which keep their own ends, where they land: an end
// reached through a chain of references keeps a chain that begins where the
// connection was, which holds where the chain's first reference arrives too
// (which of several chains the environment holds decides then).
Reach endsReached(const ObjectHandle& o, const ObjectHandle& model, const std::vector<ObjectHandle>& arriving) {
    if (!Uml::isAssociationClass(o.type())) return Reach::Held;
    auto arrives = [&](const ObjectHandle& x) {
        return std::find(arriving.begin(), arriving.end(), x) != arriving.end();
    };
    // Where an object lies once the objects that arrive with the call, and
    // their inherited copies, lie where they go.
    std::map<ObjectHandle, ObjectHandle> carried;
    for (const ObjectHandle& a : arriving)
        for (const auto& [copy, landing] : copiesCarried(a, model)) carried.emplace(copy, landing);
    auto parentAfter = [&](const ObjectHandle& x) {
        const auto it = carried.find(x);
        return arrives(x) ? model : it != carried.end() ? it->second : x.parent();
    };
    Reach reach = Reach::Held;
    auto reached = [&](const ObjectHandle& link, const ObjectHandle& to) {
        for (const Uml::AssociationRole& end : endRoles(link.type()))
            for (const ObjectHandle& e : link.getAssociation(end, Ardo::TARGETFROMCLASS)) {
                const ObjectHandle holder = parentAfter(e);
                if (holder == to || (holder && stereotypeOf(holder) == "Model" && parentAfter(holder) == to)) {
                    // The environment keeps a chain it reached the end
                    // through, also where the end came into reach without
                    // one: the chain the environment holds decides.
                    const std::vector<std::vector<ObjectHandle>> held = chainsTo(link.parent(), e.parent());
                    if (std::any_of(held.begin(), held.end(),
                                    [&](const auto& chain) { return parentAfter(chain.front()) != to; }))
                        reach = Reach::Unknown;
                    continue;
                }
                const std::vector<std::vector<ObjectHandle>> chains = chainsTo(link.parent(), holder);
                if (std::none_of(chains.begin(), chains.end(),
                                 [&](const auto& chain) { return parentAfter(chain.front()) == to; }))
                    return false;
                reach = Reach::Unknown;
            }
        return true;
    };
    if (!reached(o, model)) return Reach::Refused;
    for (const auto& [copy, landing] : copiesCarried(o, model))
        if (!reached(copy, landing)) return Reach::Refused;
    return reach;
}

// The same for every object that arrives: refused where one end is out of
// reach, unknown where one is reached through a chain that arrives too.
Reach endsReached(const std::vector<ObjectHandle>& arriving, const ObjectHandle& model) {
    Reach reach = Reach::Held;
    for (const ObjectHandle& c : arriving) {
        const Reach r = endsReached(c, model, arriving);
        if (r == Reach::Refused) return r;
        if (r == Reach::Unknown) reach = r;
    }
    return reach;
}

// Where the inherited copies of `moved` land when it moves into `parent`.
std::set<ObjectHandle> landings(const ObjectHandle& moved, const ObjectHandle& parent) {
    std::set<ObjectHandle> found;
    for (const auto& [copy, landing] : copiesCarried(moved, parent)) found.insert(landing);
    return found;
}

// Whether an object derived from `parent` gets a copy of `moved` anew where
// it moves there: one that no inherited copy of it lands in.
bool copiedAnew(const ObjectHandle& moved, const ObjectHandle& parent) {
    const std::set<ObjectHandle> landed = landings(moved, parent), copies = copiesOf(parent);
    return std::any_of(copies.begin(), copies.end(), [&](const ObjectHandle& d) { return !landed.count(d); });
}

// Whether a set that moves into `parent` gets a copy anew, in an object
// derived from `parent` at any level, whose members (the set's, mapped
// there) would not lie beside it. A member that arrives along with the set
// gets its copy there too.
bool copiedSetOutOfReach(const ObjectHandle& set, const ObjectHandle& parent,
                         const std::vector<ObjectHandle>& arriving) {
    const std::set<ObjectHandle> landed = landings(set, parent);
    const std::vector<ObjectHandle> members = membersOf(set);
    for (const ObjectHandle& d : allCopiesOf(parent)) {
        if (landed.count(d)) continue;
        for (const ObjectHandle& m : members) {
            if (std::find(arriving.begin(), arriving.end(), m) != arriving.end()) continue;
            if (const ObjectHandle copy = mappedInto(d, m); copy && copy.parent() != d) return true;
        }
    }
    return false;
}

// Whether a derived set that moves into `parent` leaves members behind
// (members that lie elsewhere: every backend lets go of them) while an
// object derived from `parent` gets a copy of it anew: the environment makes
// that copy before the set lets go, and the copy keeps them.
bool derivedSetLeavesMembers(const ObjectHandle& set, const ObjectHandle& parent,
                             const std::vector<ObjectHandle>& arriving) {
    if (stereotypeOf(set) != "Set" || !set.archetype() || !copiedAnew(set, parent)) return false;
    const std::vector<ObjectHandle> members = membersOf(set);
    return std::any_of(members.begin(), members.end(), [&](const ObjectHandle& m) {
        return m.parent() != parent && std::find(arriving.begin(), arriving.end(), m) == arriving.end();
    });
}

// Classified on the in-memory model (the three are alike before a call).
Plan classify(const Call& call, const Resolved& r) {
    Plan plan;
    const ObjectHandle& o = r.object;
    if (call.op == Op::Delete) {
        if (!insideInstance(o) && inheritedCopy(o)) {
            plan.act = {Act::Refuses, Act::Skip, Act::Refuses};
            plan.difference = "deleting an inherited child";
        }
        return plan;
    }
    if (call.op == Op::Derive) {
        const ObjectHandle& archetype = r.peers.at(0);
        if (const char* difference = copyOutOfReach(archetype, o)) {
            plan.act = {Act::Skip, Act::Skip, Act::Refuses};
            plan.difference = difference;
        } else if (Uml::isAssociationClass(archetype.type())) {
            std::vector<ObjectHandle> ends;
            for (const Uml::AssociationRole& end : endRoles(archetype.type()))
                for (const ObjectHandle& e : archetype.getAssociation(end, Ardo::TARGETFROMCLASS)) ends.push_back(e);
            // Its copies in the objects derived from its new parent keep its
            // chains, copied.
            const Reach reach = copiesReach(o, archetype.parent(), ends);
            if (reach == Reach::Refused) {
                plan.act = {Act::Skip, Act::Skip, Act::Refuses};
                plan.difference = "a derived connection whose copy in an object derived from its model is out of its "
                                  "reach";
            } else if (reach == Reach::Unknown) {
                plan.act = {Act::Follow, Act::Follow, Act::Apply};
                plan.difference = "a derived connection whose copy in an object derived from its model may be out of "
                                  "its reach, as the chain of references the environment holds decides";
            }
        }
        return plan;
    }
    if (call.op == Op::Connect) {
        if (!copiesFollowEnds(o, r.peers)) {
            plan.act = {Act::Skip, Act::Skip, Act::Refuses};
            plan.difference = "a new connection whose copy in an object derived from its model cannot reach an end";
        }
        return plan;
    }
    if (call.op == Op::Move || call.op == Op::SetChildren) {
        const bool move = call.op == Op::Move;
        const ObjectHandle parent = move ? r.peers.at(0) : o;
        const Uml::CompositionChildRole role = childRoleNamed(parent.type(), call.what);
        // The objects that come to `parent` from elsewhere.
        std::vector<ObjectHandle> moved;
        for (const ObjectHandle& c : move ? std::vector<ObjectHandle>{o} : r.peers)
            if (c.parent() != parent) moved.push_back(c);
        // Every backend refuses to move an inherited child (a move to where
        // it lies too): it moves with its archetype.
        const auto inheritedOutsideInstances = [](const ObjectHandle& c) {
            return inheritedCopy(c) && !insideInstance(c);
        };
        // A child list, or a move to where the object lies, gives the
        // objects derived from its parent its children again in MEM and XML:
        // a copy that the environment's deletions took away comes back there,
        // and not in the environment, which moves only the children that come
        // from elsewhere.
        if (aCopyLacksAListedChild(parent, move ? std::vector<ObjectHandle>{o} : r.peers)) {
            plan.act = {Act::Skip, Act::Skip, Act::Skip};
            plan.difference = "a child list or a move whose parent's copies lack a copy of a child it names";
        } else if (isFolder(parent) || std::any_of(moved.begin(), moved.end(), isFolder)) {
            // The environment moves objects into models only, and never a folder.
            plan.act = {Act::Skip, Act::Skip, Act::Refuses};
            plan.difference = "a move of a folder or into one";
        } else if (role && Uml::Class(role.target()).isAbstract()) {
            // The environment knows a role of several kinds by its kinds.
            plan.act = {Act::Skip, Act::Skip, Act::Refuses};
            plan.difference = "a role whose class is abstract";
        } else if (move ? inheritedOutsideInstances(o)
                        : std::any_of(moved.begin(), moved.end(), inheritedOutsideInstances)) {
            plan.act = {Act::Refuses, Act::Refuses, Act::Refuses};
            plan.difference = "moving an inherited child";
        } else if (std::any_of(moved.begin(), moved.end(),
                               [&](const ObjectHandle& c) { return insideItsKin(parent, c); })) {
            plan.act = {Act::Refuses, Act::Refuses, Act::Refuses};
            plan.difference = "moving an object inside its own archetype or inside an object derived from it";
        } else if (!move && (o.isSubtype() || (o.archetype() && !insideInstance(o))) &&
                   std::any_of(r.peers.begin(), r.peers.end(),
                               [&](const ObjectHandle& c) { return c.parent() == o && inheritedCopy(c); })) {
            plan.act = {Act::Refuses, Act::Skip, Act::Skip};
            plan.difference = "a child list on a derived object that names one of its inherited children";
        } else if (const Reach reach = endsReached(moved, parent); reach == Reach::Refused) {
            plan.act = {Act::Skip, Act::Skip, Act::Refuses};
            plan.difference = "an end outside the connection's model";
        } else if (reach == Reach::Unknown) {
            plan.act = {Act::Follow, Act::Follow, Act::Apply};
            plan.difference = "a connection whose end lies outside its new model, reached through a chain of "
                              "references that arrives with it: the chain the environment holds decides";
        } else if (std::any_of(moved.begin(), moved.end(), [&](const ObjectHandle& c) {
                       return stereotypeOf(c) == "Set" ? copiedSetOutOfReach(c, parent, moved)
                                                       : copyOutOfReach(c, parent) != nullptr && copiedAnew(c, parent);
                   })) {
            // The environment lets go of the members afterwards; the copies
            // the new parent's derived objects get anew are made with them.
            plan.act = {Act::Skip, Act::Skip, Act::Refuses};
            plan.difference = "a set member outside the model of a copy of the moved set";
        } else if (std::any_of(moved.begin(), moved.end(),
                               [&](const ObjectHandle& c) { return derivedSetLeavesMembers(c, parent, moved); })) {
            plan.act = {Act::Skip, Act::Skip, Act::Skip};
            plan.difference = "a derived set that leaves its members behind, whose copies made anew keep them in "
                              "the environment";
        }
        return plan;
    }
    if (call.op == Op::Copy) {
        const bool onto = call.what == "onto";
        const ObjectHandle& destination = r.peers.at(0);
        if (copyDropsAnInheritedChild(o)) {
            plan.act = {Act::Refuses, Act::Skip, Act::Refuses};
            plan.difference = "a copy whose derived copies lack an inherited child of their archetype";
        } else if (onto && insideDerived(destination)) {
            plan.act = {Act::Follow, Act::Follow, Act::Apply};
            plan.difference = "a copy onto an object of a derived object: the environment cannot take an end away "
                              "from a connection the archetype gives it";
        } else if (copyDerivesLinksFromOutside(o)) {
            plan.act = {Act::Follow, Act::Follow, Act::Apply};
            plan.difference = "a copy that derives a set or a connection from an archetype outside it: the "
                              "environment refuses the derived object where its archetype's members or ends are out "
                              "of its reach, before the copier writes the source's";
        }
        return plan;
    }
    std::optional<LinkChange> change = linkChangeOf(call, r);
    // MEM and XML refuse such a write even where it would change nothing.
    if (change && call.op == Op::SetLinks && hasAssociationClass(change->role)) {
        plan.act = {Act::Refuses, Act::Refuses, Act::Skip};
        plan.difference = "peers written over a role with an association class";
        return plan;
    }
    if (!change || change->current == change->wanted) return plan;
    if (insideInstance(o)) {
        bool mem = memRefusesInInstance(o, change->role, change->mode, change->current, change->wanted);
        plan.act = {mem ? Act::Refuses : Act::Skip, Act::Refuses, Act::Skip};
        plan.difference = "a link change inside an instance";
    } else if (call.op == Op::SetEnd && !endTaken(o.parent(), r.peers.at(0))) {
        plan.act = {Act::Skip, Act::Skip, Act::Refuses};
        plan.difference = "an end outside the connection's model";
    } else if (call.op == Op::SetLinks && isMembership(change->role)) {
        for (const ObjectHandle& p : r.peers)
            if (p.parent() != o.parent()) {
                plan.act = {Act::Skip, Act::Skip, Act::Refuses};
                plan.difference = "a set member outside the set's model";
            }
    }
    if (plan.act[qarn] == Act::Apply && call.op == Op::SetLinkObjects)
        if (const char* difference = linkObjectsOutOfReach(o, *change)) {
            plan.act = {Act::Skip, Act::Skip, Act::Refuses};
            plan.difference = difference;
        }
    if (plan.act[qarn] == Act::Apply && call.op != Op::SetLinkObjects)
        if (const char* difference = followerOutOfReach(call, o, *change)) {
            plan.act = {Act::Skip, Act::Skip, Act::Refuses};
            plan.difference = difference;
        }
    return plan;
}

// ---- connections the environment deletes by design ----

// Taken before a call on the environment's model: what the call may make the
// environment delete besides what every backend deletes. The environment
// deletes a connection with either end, and one whose end is reached
// through a chain of references when a reference of the chain goes or is
// given another target. The check cannot see which chain the environment
// took, so any chain that leads to the end counts.
class EnvironmentDeletions {
public:
    EnvironmentDeletions(const Snapshot& env, const Call& call, const Resolved& r) : before_(env) {
        // The objects a move gives a new parent.
        if (call.op == Op::Move) newParents_.emplace(r.object, r.peers.at(0));
        if (call.op == Op::SetChildren)
            for (const ObjectHandle& c : r.peers)
                if (c.parent() != r.object) newParents_.emplace(c, r.object);
        // Their inherited copies move along with them, with the links they
        // hold.
        for (const auto& [top, parent] : std::map<ObjectHandle, ObjectHandle>(newParents_))
            for (const auto& [copy, landing] : copiesCarried(top, parent)) newParents_.emplace(copy, landing);
        for (const auto& [top, parent] : newParents_) takenAlong(top, false, moved_);
        for (size_t i = 0; i < env.d.objects.size(); ++i) {
            const ObjectHandle& link = env.object(i);
            if (!Uml::isAssociationClass(link.type())) continue;
            Links& l = links_[i];
            const ObjectHandle model = link.parent();
            for (const Uml::AssociationRole& end : endRoles(link.type())) {
                for (const ObjectHandle& e : link.getAssociation(end, Ardo::TARGETFROMCLASS)) {
                    l.ends.push_back(env.indexOf(e));
                    // An end moved into reach keeps the chain it was reached
                    // through: any chain counts, also where none is needed,
                    // and a move of the end leaves the chain behind.
                    const std::vector<ObjectHandle> chain = chainReferences(model, e.parent());
                    if (!endWithoutChain(model, e) || !reachedAfterTheMove(link, e) || !chain.empty())
                        l.movable.push_back(l.ends.back());
                    for (const ObjectHandle& ref : chain) {
                        size_t k = env.indexOf(ref);
                        l.chain.push_back(k);
                        target_.emplace(k, referredBy(ref).uniqueId());
                    }
                }
            }
        }
        if (call.op == Op::Delete) takenAlong(r.object, true, doomed_);
        // The children a child list leaves out are deleted.
        if (call.op == Op::SetChildren) {
            const std::set<ObjectHandle> listed(r.peers.begin(), r.peers.end());
            for (const ObjectHandle& c : Ardo::handleList(r.object.implementation()->getChildren(
                     childRoleNamed(r.object.type(), call.what), Uml::Class())))
                if (!listed.count(c)) takenAlong(c, true, doomed_);
        }
    }

    // The connections (by their place before the call) that the other
    // backends delete along with the call: those with an end in what the
    // call deletes, and those the environment deleted because a reference of
    // a chain to their end went or changed.
    std::vector<size_t> due(const Snapshot& envAfter) const {
        std::vector<size_t> result;
        for (const auto& [i, l] : links_) {
            bool due = doomed_.count(i) != 0;
            if (!due && gone(envAfter, i)) {
                for (size_t e : l.ends) due = due || gone(envAfter, e);
                for (size_t k : l.chain) due = due || gone(envAfter, k) || retargeted(envAfter, k);
                // An end, or a reference of a chain to it, moved elsewhere.
                for (size_t k : l.movable) due = due || moved_.count(k);
                for (size_t k : l.chain) due = due || moved_.count(k);
            }
            if (due) result.push_back(i);
        }
        return result;
    }

private:
    struct Links {
        std::vector<size_t> ends;
        std::vector<size_t> movable;  // the ends whose move may take them out of reach
        std::vector<size_t> chain;
    };

    ObjectHandle parentAfterTheMove(const ObjectHandle& o) const {
        auto it = newParents_.find(o);
        return it == newParents_.end() ? o.parent() : it->second;
    }

    // Whether the connection reaches the end without a chain of references
    // where the move leaves both.
    bool reachedAfterTheMove(const ObjectHandle& link, const ObjectHandle& end) const {
        const ObjectHandle model = parentAfterTheMove(link), holder = parentAfterTheMove(end);
        return holder == model || (stereotypeOf(holder) == "Model" && parentAfterTheMove(holder) == model);
    }

    bool gone(const Snapshot& after, size_t i) const { return !after.holds(before_.ids[i]); }

    bool retargeted(const Snapshot& after, size_t k) const {
        return gone(after, k) || referredBy(before_.object(k)).uniqueId() != target_.at(k);
    }

    // Enters in `places` what a move takes along (the subtree) or what a
    // deletion takes along in every backend (the subtree and the objects
    // derived from anything in it, and the connections that end there).
    void takenAlong(const ObjectHandle& start, bool deleted, std::set<size_t>& places) {
        std::vector<ObjectHandle> work{start};
        while (!work.empty()) {
            ObjectHandle o = work.back();
            work.pop_back();
            if (!places.insert(before_.indexOf(o)).second) continue;
            for (const ObjectHandle& c : o.GetAllChildren()) work.push_back(c);
            if (!deleted) continue;
            for (const ObjectHandle& d : o.derived()) work.push_back(d);
            for (const ObjectHandle& d : o.instances()) work.push_back(d);
            for (const Uml::AssociationRole& role : Uml::peerRolesInherited(o.type()))
                if (hasAssociationClass(role))
                    for (const ObjectHandle& link : o.getAssociation(role, Ardo::LINKS)) work.push_back(link);
        }
    }

    const Snapshot& before_;
    std::map<ObjectHandle, ObjectHandle> newParents_;
    std::set<size_t> moved_;
    std::map<size_t, Links> links_;
    std::map<size_t, uint32_t> target_;
    std::set<size_t> doomed_;
};

// ---- the check ----

std::string linesOnlyIn(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::string text = linesMissingFrom(a, b);
    return text.empty() ? "  (none)\n" : text;
}

std::string changes(const std::string& what, const std::vector<std::string>& before,
                    const std::vector<std::string>& after) {
    return what + ":\nlines only before:\n" + linesOnlyIn(before, after) + "lines only after:\n" +
           linesOnlyIn(after, before);
}

// Where an object holds fewer or more children in a role than the role
// allows, or "".
std::string outsideMultiplicity(const ModelDescription& d) {
    for (const auto& [path, o] : d.objects)
        for (const Uml::CompositionChildRole& role : Uml::containedChildRolesInherited(o.type())) {
            const int64_t min = role.min(), max = role.max();
            if (min <= 0 && max < 0) continue;
            const auto count = static_cast<int64_t>(
                Ardo::handleList(o.implementation()->getChildren(role, Uml::Class())).size());
            if (count < min || (max >= 0 && count > max))
                return path + " holds " + std::to_string(count) + " children in role " +
                       Uml::effectiveRoleName(role);
        }
    return "";
}

// Whether a derived object lacks the copy of a child of its archetype: the
// environment takes away the copy of a connection with an end or a
// reference of its chain, and the in-memory store, which holds every
// inherited child, cannot write such a model.
bool lacksAnInheritedChild(const ModelDescription& d) {
    for (const auto& [path, o] : d.objects)
        if (lacksAnInheritedChild(o)) return true;
    return false;
}

class Check {
public:
    explicit Check(const std::string& folder) {
        for (size_t i = 0; i < kBackends; ++i) {
            models_[i].backend = backends[i];
            models_[i].file = folder + "/plant" + backends[i]->extension;
        }
        ArdoTest::writeFile(models_[qarn].file, ArdoTest::readFile(PLANT_PROJECT));
        open(models_[qarn]);
        for (size_t i : {mem, xml}) {
            Model& m = models_[i];
            m.network.reset(new Ardo::DispatchingDataNetwork(Cormel::diagram));
            m.network->CreateNew(m.file, m.backend->metaLocator, Cormel::RootFolder::metaClass,
                                 Ardo::CHANGES_LOST_DEFAULT);
            *m.network = *models_[qarn].network;
            m.describe();
        }
    }

    // "" when the three models are alike.
    std::string alike() const { return alike(mem, xml) + alike(mem, qarn); }

    // "" when the two backends' models are alike.
    std::string alike(size_t i, size_t j) const {
        if (models_[i].lines() == models_[j].lines()) return "";
        return std::string("lines only in ") + backends[i]->name + ":\n" +
               linesOnlyIn(models_[i].lines(), models_[j].lines()) + "lines only in " + backends[j]->name + ":\n" +
               linesOnlyIn(models_[j].lines(), models_[i].lines());
    }

    // Tells `progress` what each backend did with a call as soon as it did
    // it.
    void tellProgress(std::function<void(const std::string&)> progress) { progress_ = std::move(progress); }

    // The models' description (they are alike between calls).
    const Snapshot& common() const { return *models_[mem].now; }

    // Makes the call in every backend as its class says; "" or what went
    // wrong. `apart` (inside a run that fails, which takes back whatever its
    // calls did): a call that a backend takes by design where another
    // refuses it is made there too, and the models part; each is classified
    // on its own model then, and held only to those that were alike with it
    // before the call.
    std::string call(const Call& call, bool apart = false) {
        std::array<std::optional<Snapshot>, kBackends> before;
        for (size_t i = 0; i < kBackends; ++i) before[i].swap(models_[i].now);
        // Each backend by the first one whose model was alike with its own.
        std::array<size_t, kBackends> kind{mem, xml, qarn};
        for (size_t i = 0; i < kBackends; ++i)
            for (size_t j = 0; j < i; ++j)
                if (kind[i] == i && before[j]->d.lines == before[i]->d.lines) kind[i] = kind[j];
        std::array<std::optional<Resolved>, kBackends> r;
        for (size_t i = 0; i < kBackends; ++i) {
            try {
                r[i] = resolve(*before[i], call);
            } catch (const std::runtime_error&) {
                // A model apart from the one the call was chosen on may lack
                // an object it names.
                if (!apart || kind[i] == kind[mem]) throw;
            }
        }
        std::array<Plan, kBackends> plans;
        for (size_t i = 0; i < kBackends; ++i)
            if (r[i] && kind[i] == i) plans[i] = classify(call, *r[i]);
        auto act = [&](size_t i) { return plans[kind[i]].act[i]; };
        std::optional<EnvironmentDeletions> deletions;
        if (r[qarn] && act(qarn) == Act::Apply) deletions.emplace(*before[qarn], call, *r[qarn]);

        std::array<std::optional<std::string>, kBackends> refusal;  // of each backend that made the call
        auto took = [&](size_t i) { return refusal[i] && refusal[i]->empty(); };
        // Whether the backend is held to the others of its kind: not where
        // the call is made apart from them.
        auto held = [&](size_t i) {
            return act(i) == Act::Apply || (act(i) == Act::Follow && took(qarn) && kind[qarn] == kind[i]);
        };
        std::array<bool, kBackends> madeApart{};
        auto outcome = [&](size_t i) {
            return std::string("  ") + backends[i]->name + ": " +
                   (!r[i]                  ? "not made (its model lacks an object the call names)"
                    : refusal[i]           ? (took(i) ? "taken" : "refused: " + *refusal[i]) +
                                                 (madeApart[i] ? " (made apart)" : "")
                    : act(i) == Act::Follow ? "not made (the environment refused it)"
                                            : "not made (taken by design)");
        };
        // The environment first where the others follow what it does, and
        // last otherwise: a call it never returns from has the others'
        // answers told.
        const bool follow = std::any_of(plans.begin(), plans.end(), [](const Plan& p) {
            return std::find(p.act.begin(), p.act.end(), Act::Follow) != p.act.end();
        });
        const std::array<size_t, kBackends> order = follow ? std::array<size_t, kBackends>{qarn, mem, xml}
                                                           : std::array<size_t, kBackends>{mem, xml, qarn};
        std::array<std::string, kBackends> unreadable;
        std::string failure;
        for (size_t i : order) {
            if (!r[i]) continue;
            madeApart[i] = apart && !held(i) && act(i) != Act::Refuses;
            if (!madeApart[i] && (act(i) == Act::Skip || (act(i) == Act::Follow && !took(qarn)))) continue;
            try {
                perform(call, *r[i]);
                refusal[i] = "";
            } catch (const Ardo::ardo_exception& e) {
                refusal[i] = std::string(e.what()).empty() ? "(no message)" : e.what();
            } catch (const std::exception& e) {
                refusal[i] = std::string("(another type of exception) ") + e.what();
                failure += std::string(backends[i]->name) + " threw another type of exception than ardo_exception\n";
            }
            try {
                models_[i].describe();
            } catch (const Ardo::ardo_exception& e) {
                unreadable[i] = e.what();
            }
            if (progress_)
                progress_(outcome(i) + (!took(i) && unreadable[i].empty() && models_[i].lines() != before[i]->d.lines
                                            ? " (its model changed)"
                                            : ""));
        }
        std::string outcomes;
        for (size_t i = 0; i < kBackends; ++i) outcomes += outcome(i) + "\n";
        std::array<std::optional<bool>, kBackends> taken;  // by the backends held to each other, by kind
        for (size_t i = 0; i < kBackends; ++i) {
            if (r[i] && act(i) == Act::Refuses && took(i))
                failure += std::string(backends[i]->name) + " took a call it refuses by design\n";
            // Made where it must be taken as the others take it.
            if (!refusal[i] || madeApart[i] || !held(i)) continue;
            std::optional<bool>& others = taken[kind[i]];
            if (others && *others != took(i)) failure += "the backends disagree on taking the call\n";
            others = took(i);
        }
        for (size_t i = 0; i < kBackends; ++i) {
            try {
                if (!models_[i].now && unreadable[i].empty()) models_[i].describe();
            } catch (const Ardo::ardo_exception& e) {
                unreadable[i] = e.what();
            }
            if (!unreadable[i].empty())
                return outcomes + failure + std::string(backends[i]->name) +
                       "'s model can not be read after the call: " + unreadable[i] + "\n";
        }

        // The environment's deletions by design, followed by those held to it.
        auto followsTheEnvironment = [&](size_t i) { return took(i) && !madeApart[i] && kind[i] == kind[qarn]; };
        if (deletions && took(qarn)) {
            const std::vector<size_t> due = deletions->due(*models_[qarn].now);
            for (size_t i : {mem, xml})
                if (followsTheEnvironment(i)) failure += deleteAlong(models_[i], *before[i], due);
        }
        if (took(qarn) && !madeApart[qarn] && (call.op == Op::Move || call.op == Op::SetChildren))
            for (size_t i : {mem, xml})
                if (followsTheEnvironment(i))
                    failure += membersLeftAlong(models_[i], *before[i], *before[qarn], *models_[qarn].now);

        for (size_t i = 0; i < kBackends; ++i)
            if (!took(i) && models_[i].lines() != before[i]->d.lines)
                failure += changes(std::string(backends[i]->name) + " did not take the call, but its model changed",
                                   before[i]->d.lines, models_[i].lines());
        if (!apart) {
            failure += alike();
        } else {
            for (size_t i = 0; i < kBackends; ++i)
                for (size_t j = i + 1; j < kBackends; ++j)
                    if (kind[i] == kind[j] && r[i] && !madeApart[i] && !madeApart[j]) failure += alike(i, j);
        }
        if (failure.empty()) return "";
        const Plan& plan = plans[kind[mem]];
        return outcomes +
               (plan.difference ? std::string("  (a difference by design: ") + plan.difference + ")\n" : "") + failure;
    }

    // Makes the calls `next` gives (until it gives none) inside one
    // all-or-nothing run of each network, each run inside the one before in
    // the order the calls are made in, and fails the work after them where
    // the run says so. A failed run must leave every model as it was, and a
    // run that does not fail what its calls left. `made` is told each call as
    // it is made, and the run's calls grow by it. "" or what went wrong.
    template <class Next, class Made>
    std::string run(Call& run, const Next& next, const Made& made) {
        std::array<std::vector<std::string>, kBackends> before, atEnd;
        for (size_t i = 0; i < kBackends; ++i) before[i] = models_[i].lines();
        const bool fails = run.what == "fails";
        std::string failure;
        Nesting nesting;
        nesting.work = [&] {
            while (std::optional<Call> c = next(common())) {
                run.inner.push_back(*c);
                made(*c);
                failure = guardedCall(*c, fails);
                if (!failure.empty()) {
                    failure = "  inside the run, at " + printCall(*c) + ":\n" + failure;
                    throw RunEnds();
                }
            }
            for (size_t i = 0; i < kBackends; ++i) atEnd[i] = models_[i].lines();
            if (fails) throw RunEnds();
        };
        try {
            nest(nesting, 0);
        } catch (const RunEnds&) {
        }
        for (size_t i = 0; i < kBackends; ++i)
            if (!nesting.escaped[i].empty())
                failure += std::string(backends[i]->name) + "'s all-or-nothing run " + nesting.escaped[i] + "\n";
        for (Model& m : models_) {
            try {
                m.describe();
            } catch (const Ardo::ardo_exception& e) {
                return failure + std::string(m.backend->name) + "'s model can not be read after the run: " +
                       e.what() + "\n";
            }
        }
        // A call inside that failed ended the run: its models are not
        // compared.
        if (failure.rfind("  inside the run", 0) == 0) return failure;
        for (size_t i = 0; i < kBackends; ++i) {
            const std::vector<std::string>& expected = fails ? before[i] : atEnd[i];
            if (models_[i].lines() != expected)
                failure += changes(std::string(backends[i]->name) +
                                       (fails ? "'s model is not as it was before the run that failed"
                                              : "'s model is not as the calls of the run left it"),
                                   expected, models_[i].lines());
        }
        return failure + alike();
    }

    // A call outside runs or inside one; "" or what went wrong.
    std::string guardedCall(const Call& c, bool apart = false) {
        try {
            return c.op == Op::Reopen ? reopen() : call(c, apart);
        } catch (const std::runtime_error& e) {
            // A replayed call that names an object the models do not hold.
            return std::string(e.what()) + "\n";
        } catch (const Ardo::ardo_exception& e) {
            // A model the call left in a state its backend cannot read.
            return std::string("a model could not be read after the call: ") + e.what() + "\n";
        }
    }

    // Saves every model and opens it again; "" or what went wrong. A model
    // that a backend cannot write or read by design is left open as it is:
    // the in-memory store's while a derived object lacks an inherited child,
    // and the XML document while the model holds fewer or more children in a
    // role than it takes (only the XML backend checks, when it reads).
    std::string reopen() {
        std::string failure;
        const bool memWrites = !lacksAnInheritedChild(models_[mem].now->d);
        const bool xmlReads = outsideMultiplicity(models_[mem].now->d).empty();
        for (size_t i : {mem, xml, qarn}) {
            if ((i == mem && !memWrites) || (i == xml && !xmlReads)) continue;
            Model& m = models_[i];
            const std::vector<std::string> saved = m.lines();
            try {
                m.network->CloseWithUpdate();
            } catch (const Ardo::ardo_exception& e) {
                return std::string(m.backend->name) + " could not save its model: " + e.what() + "\n";
            }
            try {
                open(m);
            } catch (const Ardo::ardo_exception& e) {
                return std::string(m.backend->name) + " could not open its saved model again: " + e.what() + "\n";
            }
            if (m.lines() != saved)
                failure += changes(std::string(m.backend->name) + " reopened another model", saved, m.lines());
        }
        return failure + alike();
    }

private:
    // Ends the work of an all-or-nothing run: thrown where the run fails,
    // and where something else came out of a backend's run, so that the
    // runs around it take back their changes too.
    struct RunEnds {};

    struct Nesting {
        std::function<void()> work;
        std::array<std::string, kBackends> escaped;  // how each backend's run ended otherwise than its work
    };

    // Runs the work inside the runs of the networks from `level` on.
    void nest(Nesting& nesting, size_t level) {
        static constexpr size_t order[kBackends] = {qarn, mem, xml};
        if (level == kBackends) return nesting.work();
        const size_t i = order[level];
        bool workFailed = false;
        try {
            models_[i].network->allOrNothing([&] {
                try {
                    nest(nesting, level + 1);
                } catch (...) {
                    workFailed = true;
                    throw;
                }
            });
        } catch (const RunEnds&) {
            throw;
        } catch (const std::exception& e) {
            nesting.escaped[i] = std::string("ended with another exception than its work's: ") + e.what();
            throw RunEnds();
        }
        if (workFailed) {
            nesting.escaped[i] = "returned though its work failed";
            throw RunEnds();
        }
    }

    static void open(Model& m) {
        m.network.reset(new Ardo::DispatchingDataNetwork(Cormel::diagram));
        m.network->OpenExisting(m.file, "", Ardo::CHANGES_LOST_DEFAULT);
        m.describe();
    }

    // Deletes in m the connections the environment deleted by design along
    // with the call (by their place before it); "" or what went wrong.
    static std::string deleteAlong(Model& m, const Snapshot& before, const std::vector<size_t>& due) {
        for (size_t k : due) {
            // Gone already, with the call or with one deleted before it.
            if (!m.now->holds(before.ids[k])) continue;
            try {
                before.object(k).implementation()->setParent(nullptr, Ardo::noParentRole, false);
            } catch (const Ardo::ardo_exception& e) {
                return std::string(m.backend->name) + " could not delete " + before.path(k) +
                       ", which the environment deleted along with the call: " + e.what() + "\n";
            }
            m.describe();
        }
        return "";
    }

    // Undoes in m what the environment undid by design where a call moved
    // objects (by their place before the call; `env` before and after it): a
    // set lets go of a member that no longer lies beside it. "" or what went
    // wrong.
    static std::string membersLeftAlong(Model& m, const Snapshot& before, const Snapshot& envBefore,
                                        const Snapshot& envAfter) {
        struct Members {
            size_t at;
            Uml::AssociationRole role;
            std::set<ObjectHandle> members;
        };
        // Every set's members, and the sets the environment let go of some of.
        std::vector<Members> all;
        std::vector<std::pair<Members, std::vector<Ardo::ObjectImplementation*>>> letGo;
        for (size_t k = 0; k < before.d.objects.size(); ++k) {
            const ObjectHandle& o = before.object(k);
            if (!m.now->holds(before.ids[k]) || stereotypeOf(o) != "Set") continue;
            const bool envHolds = envAfter.holds(envBefore.ids[k]);
            for (const Uml::AssociationRole& role : plainRoles(o.type())) {
                if (!isMembership(role) || std::string(Uml::Class(role.target()).stereotype()) == "Set") continue;
                Members held{k, role, o.getAssociation(role, Ardo::PEERS)};
                all.push_back(held);
                if (!envHolds) continue;
                const std::set<ObjectHandle> envMembers = envBefore.object(k).getAssociation(role, Ardo::PEERS);
                std::vector<Ardo::ObjectImplementation*> kept;
                for (const ObjectHandle& member : held.members) {
                    auto at = before.byId.find(member.uniqueId());
                    if (member.parent() == o.parent() || at == before.byId.end() ||
                        envMembers.count(envBefore.object(at->second)))
                        kept.push_back(member.implementation());
                }
                if (kept.size() != held.members.size()) letGo.emplace_back(std::move(held), std::move(kept));
            }
        }
        if (letGo.empty()) return "";
        size_t k = 0;
        try {
            for (const auto& [held, kept] : letGo) {
                k = held.at;
                before.object(k).implementation()->setAssociation(held.role, kept, Ardo::PEERS, false);
            }
            // The environment lets go of them inside itself, and passes that
            // on to no set derived from those: the others keep what they had.
            for (const Members& held : all) {
                k = held.at;
                const ObjectHandle& o = before.object(k);
                if (std::any_of(letGo.begin(), letGo.end(), [&](const auto& l) { return l.first.at == k; })) continue;
                if (o.getAssociation(held.role, Ardo::PEERS) == held.members) continue;
                std::vector<Ardo::ObjectImplementation*> had;
                for (const ObjectHandle& member : held.members) had.push_back(member.implementation());
                o.implementation()->setAssociation(held.role, had, Ardo::PEERS, false);
            }
        } catch (const Ardo::ardo_exception& e) {
            return std::string(m.backend->name) + " could not let go of the members of " + before.path(k) +
                   " the environment let go of along with the move: " + e.what() + "\n";
        }
        m.describe();
        return "";
    }

    std::array<Model, kBackends> models_;
    std::function<void(const std::string&)> progress_;
};

// ---- choosing calls ----

// Chooses a call from the model's description alone: objects by their place
// in the path order, meta objects in their fixed order, so that one seed
// gives the same calls whatever the backends' ids.
class Chooser {
public:
    // `number` ends the names of the objects the call makes.
    Chooser(const Snapshot& m, std::mt19937& rng, std::string number) : m_(m), rng_(rng), number_(std::move(number)) {}

    // A call of any kind; now and then an all-or-nothing run, mostly one
    // that fails, whose calls are chosen as it goes on (chooseInside).
    Call choose() {
        if (chance(6)) return Call{Op::AllOrNothing, "", chance(70) ? "fails" : "succeeds", "", {}};
        return chooseInside();
    }

    // A call of any kind but a run.
    Call chooseInside() {
        for (;;) {
            size_t kind = below(100);
            std::optional<Call> call = kind < 10   ? setAttribute()
                                       : kind < 19 ? createChild()
                                       : kind < 29 ? derive()
                                       : kind < 36 ? connect()
                                       : kind < 41 ? setEnd()
                                       : kind < 52 ? setLinks()
                                       : kind < 57 ? setLinkObjects()
                                       : kind < 66 ? remove()
                                       : kind < 74 ? copy()
                                       : kind < 88 ? move()
                                                   : setChildren();
            if (call) return *call;
        }
    }

private:
    // The engine's numbers are the same everywhere; the standard
    // distributions' are not, and would give another call sequence elsewhere.
    size_t below(size_t n) { return rng_() % n; }
    bool chance(size_t percent) { return below(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[below(v.size())];
    }

    const ObjectHandle& object(size_t i) const { return m_.object(i); }
    const std::string& path(size_t i) const { return m_.path(i); }
    const std::string& path(const ObjectHandle& o) const { return m_.path(m_.indexOf(o)); }

    // The objects that pass the test; never one the description does not
    // tell apart from another, as a call on it may mean the other in another
    // backend, which may differ in what no line shows (a value held as its
    // own or its archetype's).
    template <class Pred>
    std::vector<size_t> objects(Pred pred) const {
        std::vector<size_t> result;
        for (size_t i = 0; i < m_.d.objects.size(); ++i)
            if (!m_.d.alike[i] && pred(object(i))) result.push_back(i);
        return result;
    }
    std::vector<size_t> all() const {
        return objects([](const ObjectHandle&) { return true; });
    }
    std::vector<size_t> ofClass(const Uml::Class& cls) const {
        return objects([&](const ObjectHandle& o) { return Uml::derivesFrom(o.type(), cls); });
    }
    // The paths of `count` different members of the list, sorted.
    std::vector<std::string> some(std::vector<size_t> list, size_t count) {
        std::vector<std::string> chosen;
        while (chosen.size() < count && !list.empty()) {
            size_t k = below(list.size());
            chosen.push_back(path(list[k]));
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(k));
        }
        std::sort(chosen.begin(), chosen.end());
        return chosen;
    }

    std::string newName(const char* prefix) { return prefix + number_; }

    std::optional<Call> setAttribute() {
        size_t i = pick(all());
        const ObjectHandle& o = object(i);
        // Positions are places in the environment, which keeps them apart
        // from the archetype's and not at all outside models: never set.
        std::vector<Uml::Attribute> attributes;
        for (const Uml::Attribute& a : Uml::attributesInherited(o.type()))
            if (std::string(a.name()) != "position") attributes.push_back(a);
        if (attributes.empty()) return std::nullopt;
        const Uml::Attribute a = pick(attributes);
        const std::string name = a.name(), type = a.type();
        std::string value;
        if (name == "name") {
            // Now and then the name of a sibling of the same class: two
            // siblings alike but for their content.
            std::vector<std::string> names;
            if (ObjectHandle p = o.parent())
                for (const ObjectHandle& s : p.GetAllChildren()) {
                    std::string n;
                    if (s != o && s.type() == o.type() && s.GetStrValue(std::string("name"), n)) names.push_back(n);
                }
            std::sort(names.begin(), names.end());
            value = !names.empty() && chance(40) ? pick(names) : chance(10) ? "" : newName("n");
        } else if (type == "Integer") {
            value = std::to_string(static_cast<int>(below(2000)) - 1000);
        } else if (type == "Real") {
            value = std::to_string(below(1000)) + ".5";
        } else if (type == "Boolean") {
            value = chance(50) ? "true" : "false";
        } else {
            value = chance(10) ? "" : chance(50) ? std::to_string(below(100)) + ".25" : newName("v");
        }
        return Call{Op::SetAttribute, path(i), name, value, {}};
    }

    // Mostly in or around an archetype.
    std::optional<Call> createChild() {
        size_t p = chance(50) ? pickNear(all()) : pick(all());
        std::set<Uml::CompositionChildRole> roles = Uml::containedChildRolesInherited(object(p).type());
        if (roles.empty()) return std::nullopt;
        const Uml::CompositionChildRole role = pick(std::vector<Uml::CompositionChildRole>(roles.begin(), roles.end()));
        std::vector<Uml::Class> classes;
        for (const Uml::Class& c : Uml::classWithDescendants(role.target()))
            if (!c.isAbstract() && !Uml::isAssociationClass(c)) classes.push_back(c);
        if (classes.empty()) return std::nullopt;
        return Call{Op::CreateChild, path(p), pick(classes).name(), newName("n"), {}};
    }

    std::optional<Call> derive() {
        std::vector<size_t> archetypes = objects([](const ObjectHandle& o) { return static_cast<bool>(o.parent()); });
        if (archetypes.empty()) return std::nullopt;
        // A task now and then, wherever it lies (an inherited copy, one
        // inside an instance).
        if (chance(30)) keepIfAny(archetypes, [&](size_t k) { return isTask(object(k)); });
        size_t a = chance(60) ? pickNear(archetypes) : pick(archetypes);
        const ObjectHandle& archetype = object(a);
        const Uml::Class cls = archetype.type();
        std::vector<size_t> parents = objects([&](const ObjectHandle& o) { return takesChild(o.type(), cls); });
        notInInstancesMostly(parents, true);
        if (parents.empty()) return std::nullopt;
        // Beside the archetype mostly; else inside a derived object (an
        // inherited copy, an instance), or kin to the archetype (inside it,
        // inside what derives from it: refused), or anywhere.
        const size_t where = below(100);
        std::string parent;
        if (where < 45) {
            parent = path(archetype.parent());
        } else {
            if (where < 75)
                keepIfAny(parents, [&](size_t k) { return insideDerived(object(k)); });
            else if (where < 85)
                keepIfAny(parents, [&](size_t k) { return kin(object(k), archetype); });
            parent = path(pick(parents));
        }
        return Call{Op::Derive, parent, chance(60) ? "subtype" : "instance", chance(50) ? newName("d") : "", {path(a)}};
    }

    // Nothing moves into or out of an instance, or is made in one, by
    // design: such calls now and then. The places (parents) in an instance,
    // or the objects (children) inside one, go from the list mostly.
    void notInInstancesMostly(std::vector<size_t>& list, bool places) {
        if (chance(15)) return;
        keepIfAny(list, [&](size_t k) {
            for (ObjectHandle a = places ? object(k) : object(k).parent(); a; a = a.parent())
                if (a.isInstance()) return false;
            return true;
        });
    }

    static bool isTask(const ObjectHandle& o) { return o.type() == Cormel::TaskInstance::metaClass; }

    bool anyAlike(const std::vector<size_t>& list) const {
        return std::any_of(list.begin(), list.end(), [&](size_t k) { return m_.d.alike[k]; });
    }

    // Keeps the members of the list that pass the test, where any does.
    template <class Test>
    static void keepIfAny(std::vector<size_t>& list, const Test& test) {
        std::vector<size_t> kept;
        for (size_t k : list)
            if (test(k)) kept.push_back(k);
        if (!kept.empty()) list = std::move(kept);
    }

    // Whether `place` lies where moves, child lists and derives meet the
    // archetypes and derived objects of `o` or of one of its ancestors
    // (insideItsKin). Such a call of `o` itself is refused by design.
    static bool kin(const ObjectHandle& place, const ObjectHandle& o) {
        for (ObjectHandle a = o; a; a = a.parent())
            if (insideItsKin(place, a)) return true;
        return false;
    }

    std::optional<Call> connect() {
        size_t p = pick(all());
        const ObjectHandle& model = object(p);
        std::vector<Uml::Class> classes;
        for (const Uml::CompositionChildRole& role : Uml::containedChildRolesInherited(model.type()))
            for (const Uml::Class& c : Uml::classWithDescendants(role.target()))
                if (!c.isAbstract() && Uml::isAssociationClass(c)) classes.push_back(c);
        if (classes.empty()) return std::nullopt;
        const Uml::Class cls = pick(classes);
        std::vector<std::string> ends;
        for (const Uml::AssociationRole& end : endRoles(cls)) {
            std::vector<size_t> candidates = objects([&](const ObjectHandle& o) {
                return Uml::derivesFrom(o.type(), end.target()) && endTaken(model, o);
            });
            if (candidates.empty()) return std::nullopt;
            ends.push_back(path(pick(candidates)));
        }
        return Call{Op::Connect, path(p), cls.name(), chance(50) ? newName("c") : "", ends};
    }

    std::optional<Call> setEnd() {
        std::vector<size_t> links = objects([](const ObjectHandle& o) { return Uml::isAssociationClass(o.type()); });
        if (links.empty()) return std::nullopt;
        size_t c = pick(links);
        const Uml::AssociationRole end = pick(endRoles(object(c).type()));
        const ObjectHandle model = object(c).parent();
        bool anywhere = chance(15);
        std::vector<size_t> candidates = objects([&](const ObjectHandle& o) {
            return Uml::derivesFrom(o.type(), end.target()) && (anywhere || endTaken(model, o));
        });
        if (candidates.empty()) return std::nullopt;
        return Call{Op::SetEnd, path(c), Uml::effectiveRoleName(end), "", {path(pick(candidates))}};
    }

    // Over a plain role mostly; now and then peers over a role with an
    // association class, which only the environment takes.
    std::optional<Call> setLinks() {
        size_t i = pick(all());
        const ObjectHandle& o = object(i);
        std::vector<Uml::AssociationRole> roles = chance(10) ? classRoles(o.type()) : plainRoles(o.type());
        if (roles.empty()) return std::nullopt;
        const Uml::AssociationRole role = pick(roles);
        std::vector<size_t> candidates = ofClass(role.target());
        // A set holds members beside it; now and then one from elsewhere.
        if (isMembership(role) && !chance(15)) {
            const ObjectHandle parent = o.parent();
            candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                            [&](size_t k) { return object(k).parent() != parent; }),
                             candidates.end());
        }
        size_t count;
        if (role.max() == 1)
            count = chance(70) ? 1 : chance(50) ? 0 : 2;
        else
            count = below(4);
        return Call{Op::SetLinks, path(i), Uml::effectiveRoleName(role), "", some(candidates, count)};
    }

    // A hierarchy copied with the model copier onto an object of its class:
    // one that holds children mostly, onto an existing object (an archetype
    // with derived objects, one inside a derived object...) or a new one.
    std::optional<Call> copy() {
        const bool withChildren = chance(85);
        std::vector<size_t> sources = objects([&](const ObjectHandle& o) {
            return o.parent() && (!withChildren || !o.GetAllChildren().empty());
        });
        if (sources.empty()) return std::nullopt;
        const size_t s = pick(sources);
        const ObjectHandle& source = object(s);
        const Uml::Class cls = source.type();
        if (chance(40)) {
            std::vector<size_t> parents = objects([&](const ObjectHandle& o) { return takesChild(o.type(), cls); });
            if (parents.empty()) return std::nullopt;
            return Call{Op::Copy, path(s), "new", "", {path(pick(parents))}};
        }
        // Onto itself or into its own subtree the copy is refused alike
        // everywhere, before anything changes: now and then.
        const bool anywhere = chance(5);
        std::vector<size_t> destinations = objects(
            [&](const ObjectHandle& o) { return o.type() == cls && (anywhere || !atOrBelow(o, source)); });
        if (destinations.empty()) return std::nullopt;
        return Call{Op::Copy, path(s), "onto", "", {path(pick(destinations))}};
    }

    // An end's link objects over a role with an association class: those it
    // has, and some it takes from elsewhere (their end moves to it). A role
    // of one peer is given two now and then.
    std::optional<Call> setLinkObjects() {
        // Half the time an object that holds at most one link object over a role.
        const bool ofOne = chance(50);
        auto roles = [&](const ObjectHandle& o) {
            std::vector<Uml::AssociationRole> found;
            for (const Uml::AssociationRole& r : classRoles(o.type()))
                if (!ofOne || r.max() == 1) found.push_back(r);
            return found;
        };
        std::vector<size_t> holders = objects([&](const ObjectHandle& o) { return !roles(o).empty(); });
        if (holders.empty()) return std::nullopt;
        size_t i = pick(holders);
        const ObjectHandle& o = object(i);
        const Uml::AssociationRole role = pick(roles(o));
        const Uml::Class linkClass = Uml::Association(role.parent()).assocClass();
        const std::set<ObjectHandle> current = o.getAssociation(role, Ardo::LINKS);
        std::vector<size_t> held;
        for (const ObjectHandle& l : current) held.push_back(m_.indexOf(l));
        if (anyAlike(held)) return std::nullopt;
        std::vector<size_t> candidates = objects([&](const ObjectHandle& l) {
            return Uml::derivesFrom(l.type(), linkClass) && !current.count(l) && !insideInstance(l);
        });
        const size_t count = role.max() == 1 ? (chance(70) ? 1 : 2) : 1 + below(2);
        std::vector<std::string> links;
        for (const ObjectHandle& l : current) links.push_back(path(l));
        for (const std::string& l : some(candidates, count > links.size() ? count - links.size() : 0))
            links.push_back(l);
        std::sort(links.begin(), links.end());
        return Call{Op::SetLinkObjects, path(i), Uml::effectiveRoleName(role), "", links};
    }

    // Mostly eraseObject; now and then setParent(null) under the object's
    // role.
    std::optional<Call> remove() {
        std::vector<size_t> children = objects([](const ObjectHandle& o) { return static_cast<bool>(o.parent()); });
        if (children.empty()) return std::nullopt;
        const size_t i = pickNear(children);
        std::string role;
        if (chance(20)) role = roleName(childRolesFor(object(i).parent().type(), object(i).type()));
        return Call{Op::Delete, path(i), role, "", {}};
    }

    // An object moved to another parent, mostly one in or around an
    // archetype, now and then into a copy of the object or of one of its
    // ancestors, into kin of it (mostly refused), into any task (or anywhere,
    // or the root or a folder itself: refused), its role named now and then.
    std::optional<Call> move() {
        const bool anything = chance(4);
        std::vector<size_t> movable =
            objects([&](const ObjectHandle& o) { return anything || (o.parent() && !isFolder(o)); });
        // An inherited copy moves with its archetype alone: seldom.
        if (!chance(15))
            keepIfAny(movable, [&](size_t k) { return !inheritedCopy(object(k)) || insideInstance(object(k)); });
        notInInstancesMostly(movable, false);
        // Half the time a task, which nests in any other.
        const bool task = chance(50);
        if (task) keepIfAny(movable, [&](size_t k) { return isTask(object(k)); });
        if (movable.empty()) return std::nullopt;
        const size_t i = task ? pick(movable) : pickNear(movable);
        const ObjectHandle& o = object(i);
        const bool anywhere = chance(5);
        std::vector<size_t> parents =
            objects([&](const ObjectHandle& p) { return anywhere || takesChild(p.type(), o.type()); });
        notInInstancesMostly(parents, true);
        if (parents.empty()) return std::nullopt;
        const size_t where = below(100);
        if (where < 25) {
            std::vector<ObjectHandle> copies;
            for (ObjectHandle a = o; a; a = a.parent())
                for (const ObjectHandle& c : allCopiesOf(a)) copies.push_back(c);
            keepIfAny(parents, [&](size_t k) {
                return std::any_of(copies.begin(), copies.end(),
                                   [&](const ObjectHandle& c) { return atOrBelow(object(k), c); });
            });
        } else if (where < 45) {
            keepIfAny(parents, [&](size_t k) { return kin(object(k), o); });
        } else if (where < 70) {
            // Any task, wherever it lies.
            keepIfAny(parents, [&](size_t k) { return isTask(object(k)); });
        }
        const size_t p = where < 70 ? pick(parents) : pickNear(parents);
        const std::vector<Uml::CompositionChildRole> roles = childRolesFor(object(p).type(), o.type());
        const std::string role = roles.size() > 1 || chance(30) ? roleName(roles) : "";
        return Call{Op::Move, path(i), role, "", {path(p)}};
    }

    // A parent's children under a role (or under the null role) set anew:
    // reordered, some left out (which deletes them), some taken in from
    // anywhere (now and then from kin of the parent), one named twice now
    // and then, or none at all. Never where the parent holds children the
    // description does not tell apart.
    std::optional<Call> setChildren() {
        const bool folders = chance(10);
        std::vector<size_t> parents = objects([&](const ObjectHandle& o) {
            return (folders || !isFolder(o)) && !Uml::containedChildRolesInherited(o.type()).empty();
        });
        notInInstancesMostly(parents, true);
        if (parents.empty()) return std::nullopt;
        const size_t p = pickNear(parents);
        const ObjectHandle& parent = object(p);
        if (anyAlike(childrenOf(parent, Uml::CompositionChildRole()))) return std::nullopt;
        const std::set<Uml::CompositionChildRole> roleSet = Uml::containedChildRolesInherited(parent.type());
        const std::vector<Uml::CompositionChildRole> roles(roleSet.begin(), roleSet.end());
        std::vector<Uml::CompositionChildRole> held;
        for (const Uml::CompositionChildRole& r : roles)
            if (!childrenOf(parent, r).empty()) held.push_back(r);
        // Mostly a role whose class is not abstract: the environment refuses
        // the others.
        std::vector<Uml::CompositionChildRole> choices;
        for (const Uml::CompositionChildRole& r : held)
            if (chance(15) || !Uml::Class(r.target()).isAbstract()) choices.push_back(r);
        Uml::CompositionChildRole role;
        if (!chance(20)) role = !choices.empty() && chance(80) ? pick(choices) : pick(roles);
        std::vector<size_t> list;
        if (!role || !chance(8)) {
            for (size_t c : childrenOf(parent, role))
                if (!chance(20)) list.push_back(c);
            std::vector<size_t> elsewhere = objects([&](const ObjectHandle& o) {
                return o.parent() && o.parent() != parent &&
                       (role ? Uml::derivesFrom(o.type(), role.target()) : takesChild(parent.type(), o.type()));
            });
            notInInstancesMostly(elsewhere, false);
            // From anywhere; now and then from kin of the parent.
            const size_t taken = elsewhere.empty() || chance(40) ? 0 : 1 + below(3);
            if (taken > 0 && chance(35)) keepIfAny(elsewhere, [&](size_t k) { return kin(parent, object(k)); });
            for (size_t k = 0; k < taken; ++k) list.push_back(chance(50) ? pickNear(elsewhere) : pick(elsewhere));
            // Under the null role the in-memory store replaces the children
            // of the roles the list names alone, the others those of every
            // role: a list that names one of each, in or from elsewhere.
            if (!role)
                for (const Uml::CompositionChildRole& r : held) {
                    const std::vector<size_t> ofRole = childrenOf(parent, r);
                    const bool named = std::any_of(list.begin(), list.end(), [&](size_t c) {
                        return object(c).parent() == parent
                                   ? std::count(ofRole.begin(), ofRole.end(), c) > 0
                                   : childRoleFor(parent.type(), object(c).type()) == r;
                    });
                    if (!named) list.push_back(pick(ofRole));
                }
            for (size_t k = list.size(); k > 1; --k) std::swap(list[k - 1], list[below(k)]);
            if (!list.empty() && chance(15)) list.insert(list.begin() + static_cast<std::ptrdiff_t>(below(list.size() + 1)), list[below(list.size())]);
        }
        std::vector<std::string> children;
        for (size_t c : list) children.push_back(path(c));
        return Call{Op::SetChildren, path(p), role ? Uml::effectiveRoleName(role) : "", "", children};
    }

    // The parent's children under the role (every role for the null one), in
    // path order.
    std::vector<size_t> childrenOf(const ObjectHandle& parent, const Uml::CompositionChildRole& role) const {
        std::vector<size_t> found;
        for (const ObjectHandle& c : Ardo::handleList(parent.implementation()->getChildren(role, Uml::Class())))
            found.push_back(m_.indexOf(c));
        std::sort(found.begin(), found.end());
        return found;
    }

    // The child roles under which the parent's class takes the class.
    static std::vector<Uml::CompositionChildRole> childRolesFor(const Uml::Class& parent, const Uml::Class& child) {
        std::vector<Uml::CompositionChildRole> found;
        for (const Uml::CompositionChildRole& r : Uml::containedChildRolesInherited(parent))
            if (Uml::derivesFrom(child, Uml::Class(r.target()))) found.push_back(r);
        return found;
    }

    // One of the roles, mostly one whose class is not abstract (the
    // environment refuses the others).
    std::string roleName(std::vector<Uml::CompositionChildRole> roles) {
        if (!chance(15))
            roles.erase(std::remove_if(roles.begin(), roles.end(),
                                       [](const auto& r) { return Uml::Class(r.target()).isAbstract(); }),
                        roles.end());
        return roles.empty() ? "" : Uml::effectiveRoleName(pick(roles));
    }

    // Whether the object lies in or around an archetype or an object derived
    // from one: at or below one, or the parent of one.
    bool near(size_t i) {
        if (near_.empty()) {
            const size_t n = m_.d.objects.size();
            std::vector<bool> archetypal(n);
            for (size_t k = 0; k < n; ++k) archetypal[k] = object(k).archetype() || !copiesOf(object(k)).empty();
            // Paths sort a parent before its children.
            std::vector<bool> inside(n);
            near_.assign(n, false);
            for (size_t k = 0; k < n; ++k) {
                const ObjectHandle p = object(k).parent();
                inside[k] = archetypal[k] || (p && inside[m_.indexOf(p)]);
                near_[k] = near_[k] || inside[k];
                if (p && archetypal[k]) near_[m_.indexOf(p)] = true;
            }
        }
        return near_[i];
    }

    // One of the list, three times in four one in or around an archetype
    // where the list holds one.
    size_t pickNear(const std::vector<size_t>& list) {
        if (chance(75)) {
            std::vector<size_t> close;
            for (size_t k : list)
                if (near(k)) close.push_back(k);
            if (!close.empty()) return pick(close);
        }
        return pick(list);
    }

    const Snapshot& m_;
    std::mt19937& rng_;
    std::string number_;
    std::vector<bool> near_;
};

std::string reproduction(const std::vector<Call>& calls) {
    std::string text = "reproduction (replay these calls):\n";
    for (const Call& c : calls) text += "    " + printCall(c) + ",\n";
    return text;
}

// Runs the calls `next` gives until it gives none, saving and reopening
// every model after every `reopenEvery` calls (0: never) and after the last;
// "" or the first failure with its reproduction. `next(snapshot, number,
// run)` gives the next call, or with `run` the next call inside that
// all-or-nothing run. `tell` learns of each call before it is made ("c" and
// the call, "i" and the call for one inside a run) and of what each backend
// did with it ("o" and the outcome).
template <class Next>
std::string runCalls(const std::string& folder, const std::string& label, Next next, int reopenEvery,
                     const Tell& tell) {
    std::unique_ptr<Check> check;
    try {
        check.reset(new Check(folder));
    } catch (const Ardo::ardo_exception& e) {
        return label + ": the example could not be copied into every backend: " + e.what() + "\n";
    }
    if (std::string differ = check->alike(); !differ.empty())
        return label + ": the copies of the example differ from it:\n" + differ;
    check->tellProgress([&](const std::string& answer) { tell("o" + answer); });
    const char* trace = std::getenv("ARDO_DIFFERENTIAL_TRACE");
    std::vector<Call> done;
    for (int number = 1;; ++number) {
        std::optional<Call> call = next(check->common(), number, nullptr);
        if (!call) break;
        // A run's calls are given one by one as it goes on.
        call->inner.clear();
        done.push_back(*call);
        tell("c" + printCall(*call));
        // The call about to be made, for a run that crashes.
        if (trace && *trace) std::cerr << label << ", call " << number << ": " << printCall(*call) << "\n";
        std::string failure;
        if (call->op == Op::AllOrNothing) {
            Call& run = done.back();
            failure = check->run(
                run, [&](const Snapshot& s) { return next(s, number, &run); },
                [&](const Call& inside) {
                    tell("i" + printCall(inside));
                    if (trace && *trace) std::cerr << "    inside: " << printCall(inside) << "\n";
                });
            call = run;
        } else {
            failure = check->guardedCall(*call);
        }
        if (failure.empty() && reopenEvery > 0 && number % reopenEvery == 0) {
            done.push_back(Call{Op::Reopen, "", "", "", {}});
            tell("c" + printCall(done.back()));
            failure = check->reopen();
        }
        if (!failure.empty())
            return label + ", call " + std::to_string(number) + ": " + printCall(*call) + "\n" + failure +
                   reproduction(done);
    }
    if (std::string failure = check->reopen(); !failure.empty())
        return label + ", save and reopen after the last call:\n" + failure + reproduction(done);
    return "";
}

// runCalls in a watched child process: a backend that never returns from a
// call, or crashes, fails the run there, with the calls made until then.
// `made`, when given, receives them.
template <class Next>
std::string watchedCalls(const std::string& folder, const std::string& label, Next next, int reopenEvery,
                         std::vector<Call>* made) {
    const char* limit = std::getenv("ARDO_DIFFERENTIAL_TIMEOUT");
    const int seconds = limit && std::atoi(limit) > 0 ? std::atoi(limit) : 30;
    const WatchedRun watched = runWatched(
        [&](const Tell& tell) { return runCalls(folder, label, next, reopenEvery, tell); },
        seconds);
    std::vector<Call> done;
    std::string answers;  // what the backends did with the last call
    for (const std::string& told : watched.told) {
        if (told[0] == 'o') {
            answers += told.substr(1) + "\n";
            continue;
        }
        answers.clear();
        Call call = parseCall(told.substr(1));
        if (told[0] == 'c')
            done.push_back(std::move(call));
        else
            done.back().inner.push_back(std::move(call));
    }
    if (made) *made = done;
    if (watched.ended.empty()) return watched.result;
    if (done.empty()) return label + ": the process " + watched.ended + "\n";
    const Call& last = done.back();
    std::string at = label + ", the last call made: " + printCall(last) + "\n";
    if (!last.inner.empty()) at += "  inside the run, at " + printCall(last.inner.back()) + ":\n";
    return at + answers + "  the process " + watched.ended + "\n" + reproduction(done);
}

// What a failure says apart from the models' content and the backends'
// messages: the call it came at and what each backend did with it.
std::string gist(const std::string& failure) {
    if (failure.empty()) return "";
    std::istringstream in(failure);
    std::string line, text;
    std::getline(in, line);
    const size_t at = line.find(": {Op::");
    text = at == std::string::npos ? line.substr(line.find(',') + 1) : line.substr(at);
    // A run's calls are named where one of them fails: shortened, the run
    // fails alike with fewer.
    text = text.substr(0, text.find(", {{Op::"));
    while (std::getline(in, line)) {
        if (line.rfind("reproduction", 0) == 0) break;
        if (line.rfind("  RootFolder", 0) == 0) continue;
        text += "\n" + line.substr(0, line.find(": "));
    }
    return text;
}

}  // namespace

std::string printCall(const Call& call) {
    std::string peers, inner;
    for (const std::string& p : call.peers) peers += (peers.empty() ? "" : ", ") + quoted(p);
    for (const Call& c : call.inner) inner += (inner.empty() ? "" : ", ") + printCall(c);
    return std::string("{Op::") + opName(call.op) + ", " + quoted(call.object) + ", " + quoted(call.what) + ", " +
           quoted(call.value) + ", {" + peers + "}" + (call.op == Op::AllOrNothing ? ", {" + inner + "}" : "") + "}";
}

namespace {

// Reads the form printCall writes, blanks between its parts aside.
class CallReader {
public:
    explicit CallReader(const std::string& text) : text_(text) {}

    Call call() {
        expect('{');
        Call c{op(), "", "", "", {}};
        expect(',');
        c.object = text();
        expect(',');
        c.what = text();
        expect(',');
        c.value = text();
        expect(',');
        list([&] { c.peers.push_back(text()); });
        if (take(',')) list([&] { c.inner.push_back(call()); });
        expect('}');
        return c;
    }

    void end() {
        skipBlanks();
        if (at_ != text_.size()) fail("text after the call");
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("not a call as printCall prints one (" + what + " at " + std::to_string(at_) +
                                 "): " + text_);
    }
    void skipBlanks() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    bool take(char c) {
        skipBlanks();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("'") + c + "' expected");
    }
    Op op() {
        skipBlanks();
        for (int k = 0; k <= static_cast<int>(Op::AllOrNothing); ++k) {
            const std::string name = std::string("Op::") + opName(static_cast<Op>(k));
            const size_t next = at_ + name.size();
            if (text_.compare(at_, name.size(), name) == 0 &&
                (next == text_.size() || !std::isalnum(static_cast<unsigned char>(text_[next])))) {
                at_ = next;
                return static_cast<Op>(k);
            }
        }
        fail("an operation expected");
    }
    std::string text() {
        expect('"');
        std::string t;
        for (; at_ < text_.size() && text_[at_] != '"'; ++at_) {
            if (text_[at_] == '\\') ++at_;
            if (at_ < text_.size()) t += text_[at_];
        }
        expect('"');
        return t;
    }
    template <class Item>
    void list(const Item& item) {
        expect('{');
        if (take('}')) return;
        do item();
        while (take(','));
        expect('}');
    }

    const std::string& text_;
    size_t at_ = 0;
};

}  // namespace

Call parseCall(const std::string& text) {
    CallReader reader(text);
    Call call = reader.call();
    reader.end();
    return call;
}

namespace {

// The objects every seed's calls begin with, as calls of their own: the
// example holds no link object over a role of one peer, and no archetype
// that nests. A Concurrency with one ConcurrencyTrigger from an
// EventTypeRef, another trigger from another EventTypeRef that ends nowhere
// else, a SynchProxyOwner whose group is a SynchProxyGroup of the
// interaction model, another group and another owner without ends. Task
// instances nest: A holds B, which holds C, each with nodes, links between
// them and a reference out of A; D is a subtype of A with a child of its
// own, D2 a subtype of D, I an instance of A, E a subtype of D's copy of B,
// F a subtype of C inside A itself, O a task outside all of them, holding G,
// a subtype of D2's copy of C, and J an instance of D2.
std::vector<Call> prelude() {
    const std::string plant = "RootFolder[Plant]";
    const std::string sensor = plant + "/ComponentTypes[ComponentTypes]/ComponentType[FlowSensor]";
    const std::string interactions = plant + "/Interactions[Interactions]/InteractionModel[Interactions]";
    const std::string tna = plant + "/TNA[tna]";
    const std::string tasks = tna + "/TaskNetworks[tasks]";
    const std::string a = tasks + "/TaskInstance[A]", b = a + "/TaskInstance[B]", c = b + "/TaskInstance[C]";
    const std::string d = tasks + "/TaskInstance[D]", d2 = tasks + "/TaskInstance[D2]";
    return {
        {Op::CreateChild, plant, "TNA", "tna", {}},
        {Op::CreateChild, tna, "TaskNetworks", "tasks", {}},
        {Op::CreateChild, tna, "NodeTypes", "nt", {}},
        {Op::CreateChild, tna + "/NodeTypes[nt]", "NodeType", "t1", {}},
        {Op::CreateChild, tasks, "TaskInstance", "A", {}},
        {Op::CreateChild, a, "TaskInstance", "B", {}},
        {Op::CreateChild, b, "TaskInstance", "C", {}},
        {Op::CreateChild, c, "Join", "j", {}},
        {Op::CreateChild, a, "Split", "s", {}},
        {Op::Connect, a, "TaskLink", "l", {b, a + "/Split[s]"}},
        {Op::Connect, b, "TaskLink", "l2", {c + "/Join[j]", c}},
        {Op::CreateChild, b, "NodeTypeRef", "r", {}},
        {Op::SetLinks, b + "/NodeTypeRef[r]", "ref", "", {tna + "/NodeTypes[nt]/NodeType[t1]"}},
        {Op::Derive, tasks, "subtype", "D", {a}},
        {Op::CreateChild, d, "Join", "own", {}},
        {Op::Derive, tasks, "subtype", "D2", {d}},
        {Op::Derive, tasks, "instance", "I", {a}},
        {Op::Derive, tasks, "subtype", "E", {d + "/TaskInstance[B]"}},
        {Op::Derive, a, "subtype", "F", {c}},
        {Op::CreateChild, tasks, "TaskInstance", "O", {}},
        {Op::Derive, tasks + "/TaskInstance[O]", "subtype", "G", {d2 + "/TaskInstance[B]/TaskInstance[C]"}},
        {Op::Derive, tasks, "instance", "J", {d2}},
        {Op::CreateChild, sensor, "Concurrency", "K", {}},
        {Op::CreateChild, sensor, "EventTypeRef", "E1", {}},
        {Op::CreateChild, sensor, "EventTypeRef", "E2", {}},
        {Op::Connect, sensor, "ConcurrencyTrigger", "T1", {sensor + "/Concurrency[K]", sensor + "/EventTypeRef[E1]"}},
        {Op::CreateChild, sensor, "ConcurrencyTrigger", "T2", {}},
        {Op::SetEnd, sensor + "/ConcurrencyTrigger[T2]", "eventTypeRef_src", "", {sensor + "/EventTypeRef[E2]"}},
        {Op::CreateChild, interactions, "SynchProxyGroup", "G1", {}},
        {Op::CreateChild, interactions, "SynchProxyGroup", "G2", {}},
        {Op::CreateChild, interactions, "SynchProxyOwner", "S1", {}},
        {Op::SetEnd, interactions + "/SynchProxyOwner[S1]", "synchProxyGroup", "",
         {interactions + "/SynchProxyGroup[G1]"}},
        {Op::CreateChild, interactions, "SynchProxyOwner", "S2", {}},
    };
}

}  // namespace

std::string runSeed(const std::string& folder, uint32_t seed, int calls, int reopenEvery, std::vector<Call>* made) {
    std::mt19937 rng(seed);
    const std::vector<Call> first = prelude();
    const int begun = static_cast<int>(first.size());
    bool afterAFailedRun = false;
    return watchedCalls(
        folder, "seed " + std::to_string(seed),
        [&](const Snapshot& s, int number, const Call* run) -> std::optional<Call> {
            if (run) {
                // One to three calls inside.
                if (!run->inner.empty() && (run->inner.size() == 3 || rng() % 2 == 0)) return std::nullopt;
                return Chooser(s, rng, std::to_string(number) + static_cast<char>('a' + run->inner.size()))
                    .chooseInside();
            }
            if (number <= begun) return first[static_cast<size_t>(number - 1)];
            if (number > begun + calls) return std::nullopt;
            // Half the runs that failed are followed by a save and reopen,
            // which finds what they left in the files.
            if (afterAFailedRun) {
                afterAFailedRun = false;
                if (rng() % 2 == 0) return Call{Op::Reopen, "", "", "", {}};
            }
            Call call = Chooser(s, rng, std::to_string(number)).choose();
            afterAFailedRun = call.op == Op::AllOrNothing && call.what == "fails";
            return call;
        },
        reopenEvery, made);
}

std::string replay(const std::string& folder, const std::vector<Call>& calls) {
    return watchedCalls(
        folder, "replay",
        [&](const Snapshot&, int number, const Call* run) -> std::optional<Call> {
            if (number > static_cast<int>(calls.size())) return std::nullopt;
            const Call& call = calls[static_cast<size_t>(number - 1)];
            if (!run) return call;
            if (run->inner.size() >= call.inner.size()) return std::nullopt;
            return call.inner[run->inner.size()];
        },
        0, nullptr);
}

std::vector<Call> shorten(const std::string& folder, std::vector<Call> calls) {
    const std::string wanted = gist(replay(folder, calls));
    if (wanted.empty()) return calls;
    // Whether the calls fail as they did; the calls when they do.
    auto failsAlike = [&](std::vector<Call>& fewer) {
        if (fewer.empty() || gist(replay(folder, fewer)) != wanted) return false;
        calls = std::move(fewer);
        return true;
    };
    for (bool shorter = true; shorter;) {
        shorter = false;
        for (size_t i = calls.size(); i-- > 0;) {
            std::vector<Call> fewer = calls;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
            if (failsAlike(fewer)) {
                shorter = true;
                continue;
            }
            // The calls inside a run, one at a time.
            for (size_t k = calls[i].inner.size(); k-- > 0;) {
                fewer = calls;
                fewer[i].inner.erase(fewer[i].inner.begin() + static_cast<std::ptrdiff_t>(k));
                shorter = failsAlike(fewer) || shorter;
            }
        }
    }
    return calls;
}

}  // namespace differential
}  // namespace e2e
