// The operations of the meta objects: names, numbers, registries, and the
// lookups a project's code makes in its paradigm.
#include "collection.h"
#include "meta_model.h"

namespace Dravo {

// Meta objects keep no count of their own. AddRef and Release go to the owning paradigm's count,
// so holding any one of them keeps the whole paradigm alive.
template <class I>
uint32_t MetaObject<I>::AddRef() {
    return owner_->AddRef();
}
template <class I>
uint32_t MetaObject<I>::Release() {
    return owner_->Release();
}
// The template members are defined in this file, so each interface used is instantiated here.
template class MetaObject<IQarnMetaPart>;
template class MetaObject<IQarnMetaRole>;
template class MetaObject<IQarnMetaModel>;
template class MetaObject<IQarnMetaFolder>;
template class MetaObject<IQarnMetaProject>;

namespace {

// Exact path match only. A missing path yields an empty BStr, not an error.
BStr registryValue(const Registry& registry, const BStr& path) {
    auto it = registry.find(path.str());
    return it == registry.end() ? BStr() : BStr(it->second);
}

// One ComPtr per raw pointer, in the same order.
template <class T, class From>
std::vector<ComPtr<T>> pointers(const std::vector<From*>& items) {
    std::vector<ComPtr<T>> out;
    out.reserve(items.size());
    for (From* p : items) out.emplace_back(p);
    return out;
}

// With inScope false, only this scope is searched; otherwise the walk follows outer links to the
// outermost scope. A name found nowhere raises DRAVO_E_NOTFOUND naming where.
MetaKind* definedByName(const KindScope& scope, const BStr& name, VARIANT_BOOL inScope, const std::string& where) {
    for (const KindScope* s = &scope; s; s = inScope ? s->outer : nullptr)
        if (MetaKind* k = s->find(name.str())) return k;
    raise(DRAVO_E_NOTFOUND, where + " defines no kind named '" + name.utf8() + "'");
}

}  // namespace

HRESULT MetaPart::get_Name(BStr* n) {
    return guarded("IQarnMetaPart::get_Name", [&] { result(n) = BStr(name); });
}

HRESULT MetaRole::get_Name(BStr* n) {
    return guarded("IQarnMetaRole::get_Name", [&] { result(n) = BStr(name); });
}

// kind is filled in while the builder resolves kinds, and parent is the model kind that defines
// the role.
HRESULT MetaRole::get_Kind(IQarnMetaFCO** k) {
    return guarded("IQarnMetaRole::get_Kind", [&] { give(ComPtr<IQarnMetaFCO>(kind), &interfaceResult(k)); });
}

HRESULT MetaRole::get_ParentModel(IQarnMetaModel** model) {
    return guarded("IQarnMetaRole::get_ParentModel",
                   [&] { give(ComPtr<IQarnMetaModel>(parent), &interfaceResult(model)); });
}

// Every MetaKind implements IQarnMetaModel, so a non-model kind must refuse that interface here,
// clearing *object when one is given.
HRESULT MetaKind::QueryInterface(const IID& iid, void** object) {
    if (iid == iidOf<IQarnMetaModel>() && !isModel()) {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    return MetaObject::QueryInterface(iid, object);
}

HRESULT MetaKind::get_Name(BStr* n) {
    return guarded("IQarnMetaBase::get_Name", [&] { result(n) = BStr(name); });
}

HRESULT MetaKind::get_MetaRef(int32_t* ref) {
    return guarded("IQarnMetaBase::get_MetaRef", [&] { result(ref) = metaRef; });
}

HRESULT MetaKind::get_ObjType(int32_t* type) {
    return guarded("IQarnMetaBase::get_ObjType", [&] { result(type) = objType; });
}

HRESULT MetaKind::get_RegistryValue(const BStr& path, BStr* value) {
    return guarded("IQarnMetaBase::get_RegistryValue", [&] { result(value) = registryValue(registry, path); });
}

HRESULT MetaKind::get_DefinedFCOByName(const BStr& n, VARIANT_BOOL inScope, IQarnMetaFCO** kind) {
    return guarded("IQarnMetaModel::get_DefinedFCOByName", [&] {
        IQarnMetaFCO*& slot = interfaceResult(kind);
        give(ComPtr<IQarnMetaFCO>(definedByName(scope, n, inScope, "model kind '" + nameUtf8 + "'")), &slot);
    });
}

HRESULT MetaKind::get_DefinedFCOs(IQarnMetaFCOs** kinds) {
    return guarded("IQarnMetaModel::get_DefinedFCOs",
                   [&] { giveCollection(pointers<IQarnMetaFCO>(scope.kinds), &interfaceResult(kinds)); });
}

HRESULT MetaKind::get_Roles(IQarnMetaRoles** out) {
    return guarded("IQarnMetaModel::get_Roles", [&] {
        IQarnMetaRoles*& slot = interfaceResult(out);
        std::vector<ComPtr<IQarnMetaRole>> items;
        for (const auto& r : roles) items.emplace_back(r.get());
        giveCollection(std::move(items), &slot);
    });
}

HRESULT MetaKind::get_RoleByName(const BStr& n, IQarnMetaRole** out) {
    return guarded("IQarnMetaModel::get_RoleByName", [&] {
        IQarnMetaRole*& slot = interfaceResult(out);
        // role returns a const pointer, which is cast to fit ComPtr<IQarnMetaRole>. An unknown
        // name gives a null pointer.
        give(ComPtr<IQarnMetaRole>(const_cast<MetaRole*>(role(n.str()))), &slot);
    });
}

HRESULT MetaKind::LegalConnectionRoles(IQarnMetaFCO* kind, IQarnMetaRoles** out) {
    return guarded("IQarnMetaModel::LegalConnectionRoles", [&] {
        IQarnMetaRoles*& slot = interfaceResult(out);
        std::vector<ComPtr<IQarnMetaRole>> items;
        // A kind that is not a MetaKind is rejected. A null kind passes and yields an empty
        // collection.
        auto* k = dynamic_cast<MetaKind*>(kind);
        if (kind && !k) raise(E_INVALIDARG, "the kind is not one of this environment's");
        // Only roles taking exactly that kind count, and only when that kind is a connection kind;
        // otherwise the collection is empty.
        for (const auto& r : roles)
            if (k && r->kind == k && k->objType == OBJTYPE_CONNECTION) items.emplace_back(r.get());
        giveCollection(std::move(items), &slot);
    });
}

HRESULT MetaFolder::get_Name(BStr* n) {
    return guarded("IQarnMetaBase::get_Name", [&] { result(n) = BStr(name); });
}

HRESULT MetaFolder::get_MetaRef(int32_t* ref) {
    return guarded("IQarnMetaBase::get_MetaRef", [&] { result(ref) = metaRef; });
}

HRESULT MetaFolder::get_ObjType(int32_t* type) {
    // Folder kinds keep no objType; every one reports OBJTYPE_FOLDER.
    return guarded("IQarnMetaBase::get_ObjType", [&] { result(type) = OBJTYPE_FOLDER; });
}

HRESULT MetaFolder::get_RegistryValue(const BStr& path, BStr* value) {
    return guarded("IQarnMetaBase::get_RegistryValue", [&] { result(value) = registryValue(registry, path); });
}

HRESULT MetaFolder::get_ChildFolders(IQarnMetaFolders** out) {
    return guarded("IQarnMetaFolder::get_ChildFolders",
                   [&] { giveCollection(pointers<IQarnMetaFolder>(folders), &interfaceResult(out)); });
}

HRESULT MetaFolder::get_DefinedFCOs(IQarnMetaFCOs** out) {
    return guarded("IQarnMetaFolder::get_DefinedFCOs",
                   [&] { giveCollection(pointers<IQarnMetaFCO>(scope.kinds), &interfaceResult(out)); });
}

HRESULT MetaFolder::get_DefinedFCOByName(const BStr& n, VARIANT_BOOL inScope, IQarnMetaFCO** kind) {
    return guarded("IQarnMetaFolder::get_DefinedFCOByName", [&] {
        IQarnMetaFCO*& slot = interfaceResult(kind);
        give(ComPtr<IQarnMetaFCO>(definedByName(scope, n, inScope, "folder kind '" + nameUtf8 + "'")), &slot);
    });
}

HRESULT MetaFolder::get_LegalChildFolderByName(const BStr& n, IQarnMetaFolder** out) {
    // Only names listed as legal child folders match, not every folder defined inside; a miss
    // gives null.
    return guarded("IQarnMetaFolder::get_LegalChildFolderByName",
                   [&] { give(ComPtr<IQarnMetaFolder>(legalFolder(n.str())), &interfaceResult(out)); });
}

HRESULT MetaFolder::get_LegalRootObjectByName(const BStr& n, IQarnMetaFCO** out) {
    return guarded("IQarnMetaFolder::get_LegalRootObjectByName",
                   [&] { give(ComPtr<IQarnMetaFCO>(legalRootObject(n.str())), &interfaceResult(out)); });
}

HRESULT MetaProject::get_Name(BStr* n) {
    // The paradigm name is stored as UTF-8 and converted on each call.
    return guarded("IQarnMetaProject::get_Name", [&] { result(n) = BStr::fromUtf8(owner()->name); });
}

HRESULT MetaProject::get_RootFolder(IQarnMetaFolder** out) {
    return guarded("IQarnMetaProject::get_RootFolder",
                   [&] { give(ComPtr<IQarnMetaFolder>(owner()->root), &interfaceResult(out)); });
}

}  // namespace Dravo
