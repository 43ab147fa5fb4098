// Folders and models: their children and the making of new ones.
#include "collection.h"
#include "object_wrappers.h"

namespace Dravo {

namespace {

// Keeps the node's children in their stored order. It takes only folders when folders is true, and
// only non-folders when it is false.
std::vector<uint32_t> childrenOf(ProjectState& st, uint32_t serial, bool folders) {
    std::vector<uint32_t> out;
    for (uint32_t c : st.node(serial).children)
        if ((st.node(c).type == OBJTYPE_FOLDER) == folders) out.push_back(c);
    return out;
}

}  // namespace

HRESULT FolderObject::get_ChildFolders(IQarnFolders** folders) {
    return guarded("IQarnFolder::get_ChildFolders", [&] {
        IQarnFolders*& slot = interfaceResult(folders);
        std::vector<ComPtr<IQarnFolder>> items;
        // Each child folder serial is turned into its folder interface through st().folder.
        for (uint32_t c : childrenOf(st(), serial, true)) items.push_back(st().folder(c));
        giveCollection(std::move(items), &slot);
    });
}

HRESULT FolderObject::get_ChildFCOs(IQarnFCOs** fcos) {
    return guarded("IQarnFolder::get_ChildFCOs", [&] {
        IQarnFCOs*& slot = interfaceResult(fcos);
        // Only non-folder children are passed to fcosOf here, because childrenOf filters with
        // folders set to false.
        giveCollection(fcosOf(st(), childrenOf(st(), serial, false)), &slot);
    });
}

HRESULT FolderObject::CreateFolder(IQarnMetaFolder* kind, IQarnFolder** folder) {
    return guarded("IQarnFolder::CreateFolder", [&] {
        IQarnFolder*& slot = interfaceResult(folder);
        // folderKindOf may answer null for a null kind. That case is reported below as E_POINTER.
        const MetaFolder* k = st().folderKindOf(kind, "the folder kind");
        if (!k) raise(E_POINTER, "the folder kind is null");
        // change() hands back the lambda's result, which is the new folder's serial. The wrapper
        // is then fetched by that serial.
        uint32_t made = st().change([&] { return st().createFolder(serial, k); });
        give(st().folder(made), &slot);
    });
}

HRESULT FolderObject::CreateRootObject(IQarnMetaFCO* kind, IQarnFCO** fco) {
    return guarded("IQarnFolder::CreateRootObject", [&] {
        IQarnFCO*& slot = interfaceResult(fco);
        const MetaKind* k = st().kindOf(kind, "the kind");
        // A null result from kindOf becomes E_POINTER before any change is attempted.
        if (!k) raise(E_POINTER, "the kind is null");
        uint32_t made = st().change([&] { return st().createRootObject(serial, k); });
        give(st().fco(made), &slot);
    });
}

HRESULT FolderObject::DeriveRootObject(IQarnFCO* archetype, VARIANT_BOOL instance, IQarnFCO** fco) {
    return guarded("IQarnFolder::DeriveRootObject", [&] {
        IQarnFCO*& slot = interfaceResult(fco);
        uint32_t a = st().serialOf(archetype, "the archetype");
        // Root objects are derived with no meta role. Any nonzero VARIANT_BOOL counts as a request
        // for an instance.
        uint32_t made = st().change([&] { return st().derive(serial, nullptr, a, instance != VARIANT_FALSE); });
        give(st().fco(made), &slot);
    });
}

HRESULT ModelObject::get_ChildFCOs(IQarnFCOs** fcos) {
    // Every child of the model is passed on, with no folder filter as in the folder version.
    return guarded("IQarnModel::get_ChildFCOs",
                   [&] { giveCollection(fcosOf(st(), node().children), &interfaceResult(fcos)); });
}

HRESULT ModelObject::CreateChildObject(IQarnMetaRole* role, IQarnFCO** fco) {
    return guarded("IQarnModel::CreateChildObject", [&] {
        IQarnFCO*& slot = interfaceResult(fco);
        // Unlike the folder operations, model children are created by meta role rather than by
        // kind.
        const MetaRole* r = st().roleOf(role, "the meta role");
        if (!r) raise(E_POINTER, "the meta role is null");
        uint32_t made = st().change([&] { return st().createChild(serial, r); });
        give(st().fco(made), &slot);
    });
}

HRESULT ModelObject::DeriveChildObject(IQarnFCO* archetype, IQarnMetaRole* role, VARIANT_BOOL instance,
                                       IQarnFCO** fco) {
    return guarded("IQarnModel::DeriveChildObject", [&] {
        IQarnFCO*& slot = interfaceResult(fco);
        uint32_t a = st().serialOf(archetype, "the archetype");
        const MetaRole* r = st().roleOf(role, "the meta role");
        if (!r) raise(E_POINTER, "the meta role is null");
        // The archetype is resolved before the role, so a bad archetype is reported first.
        uint32_t made = st().change([&] { return st().derive(serial, r, a, instance != VARIANT_FALSE); });
        give(st().fco(made), &slot);
    });
}

HRESULT ModelObject::MoveFCOs(IQarnFCOs* fcos, IQarnMetaRoles* roles, IQarnFCOs** moved) {
    return guarded("IQarnModel::MoveFCOs", [&] {
        // moved is optional. When it is given, it is cleared first so a failure leaves it null.
        if (moved) *moved = nullptr;
        if (!fcos) raise(E_POINTER, "the FCOs are null");
        std::vector<uint32_t> objects = st().serialsOf(fcos, "an FCO to move");
        // roles is optional. A null collection yields no items, and then every move below carries
        // a null role.
        std::vector<ComPtr<IQarnMetaRole>> roleItems = itemsOf(roles);
        // When roles are given, they pair with the FCOs by position. For example, 3 FCOs with 2
        // meta roles fails with E_INVALIDARG before anything moves.
        if (roles && roleItems.size() != objects.size())
            raise(E_INVALIDARG, std::to_string(objects.size()) + " FCOs to move with " +
                                    std::to_string(roleItems.size()) + " meta roles");
        std::vector<std::pair<uint32_t, const MetaRole*>> moves;
        for (size_t i = 0; i < objects.size(); ++i)
            moves.emplace_back(objects[i], roles ? st().roleOf(roleItems[i].Get(), "a meta role") : nullptr);
        st().change([&] { st().moveFCOs(serial, moves); });
        // The result lists the same serials in the caller's order, looked up again after the move.
        if (moved) giveCollection(fcosOf(st(), objects), moved);
    });
}

HRESULT ModelObject::CreateSimpleConn(IQarnMetaRole* role, IQarnFCO* src, IQarnFCO* dst, IQarnFCOs* srcChain,
                                      IQarnFCOs* dstChain, IQarnFCO** connection) {
    return guarded("IQarnModel::CreateSimpleConn", [&] {
        IQarnFCO*& slot = interfaceResult(connection);
        const MetaRole* r = st().roleOf(role, "the meta role");
        if (!r) raise(E_POINTER, "the meta role is null");
        // Each End pairs a target serial with its chain of reference serials. The source and
        // destination are checked in createConnection inside change().
        End s{st().serialOf(src, "the source"), st().serialsOf(srcChain, "a reference of the source chain")};
        End d{st().serialOf(dst, "the destination"), st().serialsOf(dstChain, "a reference of the destination chain")};
        // The ends are moved into the lambda. createConnection adds the node, then sets and
        // validates both ends.
        uint32_t made = st().change([&] { return st().createConnection(serial, r, std::move(s), std::move(d)); });
        give(st().fco(made), &slot);
    });
}

}  // namespace Dravo
