// The links of objects derived from an archetype, kept in step with the
// archetype's links by every backend alike: a change of an archetype's links
// reaches every object derived from it (its copies in derived objects and
// instances, at every level) whose links over that role equal, before the
// change, the archetype's links mapped into it. Those take the new links,
// mapped. A copy whose links differ was given links of its own and keeps
// them.
//
// A link to the archetype of the object that was derived itself leads, from
// a copy inside it, to that derived object; a link to an object inside that
// archetype leads to the object's inherited copy in it; any other link leads
// to the object itself.
#pragma once

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "ardo/copier.h"
#include "ardo/object_handle.h"
#include "ardo/uml.h"

namespace Ardo {

// Refuses, before anything changes, more peers than `holder` holds over a
// role: at most one over a role whose maximum is 1 (its peers, or over an
// association class its link objects), and a link object's one end.
void checkPeerCount(ObjectImplementation* holder, const ::Uml::AssociationRole& role, int mode, size_t count);
// Refuses, before anything changes, a write over a role with an association
// class that gives an object a second link object over a role whose maximum
// is 1: a link object's end set to it (TARGETFROMCLASS), or peers written
// (PEERS, where the backend makes link objects for them). The link object it
// has stays: a link object keeps its end, and the environment can not take
// one away.
void checkNoSecondLink(ObjectImplementation* holder, const ::Uml::AssociationRole& role, int mode,
                       const std::vector<ObjectImplementation*>& peers);
// Refuses, before anything is made, a derived object or instance of
// `archetype` whose copy of a link that leads out of the archetype (a
// reference's target, a set's member, a link object's end) would give the
// object there a second peer over a role whose maximum is 1: the archetype's
// own link holds it. The model copier, which copies only references out of
// the hierarchy it copies (`referencesOnly`), asks the same of its source.
void checkCopiesHoldOnePeer(const ObjectHandle& archetype, bool referencesOnly = false);

// Refuses a write that made the link objects `made` for `holder`'s peers
// where a copy of one, which the backend made with them in the objects derived
// from its model (and in theirs in turn), gives an end a second link object
// over a role whose maximum is 1. For a backend that makes those copies
// itself and takes the whole write back.
void checkCopiesOfNewLinks(const ObjectHandle& holder, const std::vector<ObjectHandle>& made);

// Refuses, before a copy of `objects` (a subtree) is made, one of them that
// already holds two peers over a role whose maximum is 1, as a file written
// by hand or by an earlier version may: the copy's write of that role would
// be refused only once the copy's objects were made. The links the copy
// leaves behind (of link objects and of owners outside the subtree) do not
// count.
void checkCopiedHoldOnePeer(const std::vector<ObjectHandle>& objects);
// Whether an object reaches at most one peer over the role: a peer linked
// over its other role drops its previous partner.
bool reachesOnePeer(const ::Uml::AssociationRole& role);
// Whether the role's association has an association class, whose objects
// are its links.
bool linksThroughObjects(const ::Uml::AssociationRole& role);

// The roles of a link object's ends (those of its class's association); none
// for objects of other classes.
std::shared_ptr<const std::vector<::Uml::AssociationRole>> linkEndRoles(const ::Uml::Class& cls);

// The links of a new derived object or instance `copy` of `archetype`, once
// every object of the archetype's subtree has its copy in `copies`: a link of
// an inner object may lead to one copied later, and must lead to that copy.
// Then each copy takes the links its archetype owns, mapped into the object
// that was derived itself (a derived reference refers where its archetype
// does, a derived set holds its archetype's members, a derived link object
// has its archetype's ends): a copy made because its parent has derived
// objects maps into those. The copies are new: nothing derived from them
// follows their links.
void copyDerivedLinks(const ObjectHandle& archetype, const ObjectHandle& copy, AssociationMap& copies);

// A change of the tree: objects made, deleted or moved, or a change taken
// back. What the links of derived objects keep of the tree from one write to
// the next (where objects lie, which copies follow their archetype) goes
// where the change can alter it, in the model it changes: a model is built by
// making objects between writes of links, and each write would otherwise read
// and map the copies' whole lists again. Every backend holds one over each
// operation that may change its tree. What is learned while one that moves
// objects lasts goes when it ends (a copy may be asked about before the move
// of its own children placed them), and a change that fails halfway drops
// what is known of its model.
class TreeChange {
public:
    enum Kind : uint8_t {
        // Objects are made below the object, or destroyed with nothing
        // known of them (the connections a write takes away): no object
        // that stays changes place.
        Made,
        // The objects go, with their subtrees and the objects derived from
        // any of them: no object that stays changes place, nor do the links
        // of the copies that stay, and the ids of those that go are never
        // given again in their model. What is known of them goes with the
        // model.
        Removed,
        // The objects change place (or go), with their subtrees; their
        // copies in the objects derived from their parents come and go.
        Moved,
        // Anything in the object's model: a change taken back, a model
        // restored or closed.
        Restored,
    };
    TreeChange(Kind kind, ObjectImplementation* object);
    // The parent's children in the role are replaced by `children`: those
    // listed move there, those left out go.
    TreeChange(ObjectImplementation* parent, const ::Uml::CompositionChildRole& role,
               const std::vector<ObjectImplementation*>& children);
    ~TreeChange();
    TreeChange(const TreeChange&) = delete;
    TreeChange& operator=(const TreeChange&) = delete;

private:
    void begin(const std::vector<ObjectHandle>& tops);
    void dropBelow(const std::vector<ObjectHandle>& tops) const;
    Kind kind_;
    uint64_t model_;
    int exceptions_;
};

// A model closed or let go: what the links of derived objects know of it
// goes with it.
void forgetModel(uint64_t model);

// One write of links, seen by the objects derived from the ones it changes.
// Made before the write, it notes which copies follow the links the write
// changes; passDown, after the write succeeded, gives them the new links.
//
// Each link has an owner, whose links its copies follow: a reference owns its
// target (role "ref"), a set its members (role "members"), a link object its
// ends; over other associations each end owns its list. A write from the other
// side (the target of references, the member of sets, an end reaching its
// link objects) changes the links of the peers it adds and drops.
class DerivedLinks {
public:
    // Before `holder` writes `peers` over `role` in `mode`. A backend that
    // knows its network holds no derived objects passes false for
    // `mayHoldCopies`, and nothing is looked at. One that has read the
    // holder's links over the role already passes them as `holderLinks`.
    DerivedLinks(ObjectImplementation* holder, const ::Uml::AssociationRole& role, int mode,
                 const std::vector<ObjectImplementation*>& peers, bool mayHoldCopies = true,
                 const std::vector<ObjectImplementation*>* holderLinks = nullptr);
    // Nothing noted yet: for a backend that names the owners itself.
    DerivedLinks();
    DerivedLinks(const DerivedLinks&) = delete;
    DerivedLinks& operator=(const DerivedLinks&) = delete;
    ~DerivedLinks();

    // Notes the copies that follow `owner`'s links over `role` in `mode`.
    // `gained` holds the links the write may give the owner: a copy's link to
    // the same object outside the archetype must not give that object a
    // second peer over a role whose maximum is 1 (the write is refused).
    void note(const ObjectHandle& owner, const ::Uml::AssociationRole& role, int mode,
              const std::vector<ObjectHandle>& gained = {});
    // Refuses a write of link objects' ends whose copies, which follow them
    // (and theirs in turn), would give a copy of the end a second link object
    // over a role whose maximum is 1 (one of its own that stays). Made by the
    // constructor; a backend that notes the link objects itself calls it,
    // naming those it destroys along with every object derived from them.
    void checkCopiesOfEnds(const ObjectHandle& holder, int mode, const std::vector<ObjectHandle>& given,
                           const std::vector<ObjectHandle>& destroyed = {});
    // After the write: the copies noted, and theirs in turn, follow.
    void passDown() {
        if (noted_) passDownNoted();
    }

    // While one lives, writes of links are written as they are and passed
    // down to no copy: a write that passes a change down writes each copy
    // itself, and the links of a new derived object are its archetype's.
    class Pause {
    public:
        Pause();
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;
    };

    // While one lives, no change is passed down to the copies the map pairs
    // with their sources: the model copier writes their links itself, as
    // their sources hold them. The objects derived from its destination
    // outside the copy follow its writes as they follow any other.
    class Spare {
    public:
        explicit Spare(const AssociationMap& copies);
        ~Spare();
        Spare(const Spare&) = delete;
        Spare& operator=(const Spare&) = delete;

        // Whether the copier writes this object's links itself.
        bool spares(const ObjectHandle& o) const;

    private:
        struct Copies;
        const AssociationMap& map_;
        // Listed on first use: most copies meet no archetype's copies.
        mutable std::unique_ptr<Copies> copies_;
        const Spare* previous_;
    };

private:
    struct Follower;
    struct Change;
    struct Owner;
    // What a write notes, made on its first owner: most writes happen where
    // no copies can be, and a write of links is a hot path.
    struct Noted;
    // `linksBefore()` gives the owner's links, asked for only when it has
    // copies. `gained` as for note. `change`, where the write gives or takes
    // the owner one link only.
    template <class Links>
    void noteOwner(const ObjectHandle& owner, const ::Uml::AssociationRole& role, int mode, Links&& linksBefore,
                   const std::vector<ObjectHandle>& gained, std::unique_ptr<Change> change = nullptr);
    void noteLinksOf(const ObjectHandle& owner, const ::Uml::AssociationRole& role, int mode,
                     const std::vector<ObjectHandle>& gained, std::unique_ptr<Change> change);
    void passDownNoted();
    // Refuses a write whose gained links, passed down from the followers to
    // their own followers, would lead one of those out of its archetype to an
    // object whose role back holds one peer.
    void checkDeeperFollowers(const ::Uml::AssociationRole& role, int mode, std::vector<Follower>& followers,
                              const std::vector<ObjectHandle>& gained);
    // The copies of a follower's copy that follow it, found on first need.
    std::vector<Follower>& followersOfCopy(Follower& f, const ::Uml::AssociationRole& role, int mode);
    Noted& noted();
    // Whether the write itself changes the object's links over the role:
    // what it gives one of its owners stays, though that owner follow
    // another that changes too.
    bool isWritten(const ObjectHandle& o, const ::Uml::AssociationRole& role);
    std::unique_ptr<Noted> noted_;
    std::vector<std::pair<ObjectHandle, uint32_t>> written_;  // owners and role ids
    bool writtenSorted_ = false;
    bool active_;
};

}  // namespace Ardo
