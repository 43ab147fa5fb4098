// In-memory objects: life and references, the network an object belongs
// to, and the seal of built meta diagrams.
#include "ardo/meta_depository.h"
#include "ardobase/static_object.h"

namespace Ardo {

StaticObject::StaticObject(const ::Uml::Class* type, int32_t refCount, StaticObject* archetype, bool subtype,
                           bool realArchetype)
    : refCount_(refCount),
      id_(store::nextObjectId()),
      subtype_(subtype),
      realArchetype_(realArchetype),
      safeType_(false),
      archetype_(archetype),
      type_(type) {
    store::registerObject(this);
    if (archetype_) store::countDerived(true);
    // Every object whose type is a shared copy counts itself as one of its
    // users, whoever handed the copy over, so counts always balance.
    safeType_ = SafeTypeContainer::IsSafeType(type);
    if (safeType_) store::addSafeTypeUser(type);
}

StaticObject::~StaticObject() {
    store::unregisterObject(this);
    // No other object keeps a pointer to this one once it is gone. Normally
    // all of these are empty by now; the references they hold are not ours
    // to give up.
    if (parent_) parent_->children_.erase(this);
    for (auto& entry : children_) entry.second->parent_ = nullptr;
    for (auto& role : associations_) {
        for (AssocEntry& e : role.second) {
            if (e.peer != this) eraseMirror(e);
        }
    }
    if (archetype_) {
        archetype_->derived_.erase(this);
        store::countDerived(false);
    }
    for (StaticObject* d : derived_) {
        d->archetype_ = nullptr;
        store::countDerived(false);
    }
    if (safeType_) SafeTypeContainer::RemoveSafeType(type_);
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
    ++refCount_;
    return this;
}

void StaticObject::release() {
    if (--refCount_ == 0) delete this;
}

DataNetwork* StaticObject::getDataNetwork() const {
    if (metaObject_) return nullptr;
    const auto& networks = store::networksNewestFirst();
    // A cache is trusted only while a network of that id is alive.
    auto cached = [&](const StaticObject* o) -> DataNetwork* {
        if (o->networkId_ == noNetwork) return nullptr;
        for (StaticDataNetwork* n : networks)
            if (n->uniqueId() == o->networkId_) return n;
        o->networkId_ = noNetwork;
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
                foundId = top->networkId_;
                break;
            }
        }
        if (!top->parent_) break;
        top = top->parent_;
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
    for (const StaticObject* o = this;; o = o->parent_) {
        o->networkId_ = foundId;
        if (o == top) break;
    }
    return found;
}

StaticObject* StaticObject::makeMetaObject(const ::Uml::Class* metaClass) {
    StaticObject* o = new StaticObject(metaClass, 1, nullptr, false, true);
    o->metaObject_ = true;
    return o;
}

bool StaticObject::sealedMeta() const {
    if (sealed_) return true;
    const uint32_t seals = static_cast<uint32_t>(sealedDiagramCount());
    if (sealCheck_ == seals) return false;
    // An object enters a sealed tree only through that tree's seal (sealed
    // objects refuse new children), so an answer holds until the next seal,
    // and an ancestor's answer holds for its whole subtree.
    const StaticObject* top = this;
    bool sealed;
    for (;;) {
        if (top->sealed_) {
            sealed = true;
            break;
        }
        if (top != this && top->sealCheck_ == seals) {
            sealed = false;
            break;
        }
        if (!top->parent_) {
            sealed = isSealedDiagram(top->id_);
            break;
        }
        top = top->parent_;
    }
    for (const StaticObject* o = this;; o = o->parent_) {
        if (sealed)
            o->sealed_ = true;
        else
            o->sealCheck_ = seals;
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
    if (parent_) return false;
    for (StaticDataNetwork* n : store::networksNewestFirst())
        if (n->rootImplementation() == this) return true;
    return false;
}

// The objects of a set, each held for the length of a loop that may change
// the set (deletions take derived objects out of their archetype's set).
std::vector<StaticRef> heldCopy(const StaticObject::DerivedSet& objects) {
    std::vector<StaticRef> held;
    held.reserve(objects.size());
    for (StaticObject* o : objects) held.emplace_back(o);
    return held;
}

}  // namespace Ardo
