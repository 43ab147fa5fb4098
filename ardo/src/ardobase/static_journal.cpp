// The in-memory store's journal (static_journal.h).
#include "ardobase/static_journal.h"

#include <algorithm>
#include <iterator>

#include "ardo/data_network.h"

namespace Ardo {
namespace store {

namespace {

StaticObject::AttrValue copyOf(const StaticObject::AttrValue& v) {
    using V = StaticObject::AttrValue;
    switch (v.kind()) {
        case StaticObject::StringKind: return V(v.attr(), v.text());
        case StaticObject::BooleanKind: return V(v.attr(), v.boolean());
        case StaticObject::IntegerKind: return V(v.attr(), v.integer());
        case StaticObject::RealKind: return V(v.attr(), v.real());
        case StaticObject::StringArrayKind: return V(v.attr(), v.texts());
        case StaticObject::BooleanArrayKind: return V(v.attr(), v.booleans());
        case StaticObject::IntegerArrayKind: return V(v.attr(), v.integers());
        default: return V(v.attr(), v.reals());
    }
}

template <class Lists>
bool holdsList(const Lists& lists, uint32_t role) {
    return std::any_of(lists.begin(), lists.end(), [&](const auto& l) { return l.first == role; });
}

}  // namespace

std::vector<Journal*> Journal::running_;

Journal::Journal(const DataNetwork* network, StaticObject* root)
    : network_(network->uniqueId()), root_(root), firstNew_(upcomingObjectId()) {
    for (auto it = running_.rbegin(); it != running_.rend(); ++it)
        if ((*it)->network_ == network_) {
            outer_ = *it;
            break;
        }
    running_.push_back(this);
}

Journal::~Journal() {
    if (!ended_ && outer_ && modelStillOpen()) {
        try {
            keepIn(*outer_);
        } catch (...) {
            // The outer run can then take back only what it noted itself.
        }
    }
    running_.erase(std::find(running_.begin(), running_.end(), this));
    release();
}

bool Journal::modelStillOpen() const {
    const DataNetwork* network = DataNetwork::NetworkById(network_);
    return network && network->GetRootObject().implementation() == root_.get();
}

uint32_t Journal::networkOf(const StaticObject* o) {
    const DataNetwork* network = o->getDataNetwork();
    return network ? network->uniqueId() : noNetwork;
}

Journal* Journal::runKeeping(const StaticObject* o) {
    const uint32_t network = networkOf(o);
    if (network == noNetwork) return nullptr;
    for (auto it = running_.rbegin(); it != running_.rend(); ++it)
        if ((*it)->network_ == network) return (*it)->keeps(o) ? *it : nullptr;
    return nullptr;
}

Journal::Image& Journal::imageOf(StaticObject* o) {
    auto [at, fresh] = images_.try_emplace(o);
    if (fresh) o->clone();
    return at->second;
}

void Journal::imageChildren(Image& image, const StaticObject* parent) {
    image.children = true;
    // Before the first move of a child that was there, the only children
    // that were not are the ones the run made, which simply go again.
    for (const auto& entry : parent->children_)
        if (keeps(entry.second)) image.childOrder.emplace_back(entry.first, entry.second);
}

void Journal::notePlace(StaticObject* parent, StaticObject* child) {
    // The child may be out of every tree next (a deletion takes subtrees
    // apart from the top), where it would find no network of its own: it
    // keeps the one it had for the objects below it to find.
    if (child->networkId_ == StaticObject::noNetwork) {
        const uint32_t network = networkOf(parent);
        if (network != noNetwork) child->networkId_ = network;
    }
    Journal* run = runKeeping(child);
    if (!run) return;
    run->imageOf(child).moved = true;
    if (!run->keeps(parent)) return;
    Image& p = run->imageOf(parent);
    if (!p.children) run->imageChildren(p, parent);
}

void Journal::noteRelations(StaticObject* o) {
    Journal* run = runKeeping(o);
    if (!run) return;
    Image& image = run->imageOf(o);
    if (image.relations) return;
    image.relations = true;
    image.archetype = o->archetype_;
    image.removed = o->removed_;
}

void Journal::noteValues(StaticObject* o) {
    Journal* run = runKeeping(o);
    if (!run) return;
    Image& image = run->imageOf(o);
    if (image.values) return;
    image.values = true;
    image.attrs.reserve(o->attrs_.size());
    for (const StaticObject::AttrValue& v : o->attrs_) image.attrs.push_back(copyOf(v));
    if (o->desynched_) image.desynched = std::make_unique<std::vector<uint32_t>>(*o->desynched_);
}

void Journal::noteLinked(StaticObject* owner, uint32_t role, AssocList::iterator entry) {
    // The entry holds a reference on its peer, whose mirror holds one on the
    // owner: the owner lives as long as the entry.
    if (Journal* run = runKeeping(owner)) run->newEntries_.emplace(&*entry, NewEntry{owner, role, entry});
}

bool Journal::noteSetAside(StaticObject* owner, uint32_t role, AssocList& list, AssocList::iterator entry) {
    Journal* run = runKeeping(owner);
    if (!run) return false;
    auto fresh = run->newEntries_.find(&*entry);
    if (fresh != run->newEntries_.end()) {
        run->newEntries_.erase(fresh);
        return false;
    }
    Image& image = run->imageOf(owner);
    // Entries are put in at the end: until one that was there goes, those
    // that were there keep their order.
    if (!holdsList(image.lists, role)) {
        std::vector<AssocList::iterator> was;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (!run->newEntries_.count(&*it)) was.push_back(it);
        image.lists.emplace_back(role, std::move(was));
    }
    run->setAsideOwners_.emplace(&*entry, owner);
    run->setAside_.splice(run->setAside_.end(), list, entry);
    return true;
}

void Journal::noteMade(StaticObject* o) {
    const DataNetwork* network = o->getDataNetwork();
    if (!network) return;
    for (auto it = running_.rbegin(); it != running_.rend(); ++it)
        if ((*it)->network_ == network->uniqueId()) {
            (*it)->made_.push_back(o);
            o->clone();
            return;
        }
}

void Journal::noteDeleted(StaticObject* o) {
    // An object made and deleted within a run has nothing left to take back:
    // once as many have gone as are left, those gone are let go, so that
    // objects made and deleted again and again take no more room than those
    // that live.
    Journal* run = running_.back();
    if (run->keeps(o)) return;
    if (++run->madeGone_ * 2 <= run->made_.size()) return;
    std::vector<StaticObject*> gone;
    auto live = std::partition(run->made_.begin(), run->made_.end(), [](StaticObject* n) { return !n->removed_; });
    gone.assign(live, run->made_.end());
    run->made_.erase(live, run->made_.end());
    run->madeGone_ = 0;
    for (StaticObject* n : gone) n->release();
}

void Journal::takeBack() noexcept {
    ended_ = true;
    if (!modelStillOpen()) return;
    // References taken and given up as objects and entries come back or go,
    // settled once everything is in place: until then the journal holds
    // every object it touches.
    std::vector<StaticObject*> gained, lost;
    try {
        // Links: the entries the run put into lists of objects that were
        // there go, and those it took out come back, each list in its order.
        for (auto& [node, e] : newEntries_) {
            auto list = e.owner->associations_.find(e.role);
            lost.push_back(e.entry->peer);
            list->second.erase(e.entry);
            if (list->second.empty()) e.owner->associations_.erase(list);
        }
        newEntries_.clear();
        for (auto& [o, image] : images_) {
            for (auto& [role, entries] : image.lists) {
                AssocList& list = o->associations_[role];
                for (AssocList::iterator entry : entries) {
                    if (setAsideOwners_.erase(&*entry)) {
                        list.splice(list.end(), setAside_, entry);
                        gained.push_back(entry->peer);
                    } else {
                        list.splice(list.end(), list, entry);
                    }
                }
                if (list.empty()) o->associations_.erase(o->associations_.find(role));
            }
        }

        // The tree: what the run made and what it moved leave the parents
        // they have; each parent whose children moved gets back the ones it
        // had, in their order.
        auto detach = [&](StaticObject* o) {
            o->parent_->children_.erase(o);
            o->parent_ = nullptr;
            lost.push_back(o);
        };
        for (StaticObject* n : made_)
            if (!n->removed_ && n->parent_) detach(n);
        for (auto& [o, image] : images_)
            if (image.moved && o->parent_) detach(o);
        for (auto& [o, image] : images_) {
            if (!image.children) continue;
            o->children_.clear();
            for (const auto& [role, child] : image.childOrder) {
                if (child->parent_ != o) gained.push_back(child);
                o->children_.insert(role, child);
                child->parent_ = o;
            }
        }

        // Archetypes, deletions and values of the objects that were there.
        for (auto& [o, image] : images_) {
            if (image.relations) {
                if (!o->archetype_ && image.archetype) {
                    o->archetype_ = image.archetype;
                    image.archetype->derived_.insert(o);
                    countDerived(true);
                }
                if (o->removed_ && !image.removed) {
                    o->removed_ = false;
                    gained.push_back(o);  // its tree reference
                }
            }
            if (image.values) {
                while (o->attrs_.size() > 0) o->attrs_.erase(o->attrs_.begin());
                for (StaticObject::AttrValue& v : image.attrs) o->attrs_.insert(o->attrs_.end(), std::move(v));
                o->desynched_ = std::move(image.desynched);
            }
            o->networkId_ = StaticObject::noNetwork;
        }

        // The objects made go, out of every list of the objects that were
        // there already, so that a handle to one is refused as deleted.
        for (StaticObject* n : made_) {
            if (n->removed_) continue;
            if (n->archetype_) {
                n->archetype_->derived_.erase(n);
                n->archetype_ = nullptr;
                countDerived(false);
            }
            for (auto& role : n->associations_)
                for (const StaticObject::AssocEntry& e : role.second) lost.push_back(e.peer);
            n->associations_.clear();
            n->removed_ = true;
            n->networkId_ = StaticObject::noNetwork;
            lost.push_back(n);  // its tree reference
        }
        for (StaticObject* n : made_) n->derived_.clear();

        for (StaticObject* o : gained) o->clone();
        for (StaticObject* o : lost) o->release();
    } catch (...) {
    }
}

void Journal::keepIn(Journal& outer) {
    for (auto& [o, image] : images_) {
        if (!outer.keeps(o)) continue;
        Image& out = outer.imageOf(o);
        if (image.values && !out.values) {
            out.values = true;
            out.attrs = std::move(image.attrs);
            out.desynched = std::move(image.desynched);
        }
        if (image.relations && !out.relations) {
            out.relations = true;
            out.archetype = image.archetype;
            out.removed = image.removed;
        }
        out.moved = out.moved || image.moved;
        if (image.children && !out.children) {
            out.children = true;
            for (const auto& entry : image.childOrder)
                if (outer.keeps(entry.second)) out.childOrder.push_back(entry);
        }
        for (auto& [role, entries] : image.lists) {
            if (holdsList(out.lists, role)) continue;
            std::vector<AssocList::iterator> was;
            for (AssocList::iterator entry : entries)
                if (!outer.newEntries_.count(&*entry)) was.push_back(entry);
            out.lists.emplace_back(role, std::move(was));
        }
    }
    for (auto it = setAside_.begin(); it != setAside_.end();) {
        const auto next = std::next(it);
        StaticObject* owner = setAsideOwners_.at(&*it);
        auto fresh = outer.newEntries_.find(&*it);
        if (fresh != outer.newEntries_.end()) {
            // Put in and taken out within the outer run: gone for it too.
            outer.newEntries_.erase(fresh);
            setAside_.erase(it);
        } else if (outer.keeps(owner)) {
            outer.setAsideOwners_.emplace(&*it, owner);
            outer.setAside_.splice(outer.setAside_.end(), setAside_, it);
        } else {
            setAside_.erase(it);
        }
        it = next;
    }
    setAsideOwners_.clear();
    for (const auto& [node, e] : newEntries_)
        if (outer.keeps(e.owner)) outer.newEntries_.emplace(node, e);
    outer.made_.insert(outer.made_.end(), made_.begin(), made_.end());
    made_.clear();
}

void Journal::release() noexcept {
    // Entries set aside hold no references, and name only objects the
    // journal holds or their peers.
    setAside_.clear();
    setAsideOwners_.clear();
    newEntries_.clear();
    std::vector<StaticObject*> held;
    held.reserve(images_.size() + made_.size());
    for (auto& entry : images_) held.push_back(entry.first);
    held.insert(held.end(), made_.begin(), made_.end());
    images_.clear();
    made_.clear();
    for (StaticObject* o : held) o->release();
}

}  // namespace store
}  // namespace Ardo
