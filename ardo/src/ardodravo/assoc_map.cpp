// The association map (which environment kind carries each association of
// the diagram, and which role is its primary end) and the meta-role filter.
#include <set>

#include "ardo/umlext.h"
#include "ardodravo/dravo_data_network.h"
#include "ardodravo/dravo_support.h"

namespace Ardo {
namespace ArdoDravo {

using namespace Dravo;

namespace {

// Declared ahead because findInModels and findInMetaModel call each other while descending through
// nested model kinds.
ComPtr<IQarnMetaFCO> findInMetaModel(IQarnMetaModel* model, const BStr& name);

// The kinds of type model among a collection of kinds, searched in order.
ComPtr<IQarnMetaFCO> findInModels(IQarnMetaFCOs* kinds, const BStr& name) {
    ComPtr<IQarnMetaFCO> found;
    // The callback answers true for kinds that are not models. For models it answers !found, so
    // the walk is asked to continue until some nested model yields the name.
    walkCollection(kinds, [&](IQarnMetaFCO* k) {
        int32_t type = 0;
        comCall(k->get_ObjType(&type), k);
        if (type != OBJTYPE_MODEL) return true;
        ComPtr<IQarnMetaModel> model = viewAs<IQarnMetaModel>(k);
        if (model) found = findInMetaModel(model.Get(), name);
        return !found;
    });
    return found;
}

// Looks among the model's own definitions first. If that fails, it descends into every model kind
// the model defines, depth first.
ComPtr<IQarnMetaFCO> findInMetaModel(IQarnMetaModel* model, const BStr& name) {
    ComPtr<IQarnMetaFCO> kind;
    HRESULT hr = model->get_DefinedFCOByName(name, VARIANT_FALSE, kind.GetAddressOf());
    // A failed lookup may still have answered an object: that one counts.
    if (hr == S_OK || kind) return kind;
    ComPtr<IQarnMetaFCOs> kinds;
    comCall(model->get_DefinedFCOs(kinds.GetAddressOf()), model);
    return findInModels(kinds.Get(), name);
}

// Search order: the folder's own definitions, then each child folder recursively, then the model
// kinds defined in this folder. Only an S_OK answer from the direct lookup counts here.
ComPtr<IQarnMetaFCO> findInMetaFolder(IQarnMetaFolder* folder, const BStr& name) {
    ComPtr<IQarnMetaFCO> kind;
    if (folder->get_DefinedFCOByName(name, VARIANT_FALSE, kind.GetAddressOf()) == S_OK) return kind;
    ComPtr<IQarnMetaFolders> folders;
    comCall(folder->get_ChildFolders(folders.GetAddressOf()), folder);
    ComPtr<IQarnMetaFCO> found;
    walkCollection(folders, [&](IQarnMetaFolder* f) {
        found = findInMetaFolder(f, name);
        return !found;
    });
    if (found) return found;
    ComPtr<IQarnMetaFCOs> kinds;
    comCall(folder->get_DefinedFCOs(kinds.GetAddressOf()), folder);
    return findInModels(kinds.Get(), name);
}

std::string registryValue(IQarnMetaBase* kind, const char* path) {
    BStr value;
    comCall(kind->get_RegistryValue(BStr(path), &value), kind);
    return value.utf8();
}

int32_t typeOf(IQarnMetaBase* kind) {
    int32_t type = 0;
    comCall(kind->get_ObjType(&type), kind);
    return type;
}

[[noreturn]] void invalidType(const std::string& kindName) {
    throw ardo_exception("Association resolves to invalid object type: " + kindName);
}

}  // namespace

// Every search starts at the meta project's root folder, so the whole folder tree is visited. A
// name no kind carries gives a null pointer.
ComPtr<IQarnMetaFCO> DravoDataNetwork::findMetaObject(IQarnMetaProject* metaProject, const std::string& name) {
    ComPtr<IQarnMetaFolder> root;
    comCall(metaProject->get_RootFolder(root.GetAddressOf()), metaProject);
    return findInMetaFolder(root.Get(), wide(name));
}

// Builds one AssocMapEntry per association in three stages. First it picks the expected object
// type and a candidate primary role from role names and the association class. Then it checks the
// meta objects found against that type and against their registry role names. Finally it stores
// the entry. Any association that can not be resolved or checked throws, which leaves amap_
// holding only the associations handled before it.
void DravoDataNetwork::amapInitialize(const ::Uml::Diagram& diagram, IQarnMetaProject* metaProject) {
    auto find = [&](const std::string& name) { return findMetaObject(metaProject, name); };
    auto name = [](const ::Uml::GenericRole& r) { return ::Uml::effectiveRoleName(r); };
    auto targetName = [](const ::Uml::AssociationRole& r) {
        ::Uml::Class c = r.target();
        return std::string(c.name());
    };
    // Gathers a meta object for each class among cls and its descendants that the meta project
    // defines by name. Classes without a kind are skipped.
    auto descendantKinds = [&](const ::Uml::Class& cls, AssocMapEntry& e) {
        for (const ::Uml::Class& c : ::Uml::classWithDescendants(cls))
            if (ComPtr<IQarnMetaFCO> k = find(c.name())) e.descendantMetaObjects.push_back(k);
    };

    // Copied into a std::set, so associations are visited in the set's order, each once.
    for (const ::Uml::Association& a : std::set<::Uml::Association>(diagram.associations())) {
        std::set<::Uml::AssociationRole> roles = a.roles();
        std::string assocName = a.name();
        ::Uml::Class cls = a.assocClass();
        std::string kindName = connectionKindName(a, false);
        AssocMapEntry e;
        int32_t kind = 0;
        bool early = false;

        // First pass, by role name alone. A navigable role named "ref" or "members" on a plain
        // association means a reference or set, held by the peer's target. A navigable "dst" role
        // whose peer is unnavigable or named "src" means a connection whose primary role is that
        // peer.
        for (const ::Uml::AssociationRole& r : roles) {
            if (!r.isNavigable()) continue;
            std::string n = name(r);
            ::Uml::AssociationRole peer = ::Uml::peerRole(r);
            if (!cls && (n == "ref" || n == "members")) {
                e.metaObject = find(targetName(peer));
                e.primaryRole = peer;
                kind = n == "ref" ? OBJTYPE_REFERENCE : OBJTYPE_SET;
                // early marks entries decided by role names; the end-name check at the end is
                // skipped for them.
                early = true;
                break;
            }
            if (n == "dst" && (!peer.isNavigable() || std::string(peer.name()) == "src")) {
                e.primaryRole = peer;
                kind = OBJTYPE_CONNECTION;
                std::set<::Uml::Class> d = ::Uml::classWithDescendants(cls);
                // For example, an association class A with subclasses B and C gives three classes,
                // so the kinds of whichever of A, B and C the project defines are gathered instead
                // of the single connection kind.
                if (d.size() <= 1) {
                    e.metaObject = find(kindName);
                } else {
                    descendantKinds(cls, e);
                }
                early = true;
                break;
            }
        }

        if (!early) {
            // Unnamed plain association. A role whose target is a reference or set kind matches
            // when its peer carries the kind's rName/mName and the role itself is rrName/sName or
            // unnavigable. The first role whose target is a connection kind ends the search as a
            // reference-parent link. That link matches only if the peer is named by sRefParent or
            // dRefParent; otherwise metaObject stays null and the association throws below.
            if (!cls && assocName.empty()) {
                for (const ::Uml::AssociationRole& r : roles) {
                    ::Uml::AssociationRole peer = ::Uml::peerRole(r);
                    if (!peer.isNavigable()) continue;
                    ComPtr<IQarnMetaFCO> m = find(targetName(r));
                    if (!m) continue;
                    int32_t t = typeOf(m.Get());
                    if (t == OBJTYPE_REFERENCE || t == OBJTYPE_SET) {
                        std::string first = registryValue(m.Get(), t == OBJTYPE_REFERENCE ? "rrName" : "sName");
                        std::string second = registryValue(m.Get(), t == OBJTYPE_REFERENCE ? "rName" : "mName");
                        if (name(peer) == second && (!r.isNavigable() || name(r) == first)) {
                            e.primaryRole = r;
                            e.metaObject = m;
                            kind = t;
                            break;
                        }
                    } else if (t == OBJTYPE_CONNECTION) {
                        e.refParentLink = true;
                        std::string s = registryValue(m.Get(), "sRefParent");
                        std::string d = registryValue(m.Get(), "dRefParent");
                        if (name(peer) == s || name(peer) == d) {
                            e.primaryRole = peer;
                            e.metaObject = m;
                            kind = OBJTYPE_CONNECTION;
                        }
                        break;
                    }
                }
            } else if (!cls) {
                bool matched = false;
                for (const ::Uml::AssociationRole& r : roles) {
                    ::Uml::AssociationRole peer = ::Uml::peerRole(r);
                    if (targetName(r) == assocName && peer.isNavigable()) {
                        e.primaryRole = r;
                        e.metaObject = find(assocName);
                        if (e.metaObject) kind = typeOf(e.metaObject.Get());
                        matched = true;
                        break;
                    }
                }
                if (!matched) {
                    e.metaObject = find(assocName);
                    kind = OBJTYPE_CONNECTION;
                }
            } else {
                // Association class: its own kind, or the kinds of its descendants when the class
                // itself has none.
                e.metaObject = find(cls.name());
                kind = OBJTYPE_CONNECTION;
                if (!e.metaObject) descendantKinds(cls, e);
            }
        }

        if (!e.metaObject && e.descendantMetaObjects.empty())
            throw ardo_exception("Cannot resolve association " + connectionKindName(a, true) + "\n");

        // The primary connection role: the one whose peer has the kind's
        // "dName" and that is "sName" itself (or not navigable).
        auto matching = [&](const std::string& first, const std::string& second) {
            // A default AssociationRole stands for no match; it tests false, as the check of
            // primaryRole below relies on.
            for (const ::Uml::AssociationRole& r : roles)
                if (name(::Uml::peerRole(r)) == second && (!r.isNavigable() || name(r) == first)) return r;
            return ::Uml::AssociationRole();
        };
        std::string first, second, shownKind;
        if (e.metaObject) {
            shownKind = nameOf(e.metaObject.Get());
            e.objectType = typeOf(e.metaObject.Get());
            // The found kind must have the object type the first pass expected; for example, a
            // "ref" role whose holder's name finds an atom kind fails here.
            if (e.objectType != kind) invalidType(shownKind);
            e.metaRef = metaRefOf(e.metaObject.Get());
            // first is the registry's name for the primary role itself and second the name for its
            // peer: rrName/rName for references, sName/mName for sets, sName/dName for
            // connections.
            if (e.objectType == OBJTYPE_REFERENCE) {
                first = registryValue(e.metaObject.Get(), "rrName");
                second = registryValue(e.metaObject.Get(), "rName");
            } else if (e.objectType == OBJTYPE_SET) {
                first = registryValue(e.metaObject.Get(), "sName");
                second = registryValue(e.metaObject.Get(), "mName");
            } else if (e.objectType == OBJTYPE_CONNECTION) {
                // Reference-parent links keep the role chosen above and leave first and second
                // empty; the end-name check below is skipped for them.
                if (!e.refParentLink) {
                    first = registryValue(e.metaObject.Get(), "sName");
                    second = registryValue(e.metaObject.Get(), "dName");
                    if (::Uml::AssociationRole r = matching(first, second)) e.primaryRole = r;
                }
            } else {
                invalidType(shownKind);
            }
        } else {
            // A list of kinds has no single name; messages name its first.
            shownKind = nameOf(e.descendantMetaObjects.front().Get());
            // Each descendant kind must have the expected type. All kinds whose sName/dName pick a
            // role must agree on that one primary role. first and second keep the last kind's
            // names for the check below.
            for (const ComPtr<IQarnMetaFCO>& m : e.descendantMetaObjects) {
                e.objectType = typeOf(m.Get());
                if (e.objectType != kind) invalidType(nameOf(m.Get()));
                e.descendantMetaRefs.push_back(metaRefOf(m.Get()));
                first = registryValue(m.Get(), "sName");
                second = registryValue(m.Get(), "dName");
                if (::Uml::AssociationRole r = matching(first, second)) {
                    if (!e.primaryRole) {
                        e.primaryRole = r;
                    } else if (e.primaryRole != r) {
                        throw ardo_exception(
                            "amapInitialize: Different primary rolenames found in descendant connection meta objects "
                            "of the same connection supertype!");
                    }
                }
            }
        }

        // An entry needs a primary role; one still unset means no role's name fitted the kind.
        if (!e.primaryRole) invalidType(shownKind);
        // The primary's peer must be named second, and the primary itself must be named first
        // unless it is unnavigable. For example, with sName "src" and dName "dst", the primary's
        // peer must be named "dst".
        if (!e.refParentLink && !early) {
            ::Uml::AssociationRole p = e.primaryRole;
            if (name(::Uml::peerRole(p)) != second || (p.isNavigable() && name(p) != first))
                throw ardo_exception("Association end names mismatch: " + shownKind);
        }
        amap_.emplace(a.uniqueId(), std::move(e));
    }
}

// Answers the association's entry for a role, and whether that role is the primary one, caching
// both per role id. The cache holds a pointer into amap_, so it relies on amap_'s entries staying
// where they are.
const AssocMapEntry& DravoDataNetwork::entryFor(const ::Uml::AssociationRole& role, bool& primary) {
    auto cached = entryByRole_.find(role.uniqueId());
    if (cached == entryByRole_.end()) {
        ::Uml::Association a = role.parent();
        auto it = amap_.find(a.uniqueId());
        if (it == amap_.end()) {
            // Without rootobject, the missing entry is reported as an unopened network rather than
            // as an unknown association.
            if (!rootobject) throw ardo_exception("The DRAVO data network is not open");
            throw ardo_exception("Association " + connectionKindName(a, true) + " has no entry in the association map");
        }
        cached = entryByRole_.emplace(role.uniqueId(), std::make_pair(&it->second, it->second.primaryRole == role)).first;
    }
    primary = cached->second.second;
    return *cached->second.first;
}

// The meta role names a child role may appear under: for the target class and each descendant,
// both the class name and the class name followed by the role name. For example, role "parts" over
// Gear with subclass SpurGear gives Gear, Gearparts, SpurGear and SpurGearparts, the two forms
// addRole in diagram_paradigm.cpp gives polymorphic roles. The returned reference lives in the
// cache.
const std::set<std::string>& DravoDataNetwork::MetaRoleFilter(const ::Uml::CompositionChildRole& role) {
    auto it = metaRoleFilterCache_.find(role);
    if (it != metaRoleFilterCache_.end()) return it->second;
    std::set<std::string> names;
    std::string roleName = role.name();
    ::Uml::Class target = role.target();
    for (const ::Uml::Class& k : ::Uml::classWithDescendants(target)) {
        std::string n = k.name();
        names.insert(n);
        names.insert(n + roleName);
    }
    auto inserted = metaRoleFilterCache_.emplace(role, std::move(names));
    if (!inserted.second) throw ardo_exception("MetaRoleFilter cache insert operation failed!");
    return inserted.first->second;
}

}  // namespace ArdoDravo
}  // namespace Ardo
