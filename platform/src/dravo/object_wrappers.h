// The interface wrappers of a project's objects. A wrapper holds its
// project and the object's serial and finds the object on every call; the
// project keeps one live wrapper per object.
#pragma once

#include "project_state.h"

namespace Dravo {

// Serves the IQarnObject members for every object kind; ComObject<I> gives the reference count and
// interface lookup, ObjectWrapperCore the project, serial and type that the project reads to find
// and compare wrappers.
template <class I>
class ObjectWrapper : public ComObject<I>, public ObjectWrapperCore {
public:
    // Each subclass passes the fixed type of its object kind.
    ObjectWrapper(std::shared_ptr<ProjectState> state, uint32_t serial, int32_t type)
        : ObjectWrapperCore(std::move(state), serial, type) {}
    IQarnObject* objectInterface() override { return this; }

    HRESULT get_ObjType(int32_t* type) override;
    HRESULT GetID(BStr* id) override;
    HRESULT get_Name(BStr* name) override;
    HRESULT put_Name(const BStr& name) override;
    HRESULT get_MetaBase(IQarnMetaBase** kind) override;
    HRESULT GetParent(IQarnObject** container, int32_t* type) override;
    HRESULT get_Status(int32_t* status) override;
    HRESULT DestroyObject() override;
    HRESULT get_RegistryValue(const BStr& path, BStr* value) override;
    HRESULT put_RegistryValue(const BStr& path, const BStr& value) override;
    HRESULT get_RegistryNode(const BStr& path, IQarnRegNode** node) override;

protected:
    ProjectState& st() const { return *state; }
    // Looks the object up on every use and raises once it is destroyed or the project closed; no
    // Node& is kept between calls.
    Node& node() const { return state->node(serial); }
    // Unregisters before deleting itself, since serial and this are gone after delete; forget
    // matches the pointer, so it leaves alone a newer wrapper of the same serial.
    void lastReleased() override {
        state->forget(serial, this);
        delete this;
    }
};

// Adds the IQarnFCO members to the common ones for every wrapper whose object is an FCO;
// fcoInterface returns this object as IQarnFCO.
template <class I>
class FCOWrapper : public ObjectWrapper<I> {
public:
    using ObjectWrapper<I>::ObjectWrapper;
    IQarnFCO* fcoInterface() override { return this; }

    HRESULT get_Meta(IQarnMetaFCO** kind) override;
    HRESULT get_MetaRole(IQarnMetaRole** role) override;
    HRESULT get_ParentModel(IQarnModel** model) override;
    HRESULT get_Parts(IQarnParts** parts) override;
    HRESULT get_StrAttrByName(const BStr& name, BStr* value) override;
    HRESULT put_StrAttrByName(const BStr& name, const BStr& value) override;
    HRESULT get_BoolAttrByName(const BStr& name, VARIANT_BOOL* value) override;
    HRESULT put_BoolAttrByName(const BStr& name, VARIANT_BOOL value) override;
    HRESULT get_IntAttrByName(const BStr& name, int32_t* value) override;
    HRESULT put_IntAttrByName(const BStr& name, int32_t value) override;
    HRESULT get_FloatAttrByName(const BStr& name, double* value) override;
    HRESULT put_FloatAttrByName(const BStr& name, double value) override;
    HRESULT get_AttrIsOwnByName(const BStr& name, VARIANT_BOOL* own) override;
    HRESULT get_NameIsOwn(VARIANT_BOOL* own) override;
    HRESULT get_ArcheType(IQarnFCO** archetype) override;
    HRESULT get_DerivedObjects(IQarnFCOs** derived) override;
    HRESULT get_IsInstance(VARIANT_BOOL* instance) override;
    HRESULT get_IsPrimaryDerived(VARIANT_BOOL* primary) override;
    HRESULT get_ConnPoints(IQarnConnPoints** points) override;
    HRESULT get_Referrers(IQarnFCOs** references) override;
    HRESULT get_ContainingSets(IQarnFCOs** sets) override;

private:
    // One body for the four typed attribute getters, each passing its AttrType and its output type
    // T.
    template <class T>
    HRESULT getAttribute(const char* operation, const BStr& name, AttrType type, T* value);
    // text: the value as given, for a String attribute: checked before it is stored.
    HRESULT putAttribute(const char* operation, const BStr& name, AttrType type, AttrValue value,
                         const BStr* text = nullptr);
};

// The only wrapper that overrides folderInterface; object() makes it for OBJTYPE_FOLDER.
class FolderObject final : public ObjectWrapper<IQarnFolder> {
public:
    FolderObject(std::shared_ptr<ProjectState> state, uint32_t serial)
        : ObjectWrapper(std::move(state), serial, OBJTYPE_FOLDER) {}
    IQarnFolder* folderInterface() override { return this; }

    HRESULT get_ChildFolders(IQarnFolders** folders) override;
    HRESULT get_ChildFCOs(IQarnFCOs** fcos) override;
    HRESULT CreateFolder(IQarnMetaFolder* kind, IQarnFolder** folder) override;
    HRESULT CreateRootObject(IQarnMetaFCO* kind, IQarnFCO** fco) override;
    HRESULT DeriveRootObject(IQarnFCO* archetype, VARIANT_BOOL instance, IQarnFCO** fco) override;
};

// IQarnFCO alone; object() makes it for atoms and for any type without its own wrapper.
class AtomObject final : public FCOWrapper<IQarnFCO> {
public:
    AtomObject(std::shared_ptr<ProjectState> state, uint32_t serial)
        : FCOWrapper(std::move(state), serial, OBJTYPE_ATOM) {}
};

// Models add child creation, derivation, moving and connections to the FCO members.
class ModelObject final : public FCOWrapper<IQarnModel> {
public:
    ModelObject(std::shared_ptr<ProjectState> state, uint32_t serial)
        : FCOWrapper(std::move(state), serial, OBJTYPE_MODEL) {}

    HRESULT get_ChildFCOs(IQarnFCOs** fcos) override;
    HRESULT CreateChildObject(IQarnMetaRole* role, IQarnFCO** fco) override;
    HRESULT DeriveChildObject(IQarnFCO* archetype, IQarnMetaRole* role, VARIANT_BOOL instance,
                              IQarnFCO** fco) override;
    HRESULT MoveFCOs(IQarnFCOs* fcos, IQarnMetaRoles* roles, IQarnFCOs** moved) override;
    HRESULT CreateSimpleConn(IQarnMetaRole* role, IQarnFCO* src, IQarnFCO* dst, IQarnFCOs* srcChain,
                             IQarnFCOs* dstChain, IQarnFCO** connection) override;
};

class ReferenceObject final : public FCOWrapper<IQarnReference> {
public:
    ReferenceObject(std::shared_ptr<ProjectState> state, uint32_t serial)
        : FCOWrapper(std::move(state), serial, OBJTYPE_REFERENCE) {}

    HRESULT get_Referred(IQarnFCO** fco) override;
    HRESULT put_Referred(IQarnFCO* fco) override;
};

class SetObject final : public FCOWrapper<IQarnSet> {
public:
    SetObject(std::shared_ptr<ProjectState> state, uint32_t serial)
        : FCOWrapper(std::move(state), serial, OBJTYPE_SET) {}

    HRESULT get_Members(IQarnFCOs** members) override;
    HRESULT AddMember(IQarnFCO* fco) override;
    HRESULT RemoveMember(IQarnFCO* fco) override;
};

// getEnd and setEnd hold one body for both ends, chosen by side.
class ConnectionObject final : public FCOWrapper<IQarnSimpleConnection> {
public:
    ConnectionObject(std::shared_ptr<ProjectState> state, uint32_t serial)
        : FCOWrapper(std::move(state), serial, OBJTYPE_CONNECTION) {}

    HRESULT get_Src(IQarnFCO** fco) override;
    HRESULT get_Dst(IQarnFCO** fco) override;
    HRESULT SetSrc(IQarnFCOs* chain, IQarnFCO* fco) override;
    HRESULT SetDst(IQarnFCOs* chain, IQarnFCO* fco) override;

private:
    HRESULT getEnd(const char* operation, int side, IQarnFCO** fco);
    HRESULT setEnd(const char* operation, int side, IQarnFCOs* chain, IQarnFCO* fco);
};

// A wrapper's view of a project object's registry value, part or
// connection end; made per request.
class RegNodeObject final : public ComObject<IQarnRegNode> {
public:
    // Holds its own shared_ptr to the state, the object's serial and the path; nothing is looked
    // up when it is made.
    RegNodeObject(std::shared_ptr<ProjectState> state, uint32_t serial, BStr path)
        : state_(std::move(state)), serial_(serial), path_(std::move(path)) {}
    HRESULT get_Value(BStr* value) override;
    HRESULT put_Value(const BStr& value) override;

private:
    // Shared ownership keeps the project state alive while this node is held, also after the
    // wrapper that made it is gone.
    std::shared_ptr<ProjectState> state_;
    uint32_t serial_;
    BStr path_;
};

// Holds only its object's serial and an index; metaPart() gives the MetaPart they stand for.
class PartObject final : public ComObject<IQarnPart> {
public:
    PartObject(std::shared_ptr<ProjectState> state, uint32_t serial, size_t index)
        : state_(std::move(state)), serial_(serial), index_(index) {}
    HRESULT get_MetaPart(IQarnMetaPart** part) override;
    HRESULT GetDravoAttrs(BStr* name, int32_t* x, int32_t* y) override;
    HRESULT SetDravoAttrs(const BStr& name, int32_t x, int32_t y) override;

private:
    const MetaPart& metaPart() const;
    std::shared_ptr<ProjectState> state_;
    uint32_t serial_;
    size_t index_;
};

// Names one end of a connection by the connection's serial and side; end() gives that End.
class ConnPointObject final : public ComObject<IQarnConnPoint> {
public:
    ConnPointObject(std::shared_ptr<ProjectState> state, uint32_t connection, int side)
        : state_(std::move(state)), connection_(connection), side_(side) {}
    HRESULT get_Owner(IQarnConnection** connection) override;
    HRESULT get_ConnRole(BStr* role) override;
    HRESULT get_Target(IQarnFCO** fco) override;
    HRESULT get_References(IQarnFCOs** chain) override;

private:
    const End& end() const;
    std::shared_ptr<ProjectState> state_;
    uint32_t connection_;
    int side_;
};

// The objects of serials as FCOs or folders.
std::vector<ComPtr<IQarnFCO>> fcosOf(ProjectState& st, const std::vector<uint32_t>& serials);

}  // namespace Dravo
