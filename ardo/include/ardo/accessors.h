// Accessor records returned by the role and attribute members of generated
// classes. Each borrows the implementation of the handle that made it and
// refers to a static meta handle; reading converts through the object
// interface, assigning writes through it.
//
// Accessors must not outlive the handle they borrow from, so conversions and
// assignments exist only on temporaries: `std::string n = obj.name();` and
// `obj.name() = "x";` compile, keeping an accessor in a variable and reading
// it later does not.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ardo/object_handle.h"
#include "ardo/owned_refs.h"

namespace Ardo {
namespace detail {

// Builds a set of handles from implementation references, wrapping the vector in OwnedRefs first
// and then handing each reference to a T by take(i); equal handles collapse into one entry, so the
// set can be smaller than refs.
template <class T>
std::set<T> toSet(std::vector<ObjectImplementation*> refs) {
    OwnedRefs owned(std::move(refs));
    std::set<T> result;
    for (size_t i = 0; i < owned.size(); ++i) result.insert(T(owned.take(i)));
    return result;
}

// Turns a query result that may hold zero or one reference into one handle; this is used for roles
// and ends that hold at most one object.
template <class T>
T toSingle(std::vector<ObjectImplementation*> refs) {
    OwnedRefs a(std::move(refs));
    // Two or more results break the single-valued contract; ARDO_CHECK then throws an
    // ardo_exception whose message is the expression text.
    ARDO_CHECK(a.size() <= 1);
    // With no result, the default-constructed T is returned, so reading an empty role gives a
    // value instead of failing.
    return a.size() == 0 ? T() : T(a.take(0));
}

// Borrowed implementation pointers of a set's members, in set order.
template <class T>
std::vector<ObjectImplementation*> implementations(const std::set<T>& s) {
    std::vector<ObjectImplementation*> v;
    // Reserving s.size() slots means the loop below never reallocates: one pointer per member, in
    // the set's iteration order.
    v.reserve(s.size());
    for (const T& h : s) v.push_back(h.implementation());
    return v;
}

}  // namespace detail

template <class T>
class ChildrenAccessor {
public:
    ChildrenAccessor(ObjectImplementation* obj, const ::Uml::CompositionChildRole& role) : obj_(obj), role_(role) {}
    // Queries only children of T::metaClass in this role, so objects of other classes under the
    // same role are left out of the set.
    operator std::set<T>() const&& { return detail::toSet<T>(obj_->getChildren(role_, T::metaClass)); }

private:
    ObjectImplementation* obj_;
    const ::Uml::CompositionChildRole& role_;
};

template <class T>
class ChildAccessor {
public:
    ChildAccessor(ObjectImplementation* obj, const ::Uml::CompositionChildRole& role) : obj_(obj), role_(role) {}
    operator T() const&& { return detail::toSingle<T>(obj_->getChildren(role_, T::metaClass)); }

private:
    ObjectImplementation* obj_;
    const ::Uml::CompositionChildRole& role_;
};

template <class T>
class ParentAccessor {
public:
    ParentAccessor(ObjectImplementation* obj, const ::Uml::CompositionParentRole& role) : obj_(obj), role_(role) {}
    operator T() const&& {
        // The parent is wrapped in a handle and passed through checkedCast against T::metaClass
        // before the T is built, so the T is made only from the result of that check.
        ObjectHandle parent(obj_->getParent(role_));
        return T(checkedCast(parent, T::metaClass));
    }

private:
    ObjectImplementation* obj_;
    const ::Uml::CompositionParentRole& role_;
};

template <class T>
class PeersAccessor {
public:
    PeersAccessor(ObjectImplementation* obj, const ::Uml::AssociationRole& role) : obj_(obj), role_(role) {}
    operator std::set<T>() const&& { return detail::toSet<T>(obj_->getAssociation(role_, PEERS)); }
    // Replaces the whole peer set in one setAssociation call and returns the argument rather than
    // the accessor, so the accessor is never kept.
    const std::set<T>& operator=(const std::set<T>& peers) && {
        obj_->setAssociation(role_, detail::implementations(peers), PEERS, true);
        return peers;
    }
    // Adds one peer by read, insert and write back: the current peers are fetched, the new one is
    // inserted, and the full set is stored again; a peer already present leaves the set unchanged
    // but is still written.
    std::set<T> operator+=(const T& peer) && {
        std::set<T> peers = detail::toSet<T>(obj_->getAssociation(role_, PEERS));
        peers.insert(peer);
        obj_->setAssociation(role_, detail::implementations(peers), PEERS, true);
        return peers;
    }

private:
    ObjectImplementation* obj_;
    const ::Uml::AssociationRole& role_;
};

namespace detail {
// Writes a single peer or link end: an empty vector for the null object.
inline void setSingle(ObjectImplementation* obj, const ::Uml::AssociationRole& role, const ObjectHandle& value,
                      int mode) {
    // A null handle gives an empty vector, so assigning the null object clears the role; a
    // non-null one gives exactly one entry.
    std::vector<ObjectImplementation*> v;
    if (value) v.push_back(value.implementation());
    obj->setAssociation(role, v, mode, true);
}
}  // namespace detail

template <class T>
class PeerAccessor {
public:
    PeerAccessor(ObjectImplementation* obj, const ::Uml::AssociationRole& role) : obj_(obj), role_(role) {}
    // Reads in PEERS mode, the same mode PeersAccessor uses, but through toSingle, so a role
    // holding two peers makes the read throw.
    operator T() const&& { return detail::toSingle<T>(obj_->getAssociation(role_, PEERS)); }
    const T& operator=(const T& peer) && {
        detail::setSingle(obj_, role_, peer, PEERS);
        return peer;
    }

private:
    ObjectImplementation* obj_;
    const ::Uml::AssociationRole& role_;
};

template <class L>
class LinksAccessor {
public:
    LinksAccessor(ObjectImplementation* obj, const ::Uml::AssociationRole& role,
                  const ::Uml::AssociationRole& otherRole)
        : obj_(obj), role_(role), otherRole_(otherRole) {}
    // LINKS mode returns the association-class objects of the role rather than the peers
    // themselves, which is why the element type is L.
    operator std::set<L>() const&& { return detail::toSet<L>(obj_->getAssociation(role_, LINKS)); }

private:
    ObjectImplementation* obj_;
    const ::Uml::AssociationRole& role_;
    [[maybe_unused]] const ::Uml::AssociationRole& otherRole_;
};

template <class L>
class LinkAccessor {
public:
    LinkAccessor(ObjectImplementation* obj, const ::Uml::AssociationRole& role,
                 const ::Uml::AssociationRole& otherRole)
        : obj_(obj), role_(role), otherRole_(otherRole) {}
    operator L() const&& { return detail::toSingle<L>(obj_->getAssociation(role_, LINKS)); }

private:
    ObjectImplementation* obj_;
    const ::Uml::AssociationRole& role_;
    [[maybe_unused]] const ::Uml::AssociationRole& otherRole_;
};

template <class T>
class LinkEndAccessor {
public:
    LinkEndAccessor(ObjectImplementation* obj, const ::Uml::AssociationRole& role) : obj_(obj), role_(role) {}
    // TARGETFROMCLASS mode reaches from a link object to the object at this end; reading and
    // writing both use this mode, so the written value is the one read back.
    operator T() const&& { return detail::toSingle<T>(obj_->getAssociation(role_, TARGETFROMCLASS)); }
    const T& operator=(const T& end) && {
        detail::setSingle(obj_, role_, end, TARGETFROMCLASS);
        return end;
    }

private:
    ObjectImplementation* obj_;
    const ::Uml::AssociationRole& role_;
};

template <class T>
class ArchetypeAccessor {
public:
    // Takes only the object, since an archetype is reached through getArchetype and not through a
    // meta role.
    explicit ArchetypeAccessor(ObjectImplementation* obj) : obj_(obj) {}
    operator T() const&& {
        // The archetype passes through checkedCast against T::metaClass in the same way as the
        // parent in ParentAccessor.
        ObjectHandle archetype(obj_->getArchetype());
        return T(checkedCast(archetype, T::metaClass));
    }

private:
    ObjectImplementation* obj_;
};

class StringAttrAccessor {
public:
    StringAttrAccessor(ObjectImplementation* obj, const ::Uml::Attribute& attr) : obj_(obj), attr_(attr) {}
    operator std::string() const&& { return obj_->getStringAttribute(attr_); }
    // Returns a copy of the assigned text, not the stored attribute, so the result does not
    // reflect any change the object makes while storing.
    std::string operator=(const std::string& value) && {
        obj_->setStringAttribute(attr_, value, true);
        return value;
    }

private:
    ObjectImplementation* obj_;
    const ::Uml::Attribute& attr_;
};

class BooleanAttrAccessor {
public:
    BooleanAttrAccessor(ObjectImplementation* obj, const ::Uml::Attribute& attr) : obj_(obj), attr_(attr) {}
    operator bool() const&& { return obj_->getBooleanAttribute(attr_); }
    // Returns the value that was passed in, so `bool b = (obj.flag() = true);` gives true without
    // reading the attribute again.
    bool operator=(bool value) && {
        obj_->setBooleanAttribute(attr_, value, true);
        return value;
    }

private:
    ObjectImplementation* obj_;
    const ::Uml::Attribute& attr_;
};

class IntegerAttrAccessor {
public:
    IntegerAttrAccessor(ObjectImplementation* obj, const ::Uml::Attribute& attr) : obj_(obj), attr_(attr) {}
    // Reads as int64_t, so assigning to a narrower integer at the call site converts the value
    // there and can lose range.
    operator int64_t() const&& { return obj_->getIntegerAttribute(attr_); }
    int64_t operator=(int64_t value) && {
        obj_->setIntegerAttribute(attr_, value, true);
        return value;
    }

private:
    ObjectImplementation* obj_;
    const ::Uml::Attribute& attr_;
};

}  // namespace Ardo
