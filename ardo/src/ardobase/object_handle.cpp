// Handle basics: set-valued queries, the class-tested cast and creation with
// an archetype. The generic object API lives in the generic_* files.
#include "ardo/object_handle.h"

#include <atomic>

#include "ardo/accessors.h"
#include "ardo/owned_refs.h"
#include "ardo/uml.h"
#include "ardo/umlext.h"

namespace Ardo {

// Shared defaults for a handle with no object and for "no role"; parent() and sealed() pass
// noParentRole to getParent.
const ObjectHandle null;
const ::Uml::CompositionChildRole noChildRole;
const ::Uml::CompositionParentRole noParentRole;

namespace {
// Constant-initialised: a model may be opened by any static initialiser.
std::atomic<uint64_t> lastModelOrder{0};
}  // namespace

// Pre-increment, so the first order handed out is 1; the atomic gives concurrent callers distinct
// values.
uint64_t takeModelOrder() noexcept { return ++lastModelOrder; }

// The set orders the results and drops any repeated implementation.
std::set<ObjectHandle> ObjectHandle::derived() const { return detail::toSet<ObjectHandle>(impl->getDerived()); }

std::set<ObjectHandle> ObjectHandle::instances() const { return detail::toSet<ObjectHandle>(impl->getInstances()); }

// Derived objects come first, then instances, the same order the non-persistent store's family
// walk uses.
std::vector<ObjectImplementation*> ObjectImplementation::getCopies() const {
    OwnedRefs copies(getDerived());
    OwnedRefs instances(getInstances());
    // Reserves once for the combined size before the instances are appended.
    copies.reserve(copies.size() + instances.size());
    for (size_t i = 0; i < instances.size(); ++i) copies.add(instances.take(i));
    return copies.take();
}

ObjectHandle ObjectHandle::parent() const { return ObjectHandle(impl->getParent(noParentRole)); }

std::set<ObjectHandle> ObjectHandle::getAssociation(const ::Uml::AssociationRole& role, int mode) const {
    return detail::toSet<ObjectHandle>(impl->getAssociation(role, mode));
}

void ObjectHandle::setAssociation(const ::Uml::AssociationRole& role, const std::set<ObjectHandle>& peers, int mode) {
    // Handle setters always pass true as the trailing flag, and the other handle setters below do
    // the same.
    impl->setAssociation(role, detail::implementations(peers), mode, true);
}

std::string ObjectHandle::getStringAttribute(const ::Uml::Attribute& attr) const {
    return impl->getStringAttribute(attr);
}
void ObjectHandle::setStringAttribute(const ::Uml::Attribute& attr, const std::string& value) {
    impl->setStringAttribute(attr, value, true);
}
bool ObjectHandle::getBooleanAttribute(const ::Uml::Attribute& attr) const { return impl->getBooleanAttribute(attr); }
void ObjectHandle::setBooleanAttribute(const ::Uml::Attribute& attr, bool value) {
    impl->setBooleanAttribute(attr, value, true);
}
int64_t ObjectHandle::getIntegerAttribute(const ::Uml::Attribute& attr) const {
    return impl->getIntegerAttribute(attr);
}
void ObjectHandle::setIntegerAttribute(const ::Uml::Attribute& attr, int64_t value) {
    impl->setIntegerAttribute(attr, value, true);
}
double ObjectHandle::getRealAttribute(const ::Uml::Attribute& attr) const { return impl->getRealAttribute(attr); }
void ObjectHandle::setRealAttribute(const ::Uml::Attribute& attr, double value) {
    impl->setRealAttribute(attr, value, true);
}

ObjectImplementation* checkedCast(const ObjectHandle& h, const ::Uml::Class& cls) {
    // A null handle skips the check and gets a clone of the null implementation, since clone is
    // one of the operations the null object allows.
    if (h && !::Uml::derivesFrom(h.type(), cls)) throw ardo_exception("Invalid cast");
    return h.implementation()->clone();
}

ObjectImplementation* createWithArchetype(const ::Uml::Class& cls, const ObjectHandle& parent,
                                          const ::Uml::CompositionChildRole& role, ObjectImplementation* archetype,
                                          bool subtype) {
    // With no archetype, subtype is forced to false whatever the caller asked for.
    if (isNullImpl(archetype))
        return parent.implementation()->createChild(role, cls, nullptr, false, true, false);
    // Requires the exact class by unique id; an archetype whose class only derives from cls is
    // rejected.
    if (archetype->type().uniqueId() != cls.uniqueId())
        throw ardo_exception("Type of archetype and type must be the same!");
    return parent.implementation()->createChild(role, cls, archetype, subtype, true, false);
}

// Thin wrapper over ::Uml::derivesFrom, the test checkedCast applies.
bool isDerivedFrom(const ::Uml::Class& cls, const ::Uml::Class& base) { return ::Uml::derivesFrom(cls, base); }

}  // namespace Ardo
