// Value handles over model objects.
//
// An ObjectHandle owns one reference to an ObjectImplementation: copying
// clones, destruction releases. An empty handle holds the null object, never
// a null pointer. Handles compare and order by unique id (as signed 32-bit
// numbers), so every set or map of handles iterates in unique-id order.
// Objects of two models may share an id (each XML document of a project and
// each environment project counts its own); those are told apart by their
// models, in the order the models were opened or created. A model reopened,
// or another one opened on the same network, is a model of its own.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "ardo/object_implementation.h"

namespace Ardo {

class CharString;
class ObjectHandle;

// Chooses association roles by association class and role names (the
// generic association API below). The class handle is the caller's and must
// outlive the filter.
struct AssociationFilter {
    explicit AssociationFilter(const ::Uml::Class& cls) : associationClass(cls) {}
    const ::Uml::Class& associationClass;  // null class: no restriction
    std::string ownRoleName;               // the role this object plays
    std::string peerRoleName;              // the role its peers play
};

// Chooses compositions by role names (the generic children API below).
struct CompositionFilter {
    std::string parentRoleName;  // empty: any
    std::string childRoleName;
};

// Source object -> its copy, filled by the model copier and by archetype
// derivation in the backends.
using AssociationMap = std::map<ObjectHandle, ObjectHandle>;

class ObjectHandle {
public:
    constexpr ObjectHandle() noexcept : impl(&_null) {}
    // Takes over the caller's reference; a null pointer gives the null handle.
    explicit ObjectHandle(ObjectImplementation* i) noexcept : impl(i ? i : &_null) {}
    ObjectHandle(const ObjectHandle& other) : impl(other.impl->clone()) {}
    ObjectHandle(ObjectHandle&& other) noexcept : impl(other.impl) { other.impl = &_null; }
    // Virtual because handle classes are polymorphic (emptyHook) and shared
    // copies of class handles are deleted through the base.
    virtual ~ObjectHandle() { impl->release(); }

    // Clones the new object before releasing the old one, so self-assignment is
    // safe. Returns the right-hand handle, as the framework always has.
    const ObjectHandle& operator=(const ObjectHandle& a) {
        ObjectImplementation* n = a.impl->clone();
        impl->release();
        impl = n;
        return a;
    }
    ObjectHandle& operator=(ObjectHandle&& a) noexcept {
        std::swap(impl, a.impl);
        return *this;
    }

    // The one virtual operation of every handle class; it does nothing.
    virtual void emptyHook(void*) {}

    bool operator==(const ObjectHandle& o) const {
        return uniqueId() == o.uniqueId() && (impl == o.impl || impl->networkOrder() == o.impl->networkOrder());
    }
    bool operator!=(const ObjectHandle& o) const { return !(*this == o); }
    bool operator<(const ObjectHandle& o) const {
        const auto a = static_cast<int32_t>(uniqueId()), b = static_cast<int32_t>(o.uniqueId());
        if (a != b) return a < b;
        return impl != o.impl && impl->networkOrder() < o.impl->networkOrder();
    }
    explicit operator bool() const { return uniqueId() != 0; }
    bool operator!() const { return uniqueId() == 0; }

    uint32_t uniqueId() const { return impl->uniqueId(); }
    const ::Uml::Class& type() const { return impl->type(); }
    // Borrowed: the handle keeps its reference.
    ObjectImplementation* implementation() const { return impl; }

    ObjectHandle archetype() const { return ObjectHandle(impl->getArchetype()); }
    std::set<ObjectHandle> derived() const;
    std::set<ObjectHandle> instances() const;
    bool hasRealArchetype() const { return impl->hasRealArchetype(); }
    bool isSubtype() const { return impl->isSubtype(); }
    bool isInstance() const { return impl->isInstance(); }
    // The parent under any composition.
    ObjectHandle parent() const;

    // Peers (or link objects, or a link's end) over a role as a set, and the
    // same written back from a set (direct change).
    std::set<ObjectHandle> getAssociation(const ::Uml::AssociationRole& role, int mode = PEERS) const;
    void setAssociation(const ::Uml::AssociationRole& role, const std::set<ObjectHandle>& peers,
                        int mode = PEERS);

    // Attribute wrappers of the object interface; setters make direct changes.
    std::string getStringAttribute(const ::Uml::Attribute& attr) const;
    void setStringAttribute(const ::Uml::Attribute& attr, const std::string& value);
    bool getBooleanAttribute(const ::Uml::Attribute& attr) const;
    void setBooleanAttribute(const ::Uml::Attribute& attr, bool value);
    int64_t getIntegerAttribute(const ::Uml::Attribute& attr) const;
    void setIntegerAttribute(const ::Uml::Attribute& attr, int64_t value);
    double getRealAttribute(const ::Uml::Attribute& attr) const;
    void setRealAttribute(const ::Uml::Attribute& attr, double value);

    // Attributes by name, among the attributes of the object's class and its
    // ancestors whose type text matches ("Integer", "String", "Real",
    // "Boolean"). False when there is no such attribute; outputs are then
    // left untouched.
    bool GetIntValue(std::string name, int64_t& out) const;
    bool GetIntValue(std::string name, std::string& out) const;
    bool GetStrValue(std::string name, std::string& out) const;
    bool GetStrValue(std::string name, int64_t& out) const;
    bool GetRealValue(std::string name, double& out) const;
    bool GetBoolValue(std::string name, bool& out) const;
    bool SetIntValue(std::string name, const int64_t& value);
    bool SetIntValue(std::string name, const std::string& value);
    bool SetStrValue(std::string name, const std::string& value);
    bool SetStrValue(std::string name, const int64_t& value);
    bool SetRealValue(std::string name, double value);
    bool SetBoolValue(std::string name, bool value);
    // The same with the name as a CharString.
    bool GetIntValue(const CharString& name, int32_t& out) const;
    bool GetStrValue(const CharString& name, CharString& out) const;
    bool GetRealValue(const CharString& name, double& out) const;
    bool GetBoolValue(const CharString& name, bool& out) const;
    bool GetBoolValue(const CharString& name, int32_t& out) const;
    bool SetIntValue(const CharString& name, int32_t value);
    bool SetStrValue(const CharString& name, const CharString& value);
    bool SetStrValue(const CharString& name, const char* value);
    bool SetRealValue(const CharString& name, double value);
    bool SetBoolValue(const CharString& name, bool value);

    // Children, creation and deletion.
    std::set<ObjectHandle> GetAllChildren() const;
    std::set<ObjectHandle> GetChildrenOfKind(const ::Uml::Class& kind) const;
    std::set<ObjectHandle> GetChildrenByRoleNames(const CompositionFilter& filter, const ::Uml::Class& kind) const;
    ObjectHandle CreateChildOfClass(const ::Uml::Class& cls, const ObjectHandle& archetype, bool subtype);
    ObjectHandle CreateChildOfClass(const ::Uml::Class& cls, const CompositionFilter& filter,
                                    const ObjectHandle& archetype, bool subtype);
    // Deletes the object from its model and makes this handle null.
    void eraseObject();

    // Derived objects (subtypes) and instances of this archetype.
    ObjectHandle FindSubtypeWithParent(const ObjectHandle& parent, bool realOnly) const;
    ObjectHandle FindInstanceWithParent(const ObjectHandle& parent, bool realOnly) const;
    ObjectHandle FindContainingSubtype(const ObjectHandle& object, bool realOnly) const;
    ObjectHandle FindContainingInstance(const ObjectHandle& object, bool realOnly) const;
    std::set<ObjectHandle> GetParentSubtypes(bool realOnly) const;
    std::set<ObjectHandle> GetParentInstances(bool realOnly) const;
    bool HasSubtypes(bool realOnly) const;
    bool HasInstances(bool realOnly) const;
    ObjectHandle FindPrimarilyDerivedRoot() const;
    ObjectHandle FindSubtypeInSubtree(const ObjectHandle& node) const;
    ObjectHandle FindInstanceInSubtree(const ObjectHandle& node) const;
    ObjectHandle FindCorrespondingSubtype(const ObjectHandle& object) const;
    ObjectHandle FindCorrespondingInstance(const ObjectHandle& object) const;

    // Associations and links without generated classes.
    std::set<ObjectHandle> adjacentObjects() const;
    std::set<ObjectHandle> adjacentObjects(const ::Uml::Class& peerClass) const;
    std::set<ObjectHandle> adjacentObjects(const ::Uml::Class& peerClass, const AssociationFilter& filter) const;
    std::set<ObjectHandle> associationClassObjects(ObjectHandle peer, const AssociationFilter& filter,
                                                   bool crossLinks = true) const;
    std::pair<ObjectHandle, ObjectHandle> associationClassEnds() const;
    ObjectHandle associationClassEndByRole(std::string roleName) const;
    bool linkTo(ObjectHandle peer, const AssociationFilter& filter);
    bool unlinkFrom(ObjectHandle peer, const AssociationFilter& filter);
    ObjectHandle FindPeerByRoleName(std::string roleName) const;

protected:
    ObjectImplementation* impl;
};

// The null handle.
extern const ObjectHandle null;

// Null role handles: "no particular child role" and "any parent role".
extern const ::Uml::CompositionChildRole noChildRole;
extern const ::Uml::CompositionParentRole noParentRole;

// Class-tested cast behind every generated Cast: a new reference to h's
// object, or "Invalid cast" when its class is neither cls nor derived from it.
// The null handle passes untested.
ObjectImplementation* checkedCast(const ObjectHandle& h, const ::Uml::Class& cls);

// Creates a child of class cls under parent; behind every generated Create.
// A null archetype (null pointer or the null object) makes a plain child.
ObjectImplementation* createWithArchetype(const ::Uml::Class& cls, const ObjectHandle& parent,
                                          const ::Uml::CompositionChildRole& role, ObjectImplementation* archetype,
                                          bool subtype);

// derivesFrom(cls, base).
bool isDerivedFrom(const ::Uml::Class& cls, const ::Uml::Class& base);

}  // namespace Ardo
