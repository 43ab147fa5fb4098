// What every folder and FCO answers: identity, name, kind, parent, status,
// destruction and registry; and the one live wrapper per object.
#include "collection.h"
#include "object_wrappers.h"

namespace Dravo {

// Returns the one live wrapper of a serial, making it on first request; serial 0 yields null
// without a lookup. A wrapper stays in wrappers_ until its last reference goes, when lastReleased
// calls forget, so a later call for the same serial makes a new one.
ComPtr<IQarnObject> ProjectState::object(uint32_t serial) {
    if (!serial) return nullptr;
    auto it = wrappers_.find(serial);
    if (it != wrappers_.end()) return it->second->objectInterface();
    // node() raises DRAVO_E_DELETED for a missing object and DRAVO_E_NOTOPEN for a closed project,
    // so no wrapper is ever made for either.
    const Node& n = node(serial);
    // Every wrapper holds the state through a shared_ptr, so the state lives at least as long as
    // any wrapper of it.
    std::shared_ptr<ProjectState> self = shared_from_this();
    ObjectWrapperCore* w = nullptr;
    switch (n.type) {
    case OBJTYPE_FOLDER:
        w = new FolderObject(self, serial);
        break;
    case OBJTYPE_MODEL:
        w = new ModelObject(self, serial);
        break;
    case OBJTYPE_REFERENCE:
        w = new ReferenceObject(self, serial);
        break;
    case OBJTYPE_SET:
        w = new SetObject(self, serial);
        break;
    case OBJTYPE_CONNECTION:
        w = new ConnectionObject(self, serial);
        break;
    // Atoms fall here, and so does any type the cases above do not name.
    default:
        w = new AtomObject(self, serial);
        break;
    }
    ComPtr<IQarnObject> result(w->objectInterface());
    wrappers_[serial] = w;
    return result;
}

// The wrapper object() made or found is looked up again rather than cast
// across its bases: a cross cast cost more than a link read.
ComPtr<IQarnFCO> ProjectState::fco(uint32_t serial) {
    // o keeps the wrapper referenced, so the entry that object() made or found is still in
    // wrappers_ when at() reads it.
    if (!serial) return nullptr;
    ComPtr<IQarnObject> o = object(serial);
    return wrappers_.at(serial)->fcoInterface();
}

ComPtr<IQarnFolder> ProjectState::folder(uint32_t serial) {
    if (!serial) return nullptr;
    ComPtr<IQarnObject> o = object(serial);
    return wrappers_.at(serial)->folderInterface();
}

// One result per serial, in order; a serial 0 gives a null entry.
std::vector<ComPtr<IQarnFCO>> fcosOf(ProjectState& st, const std::vector<uint32_t>& serials) {
    std::vector<ComPtr<IQarnFCO>> out;
    out.reserve(serials.size());
    for (uint32_t s : serials) out.push_back(st.fco(s));
    return out;
}

template <class I>
HRESULT ObjectWrapper<I>::get_ObjType(int32_t* t) {
    // Reads the type fixed when the wrapper was made, without a node lookup, so it answers even
    // for a destroyed object or a closed project.
    return guarded("IQarnObject::get_ObjType", [&] { result(t) = type; });
}

template <class I>
HRESULT ObjectWrapper<I>::GetID(BStr* id) {
    // Also needs no lookup: the id is built from the wrapper's own type and serial.
    return guarded("IQarnObject::GetID", [&] { result(id) = BStr(ProjectState::idText(type, serial)); });
}

template <class I>
HRESULT ObjectWrapper<I>::get_Name(BStr* name) {
    return guarded("IQarnObject::get_Name", [&] {
        BStr& slot = result(name);
        slot = BStr(st().nameOf(node()));
    });
}

template <class I>
HRESULT ObjectWrapper<I>::put_Name(const BStr& name) {
    return guarded("IQarnObject::put_Name", [&] { st().change([&] { st().setName(serial, name); }); });
}

template <class I>
HRESULT ObjectWrapper<I>::get_MetaBase(IQarnMetaBase** kind) {
    return guarded("IQarnObject::get_MetaBase", [&] {
        IQarnMetaBase*& slot = interfaceResult(kind);
        const Node& n = node();
        ComPtr<IQarnMetaBase> k;
        if (n.isFolder()) {
            // Folders carry a folder kind and FCOs an FCO kind; the node keeps them as const, the
            // interface hands them out non-const.
            k = static_cast<IQarnMetaFolder*>(const_cast<MetaFolder*>(n.folderKind));
        } else {
            k = static_cast<IQarnMetaFCO*>(const_cast<MetaKind*>(n.kind));
        }
        give(k, &slot);
    });
}

template <class I>
HRESULT ObjectWrapper<I>::GetParent(IQarnObject** container, int32_t* parentType) {
    return guarded("IQarnObject::GetParent", [&] {
        IQarnObject*& slot = interfaceResult(container);
        uint32_t parent = node().parent;
        // A root's parent is 0: the type reported is OBJTYPE_NULL and object(0) gives a null
        // container.
        if (parentType) *parentType = parent ? st().node(parent).type : OBJTYPE_NULL;
        give(st().object(parent), &slot);
    });
}

template <class I>
HRESULT ObjectWrapper<I>::get_Status(int32_t* status) {
    return guarded("IQarnObject::get_Status", [&] {
        // Never raises for a closed project or a destroyed object: both report OBJECT_DELETED.
        result(status) = st().isOpen() && st().find(serial) ? OBJECT_EXISTS : OBJECT_DELETED;
    });
}

template <class I>
HRESULT ObjectWrapper<I>::DestroyObject() {
    return guarded("IQarnObject::DestroyObject", [&] { st().change([&] { st().destroy(serial); }); });
}

template <class I>
HRESULT ObjectWrapper<I>::get_RegistryValue(const BStr& path, BStr* value) {
    return guarded("IQarnObject::get_RegistryValue", [&] {
        BStr& slot = result(value);
        slot = st().registryValue(serial, path.str());
    });
}

template <class I>
HRESULT ObjectWrapper<I>::put_RegistryValue(const BStr& path, const BStr& value) {
    return guarded("IQarnObject::put_RegistryValue",
                   [&] { st().change([&] { st().setRegistryValue(serial, path, value); }); });
}

template <class I>
HRESULT ObjectWrapper<I>::get_RegistryNode(const BStr& path, IQarnRegNode** regNode) {
    return guarded("IQarnObject::get_RegistryNode", [&] {
        IQarnRegNode*& slot = interfaceResult(regNode);
        // Called only for its check: a destroyed object raises here rather than yielding a
        // registry node.
        node();
        slot = ComPtr<IQarnRegNode>(new RegNodeObject(state, serial, path)).Detach();
    });
}

// The members are defined in this file, so each interface a wrapper class uses is instantiated
// here.
template class ObjectWrapper<IQarnFolder>;
template class ObjectWrapper<IQarnFCO>;
template class ObjectWrapper<IQarnModel>;
template class ObjectWrapper<IQarnReference>;
template class ObjectWrapper<IQarnSet>;
template class ObjectWrapper<IQarnSimpleConnection>;

HRESULT RegNodeObject::get_Value(BStr* value) {
    return guarded("IQarnRegNode::get_Value", [&] {
        BStr& slot = result(value);
        // The value is read anew on each call, so it follows changes made after this node was
        // handed out.
        slot = state_->registryValue(serial_, path_.str());
    });
}

HRESULT RegNodeObject::put_Value(const BStr& value) {
    return guarded("IQarnRegNode::put_Value",
                   [&] { state_->change([&] { state_->setRegistryValue(serial_, path_, value); }); });
}

}  // namespace Dravo
