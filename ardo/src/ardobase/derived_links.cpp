// Copies of an archetype's links that follow the archetype (derived_links.h).
#include "ardobase/derived_links.h"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ardo/umlext.h"
#include "ardobase/copier_internal.h"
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
    // Only a write of this very object's links over the role changes them:
    // a write of another object's neither adds to them nor takes from them
    // (as a write over a role whose other end holds one would, dropping the
    // peer's previous partner).
    bool changedOnlyByItsOwnWrites;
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
        facts.changedOnlyByItsOwnWrites = facts.keepsOutside && static_cast<int64_t>(facts.peer.max()) != 1;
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
    static std::array<std::pair<uint32_t, const RoleFacts*>, 256> slots{};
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

// An object as a hash key: equal handles give equal keys.
struct ObjectKey {
    uint32_t id;
    uint64_t model;
    bool operator==(const ObjectKey& o) const { return id == o.id && model == o.model; }
    bool operator<(const ObjectKey& o) const { return model != o.model ? model < o.model : id < o.id; }
};

struct ObjectKeyHash {
    size_t operator()(const ObjectKey& k) const {
        return std::hash<uint64_t>()((k.model * 0x9E3779B97F4A7C15ull) ^ k.id);
    }
};

// Two objects as one hash key.
struct KeyPair {
    ObjectKey first, second;
    bool operator==(const KeyPair& o) const { return first == o.first && second == o.second; }
};

struct KeyPairHash {
    size_t operator()(const KeyPair& k) const {
        return ObjectKeyHash()(k.first) ^ (ObjectKeyHash()(k.second) * 0x9E3779B97F4A7C15ull);
    }
};

ObjectKey keyOf(ObjectImplementation* o) { return ObjectKey{o->uniqueId(), o->networkOrder()}; }
ObjectKey keyOf(const ObjectHandle& o) { return keyOf(o.implementation()); }
// The key where the object has its id already (knownUniqueId): nothing was
// learned of one that has none.
bool knownKeyOf(const ObjectHandle& o, ObjectKey& key) {
    key.model = o.implementation()->networkOrder();
    return o.implementation()->knownUniqueId(key.id);
}
uint64_t modelOf(const ObjectHandle& o) { return o.implementation()->networkOrder(); }

// The objects of a list of handles, not owned: for as long as the handles.
std::vector<ObjectImplementation*> implementationsOf(const std::vector<ObjectHandle>& handles) {
    std::vector<ObjectImplementation*> impls;
    impls.reserve(handles.size());
    for (const ObjectHandle& h : handles) impls.push_back(h.implementation());
    return impls;
}

// An object's links over a role, read on first need and kept: most writes
// meet no copies, and their links are not read. Links the caller has already
// are taken as they are. The object and the role must outlive it.
class LinksOnDemand {
public:
    LinksOnDemand(const ObjectHandle& object, const ::Uml::AssociationRole& role, int mode,
                  const std::vector<ObjectImplementation*>* given = nullptr)
        : object_(object), role_(role), mode_(mode), given_(given) {}

    const std::vector<ObjectImplementation*>& operator()() {
        if (given_) return *given_;
        if (!known_) {
            read_ = linksOf(object_, role_, mode_);
            links_ = implementationsOf(read_);
            known_ = true;
        }
        return links_;
    }

private:
    const ObjectHandle& object_;
    const ::Uml::AssociationRole& role_;
    int mode_;
    const std::vector<ObjectImplementation*>* given_;
    bool known_ = false;
    std::vector<ObjectHandle> read_;  // holds the objects of links_
    std::vector<ObjectImplementation*> links_;
};

template <class T>
using ByObject = std::unordered_map<ObjectKey, T, ObjectKeyHash>;

std::vector<ObjectKey> sortedKeys(const std::vector<ObjectHandle>& objects) {
    std::vector<ObjectKey> keys;
    keys.reserve(objects.size());
    for (const ObjectHandle& o : objects) keys.push_back(keyOf(o));
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Compared by keys: a handle's order asks its object for its id each time.
bool sameObjects(const std::vector<ObjectHandle>& a, const std::vector<ObjectHandle>& b) {
    return a.size() == b.size() && sortedKeys(a) == sortedKeys(b);
}

// The peers of a write as the writer holds them after it: each once.
std::vector<ObjectImplementation*> eachOnce(const std::vector<ObjectImplementation*>& peers) {
    std::vector<ObjectImplementation*> once;
    std::vector<ObjectKey> keys;
    once.reserve(peers.size());
    keys.reserve(peers.size());
    for (ObjectImplementation* p : peers) {
        if (isNullImpl(p)) continue;
        once.push_back(p);
        keys.push_back(keyOf(p));
    }
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) == keys.end()) return once;
    std::vector<ObjectImplementation*> all = std::move(once);
    std::set<ObjectKey> seen;
    for (ObjectImplementation* o : all)
        if (seen.insert(keyOf(o)).second) once.push_back(o);
    return once;
}

// Asked of every object a write or a mapping meets: one call.
std::vector<ObjectHandle> copiesOf(const ObjectHandle& o) { return handleList(o.implementation()->getCopies()); }

constexpr ObjectKey noObject{0, 0};

// What is known of the tree from one write of links to the next, by model
// (an object's key names its model): where objects lie and which
// copies follow their archetype's links. A write that passes a
// change down asks where each link of each copy lies; asked anew for each
// write, filling a set one member at a time would ask the backend about every
// member again for each member added. A change of the tree drops what it can
// change, and no more (TreeChange): a model is built by making objects between
// writes of links, and a change that dropped everything would have each write
// read and map the copies' whole lists again.
class Knowledge {
public:
    struct Placement {
        ObjectKey parent = noObject;
        ObjectKey archetype = noObject;
        // The derived object or instance whose copy of its archetype's
        // subtree holds the object, or the object itself when it was
        // derived: the nearest of it and its ancestors whose archetype is
        // real.
        ObjectKey home = noObject;
    };

    static Knowledge& now() {
        static auto* knowledge = new Knowledge();
        return *knowledge;
    }

    // Found out once for the object and for those of its ancestors that are
    // not known yet; a deep tree is walked once. What is known of an object
    // is known of its ancestors and of its archetype, at every level: a move
    // finds what is known below the objects it moves, and of their copies,
    // from what is known of those objects alone.
    const Placement& of(const ObjectHandle& o) { return learn(o).at; }

    // Whether `o`, whose placement is known, lies below `top`.
    bool below(const ObjectKey& o, const ObjectKey& top) {
        Model& model = modelOf(o.model);
        std::vector<ObjectKey> path;
        bool inside = false;
        for (ObjectKey n = model.objects.at(o).at.parent; !(n == noObject); n = model.objects.at(n).at.parent) {
            if (n == top) {
                inside = true;
                break;
            }
            auto k = model.below.find(KeyPair{n, top});
            if (k != model.below.end()) {
                inside = k->second;
                break;
            }
            path.push_back(n);
        }
        for (const ObjectKey& p : path) {
            model.below.emplace(KeyPair{p, top}, inside);
            model.objects.at(p).tops.push_back(top);
            noteLearned(o.model, p, Learned::Below, top);
        }
        return inside;
    }

    // Links over association classes are objects of their own, which a
    // write makes and destroys: they are compared each time.
    static bool tracks(const ::Uml::AssociationRole& role);

    // Whether the copy is known to hold its archetype's links over the role,
    // mapped.
    bool follows(const ObjectHandle& copy, const ::Uml::AssociationRole& role) {
        Model& model = modelOf(Ardo::modelOf(copy));
        if (model.following == 0) return false;
        const ObjectKey key = keyOf(copy);
        auto found = model.objects.find(key);
        if (found == model.objects.end()) return false;
        const std::vector<uint32_t>& roles = found->second.following;
        return std::find(roles.begin(), roles.end(), role.uniqueId()) != roles.end();
    }
    // Known where the copy's placement is, as it is once its links were
    // mapped; the mapping learned the placement of each object its
    // archetype's links lead to, or of that object's copy (and so of the
    // object), which a move of one of them finds (TreeChange).
    void learnFollows(const ObjectHandle& copy, const ::Uml::AssociationRole& role) {
        if (!tracks(role)) return;
        const ObjectKey key = keyOf(copy);
        Model& model = modelOf(key.model);
        auto found = model.objects.find(key);
        if (found == model.objects.end()) return;
        std::vector<uint32_t>& roles = found->second.following;
        if (std::find(roles.begin(), roles.end(), role.uniqueId()) != roles.end()) return;
        roles.push_back(role.uniqueId());
        ++model.following;
        model.followingRoles.insert(role.uniqueId());
        noteLearned(key.model, key, Learned::Follows, noObject, role.uniqueId());
    }
    void forget(const ObjectHandle& owner, const ::Uml::AssociationRole& role) {
        ObjectKey key;
        if (anyFollowing(owner) && knownKeyOf(owner, key)) forget(key, role.uniqueId());
    }
    // The owner and every object derived from it or instantiated of it, at
    // every level: their links over the role changed, or their archetype's
    // did without passing the change down. Where several owners are
    // forgotten so, `walked` keeps the objects whose copies were walked
    // already: the owners along a chain of copies are each other's copies,
    // and walking each one's copies anew costs the square of the chain.
    void forgetWithCopies(const ObjectHandle& owner, const ::Uml::AssociationRole& role,
                          std::unordered_set<ObjectKey, ObjectKeyHash>* walked = nullptr) {
        if (!anyFollowing(owner)) return;
        for (std::vector<ObjectHandle> work{owner}; !work.empty();) {
            const ObjectHandle o = std::move(work.back());
            work.pop_back();
            ObjectKey key;
            const bool known = knownKeyOf(o, key);
            if (known && walked && !walked->insert(key).second) continue;
            if (known) forget(key, role.uniqueId());
            for (ObjectHandle& c : copiesOf(o)) work.push_back(std::move(c));
        }
    }
    // Whether any copy of the object's model is known to follow.
    bool anyFollowing(const ObjectHandle& inModel) {
        auto m = models_.find(Ardo::modelOf(inModel));
        return m != models_.end() && m->second.following != 0;
    }
    // Which copies follow in the object's model.
    void forgetFollowing(const ObjectHandle& inModel) {
        Model& model = modelOf(Ardo::modelOf(inModel));
        if (model.following == 0) return;
        for (auto& [key, known] : model.objects) known.following.clear();
        model.following = 0;
    }

    // Whether a copy may be known to follow over the role in the object's model.
    bool mayFollow(const ObjectHandle& inModel, const ::Uml::AssociationRole& role) {
        auto m = models_.find(Ardo::modelOf(inModel));
        return m != models_.end() && m->second.following != 0 && m->second.followingRoles.count(role.uniqueId());
    }
    // Tree changes (TreeChange). Whether anything is known of the model.
    bool knowsModel(uint64_t model) const {
        auto m = models_.find(model);
        return m != models_.end() && !m->second.objects.empty();
    }
    // Whether anything may be known below the object or of its copies: not
    // where nothing is known of the object itself. An object the backend
    // refuses to tell its id (a deleted one) may be.
    bool mayKnowBelow(ObjectImplementation* object, uint64_t model) const {
        auto m = models_.find(model);
        if (m == models_.end() || m->second.objects.empty()) return false;
        ObjectKey key{0, model};
        try {
            if (!object->knownUniqueId(key.id)) return false;
        } catch (const ardo_exception&) {
            return true;
        }
        return m->second.objects.count(key) != 0;
    }
    // The known objects among `tops` (of one model), below them and derived
    // from any of them, at every level: what a move of the tops places anew,
    // deletes or gives new copies. Found from what is known of them alone,
    // whatever the size of their subtrees: what is known of an object is
    // known of its ancestors and its archetype. Marked as found until the
    // next call, for visit and drop.
    std::vector<ObjectKey> reach(const std::vector<ObjectKey>& tops) {
        std::vector<ObjectKey> reached;
        if (tops.empty()) return reached;
        auto m = models_.find(tops.front().model);
        if (m == models_.end()) return reached;
        const Model& model = m->second;
        ++stamp_;
        std::vector<const Known*> entries;
        // Where it is known, and was not reached yet; where listed by an
        // object, where that object is still its parent or archetype.
        auto enter = [&](const ObjectKey& key, ObjectKey Placement::*listedAs, const ObjectKey& by) {
            auto found = model.objects.find(key);
            if (found == model.objects.end() || found->second.reached == stamp_) return;
            if (listedAs && !(found->second.at.*listedAs == by)) return;
            found->second.reached = stamp_;
            reached.push_back(key);
            entries.push_back(&found->second);
        };
        for (const ObjectKey& top : tops) enter(top, nullptr, noObject);
        for (size_t i = 0; i < reached.size(); ++i) {
            const ObjectKey key = reached[i];
            for (const ObjectKey& c : entries[i]->children) enter(c, &Placement::parent, key);
            for (const ObjectKey& c : entries[i]->copies) enter(c, &Placement::archetype, key);
        }
        return reached;
    }
    // An object the last reach found, on its first visit: whether it is
    // known to hold children, and copies, that are known.
    struct Visit {
        bool first, children, copies;
    };
    Visit visit(const ObjectKey& key) {
        auto m = models_.find(key.model);
        if (m == models_.end()) return {};
        auto found = m->second.objects.find(key);
        if (found == m->second.objects.end()) return {};
        const Known& known = found->second;
        if (known.reached != stamp_ || known.visited == stamp_) return {};
        known.visited = stamp_;
        return {true, !known.children.empty(), !known.copies.empty()};
    }
    // Everything known of the objects the last reach found; what is known
    // of their descendants and copies goes with them.
    void drop(const std::vector<ObjectKey>& reached) {
        if (reached.empty()) return;
        auto m = models_.find(reached.front().model);
        if (m == models_.end()) return;
        Model& model = m->second;
        for (const ObjectKey& key : reached) {
            auto found = model.objects.find(key);
            if (found == model.objects.end()) continue;
            const Known& known = found->second;
            for (const ObjectKey& top : known.tops) model.below.erase(KeyPair{key, top});
            model.following -= known.following.size();
            model.objects.erase(found);
        }
    }
    void dropModel(uint64_t model) {
        models_.erase(model);
        last_ = nullptr;
    }
    // What is learned while the tree changes may not hold once the change
    // ends (an object asked about before a move of its own children placed
    // them): it goes then. Objects are made whole before anything is asked
    // about them, so a change that only makes objects keeps what it learned.
    void beginChange(bool makesOnly) {
        ++changing_;
        if (!makesOnly) moves_ = true;
    }
    // Whether nothing is known of any model.
    bool idle() const { return models_.empty(); }
    void endChange() {
        if (--changing_ > 0) return;
        if (learned_.empty()) {
            moves_ = false;
            return;
        }
        std::vector<Learned> learned = std::move(learned_);
        learned_ = {};
        if (!std::exchange(moves_, false)) return;
        std::map<uint64_t, std::vector<ObjectKey>> places;  // by model
        for (const Learned& l : learned) {
            auto m = models_.find(l.model);
            if (m == models_.end()) continue;
            switch (l.what) {
            case Learned::Place:
                places[l.model].push_back(l.key);
                break;
            case Learned::Below: {
                m->second.below.erase(KeyPair{l.key, l.top});
                break;
            }
            case Learned::Follows:
                forget(l.key, l.role);
                break;
            }
        }
        for (const auto& [model, keys] : places) drop(reach(keys));
    }

private:
    struct Known {
        Placement at;
        std::vector<ObjectKey> tops;  // of the object's entries in `below`
        std::vector<uint32_t> following;  // roles
        // The known objects whose placement names this one as their parent,
        // and as their archetype (list).
        std::vector<ObjectKey> children, copies;
        // The reach that last found it, and the visit (Knowledge::stamp_).
        mutable uint64_t reached = 0, visited = 0;
    };
    struct Model {
        ByObject<Known> objects;
        // Whether an object lies below an archetype, for the objects on the
        // way up from those asked about: the way is walked once.
        std::unordered_map<KeyPair, bool, KeyPairHash> below;
        size_t following = 0;  // roles known to follow, of all objects
        // The roles over which a copy was ever known to follow: a move
        // looks for the owners of links into it over these alone.
        std::unordered_set<uint32_t> followingRoles;
    };
    struct Learned {
        enum What : uint8_t { Place, Below, Follows };
        uint64_t model;
        ObjectKey key;
        What what;
        ObjectKey top;
        uint32_t role;
    };

    Known& learn(const ObjectHandle& o) {
        const ObjectKey key = keyOf(o);
        Model& model = modelOf(key.model);
        auto found = model.objects.find(key);
        if (found != model.objects.end()) return found->second;
        // Kept from one call to the next: most calls learn one new object.
        std::vector<std::pair<ObjectHandle, ObjectKey>>& path = path_;
        path.clear();
        path.emplace_back(o, key);
        Known* above = nullptr;  // the nearest known ancestor
        ObjectKey parent = noObject, home = noObject;
        for (ObjectHandle p = o.parent(); p; p = p.parent()) {
            const ObjectKey pk = keyOf(p);
            auto k = model.objects.find(pk);
            if (k != model.objects.end()) {
                above = &k->second;
                parent = pk;
                home = k->second.at.home;
                break;
            }
            path.emplace_back(p, pk);
        }
        // Each copy learned is listed by its archetype, learned once the path
        // is done with: learning one walks a path of its own.
        struct Copy {
            ObjectHandle archetype;
            ObjectKey of, key;
        };
        std::vector<Copy> copies;
        Known* made = nullptr;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            Placement pl;
            pl.parent = parent;
            if (ObjectHandle archetype = it->first.archetype()) {
                pl.archetype = keyOf(archetype);
                if (it->first.hasRealArchetype()) home = it->second;
                copies.push_back(Copy{std::move(archetype), pl.archetype, it->second});
            }
            pl.home = home;
            made = &model.objects.emplace(it->second, Known{pl, {}, {}, {}, {}}).first->second;
            if (above) list(model, above->children, &Placement::parent, parent, it->second);
            above = made;
            noteLearned(key.model, it->second, Learned::Place);
            parent = it->second;
        }
        path.clear();
        for (const Copy& c : copies) {
            std::vector<ObjectKey>& listed = learn(c.archetype).copies;
            list(modelOf(c.of.model), listed, &Placement::archetype, c.of, c.key);
        }
        return *made;
    }

    // Enters `key` in its parent's or archetype's list. A list keeps the
    // keys of those that went (drop leaves the lists of the objects that
    // stay as they are): they are told by their placement, which names
    // another or is gone, and left out each time the list would grow.
    static void list(const Model& model, std::vector<ObjectKey>& keys, ObjectKey Placement::*owner, const ObjectKey& of,
                     const ObjectKey& key) {
        if (keys.size() == keys.capacity() && keys.size() >= 8) {
            keys.erase(std::remove_if(keys.begin(), keys.end(),
                                      [&](const ObjectKey& k) {
                                          auto found = model.objects.find(k);
                                          return found == model.objects.end() || !(found->second.at.*owner == of);
                                      }),
                       keys.end());
            // One that went and came back again is listed twice.
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        }
        keys.push_back(key);
    }
    Model& modelOf(uint64_t model) {
        if (last_ && lastModel_ == model) return *last_;
        last_ = &models_[model];
        lastModel_ = model;
        return *last_;
    }
    void forget(const ObjectKey& key, uint32_t role) {
        auto m = models_.find(key.model);
        if (m == models_.end() || m->second.following == 0) return;
        auto found = m->second.objects.find(key);
        if (found == m->second.objects.end()) return;
        std::vector<uint32_t>& roles = found->second.following;
        auto r = std::find(roles.begin(), roles.end(), role);
        if (r == roles.end()) return;
        roles.erase(r);
        --m->second.following;
    }
    void noteLearned(uint64_t model, const ObjectKey& key, Learned::What what, const ObjectKey& top = noObject,
                     uint32_t role = 0) {
        if (changing_ > 0) learned_.push_back(Learned{model, key, what, top, role});
    }

    std::unordered_map<uint64_t, Model> models_;
    std::vector<std::pair<ObjectHandle, ObjectKey>> path_;  // of()'s, between calls empty
    Model* last_ = nullptr;  // the model asked about last, which is mostly asked about next
    uint64_t lastModel_ = 0;
    int changing_ = 0;
    bool moves_ = false;  // a change under way changes more than it makes
    std::vector<Learned> learned_;
    uint64_t stamp_ = 0;  // of the last reach
};

bool Knowledge::tracks(const ::Uml::AssociationRole& role) {
    std::shared_ptr<const RoleFacts> hold;
    return !factsOf(role, hold).linkClass;
}

// Writes made by a pass-down, which keeps what it knows of copies itself: it
// learns each copy it writes, and drops what its writes make untrue of the
// copies of other objects (ChangedAside).
int passingDown = 0;

// The copies of objects one write of links looks for. Writes of links make,
// move and delete no object, so what a write finds stays true while it
// lasts: each object's copies are listed once, not once per copy that maps a
// link to it.
class CopyIndex {
public:
    // The copy of `x` that `home` holds, or null: the one of the objects
    // derived from `x` whose home it is.
    ObjectHandle copyIn(const ObjectHandle& x, const ObjectKey& home) {
        if (toTell_) {
            const AssociationMap* copies = std::exchange(toTell_, nullptr);
            for (const auto& [original, copied] : *copies)
                if (original != copied) enter(keyOf(original), copied);
        }
        const ObjectKey key = keyOf(x);
        auto copy = byHome_.find(KeyPair{key, home});
        if (copy != byHome_.end()) return copy->second;
        if (!listed_.insert(key).second) return ObjectHandle();
        for (const ObjectHandle& c : copiesOf(x)) enter(key, c);
        copy = byHome_.find(KeyPair{key, home});
        return copy == byHome_.end() ? ObjectHandle() : copy->second;
    }

    // Copies known already, as those of a new derived object are: an object
    // derived many times would have its copies listed for each derive. They
    // are looked at when first a link is mapped: most new objects have none.
    // The map must outlive the index.
    void tell(const AssociationMap& copies) { toTell_ = &copies; }

    // The object of key `key` among `o` and its ancestors (a home, found by
    // its key): walked up to once per write, as all the copies of one derived
    // object have one home, and a deep one would be walked up to from each.
    ObjectHandle ancestor(const ObjectHandle& o, const ObjectKey& key) {
        auto found = ancestors_.find(key);
        if (found != ancestors_.end()) return found->second;
        for (ObjectHandle a = o; a; a = a.parent())
            if (keyOf(a) == key) return ancestors_.emplace(key, a).first->second;
        return ObjectHandle();
    }

private:
    // A copy of the object of key `of`, by its home; not one derived itself.
    void enter(const ObjectKey& of, const ObjectHandle& copy) {
        const ObjectKey home = Knowledge::now().of(copy).home;
        if (!(home == keyOf(copy))) byHome_.emplace(KeyPair{of, home}, copy);
    }

    const AssociationMap* toTell_ = nullptr;
    std::unordered_map<KeyPair, ObjectHandle, KeyPairHash> byHome_;  // (original, home) -> copy
    std::unordered_set<ObjectKey, ObjectKeyHash> listed_;  // originals whose copies are entered
    ByObject<ObjectHandle> ancestors_;
};

// Where the links of an archetype lead from one of its copies.
class LinkMapping {
public:
    LinkMapping(const ObjectHandle& copy, CopyIndex& index) : index_(&index) {
        const ObjectKey home = Knowledge::now().of(copy).home;
        if (home == noObject) return;
        home_ = index.ancestor(copy, home);
        homeKey_ = keyOf(home_);
        archetypeKey_ = keyOf(home_.archetype());
    }

    // Null for an object inside the archetype of which the derived object
    // holds no copy (an XML document's subtype may delete one), and for one
    // outside it unless `keepOutside`.
    ObjectHandle operator()(ObjectImplementation* x, bool keepOutside) {
        if (isNullImpl(x)) return ObjectHandle();
        if (!home_) return ObjectHandle(x->clone());
        const ObjectKey key = keyOf(x);
        if (key == archetypeKey_) return home_;
        auto known = learned_.find(key);
        if (known != learned_.end()) return *known->second;
        ObjectHandle object(x->clone());
        Knowledge& placements = Knowledge::now();
        placements.of(object);
        if (!placements.below(key, archetypeKey_)) return keepOutside ? object : ObjectHandle();
        return index_->copyIn(object, homeKey_);
    }

    std::vector<ObjectHandle> all(const std::vector<ObjectImplementation*>& xs, const ::Uml::AssociationRole& role) {
        std::shared_ptr<const RoleFacts> hold;
        bool keepOutside = factsOf(role, hold).keepsOutside;
        std::vector<ObjectHandle> mapped;
        mapped.reserve(xs.size());
        bool kept = false;  // an object outside the archetype, kept as it is
        for (ObjectImplementation* x : xs)
            if (ObjectHandle m = (*this)(x, keepOutside)) {
                kept = kept || m.implementation() == x || keyOf(m) == keyOf(x);
                mapped.push_back(std::move(m));
            }
        // What is kept may lie inside the copy, where another link's copy
        // leads too (a set of the archetype given both a reference and the
        // reference's copy in an instance): the copy links it once.
        if (kept && home_ && mapped.size() > 1) {
            std::set<ObjectKey> seen;
            mapped.erase(std::remove_if(mapped.begin(), mapped.end(),
                                        [&seen](const ObjectHandle& m) { return !seen.insert(keyOf(m)).second; }),
                         mapped.end());
        }
        return mapped;
    }

    // Whether the copy's links over the role are `links`, mapped. Told from
    // the copy's side, where each link names what it copies, and kept: the
    // same links, mapped again after the write, are looked up.
    // `copyLinks` must outlive the mapping's use.
    bool mapsOnto(const std::vector<ObjectImplementation*>& links, const std::vector<ObjectHandle>& copyLinks,
                  const ::Uml::AssociationRole& role) {
        if (!home_) {
            std::vector<ObjectKey> mine;
            mine.reserve(links.size());
            for (ObjectImplementation* l : links) mine.push_back(keyOf(l));
            std::sort(mine.begin(), mine.end());
            return mine == sortedKeys(copyLinks);
        }
        std::shared_ptr<const RoleFacts> hold;
        bool keepOutside = factsOf(role, hold).keepsOutside;
        ByObject<size_t> sources;
        for (const ObjectHandle& y : copyLinks) {
            const ObjectKey x = sourceOf(y, keepOutside);
            if (x == noObject) return false;
            ++sources[x];
            learned_.emplace(x, &y);
        }
        size_t matched = 0;
        for (ObjectImplementation* x : links) {
            auto s = sources.find(keyOf(x));
            if (s == sources.end()) {
                const ObjectKey from = copiedFrom(x, keepOutside);
                if (!(from == noObject)) s = sources.find(from);
            }
            if (s != sources.end()) {
                // Gone to none: another link of the archetype leads where
                // this one does, and the copy links it once (all).
                if (s->second > 0) {
                    --s->second;
                    ++matched;
                }
            } else if ((*this)(x, keepOutside)) {
                return false;  // the copy lacks where the link leads
            }
        }
        return matched == copyLinks.size();
    }

private:
    // A link kept as it is that leads into the copy, to the copy of an
    // object of the archetype: that object's key. None for any other.
    ObjectKey copiedFrom(ObjectImplementation* x, bool keepOutside) {
        if (!keepOutside) return noObject;
        if (keyOf(x) == homeKey_) return archetypeKey_;
        const Knowledge::Placement& at = Knowledge::now().of(ObjectHandle(x->clone()));
        return at.home == homeKey_ ? at.archetype : noObject;
    }

    // The key of what a link of the copy maps from: none where no link of
    // the archetype leads to it.
    ObjectKey sourceOf(const ObjectHandle& y, bool keepOutside) {
        const ObjectKey key = keyOf(y);
        if (key == homeKey_) return archetypeKey_;
        Knowledge& placements = Knowledge::now();
        const Knowledge::Placement& at = placements.of(y);
        // An object the derived object holds: its copy of an object inside
        // the archetype, or one of its own, which copies nothing.
        if (at.home == homeKey_) return at.archetype;
        if (!keepOutside || key == archetypeKey_ || placements.below(key, archetypeKey_)) return noObject;
        return key;
    }

    CopyIndex* index_;
    ObjectHandle home_;  // the object derived itself that holds the copy, or is it
    ObjectKey homeKey_ = noObject, archetypeKey_ = noObject;  // its key, and its archetype's
    // Links of the archetype, and where they lead from the copy: into the
    // copy's own list, which a vector keeps in place when it is moved.
    ByObject<const ObjectHandle*> learned_;
};

}  // namespace

struct DerivedLinks::Follower {
    ObjectHandle copy;
    LinkMapping map;
    // The copy's, before the write, when they were read: one known to
    // follow is not read unless a check looks at its links.
    std::vector<ObjectHandle> links;
    bool read;
    // The copies of the copy that follow it in turn, listed once, where the
    // checks made before the write look at them (followersOfCopy).
    std::unique_ptr<std::vector<Follower>> following;

    // Asked before the write only.
    const std::vector<ObjectHandle>& before(const ::Uml::AssociationRole& role, int mode) {
        if (!read) {
            links = linksOf(copy, role, mode);
            read = true;
        }
        return links;
    }
    // The same as implementations, which the checks and the copy's own
    // followers compare.
    const std::vector<ObjectImplementation*>& implsBefore(const ::Uml::AssociationRole& role, int mode) {
        if (!implsKnown) {
            impls = implementationsOf(before(role, mode));
            implsKnown = true;
        }
        return impls;
    }
    std::vector<ObjectImplementation*> impls;
    bool implsKnown = false;
};

// A write over a plain role from the side that does not own its links gives
// each peer it adds, or takes from each peer it drops, one link: to the
// writer. The copies of such a peer are given the same change, from the side
// of the writer's copy, and their whole lists are neither read nor written.
struct DerivedLinks::Change {
    ObjectHandle peer;  // what the owner gains or loses
    bool gains;
};

struct DerivedLinks::Owner {
    ObjectHandle object;
    ::Uml::AssociationRole role;
    int mode;
    std::vector<Follower> followers;
    // Its links once written, when the write names them all: they need not
    // be read again. They are the writer's peers, which live as long as its
    // write.
    std::unique_ptr<std::vector<ObjectImplementation*>> written;
    // Its one change, where the write gives or takes one link (Change).
    std::unique_ptr<Change> change;
};

// Made once a noted owner has copies that follow it: most writes meet none.
struct DerivedLinks::Noted {
    CopyIndex index;
    std::vector<Owner> owners;
};

namespace {

// The copies the model copier writes itself (DerivedLinks::Spare).
const DerivedLinks::Spare* spared = nullptr;

// The copies of `object` whose links over the role are its links mapped;
// `linksOfObject()` gives its links, asked for only where a copy is compared.
// Most objects have no copies, and their links are not read. A copy known to
// follow is taken as it is where `oneLink`, for a change of one link (Change);
// one that is given a whole list is compared, which maps the list as well.
// `indexFor()` gives the write's index of copies, asked for only where there
// are copies.
template <class Follower, class IndexFor, class Links>
std::vector<Follower> followersOf(const ObjectHandle& object, const ::Uml::AssociationRole& role, int mode,
                                  IndexFor&& indexFor, Links&& linksOfObject, bool oneLink = false) {
    std::vector<ObjectHandle> copies = copiesOf(object);
    if (spared)
        copies.erase(std::remove_if(copies.begin(), copies.end(), [](const ObjectHandle& c) { return spared->spares(c); }),
                     copies.end());
    std::vector<Follower> followers;
    if (copies.empty()) return followers;
    CopyIndex& index = indexFor();
    Knowledge& following = Knowledge::now();
    for (ObjectHandle& copy : copies) {
        LinkMapping map(copy, index);
        if (oneLink && following.follows(copy, role)) {
            followers.push_back(Follower{std::move(copy), std::move(map), {}, false, nullptr, {}, false});
            continue;
        }
        std::vector<ObjectHandle> own = linksOf(copy, role, mode);
        if (map.mapsOnto(linksOfObject(), own, role))
            followers.push_back(Follower{std::move(copy), std::move(map), std::move(own), true, nullptr, {}, false});
    }
    return followers;
}

void copyOwnedLinks(const ObjectHandle& archetype, const ObjectHandle& copy, CopyIndex& index) {
    // Made on first need: most new objects have no links to copy.
    std::optional<LinkMapping> map;
    auto write = [&](const ::Uml::AssociationRole& role, int mode) {
        const std::vector<ObjectHandle> own = linksOf(archetype, role, mode);
        if (own.empty()) return;
        if (!map) map.emplace(copy, index);
        std::vector<ObjectHandle> links = map->all(implementationsOf(own), role);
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
        copyLinksOfDerived(kid.implementation(), found->second.implementation(), copies, false, true);
        copyLinksOfDerived(kid.implementation(), found->second.implementation(), copies, false, false);
    }
    CopyIndex index;
    index.tell(copies);
    for (const auto& [original, copied] : copies)
        if (original != copied) copyOwnedLinks(original, copied, index);
    copyOwnedLinks(archetype, copy, index);
}

namespace {

[[noreturn]] void refuseSecondPeer(const ObjectHandle& object, const std::string& role, const std::string& why) {
    throw ardo_exception("Role " + role + " of " + objectForMessage(object) + " holds at most one peer, and " + why);
}

// The object would get a second peer from a copy of `copied`.
[[noreturn]] void refuseCopiedSecondPeer(const ObjectHandle& object, const std::string& role,
                                         const ObjectHandle& copied) {
    refuseSecondPeer(object, role, "a copy of " + objectForMessage(copied) + " would give it a second");
}

}  // namespace

void checkPeerCount(ObjectImplementation* holder, const ::Uml::AssociationRole& role, int mode, size_t count) {
    if (count <= 1) return;
    std::shared_ptr<const RoleFacts> hold;
    const RoleFacts& facts = factsOf(role, hold);
    // A link object's end is a role of one peer too.
    if (facts.maxOne || mode == TARGETFROMCLASS)
        refuseSecondPeer(ObjectHandle(holder->clone()), facts.name, std::to_string(count) + " were given");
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

namespace {

// The links checkCopiesHoldOnePeer reads of an object of the class: those it
// owns and that lead to an object whose role back holds one peer.
bool ownsLinksToOnePeer(const ::Uml::Class& cls, bool referencesOnly) {
    auto walk = metamemo::associationWalk(cls);
    for (const metamemo::RolePair& rp : *walk) {
        std::shared_ptr<const RoleFacts> hold, holdBack;
        const RoleFacts& facts = factsOf(rp.peer, hold);
        if (!facts.linkClass && facts.plain == Owners::Holder && (!referencesOnly || facts.name == "ref") &&
            factsOf(rp.own, holdBack).maxOne)
            return true;
    }
    if (referencesOnly) return false;
    const auto ends = linkEndRoles(cls);
    for (const ::Uml::AssociationRole& end : *ends) {
        std::shared_ptr<const RoleFacts> hold;
        if (factsOf(::Uml::peerRole(end), hold).maxOne) return true;
    }
    return false;
}

// Whether objects of the class own such links, and whether an object of it
// or one below it may: most subtrees (a nest of task instances) hold none,
// and are not walked.
struct OnePeerOwners {
    bool owns[2];
    bool below[2];
};

const OnePeerOwners& onePeerOwners(const ::Uml::Class& cls, std::shared_ptr<const OnePeerOwners>& hold) {
    hold = metamemo::memo<OnePeerOwners>(cls, metamemo::Slot::OnePeerCopies, [&] {
        OnePeerOwners answer{};
        for (int refs = 0; refs < 2; ++refs) {
            answer.owns[refs] = ownsLinksToOnePeer(cls, refs != 0);
            std::set<::Uml::Class> seen{cls};
            std::vector<::Uml::Class> work{cls};
            while (!work.empty() && !answer.below[refs]) {
                ::Uml::Class c = work.back();
                work.pop_back();
                if (ownsLinksToOnePeer(c, refs != 0)) answer.below[refs] = true;
                for (const ::Uml::CompositionChildRole& r : ::Uml::containedChildRolesInherited(c))
                    for (const ::Uml::Class& d : ::Uml::classWithDescendants(r.target()))
                        if (seen.insert(d).second) work.push_back(d);
            }
        }
        return answer;
    });
    return *hold;
}

}  // namespace

void checkCopiesHoldOnePeer(const ObjectHandle& archetype, bool referencesOnly) {
    // How many links inside the archetype lead to each object inside it over
    // a role of one peer (by the role's id, with its name): a file may hold
    // two there, and so would the copy.
    std::map<std::pair<ObjectHandle, uint32_t>, std::pair<std::string, size_t>> inside;
    auto check = [&](const ObjectHandle& owner, const ::Uml::AssociationRole& role, int mode,
                     const ::Uml::AssociationRole& back) {
        std::shared_ptr<const RoleFacts> hold;
        const RoleFacts& facts = factsOf(back, hold);
        if (!facts.maxOne) return;
        for (const ObjectHandle& x : linksOf(owner, role, mode)) {
            if (x != archetype && !isBelow(x, archetype)) refuseCopiedSecondPeer(x, facts.name, owner);
            if (!referencesOnly) {
                auto& held = inside[{x, back.uniqueId()}];
                held.first = facts.name;
                ++held.second;
            }
        }
    };
    const int refs = referencesOnly ? 1 : 0;
    std::shared_ptr<const OnePeerOwners> hold;
    if (!onePeerOwners(archetype.type(), hold).below[refs]) return;
    std::vector<ObjectHandle> work{archetype};
    while (!work.empty()) {
        ObjectHandle o = std::move(work.back());
        work.pop_back();
        for (ObjectHandle& c : handleList(o.implementation()->getChildren(noChildRole, ::Uml::Class())))
            if (onePeerOwners(c.type(), hold).below[refs]) work.push_back(std::move(c));
        if (!onePeerOwners(o.type(), hold).owns[refs]) continue;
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
    }
    for (const auto& [at, held] : inside)
        if (held.second > 1) refuseSecondPeer(at.first, held.first, std::to_string(held.second) + " were given");
}

void checkCopiesOfNewLinks(const ObjectHandle& holder, const std::vector<ObjectHandle>& made) {
    std::vector<ObjectHandle> work;
    for (const ObjectHandle& m : made)
        for (ObjectHandle& c : copiesOf(m)) work.push_back(std::move(c));
    while (!work.empty()) {
        const ObjectHandle c = std::move(work.back());
        work.pop_back();
        const auto ends = linkEndRoles(c.type());  // an unsealed diagram's answer lives as long as this
        for (const ::Uml::AssociationRole& end : *ends) {
            std::shared_ptr<const RoleFacts> hold;
            const RoleFacts& back = factsOf(::Uml::peerRole(end), hold);
            if (!back.maxOne) continue;
            for (const ObjectHandle& x : linksOf(c, end, TARGETFROMCLASS))
                if (linksOf(x, ::Uml::peerRole(end), LINKS).size() > 1) refuseCopiedSecondPeer(x, back.name, holder);
        }
        for (ObjectHandle& d : copiesOf(c)) work.push_back(std::move(d));
    }
}

namespace {

// The roles over which an object of the class reaches at most one peer, each
// with the mode its links are read in and whether links to objects outside a
// copy count (a copy writes them: its own references and sets).
struct OnePeerRole {
    ::Uml::AssociationRole role;
    int mode;
    bool outsideCounts;
};

const std::vector<OnePeerRole>& onePeerRoles(const ::Uml::Class& cls,
                                             std::shared_ptr<const std::vector<OnePeerRole>>& hold) {
    hold = metamemo::memo<std::vector<OnePeerRole>>(cls, metamemo::Slot::OnePeerRoles, [&] {
        std::vector<OnePeerRole> roles;
        auto walk = metamemo::associationWalk(cls);
        for (const metamemo::RolePair& rp : *walk) {
            std::shared_ptr<const RoleFacts> factsHold;
            const RoleFacts& facts = factsOf(rp.peer, factsHold);
            if (!facts.maxOne) continue;
            roles.push_back({rp.peer, facts.linkClass ? LINKS : PEERS, !facts.linkClass && facts.plain != Owners::Peers});
        }
        return roles;
    });
    return *hold;
}

}  // namespace

void checkCopiedHoldOnePeer(const std::vector<ObjectHandle>& objects) {
    std::unordered_set<ObjectKey, ObjectKeyHash> inside;  // filled when first asked
    auto countInside = [&](const std::vector<ObjectHandle>& links) {
        if (inside.empty())
            for (const ObjectHandle& x : objects) inside.insert(keyOf(x));
        return static_cast<size_t>(
            std::count_if(links.begin(), links.end(), [&](const ObjectHandle& l) { return inside.count(keyOf(l)) != 0; }));
    };
    for (const ObjectHandle& o : objects) {
        std::shared_ptr<const std::vector<OnePeerRole>> hold;
        for (const OnePeerRole& r : onePeerRoles(o.type(), hold)) {
            const std::vector<ObjectHandle> links = linksOf(o, r.role, r.mode);
            if (links.size() <= 1) continue;
            checkPeerCount(o.implementation(), r.role, r.mode, r.outsideCounts ? links.size() : countInside(links));
        }
        // A link object has one end over each of its roles; a file may still
        // give it two, of which a copy could keep only one. An end out of the
        // copied hierarchy is not copied, so only those inside count.
        const auto ends = linkEndRoles(o.type());  // an unsealed diagram's answer lives as long as this
        for (const ::Uml::AssociationRole& end : *ends) {
            const std::vector<ObjectHandle> links = linksOf(o, end, TARGETFROMCLASS);
            if (links.size() <= 1) continue;
            const size_t count = countInside(links);
            if (count > 1)
                refuseSecondPeer(o, ::Uml::effectiveRoleName(end), std::to_string(count) + " were given");
        }
    }
}

bool reachesOnePeer(const ::Uml::AssociationRole& role) {
    std::shared_ptr<const RoleFacts> hold;
    return factsOf(role, hold).maxOne;
}

bool linksThroughObjects(const ::Uml::AssociationRole& role) {
    std::shared_ptr<const RoleFacts> hold;
    return factsOf(role, hold).linkClass;
}

namespace {

// A link the owner gains that leads out of a follower's archetype leads
// there from the follower too: the object it leads to would hold two peers.
// `hasNow()` gives the owner's links before the write.
template <class Follower, class Has>
void checkFollowersHoldOnePeer(const ::Uml::AssociationRole& role, std::vector<Follower>& followers, Has&& hasNow,
                               const std::vector<ObjectHandle>& gained, const ObjectHandle& owner) {
    if (followers.empty() || gained.empty()) return;
    std::shared_ptr<const RoleFacts> hold, holdBack;
    const RoleFacts& facts = factsOf(role, hold);
    const RoleFacts& back = factsOf(facts.peer, holdBack);
    if (!back.maxOne || !facts.keepsOutside) return;
    const std::vector<ObjectImplementation*>& has = hasNow();
    for (const ObjectHandle& x : gained) {
        if (std::any_of(has.begin(), has.end(), [&](ObjectImplementation* h) { return ObjectHandle(h->clone()) == x; }))
            continue;
        for (Follower& f : followers)
            if (f.map(x.implementation(), true) == x)
                refuseCopiedSecondPeer(x, back.name, owner);
    }
}

// A peer given to `self` over a role whose other side holds one leaves its
// previous partner, whose links the write does not name: neither that
// partner nor the copies that followed it hold what is known of them.
void forgetPreviousPartners(const ObjectHandle& self, const RoleFacts& facts, const ::Uml::AssociationRole& role,
                            const std::vector<ObjectImplementation*>& peers) {
    Knowledge& known = Knowledge::now();
    if (!known.anyFollowing(self)) return;
    for (ObjectImplementation* p : peers) {
        if (isNullImpl(p)) continue;
        for (const ObjectHandle& q : linksOf(ObjectHandle(p->clone()), facts.peer, PEERS))
            if (q != self) known.forgetWithCopies(q, role);
    }
}

// A write passed down to no copy: a derive's write of its new copies, or a
// pass-down's of a copy, which it learns once written. What the write
// changes beyond that is no longer known to follow.
void forgetWrittenAsIs(ObjectImplementation* holder, const ::Uml::AssociationRole& role, int mode,
                       const std::vector<ObjectImplementation*>& peers) {
    ObjectHandle self(holder->clone());
    Knowledge& known = Knowledge::now();
    if (!known.anyFollowing(self)) return;
    std::shared_ptr<const RoleFacts> hold, holdBack;
    const RoleFacts& facts = factsOf(role, hold);
    if (facts.linkClass) return;
    if (passingDown == 0) {
        known.forget(self, role);
        if (facts.plain != Owners::Holder) {
            for (const ObjectHandle& p : linksOf(self, role, mode)) known.forget(p, facts.peer);
            for (ObjectImplementation* p : peers)
                if (!isNullImpl(p)) known.forget(ObjectHandle(p->clone()), facts.peer);
        }
    }
    if (facts.plain != Owners::Peers && factsOf(facts.peer, holdBack).maxOne)
        forgetPreviousPartners(self, facts, role, peers);
}

// The objects one of the lists holds and the other does not: few, where a
// list is written one link at a time.
std::vector<ObjectHandle> inOneOnly(const std::vector<ObjectHandle>& a, const std::vector<ObjectHandle>& b) {
    const std::vector<ObjectKey> keysA = sortedKeys(a), keysB = sortedKeys(b);
    std::vector<ObjectKey> apart;
    std::set_symmetric_difference(keysA.begin(), keysA.end(), keysB.begin(), keysB.end(), std::back_inserter(apart));
    std::vector<ObjectHandle> out;
    if (apart.empty()) return out;
    for (const std::vector<ObjectHandle>* list : {&a, &b})
        for (const ObjectHandle& o : *list)
            if (std::binary_search(apart.begin(), apart.end(), keyOf(o))) out.push_back(o);
    return out;
}

// The lists that a pass-down's writes of copies change from their other side
// (over a role whose two ends own their lists): the list of a copy that
// follows, or that of a peer whose link to such a copy the pass-down made or
// took away. A copy of such a list's object follows it no longer, unless each
// of those changes reached it alike: a later write of the object's links
// would be passed down to a copy whose links differ, giving it links nobody
// wrote. One known to follow is forgotten at once, and none is learned to
// follow for the rest of the pass-down: its work may come to a copy noted
// before the write after the change, and what is known must not hang on
// which comes first.
class ChangedAside {
public:
    // The roles of the pass-down's owners, over which it learns copies.
    explicit ChangedAside(std::vector<uint32_t> learnedRoles) : learned_(std::move(learnedRoles)) {}

    // A write of the pass-down changed `changed`'s links over `role`. `next`
    // are the copies that take the same write in turn (those for which
    // `takes` holds), and make or take away the same link to `changed`'s
    // copy in them. `keepOutside` as for the role they write.
    template <class Follower, class Takes>
    void note(const ObjectHandle& changed, const ::Uml::AssociationRole& role, std::vector<Follower>& next,
              bool keepOutside, Takes&& takes) {
        Knowledge& known = Knowledge::now();
        const bool learns = learnsOver(role);
        if (!learns && !known.mayFollow(changed, role)) return;
        std::unordered_set<ObjectKey, ObjectKeyHash> alike;
        for (Follower& f : next)
            if (takes(f))
                if (ObjectHandle m = f.map(changed.implementation(), keepOutside)) alike.insert(keyOf(m));
        if (learns) {
            auto [at, first] = changed_.try_emplace(std::make_pair(keyOf(changed), role.uniqueId()), alike);
            if (!first)
                for (auto k = at->second.begin(); k != at->second.end();)
                    k = alike.count(*k) ? std::next(k) : at->second.erase(k);
        }
        if (!known.mayFollow(changed, role)) return;
        for (const ObjectHandle& c : copiesOf(changed))
            if (!alike.count(keyOf(c))) known.forget(c, role);
    }

    // Whether a copy in the object's model may follow over the role, known
    // already or learned by the pass-down: where none may, a change of a
    // list over it leaves nothing behind.
    bool mayFollow(const ObjectHandle& inModel, const ::Uml::AssociationRole& role) {
        return learnsOver(role) || Knowledge::now().mayFollow(inModel, role);
    }

    // Whether `copy` of `from` missed a change of `from`'s links over `role`.
    bool leftBehind(const ObjectHandle& copy, const ObjectHandle& from, const ::Uml::AssociationRole& role) const {
        if (changed_.empty()) return false;
        auto at = changed_.find(std::make_pair(keyOf(from), role.uniqueId()));
        return at != changed_.end() && !at->second.count(keyOf(copy));
    }

private:
    bool learnsOver(const ::Uml::AssociationRole& role) const {
        return std::find(learned_.begin(), learned_.end(), role.uniqueId()) != learned_.end();
    }

    std::vector<uint32_t> learned_;
    // By object and role: the copies that took every change alike.
    std::map<std::pair<ObjectKey, uint32_t>, std::unordered_set<ObjectKey, ObjectKeyHash>> changed_;
};

}  // namespace

DerivedLinks::DerivedLinks() : active_(paused == 0) {}

DerivedLinks::DerivedLinks(ObjectImplementation* holder, const ::Uml::AssociationRole& role, int mode,
                           const std::vector<ObjectImplementation*>& peers, bool mayHoldCopies,
                           const std::vector<ObjectImplementation*>* holderLinks)
    : active_(paused == 0 && mayHoldCopies) {
    if (!active_) {
        if (mayHoldCopies) forgetWrittenAsIs(holder, role, mode, peers);
        return;
    }
    std::shared_ptr<const RoleFacts> hold, holdBack;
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
    LinksOnDemand linksBefore(self, role, mode, holderLinks);
    const bool backMaxOne = !facts.linkClass && holderOwns && factsOf(facts.peer, holdBack).maxOne;
    if (backMaxOne) forgetPreviousPartners(self, facts, role, peers);
    // The peers as handles, where a check or the peers' own links look at
    // them: a write of many members over a role of many sets needs none.
    std::vector<ObjectHandle> given;
    if (peersOwn || facts.linkClass || backMaxOne)
        for (ObjectImplementation* p : peers)
            if (!isNullImpl(p)) given.emplace_back(p->clone());
    if (holderOwns) {
        noteOwner(self, role, mode, linksBefore, given);
        // The writer's own links are the peers it writes, each once.
        if (noted_ && !noted_->owners.empty() && noted_->owners.back().object == self)
            noted_->owners.back().written = std::make_unique<std::vector<ObjectImplementation*>>(eachOnce(peers));
    }
    if (peersOwn) {
        std::set<ObjectHandle> touched;
        std::set<ObjectKey> had;
        for (ObjectImplementation* l : linksBefore()) {
            touched.insert(ObjectHandle(l->clone()));
            if (!facts.linkClass) had.insert(keyOf(l));
        }
        for (const ObjectHandle& p : given) touched.insert(p);
        const std::vector<ObjectHandle> gained{self};
        if (facts.linkClass) {
            for (const ObjectHandle& p : touched) note(p, facts.peer, peerMode, gained);
        } else {
            std::set<ObjectKey> gets;
            for (const ObjectHandle& p : given) gets.insert(keyOf(p));
            for (const ObjectHandle& p : touched) {
                const bool gains = gets.count(keyOf(p)) > 0;
                if (gains == (had.count(keyOf(p)) > 0)) continue;  // linked before and after
                noteLinksOf(p, facts.peer, peerMode, gained, std::make_unique<Change>(Change{self, gains}));
            }
        }
    }
    if (facts.linkClass) checkCopiesOfEnds(self, mode, given);
}

void DerivedLinks::checkCopiesOfEnds(const ObjectHandle& holder, int mode, const std::vector<ObjectHandle>& given,
                                     const std::vector<ObjectHandle>& destroyed) {
    if (!noted_ || noted_->owners.empty()) return;
    // The end each noted link object has after the write: the one it is
    // given, the end that takes it, or none.
    auto endAfter = [&](const Owner& o) {
        if (mode == TARGETFROMCLASS) return given.empty() ? ObjectHandle() : given.front();
        return std::find(given.begin(), given.end(), o.object) != given.end() ? holder : ObjectHandle();
    };
    // The copies of a copy that follow it follow the change too, once it is
    // passed down to it: looked at here, before anything changes.
    // The copies that let go of their end are written first (passDownNoted).
    std::set<ObjectHandle> leaving;
    for (std::vector<ObjectHandle> gone = destroyed; !gone.empty();) {
        ObjectHandle d = std::move(gone.back());
        gone.pop_back();
        for (ObjectHandle& c : copiesOf(d))
            if (leaving.insert(c).second) gone.push_back(std::move(c));
    }
    for (Owner& o : noted_->owners) {
        if (endAfter(o)) continue;
        std::vector<Follower*> work;
        for (Follower& f : o.followers) work.push_back(&f);
        while (!work.empty()) {
            Follower* f = work.back();
            work.pop_back();
            leaving.insert(f->copy);
            for (Follower& g : followersOfCopy(*f, o.role, o.mode)) work.push_back(&g);
        }
    }
    for (Owner& o : noted_->owners) {
        const ObjectHandle x = endAfter(o);
        if (!x) continue;
        std::shared_ptr<const RoleFacts> hold, holdBack;
        const RoleFacts& facts = factsOf(o.role, hold);
        const RoleFacts& back = factsOf(facts.peer, holdBack);
        if (!back.maxOne) continue;
        // Each copy with the end its archetype takes, at every depth.
        std::vector<std::pair<Follower*, ObjectHandle>> work;
        for (Follower& f : o.followers) work.emplace_back(&f, x);
        while (!work.empty()) {
            auto [f, end] = std::move(work.back());
            work.pop_back();
            const ObjectHandle mapped = f->map(end.implementation(), true);
            if (!mapped || mapped == end) continue;  // none, or out of the archetype (note)
            for (const ObjectHandle& link : linksOf(mapped, facts.peer, LINKS))
                if (link != f->copy && !leaving.count(link))
                    refuseCopiedSecondPeer(mapped, back.name, o.object);
            for (Follower& g : followersOfCopy(*f, o.role, o.mode)) work.emplace_back(&g, mapped);
        }
    }
}

DerivedLinks::~DerivedLinks() = default;

void DerivedLinks::note(const ObjectHandle& owner, const ::Uml::AssociationRole& role, int mode,
                        const std::vector<ObjectHandle>& gained) {
    noteLinksOf(owner, role, mode, gained, nullptr);
}

void DerivedLinks::noteLinksOf(const ObjectHandle& owner, const ::Uml::AssociationRole& role, int mode,
                               const std::vector<ObjectHandle>& gained, std::unique_ptr<Change> change) {
    LinksOnDemand linksBefore(owner, role, mode);
    noteOwner(owner, role, mode, linksBefore, gained, std::move(change));
}

template <class Links>
void DerivedLinks::noteOwner(const ObjectHandle& owner, const ::Uml::AssociationRole& role, int mode,
                             Links&& linksBefore, const std::vector<ObjectHandle>& gained,
                             std::unique_ptr<Change> change) {
    if (!active_) return;
    written_.emplace_back(owner, role.uniqueId());
    // Written itself, the owner may no longer hold its own archetype's links.
    Knowledge::now().forget(owner, role);
    std::vector<Follower> followers =
        followersOf<Follower>(owner, role, mode, [this]() -> CopyIndex& { return noted().index; }, linksBefore,
                              change != nullptr);
    if (followers.empty()) return;
    if (!gained.empty()) {
        checkFollowersHoldOnePeer(role, followers, linksBefore, gained, owner);
        checkDeeperFollowers(role, mode, followers, gained);
    }
    noted_->owners.push_back(Owner{owner, role, mode, std::move(followers), nullptr, std::move(change)});
}

DerivedLinks::Noted& DerivedLinks::noted() {
    if (!noted_) noted_ = std::make_unique<Noted>();
    return *noted_;
}

bool DerivedLinks::isWritten(const ObjectHandle& o, const ::Uml::AssociationRole& role) {
    const std::pair<ObjectHandle, uint32_t> key(o, role.uniqueId());
    // Most writes change one or two owners; a write of a long list from the
    // side that does not own the links changes one per peer.
    if (written_.size() <= 8) return std::find(written_.begin(), written_.end(), key) != written_.end();
    if (!writtenSorted_) {
        std::sort(written_.begin(), written_.end());
        writtenSorted_ = true;
    }
    return std::binary_search(written_.begin(), written_.end(), key);
}

void DerivedLinks::checkDeeperFollowers(const ::Uml::AssociationRole& role, int mode,
                                        std::vector<Follower>& followers, const std::vector<ObjectHandle>& gained) {
    std::shared_ptr<const RoleFacts> hold, holdBack;
    const RoleFacts& facts = factsOf(role, hold);
    if (!facts.keepsOutside || !factsOf(facts.peer, holdBack).maxOne) return;
    // A copy's own followers are found and written only as the change is
    // passed down, after the first copies are written: what they would take
    // is checked here, before anything changes. Derived objects do not
    // derive from each other in a cycle, so the walk ends.
    struct Level {
        std::vector<Follower>* followers;
        std::vector<ObjectHandle> gained;
    };
    std::vector<Level> work{{&followers, gained}};
    while (!work.empty()) {
        Level level = std::move(work.back());
        work.pop_back();
        for (Follower& f : *level.followers) {
            std::vector<ObjectHandle> mapped;
            for (const ObjectHandle& x : level.gained)
                if (ObjectHandle m = f.map(x.implementation(), true)) mapped.push_back(std::move(m));
            if (mapped.empty()) continue;
            std::vector<Follower>& next = followersOfCopy(f, role, mode);
            if (next.empty()) continue;
            checkFollowersHoldOnePeer(
                role, next, [&]() -> const auto& { return f.implsBefore(role, mode); }, mapped, f.copy);
            work.push_back(Level{&next, std::move(mapped)});
        }
    }
}

std::vector<DerivedLinks::Follower>& DerivedLinks::followersOfCopy(Follower& f, const ::Uml::AssociationRole& role,
                                                                   int mode) {
    if (!f.following)
        f.following = std::make_unique<std::vector<Follower>>(followersOf<Follower>(
            f.copy, role, mode, [this]() -> CopyIndex& { return noted_->index; }, [&]() -> const auto& { return f.implsBefore(role, mode); }));
    return *f.following;
}

void DerivedLinks::passDownNoted() {
    std::vector<Owner>& owners = noted_->owners;
    if (owners.empty()) return;
    // Each copy is written here, with the followers of its own noted first:
    // the writes themselves pass nothing down.
    Pause pause;
    // What is learned of the copies stands only where every copy was
    // written and the write named every link it changed.
    struct Learning {
        ObjectHandle inModel;
        explicit Learning(ObjectHandle o) : inModel(std::move(o)) { ++passingDown; }
        ~Learning() {
            --passingDown;
            if (std::uncaught_exceptions() > 0) Knowledge::now().forgetFollowing(inModel);
        }
    } learning(owners.front().object);
    struct Pending {
        ObjectHandle object;
        ::Uml::AssociationRole role;
        int mode;
        std::vector<ObjectHandle> links;
        std::vector<ObjectHandle> before;  // the copy's links when it was found to follow, if read
        bool beforeRead;
        // A change of one link instead (Change): the copy gains or loses
        // `peer`, written from its side; null where the archetype's link
        // leads nowhere from the copy.
        std::unique_ptr<Change> change;
        ObjectHandle from;  // the archetype whose links changed
        // Others that lead where `peer` does from the copy: one linked to
        // `from` keeps the link there.
        std::vector<ObjectHandle> rivals;
    };
    std::vector<Pending> work;
    auto plan = [&](std::vector<Follower>& followers, const ObjectHandle& from,
                    const std::vector<ObjectImplementation*>& links, const ::Uml::AssociationRole& role, int mode) {
        for (auto f = followers.rbegin(); f != followers.rend(); ++f)
            work.push_back(Pending{std::move(f->copy), role, mode, f->map.all(links, role), std::move(f->links), f->read,
                                   nullptr, from, {}});
    };
    auto planChange = [&](std::vector<Follower>& followers, const ObjectHandle& from, const Change& change,
                          const ::Uml::AssociationRole& role, int mode) {
        std::shared_ptr<const RoleFacts> hold;
        const bool keepOutside = factsOf(role, hold).keepsOutside;
        for (auto f = followers.rbegin(); f != followers.rend(); ++f) {
            ObjectHandle peer = f->map(change.peer.implementation(), keepOutside);
            std::vector<ObjectHandle> rivals;
            if (peer && !change.gains)
                for (const ObjectHandle& y : {peer, peer.archetype()})
                    if (y && y != change.peer && f->map(y.implementation(), keepOutside) == peer) rivals.push_back(y);
            work.push_back(Pending{std::move(f->copy), role, mode, {}, {}, false,
                                   std::make_unique<Change>(Change{std::move(peer), change.gains}), from,
                                   std::move(rivals)});
        }
    };
    // A copy that lets go of a link object's end is written before any
    // that takes one: the end may be the same, and it holds one.
    std::vector<std::vector<ObjectHandle>> read(owners.size());
    std::vector<std::vector<ObjectImplementation*>> after(owners.size());
    for (size_t i = 0; i < owners.size(); ++i) {
        if (owners[i].change) continue;
        if (owners[i].written) {
            after[i] = *owners[i].written;
        } else {
            read[i] = linksOf(owners[i].object, owners[i].role, owners[i].mode);
            after[i] = implementationsOf(read[i]);
        }
    }
    for (bool letsGo : {false, true})
        for (size_t i = owners.size(); i-- > 0;) {
            Owner& o = owners[i];
            if ((o.mode == TARGETFROMCLASS && after[i].empty()) != letsGo) continue;
            if (o.change)
                planChange(o.followers, o.object, *o.change, o.role, o.mode);
            else
                plan(o.followers, o.object, after[i], o.role, o.mode);
        }
    std::vector<uint32_t> roles;
    for (const Owner& o : owners)
        if (std::find(roles.begin(), roles.end(), o.role.uniqueId()) == roles.end()) roles.push_back(o.role.uniqueId());
    ChangedAside aside(std::move(roles));
    owners.clear();
    auto index = [this]() -> CopyIndex& { return noted_->index; };
    Knowledge& following = Knowledge::now();
    while (!work.empty()) {
        Pending p = std::move(work.back());
        work.pop_back();
        if (isWritten(p.object, p.role)) continue;
        std::shared_ptr<const RoleFacts> hold;
        const RoleFacts& facts = factsOf(p.role, hold);
        // A copy the write itself writes takes nothing passed down (above).
        auto takes = [&](const Follower& f) { return !isWritten(f.copy, p.role); };
        auto learn = [&] {
            if (!aside.leftBehind(p.object, p.from, p.role)) following.learnFollows(p.object, p.role);
        };
        if (p.change) {
            const ObjectHandle& peer = p.change->peer;
            std::vector<ObjectHandle> peerLinks;
            bool linked = false, changes = false;
            if (peer) {
                peerLinks = linksOf(peer, facts.peer, PEERS);
                linked = std::find(peerLinks.begin(), peerLinks.end(), p.object) != peerLinks.end();
                auto keptThere = [&](const ObjectHandle& y) {
                    const std::vector<ObjectHandle> ys = y == peer ? peerLinks : linksOf(y, facts.peer, PEERS);
                    return std::find(ys.begin(), ys.end(), p.from) != ys.end();
                };
                changes = p.change->gains ? !linked
                                          : linked && std::none_of(p.rivals.begin(), p.rivals.end(), keptThere);
            }
            if (!changes) {
                // Lost where the copy held none: it did not follow after all.
                if (!peer || p.change->gains || linked) learn();
                continue;
            }
            std::vector<Follower> next = followersOf<Follower>(p.object, p.role, p.mode, index,
                                                               LinksOnDemand(p.object, p.role, p.mode), true);
            if (p.change->gains)
                peerLinks.push_back(p.object);
            else
                peerLinks.erase(std::find(peerLinks.begin(), peerLinks.end(), p.object));
            writeLinks(peer, facts.peer, peerLinks, PEERS);
            learn();
            aside.note(peer, facts.peer, next, facts.keepsOutside, takes);
            if (!next.empty()) planChange(next, p.object, *p.change, p.role, p.mode);
            continue;
        }
        std::vector<ObjectHandle> current = facts.changedOnlyByItsOwnWrites && p.beforeRead
                                                ? std::move(p.before)
                                                : linksOf(p.object, p.role, p.mode);
        if (sameObjects(current, p.links)) {
            learn();
            continue;
        }
        const std::vector<ObjectImplementation*> currentImpls = implementationsOf(current);
        std::vector<Follower> next = followersOf<Follower>(p.object, p.role, p.mode, index,
                                                           [&]() -> const auto& { return currentImpls; });
        writeLinks(p.object, p.role, p.links, p.mode);
        learn();
        // Over a role whose other end owns its list too, the peers the copy
        // gains and loses change theirs.
        if (!facts.linkClass && facts.plain == Owners::Both && aside.mayFollow(p.object, facts.peer))
            for (const ObjectHandle& q : inOneOnly(current, p.links))
                aside.note(q, facts.peer, next, facts.keepsOutside, takes);
        // What the copy holds now is what it was given.
        if (!next.empty()) plan(next, p.object, implementationsOf(p.links), p.role, p.mode);
    }
}

TreeChange::TreeChange(Kind kind, ObjectImplementation* object) : kind_(kind), model_(0), exceptions_(-1) {
    // Objects are made, moved and deleted on every hot path there is: where
    // nothing is known, this asks nothing of the object but its model, and
    // its end looks for no failure, which would have nothing to drop; a move
    // of an object of which nothing is known asks for its id, and drops
    // nothing.
    Knowledge& known = Knowledge::now();
    if (isNullImpl(object)) {
        kind_ = Made;
    } else {
        model_ = object->networkOrder();
    }
    if (!known.idle()) {
        exceptions_ = std::uncaught_exceptions();
        if (kind_ == Restored) known.dropModel(model_);
        if (kind_ == Moved && known.mayKnowBelow(object, model_)) {
            begin({ObjectHandle(object->clone())});
            return;
        }
    }
    known.beginChange(kind_ == Made);
}

TreeChange::TreeChange(ObjectImplementation* parent, const ::Uml::CompositionChildRole& role,
                       const std::vector<ObjectImplementation*>& children)
    : kind_(Moved), model_(0), exceptions_(std::uncaught_exceptions()) {
    std::vector<ObjectHandle> tops;
    for (ObjectImplementation* o : children)
        if (!isNullImpl(o)) tops.emplace_back(o->clone());
    model_ = parent->networkOrder();
    if (Knowledge::now().knowsModel(model_)) {
        try {
            for (ObjectHandle& c : handleList(parent->getChildren(role, ::Uml::Class()))) tops.push_back(std::move(c));
        } catch (const ardo_exception&) {
            Knowledge::now().dropModel(model_);  // refused by the change too
        }
    }
    begin(tops);
}

void TreeChange::begin(const std::vector<ObjectHandle>& tops) {
    Knowledge& known = Knowledge::now();
    if (tops.empty()) {
        kind_ = Made;
    } else {
        model_ = tops.front().implementation()->networkOrder();  // asks for no id
    }
    if (kind_ == Restored) known.dropModel(model_);
    if (kind_ == Moved && known.knowsModel(model_)) {
        try {
            dropBelow(tops);
        } catch (const ardo_exception&) {
            // An object the backend refuses to walk (a deleted one): the
            // change is refused too, and what is known goes all the same.
            known.dropModel(model_);
        }
    }
    known.beginChange(kind_ == Made);
}

// What is known of the objects, their subtrees and the objects derived from
// any of them, which a move places anew, deletes or gives new copies. It
// also changes where the links that lead into it lead from the copies of
// their owners: those copies may no longer follow. A copy is known to follow
// only once where each of its archetype's links leads was learned, so the
// owners are looked for among the links of the objects known here: a move
// costs what is known of what it moves, not the size of its subtree.
void TreeChange::dropBelow(const std::vector<ObjectHandle>& tops) const {
    Knowledge& known = Knowledge::now();
    std::vector<ObjectKey> keys;
    keys.reserve(tops.size());
    for (const ObjectHandle& top : tops) {
        ObjectKey key;
        if (knownKeyOf(top, key)) keys.push_back(key);
    }
    const std::vector<ObjectKey> reached = known.reach(keys);
    if (reached.empty()) return;
    if (known.anyFollowing(tops.front())) {
        // The objects known here, as handles: the known part of the tree
        // and of the copies, walked down from the tops.
        std::vector<ObjectHandle> work(tops.rbegin(), tops.rend());
        std::unordered_map<uint32_t, std::unordered_set<ObjectKey, ObjectKeyHash>> walked;  // by role
        while (!work.empty()) {
            const ObjectHandle o = std::move(work.back());
            work.pop_back();
            ObjectKey key;
            if (!knownKeyOf(o, key)) continue;
            const Knowledge::Visit visit = known.visit(key);
            if (!visit.first) continue;
            auto walk = metamemo::associationWalk(o.type());
            for (const metamemo::RolePair& rp : *walk) {
                std::shared_ptr<const RoleFacts> hold;
                const RoleFacts& facts = factsOf(rp.peer, hold);
                if (facts.linkClass || facts.plain == Owners::Holder || !known.mayFollow(o, facts.peer)) continue;
                for (const ObjectHandle& owner : linksOf(o, rp.peer, PEERS))
                    known.forgetWithCopies(owner, facts.peer, &walked[facts.peer.uniqueId()]);
            }
            if (visit.children)
                for (ObjectHandle& c : handleList(o.implementation()->getChildren(noChildRole, ::Uml::Class())))
                    work.push_back(std::move(c));
            if (visit.copies)
                for (ObjectHandle& c : copiesOf(o)) work.push_back(std::move(c));
        }
    }
    known.drop(reached);
}

void forgetModel(uint64_t model) { Knowledge::now().dropModel(model); }

TreeChange::~TreeChange() {
    Knowledge& known = Knowledge::now();
    known.endChange();
    if (kind_ == Restored || (exceptions_ >= 0 && std::uncaught_exceptions() > exceptions_)) {
        // A change that failed halfway may have changed anything it reached.
        known.dropModel(model_);
    }
}

DerivedLinks::Pause::Pause() { ++paused; }
DerivedLinks::Pause::~Pause() { --paused; }

struct DerivedLinks::Spare::Copies {
    ByObject<bool> keys;
};

DerivedLinks::Spare::Spare(const AssociationMap& copies) : map_(copies), previous_(spared) { spared = this; }

bool DerivedLinks::Spare::spares(const ObjectHandle& o) const {
    if (!copies_) {
        copies_ = std::make_unique<Copies>();
        for (const auto& [source, copy] : map_)
            if (source != copy) copies_->keys.emplace(keyOf(copy), true);
    }
    return copies_->keys.count(keyOf(o)) != 0;
}

DerivedLinks::Spare::~Spare() { spared = previous_; }

}  // namespace Ardo
