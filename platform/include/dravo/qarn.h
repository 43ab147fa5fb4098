// The modeling environment's object model: projects with territories and
// transactions, folders and first-class objects (FCOs: models, atoms,
// references, sets and connections), their kinds (the paradigm's meta
// objects) and collections. Every operation answers a status; results come
// through out parameters as new references the caller releases.
//
// Object identity: two pointers to one environment object are the same
// pointer. An interface pointer stays valid while its project is open, also
// across an abort that removes and restores its object; a call on an object
// that does not exist (any more) fails with DRAVO_E_DELETED.
#pragma once

#include <cstdint>

#include "dravo/com.h"

namespace Dravo {

// Object types (get_ObjType); an object's id text carries 100 + its type.
constexpr int32_t OBJTYPE_NULL = 0;
constexpr int32_t OBJTYPE_MODEL = 1;
constexpr int32_t OBJTYPE_ATOM = 2;
constexpr int32_t OBJTYPE_REFERENCE = 3;
constexpr int32_t OBJTYPE_CONNECTION = 4;
constexpr int32_t OBJTYPE_SET = 5;
constexpr int32_t OBJTYPE_FOLDER = 6;

// get_Status.
constexpr int32_t OBJECT_EXISTS = 0;
constexpr int32_t OBJECT_DELETED = 1;

constexpr int32_t TRANSACTION_GENERAL = 0;

// The interface version the environment reports (IQarnVersionInfo).
constexpr int32_t DRAVO_INTERFACE_VERSION = 0x20059;

struct IQarnObject;
struct IQarnFolder;
struct IQarnFCO;
struct IQarnModel;
struct IQarnConnection;
struct IQarnConnPoint;
struct IQarnPart;
struct IQarnRegNode;
struct IQarnTerritory;
struct IQarnMetaProject;
struct IQarnMetaBase;
struct IQarnMetaFolder;
struct IQarnMetaFCO;
struct IQarnMetaModel;
struct IQarnMetaRole;
struct IQarnMetaPart;

// An ordered list of interface pointers; items are counted from 1.
template <class T>
struct IQarnCollection : IUnknown {
    virtual HRESULT get_Count(int32_t* count) = 0;
    // Fills items[0..count-1] with new references; count must be the
    // collection's count.
    virtual HRESULT GetAll(int32_t count, T** items) = 0;
    virtual HRESULT Item(int32_t index, T** item) = 0;
    // Adds at the end; a null item is taken only by meta-role collections.
    virtual HRESULT Append(T* item) = 0;

protected:
    ~IQarnCollection() = default;
};

using IQarnFCOs = IQarnCollection<IQarnFCO>;
using IQarnFolders = IQarnCollection<IQarnFolder>;
using IQarnConnPoints = IQarnCollection<IQarnConnPoint>;
using IQarnParts = IQarnCollection<IQarnPart>;
using IQarnMetaRoles = IQarnCollection<IQarnMetaRole>;
using IQarnMetaFCOs = IQarnCollection<IQarnMetaFCO>;
using IQarnMetaFolders = IQarnCollection<IQarnMetaFolder>;

struct IQarnTerritory : IUnknown {
    virtual HRESULT Destroy() = 0;

protected:
    ~IQarnTerritory() = default;
};

struct IQarnProject : IUnknown {
    // conn is "QARN=<path>" (the prefix in any case). Reads the whole file;
    // the project keeps no file open. readOnly (may be null) answers false.
    virtual HRESULT Open(const BStr& conn, VARIANT_BOOL* readOnly) = 0;
    // A new project of the paradigm, with its root folder. The file is not
    // touched until the project is saved or closed with VARIANT_FALSE.
    virtual HRESULT Create(const BStr& conn, const BStr& paradigm) = 0;
    // Writes the committed state to the file of conn (no transaction may be
    // running). keepName VARIANT_TRUE: the project keeps its own file name
    // (the save is a copy); VARIANT_FALSE: conn becomes the project's file.
    virtual HRESULT Save(const BStr& conn, VARIANT_BOOL keepName) = 0;
    // Ends a running transaction by aborting it. VARIANT_FALSE then writes
    // the project to its file when anything changed since it was read or
    // saved there; VARIANT_TRUE writes nothing. A failed write keeps the
    // project open and the old file as it was.
    virtual HRESULT Close(VARIANT_BOOL abort) = 0;
    virtual HRESULT CreateTerritory(IUnknown* sink, IQarnTerritory** territory, IUnknown* addon) = 0;
    virtual HRESULT get_Flags(int32_t* flags) = 0;
    virtual HRESULT put_Flags(int32_t flags) = 0;
    // Every change is made inside a transaction; an abort restores every
    // change made since the transaction began (serials are never reused).
    virtual HRESULT BeginTransaction(IQarnTerritory* territory, int32_t type) = 0;
    virtual HRESULT CommitTransaction() = 0;
    virtual HRESULT AbortTransaction() = 0;
    virtual HRESULT get_RootFolder(IQarnFolder** folder) = 0;
    virtual HRESULT get_RootMeta(IQarnMetaProject** meta) = 0;
    // The object of an id text ("id-%04lx-%08lx"); DRAVO_E_NOTFOUND when
    // there is none.
    virtual HRESULT GetObjectByID(const BStr& id, IQarnObject** object) = 0;
    // How many more objects the project can number: serials are never
    // reused, and the last is 99999999.
    virtual HRESULT get_SerialsLeft(int32_t* count) = 0;
    // A mark in the running transaction: AbortToMark restores every change
    // made since, and leaves the transaction running with the changes made
    // before, so that a caller's operation of several calls is all or
    // nothing. A mark is good until the transaction ends or an abort goes
    // below it; DRAVO_E_NOTFOUND for one beyond the changes made.
    virtual HRESULT get_ChangeMark(int32_t* mark) = 0;
    virtual HRESULT AbortToMark(int32_t mark) = 0;

protected:
    ~IQarnProject() = default;
};

// Reached by QueryInterface on a project.
struct IQarnVersionInfo : IUnknown {
    virtual HRESULT get_Version(int32_t* version) = 0;

protected:
    ~IQarnVersionInfo() = default;
};

struct IQarnRegNode : IUnknown {
    // null when the node has no value.
    virtual HRESULT get_Value(BStr* value) = 0;
    // A null value clears it.
    virtual HRESULT put_Value(const BStr& value) = 0;

protected:
    ~IQarnRegNode() = default;
};

// Folders and FCOs.
struct IQarnObject : IUnknown {
    virtual HRESULT get_ObjType(int32_t* type) = 0;
    // "id-%04lx-%08lx": 100 + the object type, the serial.
    virtual HRESULT GetID(BStr* id) = 0;
    virtual HRESULT get_Name(BStr* name) = 0;
    virtual HRESULT put_Name(const BStr& name) = 0;
    // The kind: an IQarnMetaFolder or an IQarnMetaFCO.
    virtual HRESULT get_MetaBase(IQarnMetaBase** kind) = 0;
    // The model or folder that holds the object, and its object type (type
    // may be null); null and OBJTYPE_NULL for the root folder.
    virtual HRESULT GetParent(IQarnObject** container, int32_t* type) = 0;
    // OBJECT_EXISTS or OBJECT_DELETED; answers also for a deleted object.
    virtual HRESULT get_Status(int32_t* status) = 0;
    // Destroys the object, its children and everything derived from them;
    // connections attached to them go with them, references to them refer
    // to nothing and sets lose them.
    virtual HRESULT DestroyObject() = 0;
    // Registry values by path ("a/b/c"). An absent value reads as null with
    // S_OK; an FCO without a value of its own reads its kind's.
    virtual HRESULT get_RegistryValue(const BStr& path, BStr* value) = 0;
    // A null value clears the object's own value.
    virtual HRESULT put_RegistryValue(const BStr& path, const BStr& value) = 0;
    // A node also for a path without value.
    virtual HRESULT get_RegistryNode(const BStr& path, IQarnRegNode** node) = 0;

protected:
    ~IQarnObject() = default;
};

struct IQarnFolder : IQarnObject {
    virtual HRESULT get_ChildFolders(IQarnFolders** folders) = 0;
    virtual HRESULT get_ChildFCOs(IQarnFCOs** fcos) = 0;
    // The kind must be one of the folder kind's legal child folders.
    virtual HRESULT CreateFolder(IQarnMetaFolder* kind, IQarnFolder** folder) = 0;
    // The kind must be one of the folder kind's legal root objects.
    virtual HRESULT CreateRootObject(IQarnMetaFCO* kind, IQarnFCO** fco) = 0;
    // A subtype (instance VARIANT_FALSE) or an instance of the archetype.
    virtual HRESULT DeriveRootObject(IQarnFCO* archetype, VARIANT_BOOL instance, IQarnFCO** fco) = 0;

protected:
    ~IQarnFolder() = default;
};

struct IQarnPart : IUnknown {
    virtual HRESULT get_MetaPart(IQarnMetaPart** part) = 0;
    // name (may be null) receives the part's name.
    virtual HRESULT GetDravoAttrs(BStr* name, int32_t* x, int32_t* y) = 0;
    // name must be null, empty or the part's own name.
    virtual HRESULT SetDravoAttrs(const BStr& name, int32_t x, int32_t y) = 0;

protected:
    ~IQarnPart() = default;
};

struct IQarnFCO : IQarnObject {
    virtual HRESULT get_Meta(IQarnMetaFCO** kind) = 0;
    // null for a root object (an FCO in a folder).
    virtual HRESULT get_MetaRole(IQarnMetaRole** role) = 0;
    // null for a root object.
    virtual HRESULT get_ParentModel(IQarnModel** model) = 0;
    virtual HRESULT get_Parts(IQarnParts** parts) = 0;
    // Attributes by name. An unknown name or another type fails; an unset
    // attribute reads its archetype's value, else the paradigm's default,
    // else "", false, 0 or 0.0.
    virtual HRESULT get_StrAttrByName(const BStr& name, BStr* value) = 0;
    virtual HRESULT put_StrAttrByName(const BStr& name, const BStr& value) = 0;
    virtual HRESULT get_BoolAttrByName(const BStr& name, VARIANT_BOOL* value) = 0;
    virtual HRESULT put_BoolAttrByName(const BStr& name, VARIANT_BOOL value) = 0;
    virtual HRESULT get_IntAttrByName(const BStr& name, int32_t* value) = 0;
    virtual HRESULT put_IntAttrByName(const BStr& name, int32_t value) = 0;
    virtual HRESULT get_FloatAttrByName(const BStr& name, double* value) = 0;
    virtual HRESULT put_FloatAttrByName(const BStr& name, double value) = 0;
    // VARIANT_TRUE when the attribute holds a value set on this very object,
    // which the changes of its archetype's pass over (also one equal to
    // it); an unknown name fails.
    virtual HRESULT get_AttrIsOwnByName(const BStr& name, VARIANT_BOOL* own) = 0;
    // VARIANT_TRUE when the object was given a name of its own; a derived
    // object without one shows its archetype's.
    virtual HRESULT get_NameIsOwn(VARIANT_BOOL* own) = 0;
    // null when the object is not derived.
    virtual HRESULT get_ArcheType(IQarnFCO** archetype) = 0;
    // Subtypes and instances, in the order they were made.
    virtual HRESULT get_DerivedObjects(IQarnFCOs** derived) = 0;
    virtual HRESULT get_IsInstance(VARIANT_BOOL* instance) = 0;
    // VARIANT_TRUE only on the object that was derived itself, not on the
    // children it inherited.
    virtual HRESULT get_IsPrimaryDerived(VARIANT_BOOL* primary) = 0;
    // Every connection whose source or destination is this FCO.
    virtual HRESULT get_ConnPoints(IQarnConnPoints** points) = 0;
    // The references that refer to this FCO.
    virtual HRESULT get_Referrers(IQarnFCOs** references) = 0;
    virtual HRESULT get_ContainingSets(IQarnFCOs** sets) = 0;

protected:
    ~IQarnFCO() = default;
};

struct IQarnModel : IQarnFCO {
    virtual HRESULT get_ChildFCOs(IQarnFCOs** fcos) = 0;
    // A connection made this way has no ends until they are set.
    virtual HRESULT CreateChildObject(IQarnMetaRole* role, IQarnFCO** fco) = 0;
    virtual HRESULT DeriveChildObject(IQarnFCO* archetype, IQarnMetaRole* role, VARIANT_BOOL instance,
                                      IQarnFCO** fco) = 0;
    // Moves the FCOs into this model, each under the role at the same place
    // (a null role: the one role of this model's kind that takes its kind).
    // moved (may be null) receives the moved FCOs.
    virtual HRESULT MoveFCOs(IQarnFCOs* fcos, IQarnMetaRoles* roles, IQarnFCOs** moved) = 0;
    // Each end is a child of this model (its chain null or empty) or is
    // reached through its chain: a reference of this model, then each
    // reference the previous one refers to, the last referring to the model
    // that holds the end. The end kinds must fit the connection kind.
    virtual HRESULT CreateSimpleConn(IQarnMetaRole* role, IQarnFCO* src, IQarnFCO* dst, IQarnFCOs* srcChain,
                                     IQarnFCOs* dstChain, IQarnFCO** connection) = 0;

protected:
    ~IQarnModel() = default;
};

struct IQarnReference : IQarnFCO {
    virtual HRESULT get_Referred(IQarnFCO** fco) = 0;
    // null: refers to nothing. Connections made through this reference end
    // when it refers to another object.
    virtual HRESULT put_Referred(IQarnFCO* fco) = 0;

protected:
    ~IQarnReference() = default;
};

struct IQarnSet : IQarnFCO {
    virtual HRESULT get_Members(IQarnFCOs** members) = 0;
    // A member is an FCO of the set's model of one of the set kind's member kinds.
    virtual HRESULT AddMember(IQarnFCO* fco) = 0;
    virtual HRESULT RemoveMember(IQarnFCO* fco) = 0;

protected:
    ~IQarnSet() = default;
};

struct IQarnConnection : IQarnFCO {
protected:
    ~IQarnConnection() = default;
};

struct IQarnSimpleConnection : IQarnConnection {
    // null when the end is not set.
    virtual HRESULT get_Src(IQarnFCO** fco) = 0;
    virtual HRESULT get_Dst(IQarnFCO** fco) = 0;
    // The chain as for IQarnModel::CreateSimpleConn.
    virtual HRESULT SetSrc(IQarnFCOs* chain, IQarnFCO* fco) = 0;
    virtual HRESULT SetDst(IQarnFCOs* chain, IQarnFCO* fco) = 0;

protected:
    ~IQarnSimpleConnection() = default;
};

// One end of a connection, seen from the FCO at that end.
struct IQarnConnPoint : IUnknown {
    virtual HRESULT get_Owner(IQarnConnection** connection) = 0;
    // "src" or "dst".
    virtual HRESULT get_ConnRole(BStr* role) = 0;
    virtual HRESULT get_Target(IQarnFCO** fco) = 0;
    // The reference chain of the end (empty when the end is in the model).
    virtual HRESULT get_References(IQarnFCOs** chain) = 0;

protected:
    ~IQarnConnPoint() = default;
};

// The meta-model: kinds of a paradigm.
struct IQarnMetaProject : IUnknown {
    // The paradigm's name.
    virtual HRESULT get_Name(BStr* name) = 0;
    virtual HRESULT get_RootFolder(IQarnMetaFolder** folder) = 0;

protected:
    ~IQarnMetaProject() = default;
};

struct IQarnMetaBase : IUnknown {
    virtual HRESULT get_Name(BStr* name) = 0;
    virtual HRESULT get_MetaRef(int32_t* ref) = 0;
    virtual HRESULT get_ObjType(int32_t* type) = 0;
    // null with S_OK when absent.
    virtual HRESULT get_RegistryValue(const BStr& path, BStr* value) = 0;

protected:
    ~IQarnMetaBase() = default;
};

struct IQarnMetaFolder : IQarnMetaBase {
    // The folder kinds defined inside this one.
    virtual HRESULT get_ChildFolders(IQarnMetaFolders** folders) = 0;
    // The FCO kinds defined directly in this folder kind.
    virtual HRESULT get_DefinedFCOs(IQarnMetaFCOs** kinds) = 0;
    // A kind defined directly here (inScope VARIANT_TRUE: also in the
    // enclosing folder kinds); DRAVO_E_NOTFOUND when there is none.
    virtual HRESULT get_DefinedFCOByName(const BStr& name, VARIANT_BOOL inScope, IQarnMetaFCO** kind) = 0;
    // null (S_OK) when folders of that kind may not be made here.
    virtual HRESULT get_LegalChildFolderByName(const BStr& name, IQarnMetaFolder** folder) = 0;
    // null (S_OK) when root objects of that kind may not be made here.
    virtual HRESULT get_LegalRootObjectByName(const BStr& name, IQarnMetaFCO** kind) = 0;

protected:
    ~IQarnMetaFolder() = default;
};

struct IQarnMetaFCO : IQarnMetaBase {
protected:
    ~IQarnMetaFCO() = default;
};

// The kind of a model (QueryInterface on an IQarnMetaFCO of type OBJTYPE_MODEL).
struct IQarnMetaModel : IQarnMetaFCO {
    // As for IQarnMetaFolder: kinds defined inside the model (inScope: also
    // outwards).
    virtual HRESULT get_DefinedFCOByName(const BStr& name, VARIANT_BOOL inScope, IQarnMetaFCO** kind) = 0;
    virtual HRESULT get_DefinedFCOs(IQarnMetaFCOs** kinds) = 0;
    virtual HRESULT get_Roles(IQarnMetaRoles** roles) = 0;
    // null (S_OK) when there is none.
    virtual HRESULT get_RoleByName(const BStr& name, IQarnMetaRole** role) = 0;
    // The roles that take connections of that kind; empty for a null kind.
    virtual HRESULT LegalConnectionRoles(IQarnMetaFCO* kind, IQarnMetaRoles** roles) = 0;

protected:
    ~IQarnMetaModel() = default;
};

struct IQarnMetaRole : IUnknown {
    virtual HRESULT get_Name(BStr* name) = 0;
    virtual HRESULT get_Kind(IQarnMetaFCO** kind) = 0;
    virtual HRESULT get_ParentModel(IQarnMetaModel** model) = 0;

protected:
    ~IQarnMetaRole() = default;
};

struct IQarnMetaPart : IUnknown {
    virtual HRESULT get_Name(BStr* name) = 0;

protected:
    ~IQarnMetaPart() = default;
};

DRAVO_INTERFACE_ID(IQarnProject, IUnknown, 16);
DRAVO_INTERFACE_ID(IQarnVersionInfo, IUnknown, 17);
DRAVO_INTERFACE_ID(IQarnTerritory, IUnknown, 18);
DRAVO_INTERFACE_ID(IQarnRegNode, IUnknown, 19);
DRAVO_INTERFACE_ID(IQarnObject, IUnknown, 20);
DRAVO_INTERFACE_ID(IQarnFolder, IQarnObject, 21);
DRAVO_INTERFACE_ID(IQarnFCO, IQarnObject, 22);
DRAVO_INTERFACE_ID(IQarnModel, IQarnFCO, 23);
DRAVO_INTERFACE_ID(IQarnReference, IQarnFCO, 24);
DRAVO_INTERFACE_ID(IQarnSet, IQarnFCO, 25);
DRAVO_INTERFACE_ID(IQarnConnection, IQarnFCO, 26);
DRAVO_INTERFACE_ID(IQarnSimpleConnection, IQarnConnection, 27);
DRAVO_INTERFACE_ID(IQarnConnPoint, IUnknown, 28);
DRAVO_INTERFACE_ID(IQarnPart, IUnknown, 29);
DRAVO_INTERFACE_ID(IQarnMetaProject, IUnknown, 32);
DRAVO_INTERFACE_ID(IQarnMetaBase, IUnknown, 33);
DRAVO_INTERFACE_ID(IQarnMetaFolder, IQarnMetaBase, 34);
DRAVO_INTERFACE_ID(IQarnMetaFCO, IQarnMetaBase, 35);
DRAVO_INTERFACE_ID(IQarnMetaModel, IQarnMetaFCO, 36);
DRAVO_INTERFACE_ID(IQarnMetaRole, IUnknown, 37);
DRAVO_INTERFACE_ID(IQarnMetaPart, IUnknown, 38);
DRAVO_INTERFACE_ID(IQarnFCOs, IUnknown, 48);
DRAVO_INTERFACE_ID(IQarnFolders, IUnknown, 49);
DRAVO_INTERFACE_ID(IQarnConnPoints, IUnknown, 50);
DRAVO_INTERFACE_ID(IQarnParts, IUnknown, 51);
DRAVO_INTERFACE_ID(IQarnMetaRoles, IUnknown, 52);
DRAVO_INTERFACE_ID(IQarnMetaFCOs, IUnknown, 53);
DRAVO_INTERFACE_ID(IQarnMetaFolders, IUnknown, 54);

}  // namespace Dravo
