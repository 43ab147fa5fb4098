// Copies of an archetype's links that follow the archetype (derived_links.h).
#include "ardobase/derived_links.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <unordered_map>

#include "ardo/umlext.h"
#include "ardobase/generic_api.h"
#include "ardobase/meta_memo.h"

namespace Ardo {

namespace {

int paused = 0;

// Which objects own the links that a write over a plain association's role
// changes: the writer, the peers it adds and drops, or both.
enum class Owners : uint8_t { Holder, Peers, Both };

struct RoleFacts {
    bool linkClass;  // the association has an association class
    Owners plain;
    ::Uml::AssociationRole peer;
    bool maxOne;  // the role reaches at most one peer
    // What an owner's link leads to outside the archetype, its copies' links
    // lead to too: a reference's target, a set's members (a set derived on its
    // own beside its archetype holds the same), a link object's end (a
    // connection inside an archetype that leads out of it through a reference
    // leads there from every copy). Over roles that own nothing, a link that
    // leaves the archetype stays on its side.
    bool keepsOutside;
    std::string name;
};

std::shared_ptr<const RoleFacts> computeFacts(const ::Uml::AssociationRole& role) {
    return metamemo::memo<RoleFacts>(role, metamemo::Slot::LinkOwnership, [&] {
        RoleFacts facts;
        ::Uml::Association assoc = role.parent();
        facts.linkClass = static_cast<bool>(::Uml::Class(assoc.assocClass()));
        facts.peer = ::Uml::peerRole(role);
        facts.name = ::Uml::effectiveRoleName(role);
        auto owning = [](const std::string& name) { return name == "ref" || name == "members"; };
        if (owning(facts.name)) {
            facts.plain = Owners::Holder;
        } else if (owning(::Uml::effectiveRoleName(facts.peer))) {
            facts.plain = Owners::Peers;
        } else {
            facts.plain = Owners::Both;
        }
        facts.maxOne = static_cast<int64_t>(role.max()) == 1;
        facts.keepsOutside = facts.linkClass || facts.plain == Owners::Holder;
        return facts;
    });
}

// Every write of links asks about its role and the role's peer; the memo's
// own lookup costs two hash searches and a counted pointer, a good part of a
// write in memory. The answers about sealed roles, which never change, whose
// ids are never given again and which the memo's table keeps for the life of
// the process, are kept at hand by id as well. An unsealed role's answer
// lives as long as `hold`.
const RoleFacts& factsOf(const ::Uml::AssociationRole& role, std::shared_ptr<const RoleFacts>& hold) {
    static std::array<std::pair<uint32_t, const RoleFacts*>, 16> slots{};
    const uint32_t id = role.uniqueId();
    auto& slot = slots[id % slots.size()];
    if (id != 0 && slot.first == id) return *slot.second;
    hold = computeFacts(role);
    if (metamemo::sealed(role)) slot = {id, hold.get()};
    return *hold;
}

}  // namespace

std::shared_ptr<const std::vector<::Uml::AssociationRole>> linkEndRoles(const ::Uml::Class& cls) {
    return metamemo::memo<std::vector<::Uml::AssociationRole>>(cls, metamemo::Slot::LinkEnds, [&] {
        std::vector<::Uml::AssociationRole> roles;
        if (::Uml::Association a = ::Uml::associationOfClass(cls)) {
            std::set<::Uml::AssociationRole> ends = a.roles();
            roles.assign(ends.begin(), ends.end());
        }
        return roles;
    });
}

namespace {

std::vector<ObjectHandle> linksOf(const ObjectHandle& o, const ::Uml::AssociationRole& role, int mode) {
    return handleList(o.implementation()->getAssociation(role, mode));
}

// A write that passes nothing down: the caller writes each copy itself.
void writeLinks(const ObjectHandle& o, const ::Uml::AssociationRole& role, const std::vector<ObjectHandle>& links,
                int mode) {
    std::vector<ObjectImplementation*> impls;
    impls.reserve(links.size());
    for (const ObjectHandle& l : links) impls.push_back(l.implementation());
    o.implementation()->setAssociation(role, impls, mode, false);
}

bool sameObjects(std::vector<ObjectHandle> a, std::vector<ObjectHandle> b) {
    if (a.size() != b.size()) return false;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

std::vector<ObjectHandle> copiesOf(const ObjectHandle& o) {
    ObjectImplementation* impl = o.implementation();
    std::vector<ObjectHandle> copies = handleList(impl->getDerived());
    for (ObjectHandle& i : handleList(impl->getInstances())) copies.push_back(std::move(i));
    return copies;
}

}  // namespace

// An object as a hash key: equal handles give equal keys.
struct ObjectKey {
    uint32_t id;
    uint64_t model;
    bool operator==(const ObjectKey& o) const { return id == o.id && model == o.model; }
};

struct ObjectKeyHash {
    size_t operator()(const ObjectKey& k) const {
        return std::hash<uint64_t>()((k.model * 0x9E3779B97F4A7C15ull) ^ k.id);
    }
};

ObjectKey keyOf(const ObjectHandle& o) { return ObjectKey{o.uniqueId(), o.implementation()->networkOrder()}; }

template <class T>
using ByObject = std::unordered_map<ObjectKey, T, ObjectKeyHash>;

// Where the objects a write of links meets lie, and where their copies are.
// Writes of links make, move and delete no object, so what one write finds
// out about the tree stays true while it lasts, and is found out once: a
// copy's links are mapped with a few lookups each, not by listing the
// children of every level that leads to them, and an archetype's depth is
// walked once, not once per object in it.
class CopyIndex {
public:
    // The derived object or instance whose copy of its archetype's subtree
    // holds `o`, or `o` itself when it was derived: the nearest of `o` and
    // its ancestors whose archetype is real. Null when there is none.
    ObjectHandle homeOf(const ObjectHandle& o) {
        std::vector<ObjectHandle> path;
        ObjectHandle home;
        for (ObjectHandle n = o; n; n = n.parent()) {
            auto known = homes_.find(keyOf(n));
            if (known != homes_.end()) {
                home = known->second;
                break;
            }
            path.push_back(n);
            if (n.archetype() && n.hasRealArchetype()) {
                home = n;
                break;
            }
        }
        for (const ObjectHandle& p : path) homes_.emplace(keyOf(p), home);
        return home;
    }

    // Whether `o` lies below `top`.
    bool below(const ObjectHandle& o, const ObjectHandle& top) {
        ByObject<bool>& known = below_[keyOf(top)];
        std::vector<ObjectKey> path;
        bool inside = false;
        for (ObjectHandle n = o.parent(); n; n = n.parent()) {
            if (n == top) {
                inside = true;
                break;
            }
            const ObjectKey key = keyOf(n);
            auto k = known.find(key);
            if (k != known.end()) {
                inside = k->second;
                break;
            }
            path.push_back(key);
        }
        for (const ObjectKey& p : path) known.emplace(p, inside);
        return inside;
    }

    // The copy of `x` that `home` holds, or null: the one of the objects
    // derived from `x` whose home it is.
    ObjectHandle copyIn(const ObjectHandle& x, const ObjectHandle& home) {
        auto found = copies_.find(keyOf(x));
        if (found == copies_.end()) {
            ByObject<ObjectHandle> byHome;
            for (ObjectHandle& c : copiesOf(x)) {
                ObjectHandle h = homeOf(c);
                if (h != c) byHome.emplace(keyOf(h), std::move(c));
            }
            found = copies_.emplace(keyOf(x), std::move(byHome)).first;
        }
        auto copy = found->second.find(keyOf(home));
        return copy == found->second.end() ? ObjectHandle() : copy->second;
    }

private:
    ByObject<ObjectHandle> homes_;
    ByObject<ByObject<bool>> below_;
    ByObject<ByObject<ObjectHandle>> copies_;
};

// Where the links of an archetype lead from one of its copies.
class LinkMapping {
public:
    LinkMapping(const ObjectHandle& copy, CopyIndex& index) : index_(&index), home_(index.homeOf(copy)) {
        if (home_) archetype_ = home_.archetype();
    }

    // Null for an object inside the archetype of which the derived object
    // holds no copy (an XML document's subtype may delete one), and for one
    // outside it unless `keepOutside`.
    ObjectHandle operator()(const ObjectHandle& x, bool keepOutside) {
        if (!home_ || !x) return x;
        if (x == archetype_) return home_;
        auto known = learned_.find(keyOf(x));
        if (known != learned_.end()) return known->second;
        if (!index_->below(x, archetype_)) return keepOutside ? x : ObjectHandle();
        return index_->copyIn(x, home_);
    }

    std::vector<ObjectHandle> all(const std::vector<ObjectHandle>& xs, const ::Uml::AssociationRole& role) {
        std::shared_ptr<const RoleFacts> hold;
        bool keepOutside = factsOf(role, hold).keepsOutside;
        std::vector<ObjectHandle> mapped;
        mapped.reserve(xs.size());
        for (const ObjectHandle& x : xs)
            if (ObjectHandle m = (*this)(x, keepOutside)) mapped.push_back(std::move(m));
        return mapped;
    }

    // Whether the copy's links over the role are `links`, mapped. Told from
    // the copy's side, where each link names what it copies, and kept: the
    // same links, mapped again after the write, are looked up.
    bool mapsOnto(const std::vector<ObjectHandle>& links, const std::vector<ObjectHandle>& copyLinks,
                  const ::Uml::AssociationRole& role) {
        if (!home_) return sameObjects(links, copyLinks);
        std::shared_ptr<const RoleFacts> hold;
        bool keepOutside = factsOf(role, hold).keepsOutside;
        ByObject<size_t> sources;
        for (const ObjectHandle& y : copyLinks) {
            ObjectHandle x = sourceOf(y, keepOutside);
            if (!x) return false;
            ObjectKey key = keyOf(x);
            ++sources[key];
            learned_.emplace(key, y);
        }
        size_t matched = 0;
        for (const ObjectHandle& x : links) {
            auto s = sources.find(keyOf(x));
            if (s != sources.end() && s->second > 0) {
                --s->second;
                ++matched;
            } else if ((*this)(x, keepOutside)) {
                return false;  // the copy lacks where the link leads
            }
        }
        return matched == copyLinks.size();
    }

private:
    // What a link of the copy maps from: null where no link of the archetype
    // leads to it.
    ObjectHandle sourceOf(const ObjectHandle& y, bool keepOutside) {
        if (y == home_) return archetype_;
        if (index_->homeOf(y) == home_) {
            // An object the derived object holds: its copy of an object
            // inside the archetype, or one of its own.
            ObjectHandle x = y.archetype();
            return x && index_->below(x, archetype_) ? x : ObjectHandle();
        }
        if (!keepOutside || y == archetype_ || index_->below(y, archetype_)) return ObjectHandle();
        return y;
    }

    CopyIndex* index_;
    ObjectHandle home_;       // the object derived itself that holds the copy, or is it
    ObjectHandle archetype_;  // its archetype
    ByObject<ObjectHandle> learned_;  // links of the archetype, and where they lead from the copy
};

struct DerivedLinks::Follower {
    ObjectHandle copy;
    LinkMapping map;
};

struct DerivedLinks::Owner {
    ObjectHandle object;
    ::Uml::AssociationRole role;
    int mode;
    std::vector<Follower> followers;
};

struct DerivedLinks::Noted {
    CopyIndex index;
    std::vector<Owner> owners;
    // Every owner the write itself changes, with its role: what the write
    // gives one of them stays, though it follow another that changes too.
    std::set<std::pair<ObjectHandle, uint32_t>> written;
};

namespace {

// The copies the model copier writes itself (DerivedLinks::Spare).
const std::set<ObjectHandle>* spared = nullptr;

// The copies of `object` whose links over the role are its links mapped;
// `links` when given, else read here. Most objects have no copies, and their
// links are not read.
template <class Follower>
std::vector<Follower> followersOf(const ObjectHandle& object, const ::Uml::AssociationRole& role, int mode,
                                  CopyIndex& index, const std::vector<ObjectHandle>* links = nullptr) {
    std::vector<ObjectHandle> copies = copiesOf(object);
    if (spared)
        copies.erase(std::remove_if(copies.begin(), copies.end(), [](const ObjectHandle& c) { return spared->count(c); }),
                     copies.end());
    std::vector<Follower> followers;
    if (copies.empty()) return followers;
    const std::vector<ObjectHandle> read = links ? std::vector<ObjectHandle>() : linksOf(object, role, mode);
    if (!links) links = &read;
    for (ObjectHandle& copy : copies) {
        LinkMapping map(copy, index);
        if (map.mapsOnto(*links, linksOf(copy, role, mode), role))
            followers.push_back(Follower{std::move(copy), std::move(map)});
    }
    return followers;
}

void copyOwnedLinks(const ObjectHandle& archetype, const ObjectHandle& copy, CopyIndex& index) {
    LinkMapping map(copy, index);
    auto write = [&](const ::Uml::AssociationRole& role, int mode) {
        std::vector<ObjectHandle> links = map.all(linksOf(archetype, role, mode), role);
        if (!links.empty() && !sameObjects(linksOf(copy, role, mode), links)) writeLinks(copy, role, links, mode);
    };
    auto walk = metamemo::associationWalk(archetype.type());
    for (const metamemo::RolePair& rp : *walk) {
        std::shared_ptr<const RoleFacts> hold;
        const RoleFacts& facts = factsOf(rp.peer, hold);
        if (!facts.linkClass && facts.plain == Owners::Holder) write(rp.peer, PEERS);
    }
    const auto ends = linkEndRoles(archetype.type());  // an unsealed diagram's answer lives as long as this
    for (const ::Uml::AssociationRole& role : *ends) write(role, TARGETFROMCLASS);
}

}  // namespace

void copyDerivedLinks(const ObjectHandle& archetype, const ObjectHandle& copy, AssociationMap& copies) {
    DerivedLinks::Pause pause;
    for (const ObjectHandle& kid : handleList(archetype.implementation()->getChildren(noChildRole, ::Uml::Class()))) {
        auto found = copies.find(kid);
        if (found == copies.end()) throw ardo_exception("Internal ArdoCopy error");
        copyLinks(kid.implementation(), found->second.implementation(), copies, false, true);
        copyLinks(kid.implementation(), found->second.implementation(), copies, false, false);
    }
    CopyIndex index;
    for (const auto& [original, copied] : copies)
        if (original != copied) copyOwnedLinks(original, copied, index);
    copyOwnedLinks(archetype, copy, index);
}

namespace {

[[noreturn]] void refuseSecondPeer(const ObjectHandle& object, const std::string& role, const std::string& why) {
    throw ardo_exception("Role " + role + " of " + objectForMessage(object) + " holds at most one peer, and " + why);
}

// Whether `x` lies outside the subtree of `top`.
bool outside(const ObjectHandle& x, const ObjectHandle& top) {
    for (ObjectHandle o = x; o; o = o.parent())
        if (o == top) return false;
    return true;
}

}  // namespace

void checkPeerCount(ObjectImplementation* holder, const ::Uml::AssociationRole& role, int mode, size_t count) {
    if (count <= 1) return;
    std::shared_ptr<const RoleFacts> hold;
    const RoleFacts& facts = factsOf(role, hold);
    if (mode == TARGETFROMCLASS) throw ardo_exception("A link object has only one end over role " + facts.name);
    if (facts.maxOne) refuseSecondPeer(ObjectHandle(holder->clone()), facts.name, std::to_string(count) + " were given");
}

void checkNoSecondLink(ObjectImplementation* holder, const ::Uml::AssociationRole& role, int mode,
                       const std::vector<ObjectImplementation*>& peers) {
    if (mode == LINKS) return;
    std::shared_ptr<const RoleFacts> hold, holdPeer;
    const RoleFacts& facts = factsOf(role, hold);
    if (!facts.linkClass) return;
    const RoleFacts& back = factsOf(facts.peer, holdPeer);
    if (!back.maxOne) return;
    ObjectHandle self(holder->clone());
    // Through a link object the peer reaches this object (the link object
    // itself, when its end is written) already; any other is a second.
    std::vector<ObjectHandle> linked;
    if (mode == PEERS) linked = handleList(holder->getAssociation(role, PEERS));
    for (ObjectImplementation* p : peers) {
        if (isNullImpl(p)) continue;
        ObjectHandle peer(p->clone());
        if (std::find(linked.begin(), linked.end(), peer) != linked.end()) continue;
        for (const ObjectHandle& link : linksOf(peer, facts.peer, LINKS))
            if (mode == PEERS || link != self) refuseSecondPeer(peer, back.name, "it holds one already");
    }
}

void checkCopiesHoldOnePeer(const ObjectHandle& archetype, bool referencesOnly) {
    auto check = [&](const ObjectHandle& owner, const ::Uml::AssociationRole& role, int mode,
                     const ::Uml::AssociationRole& back) {
        std::shared_ptr<const RoleFacts> hold;
        const RoleFacts& facts = factsOf(back, hold);
        if (!facts.maxOne) return;
        for (const ObjectHandle& x : linksOf(owner, role, mode))
            if (outside(x, archetype))
                refuseSecondPeer(x, facts.name, "a copy of " + objectForMessage(owner) + " would give it a second");
    };
    std::vector<ObjectHandle> work{archetype};
    while (!work.empty()) {
        ObjectHandle o = std::move(work.back());
        work.pop_back();
        auto walk = metamemo::associationWalk(o.type());
        for (const metamemo::RolePair& rp : *walk) {
            std::shared_ptr<const RoleFacts> hold;
            const RoleFacts& facts = factsOf(rp.peer, hold);
            if (!facts.linkClass && facts.plain == Owners::Holder && (!referencesOnly || facts.name == "ref"))
                check(o, rp.peer, PEERS, rp.own);
        }
        const auto ends = linkEndRoles(o.type());  // an unsealed diagram's answer lives as long as this
        if (!referencesOnly)
            for (const ::Uml::AssociationRole& end : *ends) check(o, end, TARGETFROMCLASS, ::Uml::peerRole(end));
        for (ObjectHandle& c : handleList(o.implementation()->getChildren(noChildRole, ::Uml::Class())))
            work.push_back(std::move(c));
    }
}

bool reachesOnePeer(const ::Uml::AssociationRole& role) {
    std::shared_ptr<const RoleFacts> hold;
    return factsOf(role, hold).maxOne;
}

namespace {

// A link the owner gains that leads out of a follower's archetype leads
// there from the follower too: the object it leads to would hold two peers.
template <class Follower>
void checkFollowersHoldOnePeer(const ObjectHandle& owner, const ::Uml::AssociationRole& role, int mode,
                               std::vector<Follower>& followers, const std::vector<ObjectHandle>& gained) {
    if (followers.empty() || gained.empty()) return;
    std::shared_ptr<const RoleFacts> hold, holdBack;
    const RoleFacts& facts = factsOf(role, hold);
    const RoleFacts& back = factsOf(facts.peer, holdBack);
    if (!back.maxOne || !facts.keepsOutside) return;
    const std::vector<ObjectHandle> has = linksOf(owner, role, mode);
    for (const ObjectHandle& x : gained) {
        if (std::find(has.begin(), has.end(), x) != has.end()) continue;
        for (Follower& f : followers)
            if (f.map(x, true) == x)
                refuseSecondPeer(x, back.name, "a copy of " + objectForMessage(owner) + " would give it a second");
    }
}

}  // namespace

DerivedLinks::DerivedLinks() : active_(paused == 0) {}

DerivedLinks::DerivedLinks(ObjectImplementation* holder, const ::Uml::AssociationRole& role, int mode,
                           const std::vector<ObjectImplementation*>& peers, bool mayHoldCopies)
    : active_(paused == 0 && mayHoldCopies) {
    if (!active_) return;
    std::shared_ptr<const RoleFacts> hold;
    const RoleFacts& facts = factsOf(role, hold);
    ObjectHandle self(holder->clone());
    bool holderOwns, peersOwn;
    int peerMode = mode;
    if (facts.linkClass) {
        // A link object owns its ends; an end writing its link objects
        // changes theirs. Peers written over such a role make or destroy
        // link objects, whose copies come and go with them.
        holderOwns = mode == TARGETFROMCLASS;
        peersOwn = mode == LINKS;
        peerMode = TARGETFROMCLASS;
    } else {
        holderOwns = facts.plain != Owners::Peers;
        peersOwn = facts.plain != Owners::Holder;
    }
    std::vector<ObjectHandle> given;
    for (ObjectImplementation* p : peers)
        if (!isNullImpl(p)) given.emplace_back(p->clone());
    if (holderOwns) note(self, role, mode, given);
    if (peersOwn) {
        std::set<ObjectHandle> touched;
        for (ObjectHandle& p : linksOf(self, role, mode)) touched.insert(std::move(p));
        for (const ObjectHandle& p : given) touched.insert(p);
        const std::vector<ObjectHandle> gained{self};
        for (const ObjectHandle& p : touched) note(p, facts.peer, peerMode, gained);
    }
    if (facts.linkClass) checkCopiesOfEnds(self, mode, given);
}

void DerivedLinks::checkCopiesOfEnds(const ObjectHandle& holder, int mode, const std::vector<ObjectHandle>& given) {
    if (!noted_ || noted_->owners.empty()) return;
    // The end each noted link object has after the write: the one it is
    // given, the end that takes it, or none.
    auto endAfter = [&](const Owner& o) {
        if (mode == TARGETFROMCLASS) return given.empty() ? ObjectHandle() : given.front();
        return std::find(given.begin(), given.end(), o.object) != given.end() ? holder : ObjectHandle();
    };
    // The copies that let go of their end are written first (passDownNoted).
    std::set<ObjectHandle> leaving;
    for (const Owner& o : noted_->owners)
        if (!endAfter(o))
            for (const Follower& f : o.followers) leaving.insert(f.copy);
    for (Owner& o : noted_->owners) {
        const ObjectHandle x = endAfter(o);
        if (!x) continue;
        std::shared_ptr<const RoleFacts> hold, holdBack;
        const RoleFacts& facts = factsOf(o.role, hold);
        const RoleFacts& back = factsOf(facts.peer, holdBack);
        if (!back.maxOne) continue;
        for (Follower& f : o.followers) {
            const ObjectHandle mapped = f.map(x, true);
            if (!mapped || mapped == x) continue;  // none, or out of the archetype (note)
            for (const ObjectHandle& link : linksOf(mapped, facts.peer, LINKS))
                if (link != f.copy && !leaving.count(link))
                    refuseSecondPeer(mapped, back.name,
                                     "a copy of " + objectForMessage(o.object) + " would give it a second");
        }
    }
}

DerivedLinks::~DerivedLinks() = default;

void DerivedLinks::note(const ObjectHandle& owner, const ::Uml::AssociationRole& role, int mode,
                        const std::vector<ObjectHandle>& gained) {
    if (!active_) return;
    if (!noted_) noted_ = std::make_unique<Noted>();
    noted_->written.emplace(owner, role.uniqueId());
    std::vector<Follower> followers = followersOf<Follower>(owner, role, mode, noted_->index);
    checkFollowersHoldOnePeer(owner, role, mode, followers, gained);
    if (!followers.empty()) noted_->owners.push_back(Owner{owner, role, mode, std::move(followers)});
}

void DerivedLinks::passDownNoted() {
    std::vector<Owner>& owners = noted_->owners;
    if (owners.empty()) return;
    // Each copy is written here, with the followers of its own noted first:
    // the writes themselves pass nothing down.
    Pause pause;
    struct Pending {
        ObjectHandle object;
        ::Uml::AssociationRole role;
        int mode;
        std::vector<ObjectHandle> links;
    };
    std::vector<Pending> work;
    auto plan = [&](std::vector<Follower>& followers, const std::vector<ObjectHandle>& links,
                    const ::Uml::AssociationRole& role, int mode) {
        for (auto f = followers.rbegin(); f != followers.rend(); ++f)
            work.push_back(Pending{std::move(f->copy), role, mode, f->map.all(links, role)});
    };
    // A copy that lets go of a link object's end is written before any
    // that takes one: the end may be the same, and it holds one.
    std::vector<std::vector<ObjectHandle>> after;
    for (const Owner& o : owners) after.push_back(linksOf(o.object, o.role, o.mode));
    for (bool letsGo : {false, true})
        for (size_t i = owners.size(); i-- > 0;)
            if ((owners[i].mode == TARGETFROMCLASS && after[i].empty()) == letsGo)
                plan(owners[i].followers, after[i], owners[i].role, owners[i].mode);
    owners.clear();
    while (!work.empty()) {
        Pending p = std::move(work.back());
        work.pop_back();
        if (noted_->written.count(std::make_pair(p.object, p.role.uniqueId()))) continue;
        std::vector<ObjectHandle> current = linksOf(p.object, p.role, p.mode);
        if (sameObjects(current, p.links)) continue;
        std::vector<Follower> next = followersOf<Follower>(p.object, p.role, p.mode, noted_->index, &current);
        writeLinks(p.object, p.role, p.links, p.mode);
        if (!next.empty()) plan(next, linksOf(p.object, p.role, p.mode), p.role, p.mode);
    }
}

DerivedLinks::Pause::Pause() { ++paused; }
DerivedLinks::Pause::~Pause() { --paused; }

DerivedLinks::Spare::Spare(const AssociationMap& copies) : previous_(spared) {
    for (const auto& [source, copy] : copies)
        if (source != copy) copies_.insert(copy);
    spared = &copies_;
}
DerivedLinks::Spare::~Spare() { spared = previous_; }

}  // namespace Ardo
