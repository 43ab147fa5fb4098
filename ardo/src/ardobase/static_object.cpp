// In-memory objects: life, references, the owning network and attribute
// values (with values set on an archetype passed on to its derived objects
// and instances), and the composition tree with archetype derivation.
#include <algorithm>
#include <iostream>
#include <unordered_set>

#include "ardo/array_attributes.h"
#include "ardo/copier.h"
#include "ardo/meta_depository.h"
#include "ardo/project.h"
#include "ardo/text.h"
#include "ardo/umlext.h"
#include "ardobase/meta_memo.h"
#include "ardobase/static_object.h"

namespace Ardo {

namespace {

// Attribute values are kept in one vector sorted by (kind, attribute id),
// which iterates like the eight per-kind maps of the MEM file's sections.
bool attrBefore(const StaticObject::AttrValue& v, StaticObject::AttrKind kind, uint32_t attr) {
    auto k = static_cast<StaticObject::AttrKind>(v.value.index());
    return k < kind || (k == kind && v.attr < attr);
}

bool isDefvalueAttribute(const ::Uml::Attribute& attr) {
    const ::Uml::Attribute& defvalue = ::Uml::Attribute::metaAttr_defvalue;
    return &attr == &defvalue || (attr.uniqueId() != 0 && attr.uniqueId() == defvalue.uniqueId());
}

// The attribute's default list; the meta attribute `defvalue` has none, which
// ends the reading of defaults through this very getter.
std::vector<std::string> defaultsOf(const ::Uml::Attribute& attr) {
    if (isDefvalueAttribute(attr)) return {};
    return attr.implementation()->getStringArrayAttribute(::Uml::Attribute::metaAttr_defvalue);
}

template <class T>
std::vector<T> orderedIfNeeded(const ::Uml::Attribute& attr, std::vector<T> values) {
    if (attr.ordered()) return sortedArrayValues(values);
    return values;
}

uint32_t attributeId(const ::Uml::Attribute& attr) {
    uint32_t id = attr.uniqueId();
    if (id == 0) throw ardo_exception("Object handle is null");
    return id;
}

}  // namespace

StaticObject::StaticObject(const ::Uml::Class* type, int32_t refCount, StaticObject* archetype, bool subtype,
                           bool realArchetype)
    : m_subtype(subtype),
      m_realArchetype(realArchetype),
      m_safeType(false),
      m_refCount(refCount),
      m_id(store::nextObjectId()),
      m_archetype(archetype),
      m_type(type) {
    store::registerObject(this);
    // Every object whose type is a shared copy counts itself as one of its
    // users, whoever handed the copy over, so counts always balance.
    m_safeType = SafeTypeContainer::IsSafeType(type);
    if (m_safeType) store::addSafeTypeUser(type);
}

StaticObject::~StaticObject() {
    store::unregisterObject(this);
    // No other object keeps a pointer to this one once it is gone. Normally
    // all of these are empty by now; the references they hold are not ours
    // to give up.
    if (m_parent) m_parent->m_children.erase(m_parentEntry);
    for (auto& entry : m_children) entry.second->m_parent = nullptr;
    for (auto& role : m_associations) {
        for (AssocEntry& e : role.second) {
            if (e.peer == this) continue;
            auto pit = e.peer->m_associations.find(e.mirrorRole);
            pit->second.erase(e.mirror);
            if (pit->second.empty()) e.peer->m_associations.erase(pit);
        }
    }
    if (m_archetype) m_archetype->m_derived.erase(this);
    for (StaticObject* d : m_derived) d->m_archetype = nullptr;
    if (m_safeType) SafeTypeContainer::RemoveSafeType(m_type);
}

StaticObject* StaticObject::make(const ::Uml::Class& cls, bool subtype, bool realArchetype) {
    const ::Uml::Class* shared = SafeTypeContainer::GetSafeType(cls);
    StaticObject* o;
    try {
        o = new StaticObject(shared, 1, nullptr, subtype, realArchetype);
    } catch (...) {
        SafeTypeContainer::RemoveSafeType(shared);
        throw;
    }
    SafeTypeContainer::RemoveSafeType(shared);  // the object counts itself
    return o;
}

StaticObject* StaticObject::of(ObjectImplementation* impl) {
    return isNullImpl(impl) ? nullptr : dynamic_cast<StaticObject*>(impl);
}

StaticObject* StaticObject::checked(const ObjectHandle& h) {
    if (!h) throw ardo_exception("Object handle is null");
    StaticObject* o = of(h);
    if (!o) throw ardo_exception("Not an in-memory object");
    return o;
}

ObjectImplementation* StaticObject::clone() {
    ++m_refCount;
    return this;
}

void StaticObject::release() {
    if (--m_refCount == 0) delete this;
}

DataNetwork* StaticObject::getDataNetwork() const {
    if (m_metaObject) return nullptr;
    const auto& networks = store::networksNewestFirst();
    // A cache is trusted only while that very network is alive.
    auto cached = [&](const StaticObject* o) -> DataNetwork* {
        if (!o->m_network) return nullptr;
        for (StaticDataNetwork* n : networks)
            if (n == o->m_network && n->uniqueId() == o->m_networkId) return n;
        o->m_network = nullptr;
        return nullptr;
    };
    if (DataNetwork* n = cached(this)) return n;
    // Up to the root, or to the nearest ancestor that knows its network: in
    // a deep tree every object would otherwise walk the whole way.
    DataNetwork* found = nullptr;
    uint32_t foundId = 0;
    const StaticObject* top = this;
    for (;;) {
        if (top != this) {
            if (DataNetwork* n = cached(top)) {
                found = n;
                foundId = top->m_networkId;
                break;
            }
        }
        if (!top->m_parent) break;
        top = top->m_parent;
    }
    if (!found) {
        for (StaticDataNetwork* n : networks) {
            if (n->rootImplementation() == top) {
                found = n;
                foundId = n->uniqueId();
                break;
            }
        }
        if (!found) return nullptr;
    }
    for (const StaticObject* o = this;; o = o->m_parent) {
        o->m_network = found;
        o->m_networkId = foundId;
        if (o == top) break;
    }
    return found;
}

// ---- attribute storage ----

const StaticObject::AttrValue* StaticObject::findAttr(AttrKind kind, uint32_t attr) const {
    auto it = std::lower_bound(m_attrs.begin(), m_attrs.end(), 0,
                               [&](const AttrValue& v, int) { return attrBefore(v, kind, attr); });
    if (it != m_attrs.end() && it->value.index() == kind && it->attr == attr) return &*it;
    return nullptr;
}

void StaticObject::storeAttr(AttrKind kind, uint32_t attr, AttrVariant value) {
    auto it = std::lower_bound(m_attrs.begin(), m_attrs.end(), 0,
                               [&](const AttrValue& v, int) { return attrBefore(v, kind, attr); });
    if (it != m_attrs.end() && it->value.index() == kind && it->attr == attr)
        it->value = std::move(value);
    else
        m_attrs.insert(it, AttrValue{attr, std::move(value)});
}

bool StaticObject::isDesynched(uint32_t attr) const {
    return std::binary_search(m_desynchedAtts.begin(), m_desynchedAtts.end(), attr);
}

void StaticObject::markDesynched(uint32_t attr) {
    auto it = std::lower_bound(m_desynchedAtts.begin(), m_desynchedAtts.end(), attr);
    if (it == m_desynchedAtts.end() || *it != attr) m_desynchedAtts.insert(it, attr);
}

template <class V>
void StaticObject::setValue(AttrKind kind, const ::Uml::Attribute& attr, const V& value, bool direct) {
    checkModifiable();
    uint32_t id = attributeId(attr);
    if (!m_archetype) {
        storeAttr(kind, id, value);
    } else if (direct) {
        storeAttr(kind, id, value);
        markDesynched(id);
    } else if (!isDesynched(id)) {
        storeAttr(kind, id, value);
    }
    // Passed on even when an object kept its own value: the archetype's value
    // still reaches the objects derived from that one. Depth first, each
    // object before its own derived objects, without recursion: archetype
    // chains may be long.
    using Derived = std::set<StaticObject*, StaticObjectIdLess>;
    std::vector<std::pair<Derived::const_iterator, Derived::const_iterator>> stack;
    stack.emplace_back(m_derived.begin(), m_derived.end());
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.first == top.second) {
            stack.pop_back();
            continue;
        }
        StaticObject* d = *(top.first++);
        if (!d->isDesynched(id)) d->storeAttr(kind, id, value);
        stack.emplace_back(d->m_derived.begin(), d->m_derived.end());
    }
}

// ---- getters ----

std::string StaticObject::getStringAttribute(const ::Uml::Attribute& attr) const {
    uint32_t id = attr.uniqueId();
    if (const AttrValue* v = findAttr(StringKind, id)) return std::get<std::string>(v->value);
    if (const AttrValue* v = findAttr(StringArrayKind, id)) {
        std::string joined;
        for (const std::string& item : std::get<std::vector<std::string>>(v->value)) joined += item + ";";
        return joined;
    }
    std::vector<std::string> defaults = defaultsOf(attr);
    return defaults.empty() ? std::string() : defaults.front();
}

bool StaticObject::getBooleanAttribute(const ::Uml::Attribute& attr) const {
    // Defaults are not consulted for Booleans.
    const AttrValue* v = findAttr(BooleanKind, attr.uniqueId());
    return v ? std::get<bool>(v->value) : false;
}

int64_t StaticObject::getIntegerAttribute(const ::Uml::Attribute& attr) const {
    if (const AttrValue* v = findAttr(IntegerKind, attr.uniqueId())) return std::get<int64_t>(v->value);
    std::vector<std::string> defaults = defaultsOf(attr);
    return defaults.empty() ? 0 : text::leadingInt64(defaults.front());
}

double StaticObject::getRealAttribute(const ::Uml::Attribute& attr) const {
    if (const AttrValue* v = findAttr(RealKind, attr.uniqueId())) return std::get<double>(v->value);
    std::vector<std::string> defaults = defaultsOf(attr);
    return defaults.empty() ? 0.0 : text::leadingReal(defaults.front());
}

std::vector<std::string> StaticObject::getStringArrayAttribute(const ::Uml::Attribute& attr) const {
    if (const AttrValue* v = findAttr(StringArrayKind, attr.uniqueId()))
        return std::get<std::vector<std::string>>(v->value);
    // The default list as it stands, not sorted even for ordered attributes.
    return defaultsOf(attr);
}

std::vector<bool> StaticObject::getBooleanArrayAttribute(const ::Uml::Attribute& attr) const {
    if (const AttrValue* v = findAttr(BooleanArrayKind, attr.uniqueId())) return std::get<std::vector<bool>>(v->value);
    std::vector<std::string> defaults = defaultsOf(attr);
    if (defaults.empty()) return {};
    return orderedIfNeeded(attr, parseBooleanArray(defaults));
}

std::vector<int64_t> StaticObject::getIntegerArrayAttribute(const ::Uml::Attribute& attr) const {
    if (const AttrValue* v = findAttr(IntegerArrayKind, attr.uniqueId()))
        return std::get<std::vector<int64_t>>(v->value);
    std::vector<std::string> defaults = defaultsOf(attr);
    if (defaults.empty()) return {};
    return orderedIfNeeded(attr, parseIntegerArray(defaults));
}

std::vector<double> StaticObject::getRealArrayAttribute(const ::Uml::Attribute& attr) const {
    if (const AttrValue* v = findAttr(RealArrayKind, attr.uniqueId())) return std::get<std::vector<double>>(v->value);
    std::vector<std::string> defaults = defaultsOf(attr);
    if (defaults.empty()) return {};
    return orderedIfNeeded(attr, parseRealArray(defaults));
}

// ---- setters ----

void StaticObject::setStringAttribute(const ::Uml::Attribute& attr, const std::string& value, bool direct) {
    setValue(StringKind, attr, value, direct);
}
void StaticObject::setBooleanAttribute(const ::Uml::Attribute& attr, bool value, bool direct) {
    setValue(BooleanKind, attr, value, direct);
}
void StaticObject::setIntegerAttribute(const ::Uml::Attribute& attr, int64_t value, bool direct) {
    setValue(IntegerKind, attr, value, direct);
}
void StaticObject::setRealAttribute(const ::Uml::Attribute& attr, double value, bool direct) {
    setValue(RealKind, attr, value, direct);
}
void StaticObject::setStringArrayAttribute(const ::Uml::Attribute& attr, const std::vector<std::string>& values,
                                           bool direct) {
    setValue(StringArrayKind, attr, values, direct);
}
void StaticObject::setBooleanArrayAttribute(const ::Uml::Attribute& attr, const std::vector<bool>& values,
                                            bool direct) {
    setValue(BooleanArrayKind, attr, values, direct);
}
void StaticObject::setIntegerArrayAttribute(const ::Uml::Attribute& attr, const std::vector<int64_t>& values,
                                            bool direct) {
    setValue(IntegerArrayKind, attr, values, direct);
}
void StaticObject::setRealArrayAttribute(const ::Uml::Attribute& attr, const std::vector<double>& values,
                                         bool direct) {
    setValue(RealArrayKind, attr, values, direct);
}

// ---- archetype bookkeeping and link entries ----

void StaticObject::mirrorArchetypeRelation(StaticObject* derived) {
    derived->m_archetype = this;
    m_derived.insert(derived);
}

void StaticObject::dropArchetypeRelation() {
    if (!m_archetype) return;
    m_archetype->m_derived.erase(this);
    m_archetype = nullptr;
}

bool StaticObject::sealedMeta() const {
    if (m_sealedMeta) return true;
    const uint32_t seals = static_cast<uint32_t>(sealedDiagramCount());
    if (m_sealCheck == seals) return false;
    // An object enters a sealed tree only through that tree's seal (sealed
    // objects refuse new children), so an answer holds until the next seal,
    // and an ancestor's answer holds for its whole subtree.
    const StaticObject* top = this;
    bool sealed;
    for (;;) {
        if (top->m_sealedMeta) {
            sealed = true;
            break;
        }
        if (top != this && top->m_sealCheck == seals) {
            sealed = false;
            break;
        }
        if (!top->m_parent) {
            sealed = isSealedDiagram(top->m_id);
            break;
        }
        top = top->m_parent;
    }
    for (const StaticObject* o = this;; o = o->m_parent) {
        if (sealed)
            o->m_sealedMeta = true;
        else
            o->m_sealCheck = seals;
        if (o == top) break;
    }
    return sealed;
}

void StaticObject::checkModifiable() const {
    // Meta links hold no references, and meta queries memoise their answers:
    // a built diagram has to stay as it was built.
    if (sealedMeta()) throw ardo_exception("Meta objects of a built diagram can not be modified");
}

bool StaticObject::isNetworkRoot() const {
    if (m_parent) return false;
    for (StaticDataNetwork* n : store::networksNewestFirst())
        if (n->rootImplementation() == this) return true;
    return false;
}

void StaticObject::addLink(uint32_t roleAtoB, StaticObject* b, uint32_t roleBtoA, bool takeReferences) {
    AssocList& mine = m_associations[roleAtoB];
    mine.push_back(AssocEntry{b, roleBtoA, AssocList::iterator()});
    auto own = std::prev(mine.end());
    AssocList& theirs = b->m_associations[roleBtoA];
    theirs.push_back(AssocEntry{this, roleAtoB, own});
    own->mirror = std::prev(theirs.end());
    if (takeReferences) {
        b->clone();
        clone();
    }
}

void StaticObject::removeLink(AssocMap::iterator roleIt, AssocList::iterator entry) {
    StaticObject* peer = entry->peer;
    uint32_t mirrorRole = entry->mirrorRole;
    AssocList::iterator mirror = entry->mirror;
    roleIt->second.erase(entry);
    if (roleIt->second.empty()) m_associations.erase(roleIt);
    auto pit = peer->m_associations.find(mirrorRole);
    pit->second.erase(mirror);
    if (pit->second.empty()) peer->m_associations.erase(pit);
}

void StaticObject::enterChild(uint32_t childRoleId, StaticObject* child) {
    child->clone();
    child->m_parentEntry = m_children.insert(ChildMap::value_type(childRoleId, child));
    child->m_parent = this;
}

void StaticObject::leaveParent() {
    if (!m_parent) return;
    m_parent->m_children.erase(m_parentEntry);
    m_parent = nullptr;
    release();
}

// ---- tree ----

namespace {

std::string describe(const ::Uml::Class& child, const ::Uml::Class& parent) {
    return std::string(child.name()) + "-s in " + std::string(parent.name()) + "-s";
}

// The child role for a child of class `child` under a parent of class
// `parent`: the given one, or the child role of the one composition between
// the classes; checked against both classes.
::Uml::CompositionChildRole resolveChildRole(const ::Uml::CompositionChildRole& role, const ::Uml::Class& child,
                                             const ::Uml::Class& parent) {
    ::Uml::CompositionChildRole cr = role;
    if (!cr) {
        ::Uml::Composition comp = ::Uml::compositionBetween(child, parent);
        if (!comp) throw ardo_exception("Role must be specified for " + describe(child, parent));
        cr = comp.childRole();
    }
    if (!::Uml::derivesFrom(parent, ::Uml::peerParentRole(cr).target()))
        throw ardo_exception("Invalid childrole specified for creating " + describe(child, parent));
    if (!::Uml::derivesFrom(child, cr.target()))
        throw ardo_exception("Invalid child specified: " + describe(child, parent));
    return cr;
}

// A role's composition, read as the role's parent under any parent role.
ObjectHandle compositionOf(const ObjectHandle& role) {
    return ObjectHandle(role.implementation()->getParent(noParentRole));
}

// The objects of a set, each held for the length of a loop that may change
// the set (deletions take derived objects out of their archetype's set).
std::vector<StaticRef> heldCopy(const std::set<StaticObject*, StaticObjectIdLess>& objects) {
    std::vector<StaticRef> held;
    held.reserve(objects.size());
    for (StaticObject* o : objects) held.emplace_back(o);
    return held;
}

// The nearest object from `o` upward whose archetype is real (objects made
// without archetype count as real too); null when there is none.
StaticObject* primarilyDerived(StaticObject* o) {
    while (o && !o->m_realArchetype) o = o->m_parent;
    return o;
}

// The member of `candidates` that is `o` or one of its ancestors.
StaticObject* containing(const std::vector<StaticObject*>& candidates, StaticObject* o) {
    for (StaticObject* c : candidates)
        for (StaticObject* x = o; x; x = x->m_parent)
            if (x == c) return c;
    return nullptr;
}

// The copies made by one caller's createChild request: archetype objects and
// their copies, read by the link copier. Emptied when the outermost
// createChild returns, so it holds no references between requests.
AssociationMap& copyMap() {
    static auto* map = new AssociationMap();
    return *map;
}
int createDepth = 0;

struct CreateScope {
    CreateScope() { ++createDepth; }
    ~CreateScope() {
        if (--createDepth == 0) copyMap().clear();
    }
    CreateScope(const CreateScope&) = delete;
    CreateScope& operator=(const CreateScope&) = delete;
};

// Copying an archetype's subtree recurses once per level of the subtree. The
// refusals of createChild and setParent keep a copy from ever reaching
// itself; this bound turns anything they miss, and subtrees too deep for the
// stack, into an error instead of a crash.
constexpr int maxCopyNesting = 1000;
int copyNesting = 0;

struct CopyNesting {
    CopyNesting() {
        if (copyNesting >= maxCopyNesting)
            throw ardo_exception("Copying an archetype nests deeper than " + std::to_string(maxCopyNesting) +
                                 " levels");
        ++copyNesting;
    }
    ~CopyNesting() { --copyNesting; }
    CopyNesting(const CopyNesting&) = delete;
    CopyNesting& operator=(const CopyNesting&) = delete;
};

const char* const removedObject = "The object was deleted or its data network was closed";

bool isAncestorOrSelf(const StaticObject* a, const StaticObject* o) {
    for (; o; o = o->m_parent)
        if (o == a) return true;
    return false;
}

// The object and every object derived from it, directly or through other
// derived objects: where a child made under the object gets copied to.
std::vector<StaticObject*> copyReach(StaticObject* o) {
    std::vector<StaticObject*> reach{o};
    for (size_t i = 0; i < reach.size(); ++i)
        for (StaticObject* d : reach[i]->m_derived) reach.push_back(d);
    return reach;
}

// What deleting the objects takes along: their subtrees, and with every
// object deleted the objects derived from it.
std::unordered_set<const StaticObject*> deletionReach(const std::vector<const StaticObject*>& roots) {
    std::unordered_set<const StaticObject*> reach;
    std::vector<const StaticObject*> pending(roots.begin(), roots.end());
    while (!pending.empty()) {
        const StaticObject* o = pending.back();
        pending.pop_back();
        if (!reach.insert(o).second) continue;
        for (const auto& c : o->m_children) pending.push_back(c.second);
        for (const StaticObject* d : o->m_derived) pending.push_back(d);
    }
    return reach;
}

}  // namespace

ObjectImplementation* StaticObject::getParent(const ::Uml::CompositionParentRole& role) const {
    if (!m_parent) return &_null;
    if (!role) return m_parent->clone();
    ObjectHandle comp = compositionOf(role);
    if (!comp) throw ardo_exception("parent of type meta object is NULL");
    detail::OwnedRefs childRoles(comp.implementation()->getChildren(::Uml::Composition::metaChildRole_childRole,
                                                                    ::Uml::CompositionChildRole::metaClass));
    if (childRoles.size() != 1) throw ardo_exception("Meta Composition does not contain 1 and only 1 childRole!");
    ObjectHandle childRole(childRoles.take(0));
    if (m_parentEntry->first == childRole.uniqueId()) return m_parent->clone();
    return &_null;
}

std::vector<ObjectImplementation*> StaticObject::getChildren(const ::Uml::CompositionChildRole& role,
                                                             const ::Uml::Class& kind) const {
    std::vector<ObjectImplementation*> result;
    auto range = role ? m_children.equal_range(role.uniqueId())
                      : std::make_pair(m_children.begin(), m_children.end());
    bool anyKind = !kind;
    for (auto it = range.first; it != range.second; ++it)
        if (anyKind || ::Uml::derivesFrom(it->second->type(), kind)) result.push_back(it->second->clone());
    return result;
}

bool StaticObject::hasRealArchetype() const {
    if (!m_archetype)
        throw ardo_exception(
            "hasRealArchetype() can be evaluated only on instantiated  or derived objects, or (inherited)children of "
            "derived objects.");
    return m_realArchetype;
}

std::vector<ObjectImplementation*> StaticObject::getDerived() const {
    std::vector<ObjectImplementation*> result;
    for (StaticObject* d : m_derived)
        if (d->m_subtype) result.push_back(d->clone());
    return result;
}

std::vector<ObjectImplementation*> StaticObject::getInstances() const {
    std::vector<ObjectImplementation*> result;
    for (StaticObject* d : m_derived)
        if (!d->m_subtype) result.push_back(d->clone());
    return result;
}

::Uml::CompositionChildRole StaticObject::childRole() const {
    if (!m_parent) return ::Uml::CompositionChildRole();
    StaticObject* role = store::objectById(m_parentEntry->first);
    if (!role) throw ardo_exception("Corrupt StaticObject set. Object by pointer is not in set!");
    return ::Uml::CompositionChildRole(role->clone());
}

ObjectImplementation* StaticObject::getArchetype() const { return m_archetype ? m_archetype->clone() : nullptr; }

StaticObject* StaticObject::findInheritedCopy(const StaticObject* parent) const {
    for (const auto& entry : parent->m_children)
        if (entry.second->m_archetype == this && !entry.second->m_realArchetype) return entry.second;
    throw ardo_exception(
        "Could not find the corresponding subtype or instance in one of the parent's subtype/instance object.");
}

StaticObject* StaticObject::findInheritedCopyBelow(const StaticObject* root) const {
    return walkBelow(root, [this](const StaticObject* o) { return o->m_archetype == this && !o->m_realArchetype; });
}

void StaticObject::detach() { setParent(nullptr, noParentRole, true); }

void StaticObject::setParent(ObjectImplementation* parentImpl, const ::Uml::CompositionParentRole& role, bool direct) {
    StaticRef self(this);
    StaticObject* newParent = nullptr;
    if (!isNullImpl(parentImpl)) {
        newParent = of(parentImpl);
        if (!newParent) throw ardo_exception("Invalid parent specified");
    }
    checkModifiable();
    if (newParent) newParent->checkModifiable();
    // The network holds its root until it closes.
    if (!m_parent && isNetworkRoot())
        throw ardo_exception(newParent ? "The root object of a data network can not be moved"
                                       : "The root object of a data network can not be deleted");
    if (newParent && (m_removed || newParent->m_removed)) throw ardo_exception(removedObject);

    if (direct && m_parent && m_parent->isInstance()) throw ardo_exception("Instantiated objects can not be modified!");
    if (direct && m_parent && m_parent->isSubtype() && !m_realArchetype)
        throw ardo_exception("Inherited objects can not be modified!");

    ::Uml::CompositionChildRole childRole;
    if (newParent) {
        if (direct && newParent->isInstance()) throw ardo_exception("Instantiated objects can not be modified!");
        // A move below itself would cut the subtree off as a cycle.
        if (isAncestorOrSelf(this, newParent)) throw ardo_exception("An object can not be moved below itself");
        if (direct) checkMovePlace(newParent);
        ::Uml::Composition comp = ::Uml::compositionBetween(type(), newParent->type());
        if (!role) {
            if (!comp) throw ardo_exception("Childrole has to be specified");
            childRole = comp.childRole();
        } else {
            ::Uml::Composition roleComp(compositionOf(role).implementation()->clone());
            if (roleComp != comp) {
                ::Uml::CompositionChildRole peer = roleComp.childRole();
                if (!::Uml::derivesFrom(type(), peer.target())) throw ardo_exception("Invalid parentrole specified");
                if (!::Uml::derivesFrom(newParent->type(), role.target()))
                    throw ardo_exception("Invalid parent specified");
            }
            childRole = ::Uml::peerChildRole(role);
        }
    }

    // The network is known only while the object is still in its tree.
    DataNetwork* network = newParent ? nullptr : getDataNetwork();

    // d is this object's inherited copy in a derived object or instance of
    // the old parent: it moves (or goes) with this object.
    auto isInheritedCopy = [this](const StaticObject* d) {
        const StaticObject* dParent = d->m_parent;
        return m_parent && dParent && dParent->m_archetype == m_parent && !d->m_realArchetype;
    };
    if (direct && newParent) {
        // Refused before anything moves.
        std::vector<const StaticObject*> copies;
        for (const StaticObject* d : m_derived) {
            if (!isInheritedCopy(d)) continue;
            if (!primarilyDerived(d->m_parent))
                throw ardo_exception("Expected a primary derived parent in the hiearchy");
            copies.push_back(d);
        }
        // Copies the move deletes must not take the new parent along.
        if (!copies.empty()) {
            std::unordered_set<const StaticObject*> reach = deletionReach(copies);
            for (const StaticObject* x = newParent; x; x = x->m_parent)
                if (reach.count(x)) throw ardo_exception("An object can not be moved below an object the move deletes");
        }
    }

    std::set<StaticObject*> placed;  // derived parents that received an inherited copy
    if (m_parent) {
        std::vector<StaticRef> copies;
        if (direct)
            for (StaticObject* d : m_derived)
                if (isInheritedCopy(d)) copies.emplace_back(d);
        leaveParent();
        if (direct) {
            for (StaticRef& held : copies) {
                StaticObject* d = held.get();
                StaticObject* dParent = d->m_parent;
                if (!dParent) continue;
                d->leaveParent();
                if (!newParent) continue;
                StaticObject* root = primarilyDerived(dParent);
                if (!root) throw ardo_exception("Expected a primary derived parent in the hiearchy");
                std::vector<StaticObject*> candidates;
                for (StaticObject* e : newParent->m_derived)
                    if (e->m_subtype == d->m_subtype) candidates.push_back(e);
                StaticObject* target = containing(candidates, root);
                if (target) {
                    target->enterChild(childRole.uniqueId(), d);
                    placed.insert(target);
                } else {
                    d->setParent(nullptr, noParentRole, false);
                }
            }
        }
    }

    if (newParent) {
        newParent->enterChild(childRole.uniqueId(), this);
        if (direct) {
            for (StaticRef& held : heldCopy(newParent->m_derived)) {
                StaticObject* o = held.get();
                if (placed.count(o)) continue;
                ObjectHandle copy(o->createChild(childRole, type(), this, o->m_subtype, false, false));
            }
        }
        return;
    }
    deleteDetached(network);
}

void StaticObject::checkMovePlace(StaticObject* newParent) const {
    std::unordered_set<const StaticObject*> moved{this};
    walkBelow(this, [&](const StaticObject* o) {
        moved.insert(o);
        return false;
    });
    std::unordered_set<const StaticObject*> above;
    for (const StaticObject* x = newParent; x; x = x->m_parent) above.insert(x);
    // No moved object may come to lie inside an object it derives from: the
    // copies the new parent's derived objects get would reach themselves
    // again, and a file could not hold the tree.
    for (const StaticObject* y : moved)
        for (const StaticObject* a = y->m_archetype; a; a = a->m_archetype)
            if (above.count(a)) throw ardo_exception("An object can not be moved inside its own archetype");
    // Nor may the new parent lie inside an object derived from a moved one:
    // the copies of the moved object the move deletes would take the new
    // parent along, and a file could not hold the tree either.
    for (const StaticObject* x : above)
        for (const StaticObject* a = x->m_archetype; a; a = a->m_archetype)
            if (moved.count(a)) throw ardo_exception("An archetype can not be moved inside an object derived from it");
}

void StaticObject::unlinkForDeletion() {
    while (!m_associations.empty()) {
        auto roleIt = m_associations.begin();
        auto entry = roleIt->second.begin();
        StaticObject* peer = entry->peer;
        if (!peer) throw ardo_exception("Peer does not exists!");
        removeLink(roleIt, entry);
        if (m_refCount - 1 <= 1) std::cout << " Warning: Refcount reached 1 when removing associations!" << std::endl;
        release();
        if (peer->m_refCount <= 1) std::cout << "Warning: Peer's refcount reached 1 when removing associations!" << std::endl;
        peer->release();
    }
}

void StaticObject::finishDeletion(DataNetwork* network) {
    if (network && network->GetProject()) {
        ObjectHandle placeholder = network->GetProject()->GetPlaceHolder(ObjectHandle(clone()), false);
        if (placeholder) placeholder.eraseObject();
    }
    m_network = nullptr;
    if (!m_removed) {
        m_removed = true;
        release();
    }
}

// The caller holds one reference on this object for the whole deletion; the
// counts the warnings read are net of it. Each object loses its links, then
// its children go one by one (each completely), then the objects derived
// from it; trees and archetype chains may be deep, so the walk keeps its
// own stack.
void StaticObject::deleteDetached(DataNetwork* network) {
    struct Frame {
        StaticRef hold;  // empty for this object: its caller holds it
        StaticObject* object;
        DataNetwork* network;
        bool childrenGone;
        std::vector<StaticRef> derived;
        size_t next;
    };
    std::vector<Frame> stack;
    unlinkForDeletion();
    stack.push_back(Frame{StaticRef(nullptr), this, network, false, {}, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        StaticObject* o = f.object;
        if (!f.childrenGone) {
            if (!o->m_children.empty()) {
                StaticRef child(o->m_children.begin()->second);
                child->leaveParent();
                child->unlinkForDeletion();
                StaticObject* c = child.get();
                DataNetwork* n = f.network;
                stack.push_back(Frame{std::move(child), c, n, false, {}, 0});
                continue;
            }
            f.childrenGone = true;
            // A deleted object forgets its archetype, so that neither keeps a
            // pointer to the other once one of them is gone.
            o->dropArchetypeRelation();
            f.derived = heldCopy(o->m_derived);
        }
        if (f.next < f.derived.size()) {
            StaticObject* d = f.derived[f.next++].get();
            if (d->m_archetype != o) continue;
            // Deleted as an indirect setParent(null) deletes it.
            StaticRef self(d);
            DataNetwork* n = d->getDataNetwork();
            d->leaveParent();
            d->unlinkForDeletion();
            stack.push_back(Frame{std::move(self), d, n, false, {}, 0});
            continue;
        }
        o->finishDeletion(f.network);
        stack.pop_back();
    }
}

void StaticObject::replaceChildren(const ::Uml::CompositionChildRole& role,
                                   const std::vector<ObjectImplementation*>& children, bool direct) {
    StaticRef self(this);
    struct RoleChildren {
        ::Uml::CompositionChildRole role;
        std::vector<StaticRef> old;
        std::set<StaticObject*> listed;
    };
    std::vector<RoleChildren> roles;
    auto remember = [&](const ::Uml::CompositionChildRole& cr) {
        roles.push_back(RoleChildren{cr, {}, {}});
        auto range = m_children.equal_range(cr.uniqueId());
        for (auto e = range.first; e != range.second; ++e) roles.back().old.emplace_back(e->second);
        return std::prev(roles.end());
    };
    // A role given is the role whose children are replaced, even by none.
    if (role) remember(role);
    for (ObjectImplementation* impl : children) {
        StaticObject* c = of(impl);
        if (!c) throw ardo_exception("Object handle is null");
        // Without a role, a child already here keeps the role it has.
        ::Uml::CompositionChildRole cr =
            !role && c->m_parent == this ? c->childRole() : resolveChildRole(role, c->type(), type());
        auto it = std::find_if(roles.begin(), roles.end(), [&](const RoleChildren& r) { return r.role == cr; });
        if (it == roles.end()) it = remember(cr);
        it->listed.insert(c);
        c->setParent(this, ::Uml::peerParentRole(cr), direct);
    }
    for (RoleChildren& r : roles) {
        for (StaticRef& held : r.old) {
            StaticObject* o = held.get();
            if (r.listed.count(o) || o->m_parent != this) continue;
            if (direct && o->m_archetype && !o->m_realArchetype)
                throw ardo_exception("Inherited child objects can not be deleted!");
            o->setParent(nullptr, noParentRole, false);
        }
    }
}

void StaticObject::setChildren(const ::Uml::CompositionChildRole& role,
                               const std::vector<ObjectImplementation*>& children, bool direct) {
    StaticRef self(this);
    checkModifiable();
    if (m_removed) throw ardo_exception(removedObject);
    if (direct && isInstance()) throw ardo_exception("Instance objects can not be modified!");
    replaceChildren(role, children, direct);

    // Every derived object and instance gets the same children (as inherited
    // copies), depth first, each before the objects derived from it; the
    // walk keeps its own stack, as archetype chains may be long.
    struct Frame {
        std::vector<ObjectHandle> held;
        std::vector<ObjectImplementation*> children;
        std::vector<StaticRef> derived;
        size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{{}, children, heldCopy(m_derived), 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.derived.size()) {
            stack.pop_back();
            continue;
        }
        StaticObject* e = f.derived[f.next++].get();
        StaticObject* root = e;
        while (root && root->m_archetype && !root->m_realArchetype) root = root->m_parent;
        if (!root) throw ardo_exception("Expected a primary derived parent in the hiearchy");
        std::vector<ObjectHandle> list;
        for (ObjectImplementation* impl : f.children) {
            StaticObject* c = of(impl);
            if (StaticObject* copy = c->findInheritedCopyBelow(root))
                list.emplace_back(copy->clone());
            else
                list.emplace_back(e->createChild(role || !c->m_parent ? role : c->childRole(), c->type(), c,
                                                 e->m_subtype, false, false));
        }
        if (e->m_subtype) {
            auto range = role ? e->m_children.equal_range(role.uniqueId())
                              : std::make_pair(e->m_children.begin(), e->m_children.end());
            for (auto it = range.first; it != range.second; ++it) list.emplace_back(it->second->clone());
        }
        std::vector<ObjectImplementation*> impls;
        for (const ObjectHandle& h : list) impls.push_back(h.implementation());
        e->replaceChildren(role, impls, false);
        stack.push_back(Frame{std::move(list), std::move(impls), heldCopy(e->m_derived), 0});
    }
}

void StaticObject::checkCopyPlace(StaticObject* archetype) {
    if (isAncestorOrSelf(archetype, this))
        throw ardo_exception("An archetype can not be derived or instantiated inside itself");
    // The new object is copied on into every object derived from this one; a
    // copy into one that lies inside the archetype would reach itself again.
    for (const StaticObject* o : copyReach(this))
        if (isAncestorOrSelf(archetype, o))
            throw ardo_exception(
                "An archetype can not be derived or instantiated below an archetype of an object in its own subtree");
}

ObjectImplementation* StaticObject::createChild(const ::Uml::CompositionChildRole& role, const ::Uml::Class& cls,
                                                ObjectImplementation* archetypeImpl, bool subtype,
                                                bool realArchetype, bool safeType) {
    StaticRef self(this);
    checkModifiable();
    if (m_removed) throw ardo_exception(removedObject);
    if (isInstance() && realArchetype) throw ardo_exception("Instance objects can not be modified!");
    StaticObject* archetype = nullptr;
    if (!isNullImpl(archetypeImpl)) {
        archetype = of(archetypeImpl);
        if (!archetype) throw ardo_exception("Invalid archetype: not an in-memory object");
        archetype->checkModifiable();
        if (archetype->m_removed) throw ardo_exception(removedObject);
    }
    ::Uml::CompositionChildRole childRole = resolveChildRole(role, cls, type());
    if (archetype) {
        if (archetype->type().uniqueId() != cls.uniqueId())
            throw ardo_exception("Type of archetype and type must be the same!");
        checkCopyPlace(archetype);
    }
    CreateScope scope;
    return createWithCopies(childRole, cls, archetype, subtype, realArchetype, safeType);
}

void StaticObject::discardChild(StaticObject* made) {
    // Whatever the deletion meets, the error that made the child go is the
    // one to report.
    try {
        DataNetwork* network = made->getDataNetwork();
        made->leaveParent();
        made->deleteDetached(network);
    } catch (...) {
    }
    made->release();
}

StaticObject* StaticObject::makeChild(const ::Uml::CompositionChildRole& childRole, const ::Uml::Class& cls,
                                      StaticObject* archetype, bool subtype, bool realArchetype, bool safeType) {
    CopyNesting nesting;
    // The caller's class handle may not outlive the object: it keeps a
    // shared copy.
    StaticObject* n = make(cls, subtype, realArchetype);
    n->clone();  // the caller's reference
    enterChild(childRole.uniqueId(), n);
    try {
        if (!archetype) {
            n->setDefaultValues(false);
            return n;
        }
        archetype->mirrorArchetypeRelation(n);
        n->copyArchetypeAttributes();
        if (realArchetype) copyMap().clear();
        auto walk = metamemo::compositionWalk(archetype->type());
        for (const metamemo::CompositionStep& step : *walk) {
            detail::OwnedRefs kids(archetype->getChildren(step.childRole, step.childClass));
            for (size_t i = 0; i < kids.size(); ++i) {
                ObjectHandle k(kids.take(i));
                StaticObject* kid = of(k);
                ::Uml::CompositionChildRole cr = resolveChildRole(step.childRole, k.type(), n->type());
                ObjectHandle copy(n->createWithCopies(cr, k.type(), kid, subtype, false, safeType));
                copyMap()[k] = copy;
                // A reference out of the archetype stays on the copy; one
                // inside it leads to the copy of its target, which is or
                // will be in the map.
                ObjectHandle ref = k.FindPeerByRoleName("ref");
                StaticObject* target = of(ref);
                if (ref && !(target && target != archetype && isAncestorOrSelf(archetype, target)))
                    copyMap()[ref] = ref;
            }
        }
        detail::OwnedRefs kids(archetype->getChildren(noChildRole, ::Uml::Class()));
        for (size_t i = 0; i < kids.size(); ++i) {
            ObjectHandle k(kids.take(i));
            auto it = copyMap().find(k);
            if (it == copyMap().end()) throw ardo_exception("Internal ArdoCopy error");
            ObjectHandle copy = it->second;
            copyLinks(k.implementation(), copy.implementation(), copyMap(), false, true);
            copyLinks(k.implementation(), copy.implementation(), copyMap(), false, false);
        }
    } catch (...) {
        discardChild(n);
        throw;
    }
    return n;
}

StaticObject* StaticObject::createWithCopies(const ::Uml::CompositionChildRole& childRole, const ::Uml::Class& cls,
                                             StaticObject* archetype, bool subtype, bool realArchetype,
                                             bool safeType) {
    StaticObject* n = makeChild(childRole, cls, archetype, subtype, realArchetype, safeType);
    if (m_derived.empty()) return n;
    // Each object derived from this one gets an inherited copy of the new
    // child, made from the copy in its own archetype: depth first, each
    // before the objects derived from it, with the walk's own stack as
    // archetype chains may be long.
    struct Step {
        ObjectHandle hold;  // empty for the new child: returned to the caller
        StaticObject* made;
        std::vector<StaticRef> derived;
        size_t next;
    };
    try {
        std::vector<Step> stack;
        std::unordered_set<const StaticObject*> reached{this};
        stack.push_back(Step{ObjectHandle(), n, heldCopy(m_derived), 0});
        while (!stack.empty()) {
            Step& top = stack.back();
            if (top.next == top.derived.size()) {
                stack.pop_back();
                continue;
            }
            StaticObject* o = top.derived[top.next++].get();
            StaticObject* from = top.made;
            if (!reached.insert(o).second)
                throw ardo_exception("Corrupt archetype relations: an object is derived twice from one archetype");
            ::Uml::CompositionChildRole cr = resolveChildRole(childRole, cls, o->type());
            StaticObject* copy = o->makeChild(cr, cls, from, o->m_subtype, false, false);
            stack.push_back(Step{ObjectHandle(copy), copy, heldCopy(o->m_derived), 0});
        }
    } catch (...) {
        discardChild(n);
        throw;
    }
    return n;
}

// ---- closing a network ----

void StaticObject::releaseTree() {
    std::vector<StaticObject*> nodes{this};
    for (size_t i = 0; i < nodes.size(); ++i)
        for (const auto& entry : nodes[i]->m_children) nodes.push_back(entry.second);
    // Nothing is destroyed before the walk is over.
    for (StaticObject* n : nodes) n->clone();
    for (StaticObject* n : nodes) {
        // Each link is entered at both ends and each entry holds a reference
        // on the object it names; removing it at both ends gives up both,
        // also for links that leave the tree.
        while (!n->m_associations.empty()) {
            auto roleIt = n->m_associations.begin();
            StaticObject* peer = roleIt->second.begin()->peer;
            n->removeLink(roleIt, roleIt->second.begin());
            peer->release();
            n->release();
        }
        for (const auto& entry : n->m_children) {
            entry.second->m_parent = nullptr;
            entry.second->release();
        }
        n->m_children.clear();
        // Archetype relations end here too: nothing reaches a survivor
        // through them, and a survivor reaches nothing.
        n->dropArchetypeRelation();
        for (StaticObject* d : n->m_derived) d->m_archetype = nullptr;
        n->m_derived.clear();
        n->m_network = nullptr;
        if (n != this && !n->m_removed) {
            n->m_removed = true;
            n->release();
        }
    }
    // The root's own reference belongs to the network's root handle.
    m_removed = true;
    for (StaticObject* n : nodes) n->release();
}

}  // namespace Ardo
