// DravoObject: children, parent, moves and deletion. Framework compositions
// meet the environment's meta roles here: a child role's meta roles are
// named after the role (one kind) or after each kind (polymorphic roles).
#include <algorithm>
#include <set>
#include <unordered_map>

#include "ardo/project.h"
#include "ardo/umlext.h"
#include "ardobase/derived_links.h"
#include "ardobase/generic_api.h"
#include "ardobase/tree_moves.h"
#include "ardodravo/dravo_object.h"

namespace Ardo {
namespace ArdoDravo {

using namespace Dravo;

namespace {

ComPtr<IQarnMetaRole> roleByName(IQarnMetaModel* model, const std::string& name) {
    ComPtr<IQarnMetaRole> role;
    comCall(model->get_RoleByName(wide(name), role.GetAddressOf()), model);
    return role;
}

// Picks the environment's meta role for a child of one kind under a composition child role, trying
// names in a set order. A role that is not polymorphic is looked up by its own name, or by the
// kind's name when the role has none. A polymorphic role named like its target class tries the
// kind's name first, then the kind name followed by the role name. For example, role "Port" with
// kind "InPort" tries "InPort", then "InPortPort". Any other polymorphic role tries only that
// joined name, so role "Ins" with kind "InPort" looks up "InPortIns".
ComPtr<IQarnMetaRole> metaRoleForKind(IQarnMetaModel* model, const ::Uml::CompositionChildRole& role,
                                      const ::Uml::Class& kind) {
    if (!model) throw ardo_exception("Metamodel not found");
    std::string roleName = role.name();
    std::string kindName = kind.name();
    ::Uml::Class target = role.target();
    std::string name;
    ComPtr<IQarnMetaRole> found;
    if (!::Uml::isPolymorphicChildRole(role)) {
        name = roleName.empty() ? kindName : roleName;
        found = roleByName(model, name);
    } else if (roleName == std::string(target.name())) {
        name = kindName;
        // A failed lookup of the bare kind name counts as not found, so the joined name still gets
        // its turn instead of the error ending the search.
        try {
            found = roleByName(model, name);
        } catch (const std::exception&) {
            found.Reset();
        }
        if (!found) {
            name = kindName + roleName;
            found = roleByName(model, name);
        }
    } else {
        name = kindName + roleName;
        found = roleByName(model, name);
    }
    // The message names the last name tried, which is the one the environment was asked for most
    // recently.
    if (!found) throw ardo_exception("Role not found in model: " + name);
    return found;
}

// Finds the meta role for a role without a kind: it uses the role's effective short name, or the
// target class's name when that short name is empty.
ComPtr<IQarnMetaRole> metaRoleForRole(IQarnMetaModel* model, const ::Uml::CompositionChildRole& role) {
    if (!model) throw ardo_exception("Metamodel not found");
    std::string name = ::Uml::effectiveShortRoleName(role);
    if (name.empty()) {
        ::Uml::Class target = role.target();
        name = target.name();
    }
    ComPtr<IQarnMetaRole> found = roleByName(model, name);
    if (!found) throw ardo_exception("Role not found in model: " + name);
    return found;
}

// Sees the FCO's kind as a meta model. Callers test the result, because it is empty when the kind
// is not a model kind.
ComPtr<IQarnMetaModel> metaModelOf(IQarnFCO* fco) {
    return viewAs<IQarnMetaModel>(kindOf(fco));
}

// Gives the name of the object's meta role, or an empty string when it has none.
std::string metaRoleName(IQarnFCO* fco) {
    ComPtr<IQarnMetaRole> role;
    comCall(fco->get_MetaRole(role.GetAddressOf()), fco);
    return role ? nameOf(role.Get()) : std::string();
}

// The environment takes children into a model only by moving them there
// (MoveFCOs): a folder, or an object that is not a model, takes none.
const char kMovesIntoModelsOnly[] = "the environment moves objects into models only";

std::string describe(DravoObject* o) { return objectForMessage(ObjectHandle(o->clone())); }

// A move the backend refuses: the status stays what callers test for, the
// message names the object, the new parent and why.
[[noreturn]] void refuseMove(HRESULT status, DravoObject* object, DravoObject* parent, const std::string& why) {
    throw dravo_exc(status, "Cannot move " + describe(object) + " under " + describe(parent) + ": " + why);
}

// The environment's own cause, where it gave one.
std::string causeOrRefusal(const std::string& cause) {
    return cause.empty() ? "the environment refuses it" : cause;
}

// Keeps the given status so callers can still test it, and uses the fixed refusal text when the
// environment gave no cause.
[[noreturn]] void refuseList(HRESULT status, DravoObject* parent, const std::string& why) {
    throw dravo_exc(status, "Cannot set the children of " + describe(parent) + ": " + causeOrRefusal(why));
}

}  // namespace

// Wraps each child in a new DravoObject and keeps only those that match the kind. A folder yields
// its child folders first and then its child FCOs. A model yields its child FCOs, filtered by meta
// role when a role is given. Any other object has no children and yields an empty list.
std::vector<ObjectImplementation*> DravoObject::getChildren(const ::Uml::CompositionChildRole& role,
                                                            const ::Uml::Class& kind) const {
    checkLive();
    OwnedRefs out;
    // An empty kind keeps every child. Otherwise a child is kept only when its type derives from
    // the kind, and a rejected wrapper is released at once, so only kept wrappers end up in out.
    auto keep = [&](DravoObject* child) {
        if (!kind || ::Uml::derivesFrom(child->type(), kind)) {
            out.add(child);
        } else {
            child->release();
        }
    };
    if (folderself_) {
        // Throws before any wrapper is made when the role does not belong to this folder's
        // composition.
        checkFolderChildRole(role, kind);
        ComPtr<IQarnFolders> folders;
        comCall(folderself_->get_ChildFolders(folders.GetAddressOf()), folderself_);
        walkCollection(folders, [&](IQarnFolder* f) {
            keep(new DravoObject(f, network()));
            return true;
        });
        ComPtr<IQarnFCOs> fcos;
        comCall(folderself_->get_ChildFCOs(fcos.GetAddressOf()), folderself_);
        walkCollection(fcos, [&](IQarnFCO* f) {
            keep(new DravoObject(f, network()));
            return true;
        });
        return out.take();
    }
    ComPtr<IQarnModel> model = viewAs<IQarnModel>(self_);
    if (!model) return {};
    // A child passes when its meta role name equals the role's own name or appears in the
    // network's filter set for that role. With no role given, every child passes.
    const std::set<std::string>* filter = role ? &network()->MetaRoleFilter(role) : nullptr;
    std::string roleName = role ? std::string(role.name()) : std::string();
    ComPtr<IQarnFCOs> fcos;
    comCall(model->get_ChildFCOs(fcos.GetAddressOf()), model);
    walkCollection(fcos, [&](IQarnFCO* f) {
        if (filter) {
            std::string n = metaRoleName(f);
            // Returning true skips this child and keeps the walk going.
            if (n != roleName && !filter->count(n)) return true;
        }
        DravoObject* child = nullptr;
        try {
            child = new DravoObject(f, network());
        } catch (const ardo_exception&) {
            // Connections of kinds the diagram does not know are left out.
            if (objTypeOf(f) == OBJTYPE_CONNECTION) return true;
            // Failures for any other object type still reach the caller.
            throw;
        }
        keep(child);
        return true;
    });
    return out.take();
}

// Wraps a freshly made or derived FCO. Defaults are set only when asked, and callers ask only for
// created objects, not derived ones. If the wrapping or the defaults fail, the wrapper is released
// and the environment object is destroyed before the error is rethrown.
ObjectImplementation* DravoObject::wrapNew(IQarnFCO* fco, bool defaults) const {
    DravoObject* child = nullptr;
    try {
        child = new DravoObject(fco, network());
        if (defaults) child->setDefaultValues(false);
    } catch (...) {
        // No orphan is left behind for a kind the diagram does not know.
        if (child) child->release();
        fco->DestroyObject();
        throw;
    }
    return child;
}

// Works from the kind, or from the role's target when no kind is given. The composition between
// that class and this folder's metaclass must exist and must be the role's own, or the call
// throws. An empty role passes unchecked.
void DravoObject::checkFolderChildRole(const ::Uml::CompositionChildRole& role, const ::Uml::Class& kind) const {
    if (!role) return;
    ::Uml::Class cls = kind ? kind : ::Uml::Class(role.target());
    ::Uml::Composition comp = ::Uml::compositionBetween(cls, metaclass_);
    if (!comp || comp != ::Uml::Composition(role.parent()))
        throw ardo_exception("Ambiguous role given for folder parents");
}

// A folder parent resolves the kind name as a legal child folder or a legal root object. A model
// parent resolves a meta role from the role and kind, from the role alone, or from the kind alone.
// A non-null archetype makes the child derived from it rather than created; subtype picks a
// subtype, otherwise an instance.
ObjectImplementation* DravoObject::createChild(const ::Uml::CompositionChildRole& role, const ::Uml::Class& kind,
                                               ObjectImplementation* archetype, bool subtype, bool, bool) {
    TreeChange change(TreeChange::Made, this);
    checkLive();
    network()->periodicCommit();
    // The environment's flag means instance, so subtype=true maps to VARIANT_FALSE.
    VARIANT_BOOL instanceFlag = subtype ? VARIANT_FALSE : VARIANT_TRUE;
    DravoObject* source = isNullImpl(archetype) ? nullptr : of(archetype, "The archetype");
    if (source) checkCopiesHoldOnePeer(ObjectHandle(source->clone()));
    if (folderself_) {
        checkFolderChildRole(role, kind);
        BStr kindName = wide(kind.name());
        ComPtr<IQarnMetaBase> meta;
        comCall(folderself_->get_MetaBase(meta.GetAddressOf()), folderself_);
        ComPtr<IQarnMetaFolder> metaFolder = viewAs<IQarnMetaFolder>(meta);
        ComPtr<IQarnMetaFolder> folderKind;
        ComPtr<IQarnMetaFCO> rootKind;
        if (metaFolder) {
            // These results go unchecked. A name that is not legal here leaves the pointer empty,
            // and the tests below rely on that.
            metaFolder->get_LegalChildFolderByName(kindName, folderKind.GetAddressOf());
            metaFolder->get_LegalRootObjectByName(kindName, rootKind.GetAddressOf());
        }
        if (folderKind) {
            // A name that is both a legal folder kind and a legal root kind is refused as
            // ambiguous.
            if (rootKind) throw dravo_exc(-1);
            // The environment derives objects of models, never folders: a
            // plain folder made instead would lose the archetype unsaid.
            if (source) throw ardo_exception("Folders can not be derived or instantiated: " + std::string(kind.name()));
            ComPtr<IQarnFolder> folder;
            network()->checkMade(folderself_->CreateFolder(folderKind.Get(), folder.GetAddressOf()));
            DravoObject* child = nullptr;
            try {
                child = new DravoObject(folder.Get(), network());
                // The new folder gets default values. If that or the wrapping fails, the folder is
                // destroyed, as wrapNew does for FCOs.
                child->setDefaultValues(false);
            } catch (...) {
                if (child) child->release();
                folder->DestroyObject();
                throw;
            }
            return child;
        }
        if (rootKind) {
            ComPtr<IQarnFCO> fco;
            if (!source) {
                network()->checkMade(folderself_->CreateRootObject(rootKind.Get(), fco.GetAddressOf()));
                // A created root object gets default values.
                return wrapNew(fco.Get(), true);
            }
            network()->checkMade(folderself_->DeriveRootObject(source->self(), instanceFlag, fco.GetAddressOf()));
            // A derived root object does not get default values.
            return wrapNew(fco.Get(), false);
        }
        throw ardo_exception("Parent cannot have children of this kind");
    }

    ComPtr<IQarnModel> model = viewAs<IQarnModel>(self_);
    ComPtr<IQarnMetaModel> metaModel = model ? metaModelOf(self_.Get()) : nullptr;
    // Only a model whose kind is a meta model can take FCO children.
    if (!model || !metaModel) throw dravo_exc(1);
    ComPtr<IQarnMetaRole> metaRole;
    if (role && kind) {
        ::Uml::Class target = role.target();
        // The kind must be the role's target or derive from it.
        if (kind != target && !::Uml::derivesFrom(kind, target))
            throw ardo_exception("DravoObject::CreateChild(): Role-Kindname mismatch");
        metaRole = metaRoleForKind(metaModel.Get(), role, kind);
    } else if (role) {
        metaRole = metaRoleForRole(metaModel.Get(), role);
    } else if (kind) {
        std::string kindName = kind.name();
        ComPtr<IQarnMetaRoles> roles;
        comCall(metaModel->get_Roles(roles.GetAddressOf()), metaModel);
        // Without a role, the meta role is found by matching its kind name against the kind. A
        // second match throws as ambiguous, and no match at all throws too.
        walkCollection(roles, [&](IQarnMetaRole* r) {
            ComPtr<IQarnMetaFCO> k;
            comCall(r->get_Kind(k.GetAddressOf()), r);
            if (nameOf(k.Get()) != kindName) return true;
            if (metaRole) throw ardo_exception("Multiple childroles match, role must be specified");
            metaRole = r;
            return true;
        });
        if (!metaRole) throw ardo_exception("Parent cannot have children of this kind");
    } else {
        throw ardo_exception("Neither role nor kind is given!!!");
    }
    ComPtr<IQarnFCO> fco;
    if (!source) {
        network()->checkMade(model->CreateChildObject(metaRole.Get(), fco.GetAddressOf()));
        return wrapNew(fco.Get(), true);
    }
    network()->checkMade(model->DeriveChildObject(source->self(), metaRole.Get(), instanceFlag, fco.GetAddressOf()));
    return wrapNew(fco.Get(), false);
}

// Makes the children in one role equal the given list. Listed children already under the parent
// stay where they are, listed children held elsewhere are moved in, and children in that role that
// are not listed are deleted. For example, if the parent holds A and B and the list is B, C, then
// B stays, C moves in and A is deleted.
void DravoObject::setChildren(const ::Uml::CompositionChildRole& role,
                              const std::vector<ObjectImplementation*>& children, bool direct) {
    TreeChange change(this, role, children);
    checkLive();
    network()->periodicCommit();
    ComPtr<IQarnModel> model = viewAs<IQarnModel>(self_);
    // Status 1 is kept for callers, as moveTo uses it.
    if (!model) refuseList(1, this, kMovesIntoModelsOnly);
    // An instance's children are its archetype's.
    if (direct && isInstance()) throw ardo_exception("Instance objects can not be modified!");
    std::vector<DravoObject*> wanted;
    std::vector<ObjectHandle> listed;
    for (ObjectImplementation* c : children) {
        wanted.push_back(of(c, "A child"));
        listed.emplace_back(c->clone());
    }
    ComPtr<IQarnMetaRole> metaRole;
    // With no role, every child FCO of the model is compared with the list, whatever its role.
    if (role) metaRole = metaRoleForRole(metaModelOf(self_.Get()).Get(), role);

    // The listed children the parent holds already are found by their
    // object in the environment (a child listed twice, by its first place),
    // not by a walk of the list for each child, which costs the square of a
    // long list.
    std::unordered_map<IQarnFCO*, size_t> byObject;
    byObject.reserve(wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) byObject.emplace(wanted[i]->self(), i);

    std::vector<ObjectHandle> leftOut;
    ComPtr<IQarnFCOs> fcos;
    comCall(model->get_ChildFCOs(fcos.GetAddressOf()), model);
    walkCollection(fcos, [&](IQarnFCO* f) {
        if (metaRole) {
            ComPtr<IQarnMetaRole> own;
            comCall(f->get_MetaRole(own.GetAddressOf()), f);
            // Compares the interface pointers of the two meta roles, so only children in exactly
            // that role are considered.
            if (own != metaRole) return true;
        }
        if (auto it = byObject.find(f); it != byObject.end()) {
            // Clearing the entry marks the child as already held, so it is not moved.
            wanted[it->second] = nullptr;
            return true;
        }
        leftOut.emplace_back(new DravoObject(f, network()));
        return true;
    });
    // A list that takes nothing in and leaves nothing out deletes nothing.
    const bool takesIn = std::any_of(wanted.begin(), wanted.end(), [](DravoObject* w) { return w != nullptr; });
    // The check is skipped when the list changes nothing.
    if (takesIn || !leftOut.empty()) checkChildListKeepsItsChildren(ObjectHandle(clone()), listed, leftOut);

    // The children taken in move first, as moves do (their copies in the
    // objects derived from their old parents follow them or go); then the
    // children left out that are still there are deleted as setParent(null)
    // deletes, so no other object keeps a registry link to them. A refusal
    // of either takes back the whole list.
    network()->allOrNothing([&] {
        ComPtr<IQarnFCOs> moving = newCollection<IQarnFCOs>("Qarn.QarnFCOs");
        ComPtr<IQarnMetaRoles> roles = newCollection<IQarnMetaRoles>("Qarn.QarnMetaRoles");
        bool any = false;
        for (DravoObject* w : wanted) {
            if (!w) continue;
            checkHresult(moving->Append(w->self()));
            checkHresult(roles->Append(metaRole.Get()));
            any = true;
        }
        if (any) {
            const HRESULT hr = model->MoveFCOs(moving.Get(), roles.Get(), nullptr);
            // Any status other than S_OK aborts, and allOrNothing takes back the whole list.
            if (hr != S_OK) refuseList(hr, this, environmentCause(model.Get()));
        }
        for (const ObjectHandle& child : leftOut) {
            auto* doomed = static_cast<DravoObject*>(child.implementation());
            // A child left out may already be gone, destroyed along with an earlier deletion or
            // move in this list, so it is deleted only while it still exists.
            int32_t status = OBJECT_EXISTS;
            checkHresult(doomed->self()->get_Status(&status));
            if (status == OBJECT_EXISTS) doomed->deleteObject();
        }
    });
}

// With a role given, the parent is returned only when this object sits in that role; otherwise the
// result is the null implementation. Without a role, the container is returned as a new wrapper
// when it is an FCO or a folder, and as the null implementation otherwise.
ObjectImplementation* DravoObject::getParent(const ::Uml::CompositionParentRole& role) const {
    checkLive();
    if (role) {
        ::Uml::CompositionChildRole childRole = ::Uml::peerChildRole(role);
        ComPtr<IQarnMetaRole> metaRole;
        // A folder has no self_, so it keeps an empty meta role and takes the composition test.
        if (self_) comCall(self_->get_MetaRole(metaRole.GetAddressOf()), self_);
        if (!metaRole) {
            // A folder or a root object has no meta role: the role's own
            // composition must be the one between the two classes.
            ::Uml::Class parentClass = role.target();
            ::Uml::Composition comp = ::Uml::compositionBetween(metaclass_, parentClass);
            ::Uml::Composition own = role.parent();
            if (!comp || comp != own) return &_null;
        } else {
            std::string n = nameOf(metaRole.Get());
            std::string roleName = childRole.name();
            bool pass = n == roleName;
            ::Uml::Class target = childRole.target();
            for (const ::Uml::Class& c : ::Uml::classWithDescendants(target)) {
                if (pass) break;
                std::string cn = c.name();
                // These are the names metaRoleForKind builds. With child role "Ins" and a
                // descendant "InPort" of the target, the names "Ins", "InPort" and "InPortIns" all
                // pass.
                pass = n == cn || n == cn + roleName;
            }
            if (!pass) return &_null;
        }
    }
    ComPtr<IQarnObject> container;
    IQarnObject* o = objself();
    checkHresult(o->GetParent(container.GetAddressOf(), nullptr));
    if (ComPtr<IQarnFCO> fco = viewAs<IQarnFCO>(container)) return new DravoObject(fco.Get(), network());
    if (ComPtr<IQarnFolder> folder = viewAs<IQarnFolder>(container)) return new DravoObject(folder.Get(), network());
    return &_null;
}

// A null parent deletes the object, because the environment cannot hold an FCO with no parent. Any
// other parent is a move.
void DravoObject::setParent(ObjectImplementation* parent, const ::Uml::CompositionParentRole& role, bool) {
    TreeChange change(isNullImpl(parent) ? TreeChange::Removed : TreeChange::Moved, this);
    checkLive();
    network()->periodicCommit();
    if (isNullImpl(parent)) {
        deleteObject();
        return;
    }
    moveTo(of(parent, "The parent"), role);
}

// Detaching is the same as deleting.
void DravoObject::detach() { setParent(nullptr, ::Uml::CompositionParentRole(), true); }

// Removes the registry links and destroys the object in one all-or-nothing step. It then tells the
// project about the deletion and clears placeholders that pointed into the destroyed subtree.
void DravoObject::deleteObject() {
    IQarnObject* o = objself();
    ArdoProject* project = network()->GetProject();
    // The placeholder is found by the object's id, which a destroyed object
    // no longer answers: the handle keeps it from before.
    if (project) uniqueId();
    // The registry links go only with the object.
    network()->allOrNothing([&] {
        removeRegistryLinks();
        // A status other than S_OK throws inside allOrNothing, so the removed registry links come
        // back as well.
        const HRESULT hr = o->DestroyObject();
        if (hr != S_OK)
            throw dravo_exc(hr, "Cannot delete " + describe(this) + ": " + causeOrRefusal(environmentCause(o)));
    });
    if (!project) return;
    // The handle wraps a copy of this wrapper, which carries the id cached above.
    project->objectDeleted(ObjectHandle(new DravoObject(*this)));
    // The environment destroyed the subtree, the derived objects and the
    // connections along with the object; links to them go too.
    project->erasePlaceHoldersOfGone(network());
}

// Moves this FCO under the model parent in one MoveFCOs call. A given role must resolve to a meta
// role whose kind name equals this object's metaclass name. Without a role, the first meta role of
// the parent's metamodel whose kind is this object's kind is used.
void DravoObject::moveTo(DravoObject* parent, const ::Uml::CompositionParentRole& role) {
    ComPtr<IQarnModel> model = viewAs<IQarnModel>(parent->self());
    if (!model) refuseMove(1, this, parent, kMovesIntoModelsOnly);
    // A folder has no FCO to move.
    if (folderself_) refuseMove(E_POINTER, this, parent, "the environment moves no folders");
    ComPtr<IQarnMetaRole> metaRole;
    if (role) {
        ComPtr<IQarnMetaModel> metaModel = metaModelOf(parent->self());
        // The parent role is turned into its peer child role, so the name is looked up on the
        // parent's side.
        metaRole = metaRoleForRole(metaModel.Get(), ::Uml::peerChildRole(role));
        ComPtr<IQarnMetaFCO> k;
        comCall(metaRole->get_Kind(k.GetAddressOf()), metaRole);
        const std::string kind = nameOf(k.Get()), own = metaclass_.name();
        if (kind != own) {
            const std::string roleName = nameOf(metaRole.Get());
            refuseMove(-1, this, parent, "the role " + roleName + " holds " + kind + " objects, not " + own);
        }
    } else {
        ComPtr<IQarnMetaFCO> ownKind = kindOf(self_.Get());
        auto noRole = [&] {
            refuseMove(-1, this, parent, "no role there holds " + nameOf(ownKind.Get()) + " objects");
        };
        ComPtr<IQarnMetaModel> metaModel = metaModelOf(parent->self());
        if (!metaModel) noRole();
        ComPtr<IQarnMetaRoles> roles;
        checkHresult(metaModel->get_Roles(roles.GetAddressOf()));
        walkCollection(roles, [&](IQarnMetaRole* r) {
            ComPtr<IQarnMetaFCO> k;
            comCall(r->get_Kind(k.GetAddressOf()), r);
            // Compares kind interface pointers. Returning false stops the walk at the first match,
            // so later roles of the same kind are never chosen.
            if (k != ownKind) return true;
            metaRole = r;
            return false;
        });
        if (!metaRole) noRole();
    }
    ComPtr<IQarnFCOs> moving = newCollection<IQarnFCOs>("Qarn.QarnFCOs");
    ComPtr<IQarnMetaRoles> roles = newCollection<IQarnMetaRoles>("Qarn.QarnMetaRoles");
    checkHresult(moving->Append(self_.Get()));
    checkHresult(roles->Append(metaRole.Get()));
    // The environment may refuse the move once it has moved the object
    // (a connection whose end the new place can not reach).
    network()->allOrNothing([&] {
        const HRESULT hr = model->MoveFCOs(moving.Get(), roles.Get(), nullptr);
        if (hr != S_OK) refuseMove(hr, this, parent, causeOrRefusal(environmentCause(model.Get())));
    });
}

// For every navigable end of every association this metaclass inherits, reads this object's
// registry value at that role's name. When the value is an id, the same path on the object it
// names is cleared, so that object no longer points back here.
void DravoObject::removeRegistryLinks() {
    // A folder has no self_, so it has no registry links to remove.
    if (!self_) return;
    std::set<::Uml::AssociationRole> roles;
    for (const ::Uml::AssociationRole& r : ::Uml::peerRolesInherited(metaclass_)) {
        // Both ends are gathered, and the set makes each path read only once even when several
        // associations share a role.
        if (r.isNavigable()) roles.insert(r);
        ::Uml::AssociationRole peer = ::Uml::peerRole(r);
        if (peer.isNavigable()) roles.insert(peer);
    }
    IQarnProject* project = network()->project();
    for (const ::Uml::AssociationRole& r : roles) {
        BStr path = wide(r.name());
        BStr value;
        comCall(self_->get_RegistryValue(path, &value), self_);
        std::string text = value.utf8();
        if (!isIdText(text)) continue;
        ComPtr<IQarnObject> other;
        comCall(project->GetObjectByID(value, other.GetAddressOf()), project);
        // An id that names no FCO is passed over.
        if (ComPtr<IQarnFCO> fco = viewAs<IQarnFCO>(other)) fco->put_RegistryValue(path, NULLBSTR);
    }
}

}  // namespace ArdoDravo
}  // namespace Ardo
