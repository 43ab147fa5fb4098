// Children, creation, deletion and the objects derived from an archetype,
// for code without generated classes.
#include <unordered_set>

#include "ardo/accessors.h"
#include "ardo/data_network.h"
#include "ardo/object_handle.h"
#include "ardo/static_store.h"
#include "ardo/uml.h"
#include "ardobase/generic_api.h"
#include "ardobase/meta_memo.h"
#include "ardobase/removed_object.h"

namespace Ardo {

CreationClass::CreationClass(const ::Uml::Class& cls, const DataNetwork* network)
    : cls_(&cls), shared_(false) {
    // An object outside any network is an in-memory meta object: the store
    // is the one backend that is not type-safe.
    if (network == nullptr || !network->IsTypeSafe()) {
        cls_ = SafeTypeContainer::GetSafeType(cls);
        shared_ = true;
    }
}

CreationClass::~CreationClass() {
    if (shared_) SafeTypeContainer::RemoveSafeType(cls_);
}

// Breadth first per level, then depth first child by child: all children of
// a node are looked at before the subtree of its first child. Trees may be
// deep, so the walk keeps its own stack.
bool lookBelow(const ObjectHandle& node, const std::function<bool(const ObjectHandle&)>& found) {
    // The handles are taken out of the set, not copied: a copy costs the
    // backend a new object per child.
    auto childrenOf = [](const ObjectHandle& o) {
        std::set<ObjectHandle> children = o.GetAllChildren();
        std::vector<ObjectHandle> inOrder;
        inOrder.reserve(children.size());
        while (!children.empty()) inOrder.push_back(std::move(children.extract(children.begin()).value()));
        return inOrder;
    };
    std::vector<std::pair<std::vector<ObjectHandle>, size_t>> stack;
    stack.emplace_back(childrenOf(node), 0);
    for (const ObjectHandle& c : stack.back().first)
        if (found(c)) return true;
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second == top.first.size()) {
            stack.pop_back();
            continue;
        }
        std::vector<ObjectHandle> children = childrenOf(top.first[top.second++]);
        for (const ObjectHandle& c : children)
            if (found(c)) return true;
        stack.emplace_back(std::move(children), 0);
    }
    return false;
}

namespace {

const ::Uml::Class anyClass;

// Whether the object was itself derived or instantiated. An object without
// archetype was not (the backends refuse to answer for it).
bool hasRealArchetypeOrNot(const ObjectHandle& h) { return h.archetype() && h.hasRealArchetype(); }

std::set<ObjectHandle> keepReal(std::set<ObjectHandle> objects, bool realOnly) {
    if (!realOnly) return objects;
    for (auto it = objects.begin(); it != objects.end();)
        it = it->hasRealArchetype() ? std::next(it) : objects.erase(it);
    return objects;
}

// The member that has the given parent; the store's message when none has.
ObjectHandle withParent(const std::set<ObjectHandle>& members, const ObjectHandle& parent, bool realOnly) {
    for (const ObjectHandle& m : members) {
        if (realOnly && !m.hasRealArchetype()) continue;
        if (m.parent() == parent) return m;
    }
    throw ardo_exception(
        "Could not find the corresponding subtype or instance in one of the parent's subtype/instance object.");
}

// The first member (in unique-id order) that is the object or one of its ancestors.
ObjectHandle containing(const std::set<ObjectHandle>& members, const ObjectHandle& object, bool realOnly) {
    std::unordered_set<uint32_t> chain;
    for (ObjectHandle o = object; o; o = o.parent()) chain.insert(o.uniqueId());
    for (const ObjectHandle& m : members) {
        if (realOnly && !m.hasRealArchetype()) continue;
        if (chain.count(m.uniqueId())) return m;
    }
    return ObjectHandle();
}

bool anyMember(const std::set<ObjectHandle>& members, bool realOnly) {
    if (!realOnly) return !members.empty();
    for (const ObjectHandle& m : members)
        if (m.hasRealArchetype()) return true;
    return false;
}

// The first member met below the node.
ObjectHandle inSubtree(const std::set<ObjectHandle>& members, const ObjectHandle& node) {
    ObjectHandle found;
    lookBelow(node, [&](const ObjectHandle& o) {
        if (!members.count(o)) return false;
        found = o;
        return true;
    });
    return found;
}

ObjectHandle corresponding(const std::set<ObjectHandle>& members, const ObjectHandle& object) {
    ObjectHandle root = object.FindPrimarilyDerivedRoot();
    if (members.count(root)) return root;
    return inSubtree(members, root);
}

// Creates the child and names it after its class, when its class has a
// String attribute "name".
ObjectHandle createNamed(ObjectHandle& parent, const ::Uml::Class& cls, const ::Uml::CompositionChildRole& role,
                         const ObjectHandle& archetype, bool subtype) {
    CreationClass creation(cls, parent.implementation()->getDataNetwork());
    ObjectHandle child(createWithArchetype(creation.get(), parent, role, archetype.implementation(), subtype));
    if (child) child.SetStrValue("name", std::string(cls.name()));
    return child;
}

}  // namespace

std::set<ObjectHandle> ObjectHandle::GetAllChildren() const {
    return detail::toSet<ObjectHandle>(impl->getChildren(noChildRole, anyClass));
}

std::set<ObjectHandle> ObjectHandle::GetChildrenOfKind(const ::Uml::Class& kind) const {
    return detail::toSet<ObjectHandle>(impl->getChildren(noChildRole, kind));
}

std::set<ObjectHandle> ObjectHandle::GetChildrenByRoleNames(const CompositionFilter& filter,
                                                           const ::Uml::Class& kind) const {
    std::set<ObjectHandle> result;
    bool matched = false;
    auto walk = metamemo::compositionWalk(type());
    for (const metamemo::CompositionStep& step : *walk) {
        if (!filter.parentRoleName.empty() && filter.parentRoleName != step.parentName) continue;
        if (step.childName != filter.childRoleName) continue;
        matched = true;
        std::set<ObjectHandle> children = detail::toSet<ObjectHandle>(impl->getChildren(step.childRole, kind));
        result.insert(children.begin(), children.end());
    }
    // No composition asked the backend, which refuses a gone object.
    if (!matched) refuseIfGone(*this);
    return result;
}

ObjectHandle ObjectHandle::CreateChildOfClass(const ::Uml::Class& cls, const ObjectHandle& archetype, bool subtype) {
    return createNamed(*this, cls, noChildRole, archetype, subtype);
}

ObjectHandle ObjectHandle::CreateChildOfClass(const ::Uml::Class& cls, const CompositionFilter& filter,
                                              const ObjectHandle& archetype, bool subtype) {
    if (filter.parentRoleName.empty() && filter.childRoleName.empty())
        return CreateChildOfClass(cls, archetype, subtype);
    // The first composition whose names fit decides; the backend judges
    // whether the class may be created under it.
    auto walk = metamemo::compositionWalk(type());
    for (const metamemo::CompositionStep& step : *walk) {
        if (!filter.parentRoleName.empty() && filter.parentRoleName != step.parentName) continue;
        if (!filter.childRoleName.empty() && filter.childRoleName != step.childName) continue;
        return createNamed(*this, cls, step.childRole, archetype, subtype);
    }
    refuseIfGone(*this);
    return ObjectHandle();
}

void ObjectHandle::eraseObject() {
    impl->detach();
    impl->release();
    impl = &_null;
}

ObjectHandle ObjectHandle::FindSubtypeWithParent(const ObjectHandle& parent, bool realOnly) const {
    return withParent(derived(), parent, realOnly);
}

ObjectHandle ObjectHandle::FindInstanceWithParent(const ObjectHandle& parent, bool realOnly) const {
    return withParent(instances(), parent, realOnly);
}

ObjectHandle ObjectHandle::FindContainingSubtype(const ObjectHandle& object, bool realOnly) const {
    return containing(derived(), object, realOnly);
}

ObjectHandle ObjectHandle::FindContainingInstance(const ObjectHandle& object, bool realOnly) const {
    return containing(instances(), object, realOnly);
}

std::set<ObjectHandle> ObjectHandle::GetParentSubtypes(bool realOnly) const {
    ObjectHandle p = parent();
    if (!p) return {};
    return keepReal(p.derived(), realOnly);
}

std::set<ObjectHandle> ObjectHandle::GetParentInstances(bool realOnly) const {
    ObjectHandle p = parent();
    if (!p) return {};
    return keepReal(p.instances(), realOnly);
}

bool ObjectHandle::HasSubtypes(bool realOnly) const { return anyMember(derived(), realOnly); }

bool ObjectHandle::HasInstances(bool realOnly) const { return anyMember(instances(), realOnly); }

ObjectHandle ObjectHandle::FindPrimarilyDerivedRoot() const {
    ObjectHandle o = *this;
    do {
        if (hasRealArchetypeOrNot(o)) return o;
        o = o.parent();
    } while (o);
    return ObjectHandle();
}

ObjectHandle ObjectHandle::FindSubtypeInSubtree(const ObjectHandle& node) const { return inSubtree(derived(), node); }

ObjectHandle ObjectHandle::FindInstanceInSubtree(const ObjectHandle& node) const {
    return inSubtree(instances(), node);
}

ObjectHandle ObjectHandle::FindCorrespondingSubtype(const ObjectHandle& object) const {
    return corresponding(derived(), object);
}

ObjectHandle ObjectHandle::FindCorrespondingInstance(const ObjectHandle& object) const {
    return corresponding(instances(), object);
}

}  // namespace Ardo
