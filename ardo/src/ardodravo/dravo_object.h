// DravoObject: the object implementation of the environment backend, a small
// wrapper of one environment folder or FCO. Several wrappers may stand for
// one object; they are one object to the framework because their unique ids
// (from the environment's id text) are equal. Nothing but the id is cached:
// every other answer is read from the environment at each call.
//
// A wrapper may outlive the project it was made in: a caller keeps a handle
// after closing the network, or the dispatching network deletes the backend
// network on close. Such a wrapper keeps its class and its id, and refuses
// everything else with an ardo_exception.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ardo/object_implementation.h"
#include "ardo/owned_refs.h"
#include "ardodravo/dravo_data_network.h"
#include "ardodravo/dravo_support.h"

namespace Ardo {
namespace ArdoDravo {

// Part name -> position, read from a position text.
using Locations = std::map<std::string, std::pair<int, int>>;
// "(x,y)" or "Name(x,y);Name(x,y);..."; "Invalid location string" when
// coordinates do not read as two integers or an entry has no "(".
Locations parseLocations(const std::string& text);
// The parts of an id text "id-%04lx-%08lx"; false when it has another form.
bool parseIdText(std::string_view text, uint32_t& type, uint32_t& serial);
bool parseIdText(std::u16string_view text, uint32_t& type, uint32_t& serial);

class DravoObject final : public ObjectImplementation {
public:
    DravoObject(Dravo::IQarnFCO* fco, DravoDataNetwork* network);
    DravoObject(Dravo::IQarnFolder* folder, DravoDataNetwork* network);
    DravoObject(const DravoObject& other);
    DravoObject& operator=(const DravoObject&) = delete;

    // Handles share one wrapper, counted: a handle is copied wherever an
    // object is passed on or kept (the links of derived objects take one of
    // each object a write of links looks at), and a copy of the wrapper
    // would cost an allocation and a count on every interface it holds. The
    // destructor is private, so that every wrapper lives on the heap.
    ObjectImplementation* clone() override;
    void release() override;
    DataNetwork* getDataNetwork() const override;
    const ::Uml::Class& type() const override { return metaclass_; }
    uint32_t uniqueId() const override;

    std::string getStringAttribute(const ::Uml::Attribute& attr) const override;
    void setStringAttribute(const ::Uml::Attribute& attr, const std::string& value, bool direct) override;
    bool getBooleanAttribute(const ::Uml::Attribute& attr) const override;
    void setBooleanAttribute(const ::Uml::Attribute& attr, bool value, bool direct) override;
    int64_t getIntegerAttribute(const ::Uml::Attribute& attr) const override;
    void setIntegerAttribute(const ::Uml::Attribute& attr, int64_t value, bool direct) override;
    double getRealAttribute(const ::Uml::Attribute& attr) const override;
    void setRealAttribute(const ::Uml::Attribute& attr, double value, bool direct) override;

    ObjectImplementation* getParent(const ::Uml::CompositionParentRole& role) const override;
    void setParent(ObjectImplementation* parent, const ::Uml::CompositionParentRole& role, bool direct) override;
    void detach() override;
    std::vector<ObjectImplementation*> getChildren(const ::Uml::CompositionChildRole& role,
                                                   const ::Uml::Class& kind) const override;
    void setChildren(const ::Uml::CompositionChildRole& role, const std::vector<ObjectImplementation*>& children,
                     bool direct) override;
    ObjectImplementation* createChild(const ::Uml::CompositionChildRole& role, const ::Uml::Class& kind,
                                      ObjectImplementation* archetype, bool subtype, bool realArchetype,
                                      bool safeType) override;

    bool hasRealArchetype() const override;
    bool isSubtype() const override;
    bool holdsOwnValue(const ::Uml::Attribute& attr) const override;
    bool isInstance() const override;

    std::vector<ObjectImplementation*> getAssociation(const ::Uml::AssociationRole& role, int mode) const override;
    void setAssociation(const ::Uml::AssociationRole& role, const std::vector<ObjectImplementation*>& peers, int mode,
                        bool direct) override;

    std::vector<ObjectImplementation*> getDerived() const override;
    std::vector<ObjectImplementation*> getInstances() const override;
    std::vector<ObjectImplementation*> getCopies() const override;
    ObjectImplementation* getArchetype() const override;
    uint64_t networkOrder() const noexcept override { return order_; }

    // Clears the registry-stored links of other objects that point at this one.
    void removeRegistryLinks();
    // The chain of references from the connection's model to the model that
    // holds end, for setting a connection end.
    Dravo::ComPtr<Dravo::IQarnFCOs> connectionReferenceChain(Dravo::IQarnFCO* end, Dravo::IQarnFCO* hint) const;

    Dravo::IQarnFCO* self() const { return self_.Get(); }
    Dravo::IQarnFolder* folderself() const { return folderself_.Get(); }
    Dravo::IQarnObject* objself() const {
        return folderself_ ? static_cast<Dravo::IQarnObject*>(folderself_.Get()) : self_.Get();
    }
    // The network, while the project this object was made in is open; else
    // "Data Network is NULL in constructor! DravoObject without a data
    // network ?!".
    DravoDataNetwork* network() const;

    // A borrowed implementation of this backend, or "Object handle is null" /
    // "<what> is not an object of the environment backend".
    static DravoObject* of(ObjectImplementation* impl, const char* what);

private:
    ~DravoObject() = default;
    // getAssociation of an object known to live: setAssociation checked it.
    std::vector<ObjectImplementation*> readLinks(const ::Uml::AssociationRole& role, int mode) const;
    void writeLinks(const ::Uml::AssociationRole& role, const std::vector<ObjectImplementation*>& peers, int mode);
    // Refuses the object once its project is gone, and, with the message of
    // removed_object.h, once it was deleted: the environment would refuse
    // some uses only halfway through, and answer others as if nothing were
    // wrong.
    void checkLive() const;
    void checkFolderAttribute() const;
    // For a folder parent: a given role must be the one composition between
    // the folder's class and the child's class (the kind, else the role's target).
    void checkFolderChildRole(const ::Uml::CompositionChildRole& role, const ::Uml::Class& kind) const;
    // Whether this object is derived from an archetype, and if so whether as
    // an instance.
    bool derived(bool& instance) const;
    std::string positionText() const;
    void setPosition(const std::string& value);
    // Deletion by setParent(null) of an object that exists (its callers see
    // to it): registry links cleared, the object destroyed, its placeholder
    // erased.
    void deleteObject();
    void moveTo(DravoObject* parent, const ::Uml::CompositionParentRole& role);
    ObjectImplementation* wrapNew(Dravo::IQarnFCO* fco, bool defaults) const;
    std::vector<ObjectImplementation*> derivedObjects(bool subtypes, bool instances) const;

    Dravo::ComPtr<Dravo::IQarnFCO> self_;
    Dravo::ComPtr<Dravo::IQarnFolder> folderself_;
    // A handle of its own: the network's map of classes goes with the network.
    ::Uml::Class metaclass_;
    mutable int32_t cachedId_ = 0;
    mutable bool hasCachedId_ = false;
    size_t references_ = 1;
    DravoDataNetwork::OpenLink network_;  // checked first: a null network is refused
    // The order of the opened project it was made in, kept when that project
    // closes and the network opens another.
    uint64_t order_;
};

}  // namespace ArdoDravo
}  // namespace Ardo
