// Process-wide tables of the in-memory store: unique ids and the live-object
// map, the live networks, and the shared copies of meta class handles.
//
// Every table is created on first use and never destroyed: static meta
// handles release their objects late at exit, and those releases still look
// objects up. Networks still open at exit are closed by one handler instead.
#include <cstdlib>
#include <iostream>
#include <new>
#include <unordered_map>

#include "ardobase/static_object.h"

namespace Ardo {

namespace store {

namespace {

constexpr uint32_t firstObjectId = 0x40000000u;
constexpr uint32_t lastObjectId = 0x7FFFFFFFu;

// Ids stay below 2^31, so signed handle order and unsigned map order agree,
// and above every id the other backends hand out.
uint32_t idCounter = firstObjectId;

std::unordered_map<uint32_t, StaticObject*>& idMap() {
    static auto* map = new std::unordered_map<uint32_t, StaticObject*>();
    return *map;
}

std::vector<StaticDataNetwork*>& sdnMap() {
    static auto* list = new std::vector<StaticDataNetwork*>();
    return *list;
}

bool exitHandlerRegistered = false;

// At exit every network still open is closed, oldest first, which saves those
// whose changes persist. A network that holds the meta diagram of another live
// network waits until that one is closed, since saving it reads the diagram.
// Networks are closed, not deleted: the handler cannot know who owns them.
void closeNetworksAtExit() {
    std::vector<StaticDataNetwork*> pending(sdnMap().rbegin(), sdnMap().rend());
    while (!pending.empty()) {
        size_t pick = 0;
        for (size_t i = 0; i < pending.size(); ++i) {
            bool heldByOther = false;
            for (size_t j = 0; j < pending.size() && !heldByOther; ++j)
                heldByOther = j != i && pending[j]->GetMetaNetwork() == pending[i];
            if (!heldByOther) {
                pick = i;
                break;
            }
        }
        StaticDataNetwork* n = pending[pick];
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(pick));
        try {
            n->closeModel();
        } catch (const std::exception& e) {
            std::cerr << "Error: " << e.what() << std::endl;
        }
    }
}

// SafeTypeContainer: class id -> shared copy, and copy -> number of users.
std::unordered_map<uint32_t, ::Uml::Class*>& typeMap() {
    static auto* map = new std::unordered_map<uint32_t, ::Uml::Class*>();
    return *map;
}

std::unordered_map<const ::Uml::Class*, int64_t>& referencesMap() {
    static auto* map = new std::unordered_map<const ::Uml::Class*, int64_t>();
    return *map;
}

}  // namespace

uint32_t nextObjectId() {
    if (idCounter > lastObjectId) throw ardo_exception("In-memory object ids are exhausted");
    return idCounter++;
}

void registerObject(StaticObject* o) {
    if (!idMap().emplace(o->uniqueId(), o).second) throw ardo_exception(" Corrupt set, pointer already exists in the map ?");
}

void unregisterObject(StaticObject* o) {
    auto it = idMap().find(o->uniqueId());
    if (it != idMap().end() && it->second == o) idMap().erase(it);
}

StaticObject* objectById(uint32_t id) {
    auto it = idMap().find(id);
    return it == idMap().end() ? nullptr : it->second;
}

size_t liveObjectCount() { return idMap().size(); }

void addNetwork(StaticDataNetwork* n) {
    if (!exitHandlerRegistered) {
        exitHandlerRegistered = true;
        std::atexit(closeNetworksAtExit);
    }
    sdnMap().insert(sdnMap().begin(), n);
}

bool removeNetwork(StaticDataNetwork* n) {
    auto& list = sdnMap();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == n) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

const std::vector<StaticDataNetwork*>& networksNewestFirst() { return sdnMap(); }

void addSafeTypeUser(const ::Uml::Class* copy) { ++referencesMap().at(copy); }

}  // namespace store

const ::Uml::Class* SafeTypeContainer::GetSafeType(const ::Uml::Class& cls) {
    auto& types = store::typeMap();
    auto& refs = store::referencesMap();
    auto it = types.find(cls.uniqueId());
    if (it == types.end()) {
        ::Uml::Class* copy = nullptr;
        try {
            copy = new ::Uml::Class(cls);
        } catch (const std::bad_alloc&) {
            throw ardo_exception(" new() failed in GetSafeType()");
        }
        types.emplace(cls.uniqueId(), copy);
        refs.emplace(copy, 1);
        return copy;
    }
    auto r = refs.find(it->second);
    if (r == refs.end()) throw ardo_exception("Pointer found in st_map was not found in references map!");
    ++r->second;
    return it->second;
}

void SafeTypeContainer::RemoveSafeType(const ::Uml::Class* copy) {
    auto& refs = store::referencesMap();
    auto r = refs.find(copy);
    if (r == refs.end()) return;
    if (--r->second > 0) return;
    auto& types = store::typeMap();
    auto t = types.find(copy->uniqueId());
    if (t == types.end() || t->second != copy)
        std::cout << " SafeTypeContainer: Fatal error, corrupt maps. Object found in reference map was not found in "
                     "type map. Likely to crash from now on... "
                  << std::endl;
    else
        types.erase(t);
    refs.erase(r);
    delete copy;
}

bool SafeTypeContainer::IsSafeType(const ::Uml::Class* copy) { return store::referencesMap().count(copy) != 0; }

int64_t SafeTypeContainer::UserCount(const ::Uml::Class* copy) {
    auto r = store::referencesMap().find(copy);
    return r == store::referencesMap().end() ? 0 : r->second;
}

}  // namespace Ardo
