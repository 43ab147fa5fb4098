// The backend-neutral object interface and the null object.
//
// Every model object of every backend implements ObjectImplementation. Callers
// never hold implementations directly: ObjectHandle (object_handle.h) owns one
// reference. Every pointer an operation returns is a new reference that the
// caller releases; pointers passed in (setParent, setChildren, setAssociation,
// createChild's archetype) are borrowed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ardo/exception.h"

namespace Uml {
class Class;
class Attribute;
class AssociationRole;
class CompositionParentRole;
class CompositionChildRole;
}  // namespace Uml

namespace Ardo {

class DataNetwork;
struct StoredAttributeValue;
using NonpersistentEntry = std::map<std::string, StoredAttributeValue>;

// Access modes of getAssociation and setAssociation.
enum AccessMode : int {
    PEERS = 0,            // the objects at the far end of the role
    TARGETFROMCLASS = 1,  // from a link object to the object at the role's end
    LINKS = 2,            // the link objects that join an object to its peers
};

class ObjectImplementation {
public:
    // Slots 0-4: identity and life.
    virtual ObjectImplementation* clone() = 0;
    virtual void release() = 0;
    virtual DataNetwork* getDataNetwork() const = 0;
    // The object's meta class, borrowed; valid while the object lives.
    virtual const ::Uml::Class& type() const = 0;
    // 0 only for the null object; handles compare these as signed numbers.
    virtual uint32_t uniqueId() const = 0;

    // Slots 5-12: single-valued attributes. `direct` is true for a change a
    // user makes on this very object, false for values passed on from an
    // archetype and for defaults and copies.
    virtual std::string getStringAttribute(const ::Uml::Attribute& attr) const = 0;
    virtual void setStringAttribute(const ::Uml::Attribute& attr, const std::string& value, bool direct) = 0;
    virtual bool getBooleanAttribute(const ::Uml::Attribute& attr) const = 0;
    virtual void setBooleanAttribute(const ::Uml::Attribute& attr, bool value, bool direct) = 0;
    virtual int64_t getIntegerAttribute(const ::Uml::Attribute& attr) const = 0;
    virtual void setIntegerAttribute(const ::Uml::Attribute& attr, int64_t value, bool direct) = 0;
    virtual double getRealAttribute(const ::Uml::Attribute& attr) const = 0;
    virtual void setRealAttribute(const ::Uml::Attribute& attr, double value, bool direct) = 0;

    // Slots 13-20: arrays. The defaults keep an array as one text in the
    // object's own string attribute (array_text.h gives the forms).
    virtual std::vector<std::string> getStringArrayAttribute(const ::Uml::Attribute& attr) const;
    virtual void setStringArrayAttribute(const ::Uml::Attribute& attr, const std::vector<std::string>& values,
                                         bool direct);
    virtual std::vector<bool> getBooleanArrayAttribute(const ::Uml::Attribute& attr) const;
    virtual void setBooleanArrayAttribute(const ::Uml::Attribute& attr, const std::vector<bool>& values,
                                          bool direct);
    virtual std::vector<int64_t> getIntegerArrayAttribute(const ::Uml::Attribute& attr) const;
    virtual void setIntegerArrayAttribute(const ::Uml::Attribute& attr, const std::vector<int64_t>& values,
                                          bool direct);
    virtual std::vector<double> getRealArrayAttribute(const ::Uml::Attribute& attr) const;
    virtual void setRealArrayAttribute(const ::Uml::Attribute& attr, const std::vector<double>& values,
                                       bool direct);

    // Slots 21-26: the composition tree.
    // The parent under the role (a null role means any), as a new reference;
    // a null pointer or the null object when there is none.
    virtual ObjectImplementation* getParent(const ::Uml::CompositionParentRole& role) const = 0;
    // A null parent (or the null object) removes the object, which deletes it.
    virtual void setParent(ObjectImplementation* parent, const ::Uml::CompositionParentRole& role,
                           bool direct) = 0;
    // setParent(no parent, no role, direct true).
    virtual void detach() = 0;
    // Children under the role (null = all roles) whose class is `kind` or
    // derives from it (null = any class).
    virtual std::vector<ObjectImplementation*> getChildren(const ::Uml::CompositionChildRole& role,
                                                           const ::Uml::Class& kind) const = 0;
    virtual void setChildren(const ::Uml::CompositionChildRole& role,
                             const std::vector<ObjectImplementation*>& children, bool direct) = 0;
    // `cls` must outlive the new object (a static meta handle, or a shared
    // copy from SafeTypeContainer). `archetype` may be null.
    virtual ObjectImplementation* createChild(const ::Uml::CompositionChildRole& role, const ::Uml::Class& cls,
                                              ObjectImplementation* archetype, bool subtype, bool realArchetype,
                                              bool safeType) = 0;

    // Slots 27-29: archetype queries.
    virtual bool hasRealArchetype() const = 0;
    virtual bool isSubtype() const = 0;
    virtual bool isInstance() const = 0;

    // Slots 30-31: associations (mode: AccessMode).
    virtual std::vector<ObjectImplementation*> getAssociation(const ::Uml::AssociationRole& role,
                                                              int mode) const = 0;
    virtual void setAssociation(const ::Uml::AssociationRole& role,
                                const std::vector<ObjectImplementation*>& peers, int mode, bool direct) = 0;

    // Slots 32-34: derived objects, instances and the archetype (null pointer
    // when there is none).
    virtual std::vector<ObjectImplementation*> getDerived() const = 0;
    virtual std::vector<ObjectImplementation*> getInstances() const = 0;
    virtual ObjectImplementation* getArchetype() const = 0;

    // Slot 35, ours, after the fixed ones so that none of them moves: tells
    // apart objects of equal unique ids in two models (each XML document of a
    // project and each environment project counts its own ids). It is the
    // order of the model the object was made in, taken from takeModelOrder
    // when that model was opened or created, and fixed for the object's life,
    // so that a handle keeps its place in a set or map when its network
    // closes, opens another model or is destroyed, and never meets a handle
    // of another model. 0 where ids are unique in the process.
    virtual uint64_t networkOrder() const noexcept { return 0; }
    // Slot 36, ours: the refusal this backend gives when an inherited child
    // of a subtype (an instance with `instance`) is deleted, or null where it
    // deletes one or takes a whole change back when it fails. The model
    // copier asks it to refuse a copy that would need such a deletion before
    // it changes anything.
    virtual const char* inheritedChildDeletionRefusal(bool /*instance*/) const { return nullptr; }
    // Slot 37, ours: whether this derived object or instance holds a value
    // of the attribute set on it, which the changes of its archetype's pass
    // over, also one equal to the archetype's. The model copier keeps such a
    // value the copy's own. False where the backend cannot tell; the copier
    // then keeps as the copy's own the values that differ from the
    // archetype's.
    virtual bool holdsOwnValue(const ::Uml::Attribute& /*attr*/) const { return false; }
    // Slot 38, ours: the unique id where the object has one already, false
    // where it has none yet. An XML element is numbered when its id is first
    // asked for (and in a project the number is written to it), so code that
    // only looks up what it learned of objects asks this instead and leaves
    // the numbering, and the file, as they would be.
    virtual bool knownUniqueId(uint32_t& id) const {
        id = uniqueId();
        return true;
    }
    // Slot 39, ours: getDerived, then getInstances, in one list. The links
    // of derived objects ask every object a write of links changes for its
    // copies; a backend that finds both kinds with one look at its model
    // answers here.
    virtual std::vector<ObjectImplementation*> getCopies() const;

    // Attribute defaults and copying, shared by every backend.
    void setDefaultValues(bool allAttributes);
    void copyAttribute(const ::Uml::Attribute& attr, const ObjectImplementation* source);
    void copyAttributesFrom(const ObjectImplementation* source);
    // The model copier's: only the values that differ from the source's are
    // written, so that a derived copy that holds the source's value already
    // keeps following its archetype; with `own`, as this object's own values
    // (a write that follows the archetype would be passed over where the
    // object holds a value of its own).
    void copyDifferingAttributesFrom(const ObjectImplementation* source, bool own);
    // After copyDifferingAttributesFrom: the values a derived object or
    // instance holds apart from its archetype's are written again as the
    // copy's own, so that they stay local to it as they are to the source.
    void copyLocalAttributesFrom(const ObjectImplementation* source);
    void copyArchetypeAttributes();
    void copyArchetypeAttribute(const ::Uml::Attribute& attr);

    // Values of non-persistent attributes, kept per data network outside the
    // backend (nonpersistent_store.h).
    NonpersistentEntry& nonpersistentEntry(bool create) const;
    std::string getNonpersistentStringAttribute(const ::Uml::Attribute& attr) const;
    void setNonpersistentStringAttribute(const ::Uml::Attribute& attr, const std::string& value, bool direct);
    int64_t getNonpersistentIntegerAttribute(const ::Uml::Attribute& attr) const;
    void setNonpersistentIntegerAttribute(const ::Uml::Attribute& attr, int64_t value, bool direct);
    double getNonpersistentRealAttribute(const ::Uml::Attribute& attr) const;
    void setNonpersistentRealAttribute(const ::Uml::Attribute& attr, double value, bool direct);
    bool getNonpersistentBooleanAttribute(const ::Uml::Attribute& attr) const;
    void setNonpersistentBooleanAttribute(const ::Uml::Attribute& attr, bool value, bool direct);
    std::vector<std::string> getNonpersistentStringArrayAttribute(const ::Uml::Attribute& attr) const;
    void setNonpersistentStringArrayAttribute(const ::Uml::Attribute& attr, const std::vector<std::string>& values,
                                              bool direct);
    std::vector<int64_t> getNonpersistentIntegerArrayAttribute(const ::Uml::Attribute& attr) const;
    void setNonpersistentIntegerArrayAttribute(const ::Uml::Attribute& attr, const std::vector<int64_t>& values,
                                               bool direct);
    std::vector<double> getNonpersistentRealArrayAttribute(const ::Uml::Attribute& attr) const;
    void setNonpersistentRealArrayAttribute(const ::Uml::Attribute& attr, const std::vector<double>& values,
                                            bool direct);
    std::vector<bool> getNonpersistentBooleanArrayAttribute(const ::Uml::Attribute& attr) const;
    void setNonpersistentBooleanArrayAttribute(const ::Uml::Attribute& attr, const std::vector<bool>& values,
                                               bool direct);

protected:
    constexpr ObjectImplementation() = default;
    // An implementation ends only through its own release().
    ~ObjectImplementation() = default;
};

// The order of a model being opened or created, for networkOrder: one count
// for the process and every backend, so that no two models share an order,
// whatever their backends and networks; from 1, as 0 stands for the
// in-memory store. 64 bits never wrap, however many models a process opens.
uint64_t takeModelOrder() noexcept;

// The single null object. Clone and release do nothing, the unique id is 0,
// every other operation throws "Object handle is null".
class NullObjectImplementation final : public ObjectImplementation {
public:
    constexpr NullObjectImplementation() = default;

    ObjectImplementation* clone() override { return this; }
    void release() override {}
    DataNetwork* getDataNetwork() const override;
    const ::Uml::Class& type() const override;
    uint32_t uniqueId() const override { return 0; }

    std::string getStringAttribute(const ::Uml::Attribute&) const override;
    void setStringAttribute(const ::Uml::Attribute&, const std::string&, bool) override;
    bool getBooleanAttribute(const ::Uml::Attribute&) const override;
    void setBooleanAttribute(const ::Uml::Attribute&, bool, bool) override;
    int64_t getIntegerAttribute(const ::Uml::Attribute&) const override;
    void setIntegerAttribute(const ::Uml::Attribute&, int64_t, bool) override;
    double getRealAttribute(const ::Uml::Attribute&) const override;
    void setRealAttribute(const ::Uml::Attribute&, double, bool) override;
    std::vector<std::string> getStringArrayAttribute(const ::Uml::Attribute&) const override;
    void setStringArrayAttribute(const ::Uml::Attribute&, const std::vector<std::string>&, bool) override;
    std::vector<bool> getBooleanArrayAttribute(const ::Uml::Attribute&) const override;
    void setBooleanArrayAttribute(const ::Uml::Attribute&, const std::vector<bool>&, bool) override;
    std::vector<int64_t> getIntegerArrayAttribute(const ::Uml::Attribute&) const override;
    void setIntegerArrayAttribute(const ::Uml::Attribute&, const std::vector<int64_t>&, bool) override;
    std::vector<double> getRealArrayAttribute(const ::Uml::Attribute&) const override;
    void setRealArrayAttribute(const ::Uml::Attribute&, const std::vector<double>&, bool) override;
    ObjectImplementation* getParent(const ::Uml::CompositionParentRole&) const override;
    void setParent(ObjectImplementation*, const ::Uml::CompositionParentRole&, bool) override;
    void detach() override;
    std::vector<ObjectImplementation*> getChildren(const ::Uml::CompositionChildRole&,
                                                   const ::Uml::Class&) const override;
    void setChildren(const ::Uml::CompositionChildRole&, const std::vector<ObjectImplementation*>&, bool) override;
    ObjectImplementation* createChild(const ::Uml::CompositionChildRole&, const ::Uml::Class&, ObjectImplementation*,
                                      bool, bool, bool) override;
    bool hasRealArchetype() const override;
    bool isSubtype() const override;
    bool isInstance() const override;
    std::vector<ObjectImplementation*> getAssociation(const ::Uml::AssociationRole&, int) const override;
    void setAssociation(const ::Uml::AssociationRole&, const std::vector<ObjectImplementation*>&, int,
                        bool) override;
    std::vector<ObjectImplementation*> getDerived() const override;
    std::vector<ObjectImplementation*> getInstances() const override;
    ObjectImplementation* getArchetype() const override;
};

// Constant-initialised and never destroyed, so handles may point at it
// before any dynamic initialiser has run and release it after exit began.
extern NullObjectImplementation _null;

// True for a null pointer and for the null object: both mean "no object".
inline bool isNullImpl(const ObjectImplementation* impl) { return impl == nullptr || impl == &_null; }

}  // namespace Ardo
