// The in-memory store's journal (static_journal.h).
#include "ardobase/static_journal.h"

#include <iterator>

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

}  // namespace

Journal* Journal::current = nullptr;

Journal::Journal() : firstNew_(upcomingObjectId()) {
    ARDO_CHECK(current == nullptr);
    current = this;
}

Journal::~Journal() {
    if (current == this) current = nullptr;
    release();
}

void Journal::hold(StaticObject* o) {
    if (holding_.insert(o).second) {
        o->clone();
        held_.push_back(o);
    }
}

void Journal::release() noexcept {
    // The entries kept name objects without holding them: they go before
    // the references that keep those objects.
    removed_.clear();
    for (StaticObject* o : made_) o->release();
    for (StaticObject* o : held_) o->release();
    made_.clear();
    held_.clear();
    holding_.clear();
}

void Journal::made(StaticObject* o) {
    o->clone();
    made_.push_back(o);
}

void Journal::linked(StaticObject* owner, uint32_t role, StaticObject::AssocList::iterator entry, bool references) {
    hold(owner);
    links_.push_back(LinkStep{owner, role, entry, true, references, false, {}});
}

void Journal::unlink(StaticObject* owner, uint32_t role, StaticObject::AssocList& list,
                     StaticObject::AssocList::iterator entry) {
    hold(owner);
    const auto next = std::next(entry);
    links_.push_back(LinkStep{owner, role, entry, false, false, next == list.end(), next});
    removed_.splice(removed_.end(), list, entry);
}

void Journal::storing(StaticObject* o, StaticObject::AttrKind kind, uint32_t attr) {
    if (!valueNoted_.insert(ValueKey{o, (uint64_t(kind) << 32) | attr}).second) return;
    hold(o);
    const StaticObject::AttrValue* was = o->findAttr(kind, attr);
    values_.push_back(Value{o, kind, attr, was ? std::make_unique<StaticObject::AttrValue>(copyOf(*was)) : nullptr});
}

void Journal::desynching(StaticObject* o) {
    if (!desynchedNoted_.insert(o).second) return;
    hold(o);
    ownValues_.emplace_back(o, o->desynched_ ? std::make_unique<std::vector<uint32_t>>(*o->desynched_) : nullptr);
}

void Journal::takeBack() noexcept {
    try {
        // The objects made go first, each with its subtree and the objects
        // derived from it, and with the links it took to kept objects, whose
        // entries the journal takes out as it took out the change's own.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            StaticObject* o = *it;
            if (o->isRemoved() || !o->parent_ || !keeps(o->parent_)) continue;
            DataNetwork* network = o->getDataNetwork();
            o->leaveParent();
            o->deleteDetached(network);
        }
        current = nullptr;
        // Then every entry of the kept objects' lists comes back or goes,
        // the last step first, so that each list is as it was before each
        // step: an entry put back stands where it stood.
        for (auto it = links_.rbegin(); it != links_.rend(); ++it) {
            StaticObject* owner = it->owner;
            if (it->added) {
                auto list = owner->associations_.find(it->role);
                StaticObject* peer = it->entry->peer;
                list->second.erase(it->entry);
                if (list->second.empty()) owner->associations_.erase(list);
                if (it->references) peer->release();
            } else {
                StaticObject::AssocList& list = owner->associations_[it->role];
                list.splice(it->atEnd ? list.end() : it->next, removed_, it->entry);
                it->entry->peer->clone();  // the reference the entry gave up
            }
        }
        for (Value& v : values_) {
            StaticObject* o = v.object;
            if (v.was) {
                o->storeAttr(std::move(*v.was));
            } else if (const StaticObject::AttrValue* now = o->findAttr(v.kind, v.attr)) {
                o->attrs_.erase(now);
            }
        }
        for (auto& [o, was] : ownValues_) o->desynched_ = std::move(was);
    } catch (...) {
    }
    current = nullptr;
    links_.clear();
    values_.clear();
    ownValues_.clear();
    release();
}

}  // namespace store
}  // namespace Ardo
