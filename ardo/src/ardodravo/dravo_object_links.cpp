// DravoObject: associations. The environment has none of its own: each
// association is carried by connections, references, sets or a pair of
// registry values holding object ids, as the network's association map says.
#include <algorithm>

#include "ardo/umlext.h"
#include "ardobase/derived_links.h"
#include "ardodravo/dravo_object.h"

namespace Ardo {
namespace ArdoDravo {

using namespace Dravo;

namespace {

// True only when the FCO's meta kind has exactly this meta reference; descendant kinds do not
// match.
bool ofKind(IQarnFCO* fco, int32_t metaRef) { return metaRefOf(kindOf(fco).Get()) == metaRef; }

ComPtr<IQarnFCO> sourceOf(IQarnSimpleConnection* c) {
    ComPtr<IQarnFCO> end;
    comCall(c->get_Src(end.GetAddressOf()), c);
    return end;
}

ComPtr<IQarnFCO> destinationOf(IQarnSimpleConnection* c) {
    ComPtr<IQarnFCO> end;
    comCall(c->get_Dst(end.GetAddressOf()), c);
    return end;
}

std::string objectName(IQarnObject* o) {
    BStr name;
    comCall(o->get_Name(&name), o);
    return name.utf8();
}

std::string idText(IQarnObject* o) {
    BStr id;
    comCall(o->GetID(&id), o);
    return id.utf8();
}

// The FCO an id text names, or null.
ComPtr<IQarnFCO> fcoById(IQarnProject* project, const std::string& id) {
    ComPtr<IQarnObject> object;
    comCall(project->GetObjectByID(wide(id), object.GetAddressOf()), project);
    return viewAs<IQarnFCO>(object);
}

std::string registryText(IQarnFCO* fco, const BStr& path) {
    BStr value;
    comCall(fco->get_RegistryValue(path, &value), fco);
    return value.utf8();
}

// The reference on one side of a connection, stored in two steps: the
// side's value is a registry path, and the value there the reference's id.
ComPtr<IQarnFCO> referenceHint(IQarnFCO* connection, const char* side, IQarnProject* project) {
    // The side name (sRefParent or dRefParent at the callers) is itself a registry path on the
    // connection, and the value there must be an id text. An empty first step, or a second one
    // that is not an id, gives null, and the setters then search without a hint.
    BStr first;
    comCall(connection->get_RegistryValue(BStr(side), &first), connection);
    if (first.empty()) return nullptr;
    std::string second = registryText(connection, first);
    if (!isIdText(second)) return nullptr;
    return fcoById(project, second);
}

ComPtr<IQarnModel> parentModelOf(IQarnFCO* fco) {
    ComPtr<IQarnModel> model;
    // The HRESULT is ignored; callers test the result for null.
    fco->get_ParentModel(model.GetAddressOf());
    return model;
}

// The references from a child of model down to the model that holds end;
// with a hint only that reference of model is tried.
ComPtr<IQarnFCOs> referenceChain(IQarnModel* model, IQarnFCO* end, IQarnFCO* hint) {
    // An end without a parent model cannot be matched, so found stays null and the exception below
    // is thrown.
    ComPtr<IQarnModel> endParent = parentModelOf(end);
    ComPtr<IQarnFCOs> found;
    if (endParent) {
        ComPtr<IQarnFCOs> children;
        // The HRESULT is ignored; only references among the model's children start a chain.
        model->get_ChildFCOs(children.GetAddressOf());
        walkCollection(children, [&](IQarnFCO* child) {
            if (objTypeOf(child) != OBJTYPE_REFERENCE) return true;
            // With a hint, every other child is skipped, so a hint that is not a child of model
            // leads to the exception.
            if (hint && !sameObject(child, hint)) return true;
            ComPtr<IQarnReference> ref = viewAs<IQarnReference>(child);
            ComPtr<IQarnFCO> last;
            checkHresult(ref->get_Referred(last.GetAddressOf()));
            if (!last) return true;
            ComPtr<IQarnFCOs> chain = newCollection<IQarnFCOs>("Qarn.QarnFCOs");
            checkHresult(chain->Append(child));
            // Follows the references: each reference that refers further is appended, and the walk
            // ends at the first non-reference or at a reference with no target. Example: child R1
            // refers to R2, which refers to model P, so the chain is [R1, R2] and last is P.
            while (last && objTypeOf(last.Get()) == OBJTYPE_REFERENCE) {
                ComPtr<IQarnFCO> next;
                checkHresult(viewAs<IQarnReference>(last)->get_Referred(next.GetAddressOf()));
                if (!next) break;
                checkHresult(chain->Append(last.Get()));
                last = next;
            }
            // The first chain whose last target is the end's parent model wins, and returning
            // false stops the walk.
            if (last && sameObject(last.Get(), endParent.Get())) {
                found = chain;
                return false;
            }
            return true;
        });
    }
    if (!found)
        throw ardo_exception(
            "Could not reach connecting port FCO through references to it's parent, starting from the connection "
            "object. Debug info: Parent model of the connection: " +
            objectName(model) + ", name of peer: " + objectName(end));
    return found;
}

// The chain for the end, or none when the search fails.
ComPtr<IQarnFCOs> chainOrNone(IQarnModel* model, IQarnFCO* end) {
    // Any ardo_exception from the search becomes null, which the callers pass on as no chain.
    try {
        return referenceChain(model, end, nullptr);
    } catch (const ardo_exception&) {
        return nullptr;
    }
}

// Sets a connection's end where no hint names the reference it is reached
// through: without a chain when the environment takes it so (the end lies in
// the connection's model or a model in it), else through the first chain of
// references that leads to the end's model. False when neither is taken.
// Connections a copy makes carry no hints: without the search, every end
// reached through a reference would be refused.
template <class SetEnd>
bool setEndWithoutHint(IQarnFCO* connection, IQarnFCO* end, SetEnd setEnd) {
    // A null chain is tried first, and only S_OK counts as taken. A connection without a parent
    // model, or an end that no reference of that model reaches, gives false.
    if (setEnd(nullptr) == S_OK) return true;
    ComPtr<IQarnModel> model = parentModelOf(connection);
    ComPtr<IQarnFCOs> chain = model ? chainOrNone(model.Get(), end) : nullptr;
    return chain && setEnd(chain.Get()) == S_OK;
}

}  // namespace

ComPtr<IQarnFCOs> DravoObject::connectionReferenceChain(IQarnFCO* end, IQarnFCO* hint) const {
    // Only a connection inside a model has a chain to search; folders (null self_), other FCOs and
    // connections without a parent model are all refused.
    if (!self_ || objTypeOf(self_.Get()) != OBJTYPE_CONNECTION) throw ardo_exception("Method valid only for connections!");
    ComPtr<IQarnModel> model = parentModelOf(self_.Get());
    if (!model) throw ardo_exception("Method valid only for connections!");
    return referenceChain(model.Get(), end, hint);
}

std::vector<ObjectImplementation*> DravoObject::getAssociation(const ::Uml::AssociationRole& role, int mode) const {
    // setAssociation calls readLinks directly after its own life check.
    checkLive();
    return readLinks(role, mode);
}

std::vector<ObjectImplementation*> DravoObject::readLinks(const ::Uml::AssociationRole& role, int mode) const {
    bool primary = false;
    // entryFor sets primary to tell which side of the association the role is on; the entry says
    // what carries the association.
    const AssocMapEntry& e = network()->entryFor(role, primary);
    OwnedRefs out;
    // A folder takes part in no association and reads as empty.
    if (!self_) return {};
    auto add = [&](IQarnFCO* fco) {
        // Null FCOs are skipped; each new wrapper stays owned by out until take hands it to the
        // caller.
        if (fco) out.add(new DravoObject(fco, network()));
    };

    if (e.objectType == OBJTYPE_CONNECTION && e.refParentLink) {
        // The link is one registry value under the primary role's name, holding the peer's id
        // text; any other text reads as no peer.
        std::string value = registryText(self_.Get(), wide(e.primaryRole.name()));
        if (isIdText(value)) add(fcoById(network()->project(), value).Get());
        return out.take();
    }
    if (e.objectType == OBJTYPE_CONNECTION) {
        // Here this object is the connection itself: the primary side reads its source, the other
        // side its destination. The HRESULTs are not checked, and add skips a null end.
        if (mode == TARGETFROMCLASS) {
            ComPtr<IQarnSimpleConnection> c = viewAs<IQarnSimpleConnection>(self_);
            if (!c) return {};
            ComPtr<IQarnFCO> end;
            if (primary) {
                c->get_Src(end.GetAddressOf());
            } else {
                c->get_Dst(end.GetAddressOf());
            }
            add(end.Get());
            return out.take();
        }
        // Otherwise this object is an end. It keeps the connection points where it is the
        // destination when the primary role is asked (the peers are then sources), else those
        // where it is the source.
        const char* wanted = primary ? "dst" : "src";
        ComPtr<IQarnConnPoints> points;
        comCall(self_->get_ConnPoints(points.GetAddressOf()), self_);
        walkCollection(points, [&](IQarnConnPoint* point) {
            ComPtr<IQarnConnection> owner;
            comCall(point->get_Owner(owner.GetAddressOf()), point);
            BStr pointRole;
            comCall(point->get_ConnRole(&pointRole), point);
            // Thrown only when a point is visited, so an object without connection points reads
            // empty even with an empty entry.
            if (!e.metaObject && e.descendantMetaRefs.empty()) throw ardo_exception("Expected >0 metaobjs_count!");
            if (pointRole.utf8() != wanted) return true;
            int32_t ownerRef = metaRefOf(kindOf(owner.Get()).Get());
            // With one meta object, the owner either matches its meta ref or not; otherwise it
            // counts once for each equal entry in descendantMetaRefs, so a repeated ref adds the
            // same connection or peer again.
            size_t matches = e.metaObject ? (ownerRef == e.metaRef ? 1 : 0)
                                          : static_cast<size_t>(std::count(e.descendantMetaRefs.begin(),
                                                                           e.descendantMetaRefs.end(), ownerRef));
            for (size_t i = 0; i < matches; ++i) {
                // LINKS gives the connections and PEERS their far ends (the source when primary);
                // any other mode throws, but only once a matching point is found.
                if (mode == LINKS) {
                    add(owner.Get());
                } else if (mode == PEERS) {
                    ComPtr<IQarnSimpleConnection> c = viewAs<IQarnSimpleConnection>(owner);
                    add((primary ? sourceOf(c.Get()) : destinationOf(c.Get())).Get());
                } else {
                    throw ardo_exception("Invalid access mode");
                }
            }
            return true;
        });
        return out.take();
    }
    if (e.objectType == OBJTYPE_REFERENCE) {
        // The primary side is the referred object and gets its referrers of the entry's kind; the
        // other side is the reference and gets its one target. An object that is not a reference
        // reads empty.
        if (primary) {
            ComPtr<IQarnFCOs> refs;
            comCall(self_->get_Referrers(refs.GetAddressOf()), self_);
            walkCollection(refs, [&](IQarnFCO* r) {
                if (ofKind(r, e.metaRef)) add(r);
                return true;
            });
        } else if (ComPtr<IQarnReference> ref = viewAs<IQarnReference>(self_)) {
            ComPtr<IQarnFCO> referred;
            comCall(ref->get_Referred(referred.GetAddressOf()), ref);
            add(referred.Get());
        }
        return out.take();
    }
    if (e.objectType == OBJTYPE_SET) {
        // Primary: the containing sets of the entry's kind. Otherwise this object is the set, and
        // all its members are returned with no kind filter.
        if (primary) {
            ComPtr<IQarnFCOs> sets;
            comCall(self_->get_ContainingSets(sets.GetAddressOf()), self_);
            walkCollection(sets, [&](IQarnFCO* s) {
                if (ofKind(s, e.metaRef)) add(s);
                return true;
            });
        } else if (ComPtr<IQarnSet> set = viewAs<IQarnSet>(self_)) {
            ComPtr<IQarnFCOs> members;
            comCall(set->get_Members(members.GetAddressOf()), set);
            walkCollection(members, [&](IQarnFCO* m) {
                add(m);
                return true;
            });
        }
    }
    return out.take();
}

void DravoObject::setAssociation(const ::Uml::AssociationRole& role, const std::vector<ObjectImplementation*>& peers,
                                 int mode, bool) {
    checkLive();
    // periodicCommit runs outside allOrNothing; a refusal inside writeLinks takes back every
    // change that writeLinks made.
    network()->periodicCommit();
    // A copy that cannot take what its archetype is given (a member or an end
    // out of its reach) refuses the whole write.
    network()->allOrNothing([&] { writeLinks(role, peers, mode); });
}

void DravoObject::writeLinks(const ::Uml::AssociationRole& role, const std::vector<ObjectImplementation*>& peers,
                             int mode) {
    bool primary = false;
    const AssocMapEntry& e = network()->entryFor(role, primary);
    // A folder has no links to write and is refused with E_POINTER.
    if (!self_) throw dravo_exc(E_POINTER);
    IQarnProject* project = network()->project();

    // The current links, read the way this mode reads them; presentOwned keeps their wrappers
    // alive until the method returns.
    OwnedRefs presentOwned(readLinks(role, mode));
    std::vector<DravoObject*> present;
    for (ObjectImplementation* p : presentOwned.items()) present.push_back(static_cast<DravoObject*>(p));
    std::vector<DravoObject*> given;
    // of refuses null, foreign or dead peers before anything is written.
    for (ObjectImplementation* p : peers) given.push_back(of(p, "A peer"));
    std::vector<DravoObject*> wantedNew;
    // Each given peer cancels one present link to the same environment object. Example: present
    // {A, B} and given {B, C} leave wantedNew {C} and present {A}. A peer given twice matches at
    // most once, and its second copy lands in wantedNew.
    for (DravoObject* w : given) {
        auto match = std::find_if(present.begin(), present.end(),
                                  [&](DravoObject* p) { return sameObject(p->objself(), w->objself()); });
        if (match != present.end()) {
            present.erase(match);
        } else {
            wantedNew.push_back(w);
        }
    }
    // present now holds the present-unwanted ones (their wrappers stay owned).

    if (e.objectType == OBJTYPE_CONNECTION && mode == TARGETFROMCLASS) {
        // This object is the connection, and the one given peer is its new end. DerivedLinks is
        // built before the write and passDown runs after it, carrying the change to the copies.
        checkPeerCount(this, role, mode, given.size());
        if (given.empty()) throw ardo_exception("Connection must have exactly one src/dst");
        checkNoSecondLink(this, role, mode, peers);
        DerivedLinks follow(this, role, mode, peers, true, &presentOwned.items());
        IQarnFCO* end = given.front()->self();
        ComPtr<IQarnSimpleConnection> c = viewAs<IQarnSimpleConnection>(self_);
        if (!c) throw ardo_exception("Method valid only for connections!");
        auto setEnd = [&](IQarnFCOs* chain) { return primary ? c->SetSrc(chain, end) : c->SetDst(chain, end); };
        // A hint stored on the connection names the reference the end was reached through. If the
        // chain through the hint fails, any reference of the connection's model is searched.
        ComPtr<IQarnFCO> hint = referenceHint(self_.Get(), primary ? "sRefParent" : "dRefParent", project);
        if (hint) {
            try {
                checkHresult(setEnd(connectionReferenceChain(end, hint.Get()).Get()));
            } catch (const ardo_exception&) {
                checkHresult(setEnd(connectionReferenceChain(end, nullptr).Get()));
            }
        } else if (!setEndWithoutHint(self_.Get(), end, setEnd)) {
            // Refused again, to report it.
            if (primary) {
                comCall(setEnd(nullptr), c);
            } else {
                checkHresult(setEnd(nullptr));
            }
        }
        follow.passDown();
        return;
    }

    // Here this object is an end and the peers are connections: present holds the connections to
    // drop, and wantedNew the ones to attach to this object.
    if (e.objectType == OBJTYPE_CONNECTION && mode == LINKS) {
        // The connections this object drops are destroyed, with everything
        // derived from them; the ones it takes change an end.
        checkPeerCount(this, role, mode, given.size());
        TreeChange change(TreeChange::Made, this);
        DerivedLinks follow;
        const std::vector<ObjectHandle> gained{ObjectHandle(clone())};
        std::vector<ObjectHandle> taken;
        for (DravoObject* w : wantedNew) {
            taken.emplace_back(w->clone());
            // Each connection taken is noted under the peer role, so DerivedLinks can follow its
            // end change into the copies; gained holds this object.
            follow.note(taken.back(), ::Uml::peerRole(role), TARGETFROMCLASS, gained);
        }
        std::vector<ObjectHandle> dropped;
        for (DravoObject* c : present) dropped.emplace_back(c->clone());
        // The copies are checked before anything is destroyed or reconnected.
        follow.checkCopiesOfEnds(gained.front(), LINKS, taken, dropped);
        for (DravoObject* c : present) {
            // A fresh wrapper held by an ObjectHandle clears the connection's registry links
            // before DestroyObject; the handle releases it afterwards.
            ObjectHandle gone(new DravoObject(c->self(), network()));
            static_cast<DravoObject*>(gone.implementation())->removeRegistryLinks();
            comCall(c->self()->DestroyObject(), c->self());
        }
        for (DravoObject* w : wantedNew) {
            ComPtr<IQarnSimpleConnection> c = viewAs<IQarnSimpleConnection>(w->self());
            if (!c) throw ardo_exception("Method valid only for connections!");
            // This object becomes the destination when the asked role is
            // primary (the peers are sources), else the source.
            auto setEnd = [&](IQarnFCOs* chain) {
                return primary ? c->SetDst(chain, self_.Get()) : c->SetSrc(chain, self_.Get());
            };
            // The hint is read on the side of the connection that this object becomes.
            ComPtr<IQarnFCO> hint = referenceHint(w->self(), primary ? "dRefParent" : "sRefParent", project);
            if (hint) {
                try {
                    checkHresult(setEnd(w->connectionReferenceChain(self_.Get(), hint.Get()).Get()));
                } catch (const ardo_exception&) {
                    checkHresult(setEnd(w->connectionReferenceChain(self_.Get(), nullptr).Get()));
                }
            } else if (!setEndWithoutHint(w->self(), self_.Get(), setEnd)) {
                comCall(setEnd(nullptr), c);  // refused again, to report it
            }
        }
        follow.passDown();
        return;
    }

    // A link kept as id text in the registry of both ends.
    if (e.objectType == OBJTYPE_CONNECTION && e.refParentLink) {
        if (wantedNew.size() > 1)
            throw ardo_exception("In case of np_helper connection there should be maximum one connectiong object!");
        // A role that cannot be navigated is left unwritten, after the count check above.
        if (!role.isNavigable()) return;
        // Both ends keep the link under the primary role's name, where the
        // reader looks for it.
        BStr path = wide(e.primaryRole.name());
        std::string ownId = idText(self_.Get());
        // With one new peer, the old peers' back-pointers are cleared only where they still hold
        // this object's id, and then both ends are written. With no new peer but a present one,
        // the link is removed from both ends. When given equals present, both lists are empty and
        // nothing is written.
        if (wantedNew.size() == 1) {
            // The replaced peer no longer points back here.
            for (DravoObject* old : present)
                if (registryText(old->self(), path) == ownId) checkHresult(old->self()->put_RegistryValue(path, NULLBSTR));
            DravoObject* p = wantedNew.front();
            checkHresult(p->self()->put_RegistryValue(path, wide(ownId)));
            checkHresult(self_->put_RegistryValue(path, wide(idText(p->self()))));
        } else if (!present.empty()) {
            checkHresult(present.front()->self()->put_RegistryValue(path, NULLBSTR));
            checkHresult(self_->put_RegistryValue(path, NULLBSTR));
        }
        return;
    }

    if (e.objectType == OBJTYPE_CONNECTION) {
        // Peers written over a connection's role make and destroy connections.
        checkPeerCount(this, role, mode, given.size());
        checkNoSecondLink(this, role, mode, peers);
        TreeChange change(TreeChange::Made, this);
        ComPtr<IQarnConnPoints> points;
        comCall(self_->get_ConnPoints(points.GetAddressOf()), self_);
        // Connections of exactly the entry's meta object whose far end is among the unwanted peers
        // are destroyed after their registry links are cleared; with no metaObject, nothing is
        // destroyed here.
        walkCollection(points, [&](IQarnConnPoint* point) {
            ComPtr<IQarnConnection> owner;
            comCall(point->get_Owner(owner.GetAddressOf()), point);
            if (!e.metaObject || kindOf(owner.Get()) != e.metaObject) return true;
            ComPtr<IQarnSimpleConnection> c = viewAs<IQarnSimpleConnection>(owner);
            // far is the source when primary (this object is then the destination), else the
            // destination.
            ComPtr<IQarnFCO> far = primary ? sourceOf(c.Get()) : destinationOf(c.Get());
            if (!far) return true;
            bool unwanted = std::any_of(present.begin(), present.end(),
                                        [&](DravoObject* p) { return sameObject(p->self(), far.Get()); });
            if (!unwanted) return true;
            ObjectHandle gone(new DravoObject(static_cast<IQarnFCO*>(owner.Get()), network()));
            static_cast<DravoObject*>(gone.implementation())->removeRegistryLinks();
            comCall(owner->DestroyObject(), owner);
            return true;
        });

        // The legal roles of the entry's connection kind in a model, taken from the model's meta;
        // null when there is no model or its kind is not a meta model.
        auto rolesIn = [&](IQarnModel* model) {
            ComPtr<IQarnMetaRoles> roles;
            if (!model) return roles;
            ComPtr<IQarnMetaModel> meta = viewAs<IQarnMetaModel>(kindOf(model));
            if (meta) comCall(meta->LegalConnectionRoles(e.metaObject.Get(), roles.GetAddressOf()), meta);
            return roles;
        };
        ComPtr<IQarnModel> parent = parentModelOf(self_.Get());
        ComPtr<IQarnMetaRoles> parentRoles = rolesIn(parent.Get());
        // New connections can go only in this object's parent or grandparent model.
        ComPtr<IQarnModel> grandparent = parent ? parentModelOf(parent.Get()) : nullptr;
        ComPtr<IQarnMetaRoles> grandparentRoles = rolesIn(grandparent.Get());

        std::vector<ObjectHandle> made;
        for (DravoObject* n : wantedNew) {
            // When primary, the peer is the source and this object the destination.
            IQarnFCO* src = primary ? n->self() : self_.Get();
            IQarnFCO* dst = primary ? self_.Get() : n->self();
            ComPtr<IQarnModel> nParent = parentModelOf(n->self());
            ComPtr<IQarnModel> nGrandparent = nParent ? parentModelOf(nParent.Get()) : nullptr;
            auto tryPlace = [&](IQarnModel* model, IQarnMetaRoles* roles) {
                if (!model || !roles) return false;
                // The model must also be the peer's parent or grandparent, so that both ends lie
                // at most one level inside it.
                if (!sameObject(model, nParent.Get()) && !sameObject(model, nGrandparent.Get())) return false;
                int32_t count = 0;
                comCall(roles->get_Count(&count), roles);
                if (count <= 0) return false;
                ComPtr<IQarnMetaRole> first;
                comCall(roles->Item(1, first.GetAddressOf()), roles);
                ComPtr<IQarnFCO> conn;
                // The first legal role is used. A first try goes without chains; if it is refused,
                // a chain of references is searched for each end (either may be null) and the
                // creation is tried again.
                if (model->CreateSimpleConn(first.Get(), src, dst, nullptr, nullptr, conn.GetAddressOf()) != S_OK) {
                    ComPtr<IQarnFCOs> srcChain = chainOrNone(model, src);
                    ComPtr<IQarnFCOs> dstChain = chainOrNone(model, dst);
                    if (model->CreateSimpleConn(first.Get(), src, dst, srcChain.Get(), dstChain.Get(),
                                                conn.ReleaseAndGetAddressOf()) != S_OK)
                        return false;
                }
                made.emplace_back(new DravoObject(conn.Get(), network()));
                return true;
            };
            // The parent is tried before the grandparent; if neither takes the connection, the
            // whole write is refused with the association's name.
            if (!tryPlace(parent.Get(), parentRoles.Get()) && !tryPlace(grandparent.Get(), grandparentRoles.Get())) {
                ::Uml::Association a = role.parent();
                throw ardo_exception("Cannot create conn association " + connectionKindName(a, true));
            }
        }
        // The environment made the new connections' copies in the models
        // derived from theirs, with the copies of their ends; the whole write
        // is taken back where one gives its end a second.
        checkCopiesOfNewLinks(ObjectHandle(clone()), made);
        return;
    }

    if (e.objectType == OBJTYPE_REFERENCE) {
        // The non-primary side is the reference itself and holds one target; an empty list clears
        // it.
        if (!primary && given.size() > 1) throw ardo_exception("Attempt to set multiple values for a reference");
        // A reference given another target takes with it the connections
        // whose ends it reached.
        TreeChange change(TreeChange::Made, this);
        DerivedLinks follow(this, role, mode, peers, true, &presentOwned.items());
        if (!primary) {
            ComPtr<IQarnReference> ref = viewAs<IQarnReference>(self_);
            if (!ref) throw ardo_exception("Attempt to set the referred object of an object that is not a reference");
            comCall(ref->put_Referred(given.empty() ? nullptr : given.front()->self()), ref);
            follow.passDown();
            return;
        }
        // Primary: this object is the target. Dropped referrers, which came from Referrers, are
        // cleared; then each new one, which must be a reference, is pointed here.
        for (DravoObject* p : present) {
            ComPtr<IQarnReference> ref = viewAs<IQarnReference>(p->self());
            comCall(ref->put_Referred(nullptr), ref);
        }
        for (DravoObject* w : wantedNew) {
            ComPtr<IQarnReference> ref = viewAs<IQarnReference>(w->self());
            if (!ref) throw ardo_exception("Attempt to refer through an object that is not a reference");
            comCall(ref->put_Referred(self_.Get()), ref);
        }
        follow.passDown();
        return;
    }

    if (e.objectType == OBJTYPE_SET) {
        checkPeerCount(this, role, mode, given.size());
        DerivedLinks follow(this, role, mode, peers, true, &presentOwned.items());
        // Each membership taken is (set, member). A refused one takes the
        // whole write back (allOrNothing).
        auto membership = [&](DravoObject* other) {
            // When primary, the peers are sets and this object is the member; otherwise this
            // object is the set.
            ComPtr<IQarnSet> set = viewAs<IQarnSet>(primary ? other->self() : self_.Get());
            return std::make_pair(set, primary ? self_.Get() : other->self());
        };
        if (!primary && !viewAs<IQarnSet>(self_))
            throw ardo_exception("Attempt to set the members of an object that is not a set");
        // Members are added before others are removed; a refused add or remove throws, and
        // allOrNothing takes the write back.
        for (DravoObject* w : wantedNew) {
            auto [set, member] = membership(w);
            if (!set) throw ardo_exception("Attempt to add to an object that is not a set");
            comCall(set->AddMember(member), set);
        }
        for (DravoObject* p : present) {
            auto [set, member] = membership(p);
            comCall(set->RemoveMember(member), set);
        }
        follow.passDown();
    }
}

}  // namespace ArdoDravo
}  // namespace Ardo
