// The content of one open project: its objects by serial, the running
// transaction's undo log, and the one live interface wrapper of each object.
//
// Every change goes through the primitives below, which record how to undo
// themselves while a transaction runs; an abort replays the log backwards,
// and a failing operation replays it back to where the operation began, so
// a call that fails changes nothing. Objects are found by serial on every
// call, so interface pointers survive an abort that removes and restores
// their object.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "meta_model.h"
#include "node_table.h"

namespace Dravo {

// A connection end: the object and the references that lead to it.
struct End {
    uint32_t target = 0;
    std::vector<uint32_t> chain;
    bool operator==(const End& o) const { return target == o.target && chain == o.chain; }
};

constexpr int SRC = 0;
constexpr int DST = 1;

struct ConnPointRef {
    uint32_t connection;
    int side;
    bool operator==(const ConnPointRef& o) const { return connection == o.connection && side == o.side; }
};

struct PartPos {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PartPos& o) const { return x == o.x && y == o.y; }
};

// What most objects lack, made on first use: derivation, links and the
// reverse indices that answer "who points here".
struct Relations {
    std::vector<uint32_t> derived;  // subtypes and instances, in the order made
    std::vector<uint32_t> members;  // of a set
    End src, dst;                   // of a connection
    std::vector<uint32_t> referrers;
    std::vector<uint32_t> inSets;
    std::vector<uint32_t> chainUses;  // connections whose chains hold this reference
    std::vector<ConnPointRef> connPoints;
};

inline End Relations::*endField(int side) { return side == SRC ? &Relations::src : &Relations::dst; }

// The end with its object and references each mapped (as an archetype's end
// is mapped onto a copy).
template <class Map>
End mappedEnd(const End& end, Map&& map) {
    End out{map(end.target), {}};
    out.chain.reserve(end.chain.size());
    for (uint32_t ref : end.chain) out.chain.push_back(map(ref));
    return out;
}

struct Node {
    uint32_t serial = 0;
    int32_t type = 0;
    const MetaFolder* folderKind = nullptr;  // folders
    const MetaKind* kind = nullptr;          // FCOs
    const MetaRole* role = nullptr;          // FCOs in models
    uint32_t parent = 0;
    uint32_t archetype = 0;
    uint32_t referred = 0;  // references
    bool instance = false;
    bool primary = false;  // derived itself, not inherited from a derived parent
    bool ownName = true;   // false: a derived object that shows its archetype's name
    std::u16string name;
    std::u16string key;  // the key a project file gave it, kept for the next save
    std::vector<uint32_t> children;
    std::vector<std::pair<uint16_t, AttrValue>> attrs;  // values set on this object, by attribute index
    Registry registry;
    std::vector<PartPos> parts;
    std::unique_ptr<Relations> rel;

    bool isFolder() const { return type == OBJTYPE_FOLDER; }
    Relations& relations() {
        if (!rel) rel = std::make_unique<Relations>();
        return *rel;
    }
    const End* end(int side) const { return rel ? &(rel.get()->*endField(side)) : nullptr; }
};

class ProjectState;

// What every object wrapper has; one live wrapper per object.
class ObjectWrapperCore {
public:
    ObjectWrapperCore(std::shared_ptr<ProjectState> state, uint32_t serial, int32_t type)
        : state(std::move(state)), serial(serial), type(type) {}
    virtual IQarnObject* objectInterface() = 0;
    virtual IQarnFCO* fcoInterface() { return nullptr; }
    virtual IQarnFolder* folderInterface() { return nullptr; }

    const std::shared_ptr<ProjectState> state;
    const uint32_t serial;
    const int32_t type;

protected:
    virtual ~ObjectWrapperCore() = default;
};

class ProjectState : public std::enable_shared_from_this<ProjectState> {
public:
    ProjectState(ComPtr<ResolvedParadigm> paradigm, std::string path);
    ProjectState(const ProjectState&) = delete;
    ProjectState& operator=(const ProjectState&) = delete;

    // Ends the project: every object is gone, every wrapper fails.
    void close();
    bool isOpen() const { return open_; }
    void requireOpen() const;

    // Serials are never reused; no object gets one past this.
    static constexpr uint32_t lastSerial = 99999999;

    const ComPtr<ResolvedParadigm> paradigm;
    std::string path;  // the project's file
    bool dirty = false;  // committed changes not yet in the project's file
    uint32_t root = 0;
    uint32_t nextSerial = 1;  // up to lastSerial + 1

    // Objects.
    Node* find(uint32_t serial);
    // Fails with DRAVO_E_NOTOPEN or DRAVO_E_DELETED.
    Node& node(uint32_t serial);
    size_t objectCount() const { return nodes_.size(); }
    uint32_t maxSerial() const { return nodes_.maxSerial(); }
    std::string describe(uint32_t serial);
    static std::u16string idText(int32_t type, uint32_t serial);
    // The serial of an id text of an existing object; 0 when none.
    uint32_t serialOfIdText(std::u16string_view id);

    // Transactions.
    bool inTransaction() const { return tx_; }
    void begin();
    void commit();
    void abort();
    // Marks of the running transaction (IQarnProject::get_ChangeMark).
    int32_t changeMark();
    void abortToMark(int32_t mark);
    // Runs a change inside the running transaction, all or nothing.
    template <class F>
    auto change(F&& work) -> decltype(work()) {
        requireOpen();
        if (!tx_) raise(DRAVO_E_NOTRANSACTION, "changes are made inside a transaction, and none is running");
        size_t mark = undo_.size();
        try {
            return work();
        } catch (...) {
            rollback(mark);
            throw;
        }
    }

    // Wrappers: the one live wrapper of an object (null for serial 0).
    ComPtr<IQarnObject> object(uint32_t serial);
    ComPtr<IQarnFCO> fco(uint32_t serial);
    ComPtr<IQarnFolder> folder(uint32_t serial);
    void forget(uint32_t serial, ObjectWrapperCore* wrapper);
    // The serial of an object a caller passes; fails for null (E_POINTER)
    // and for objects of another project or environment (E_INVALIDARG).
    uint32_t serialOf(IQarnObject* object, const char* what);
    uint32_t optionalSerialOf(IQarnObject* object, const char* what);
    const MetaRole* roleOf(IQarnMetaRole* role, const char* what);
    const MetaKind* kindOf(IQarnMetaFCO* kind, const char* what);
    const MetaFolder* folderKindOf(IQarnMetaFolder* kind, const char* what);
    std::vector<uint32_t> serialsOf(IQarnFCOs* fcos, const char* what);

    // Building (tree_ops.cpp).
    uint32_t newSerial();
    // A new object at the end of its parent's children; parts from its kind.
    Node& addNode(uint32_t serial, int32_t type, const MetaFolder* folderKind, const MetaKind* kind, uint32_t parent,
                  const MetaRole* role);
    uint32_t createFolder(uint32_t parent, const MetaFolder* kind);
    uint32_t createRootObject(uint32_t folder, const MetaKind* kind);
    // Fails unless the folder's kind takes root objects of the kind.
    void requireRootKind(uint32_t folder, const MetaKind* kind);
    uint32_t createChild(uint32_t model, const MetaRole* role);
    // The model, when it may get a new child under the role.
    Node& modelForNewChild(uint32_t model, const MetaRole* role);
    void destroy(uint32_t serial);
    void setName(uint32_t serial, const BStr& name);
    // The object's own name, else (derived objects) its archetype's.
    const std::u16string& nameOf(const Node& n);
    const AttrInfo& attributeInfo(uint32_t serial, std::u16string_view name, AttrType type);
    const AttrValue& attribute(uint32_t serial, const AttrInfo& attr);
    // Whether the object holds a value of the attribute set on it.
    bool ownAttribute(uint32_t serial, std::u16string_view name);
    // A String value must have passed checkStorable.
    void setAttribute(uint32_t serial, const AttrInfo& attr, AttrValue value);
    BStr registryValue(uint32_t serial, const std::u16string& path);
    void setRegistryValue(uint32_t serial, const BStr& path, const BStr& value);
    void setPart(uint32_t serial, size_t index, PartPos pos);
    void moveFCOs(uint32_t model, const std::vector<std::pair<uint32_t, const MetaRole*>>& moves);
    // The object taken out of its parent and put last into the model.
    void placeIn(uint32_t serial, uint32_t model, const MetaRole* role);
    // The copies of an object moved from `from` to `to`, in the objects derived
    // from `from`, follow it into the objects derived from `to` that hold their
    // primarily derived roots, with their own values, links and children, and
    // the copies of those follow them in turn; a copy that finds none is
    // destroyed. An object derived from a new place that no copy reached gets
    // a copy anew. Those carried are added to `carried`.
    void carryCopies(uint32_t moved, uint32_t from, uint32_t to, std::vector<uint32_t>& carried);
    // Where carryCopies takes `copy`, an inherited copy of an object moved
    // from `from` to `to`: the object derived from `to` that stands for it in
    // the copy's primarily derived root, else the one around that root where
    // no other copy lands; 0 where there is none, or it was destroyed.
    uint32_t landingOf(uint32_t copy, uint32_t from, uint32_t to);
    // Where a move of `moved` below `to` takes the copies of what moves, as
    // carryCopies walks them: each that lands, with its new parent (the moved
    // object first, with `to`); those that find no place; and the objects
    // derived from a new place that no copy reaches, which get a copy anew,
    // after the object they get a copy of.
    struct MovePlan {
        std::vector<std::pair<uint32_t, uint32_t>> landings;
        std::vector<uint32_t> gone;
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> madeAnew;
    };
    MovePlan planMove(uint32_t moved, uint32_t to);
    // Whether the copies the move destroys take along the new parent or a
    // place where a copy lands: the move would destroy what it moves.
    bool moveDestroysItsPlaces(const MovePlan& plan);
    // Why the move would put an object, or a copy it makes anew, inside an
    // object that object derives from (empty where it would not).
    std::string moveInsideAnArchetype(const MovePlan& plan);
    bool isInside(uint32_t serial, uint32_t ancestor);
    // Names and texts must be storable in a project file.
    static void checkStorable(std::u16string_view text, const char* what);
    // A text made from bytes that are not valid UTF-8 was changed on its
    // way in: refused rather than stored changed.
    static void checkStorable(const BStr& text, const char* what);

    // Links (link_ops.cpp).
    void setReferred(uint32_t reference, uint32_t target);
    void addMember(uint32_t set, uint32_t member);
    // Why the object can not be a member of the set (empty when it can).
    std::string memberProblem(uint32_t set, uint32_t member);
    void removeMember(uint32_t set, uint32_t member);
    void setEnd(uint32_t connection, int side, End end);
    uint32_t createConnection(uint32_t model, const MetaRole* role, End src, End dst);
    // Why an end can not be the connection's (empty when it can).
    std::string endProblem(uint32_t connection, int side, const End& end);
    // Sets an end as it is, keeping the reverse indices (no checks).
    void linkEnd(uint32_t connection, int side, End end);
    std::vector<uint32_t> membersOf(uint32_t set);
    // Why a connection's ends or a set's members can not be its own where it
    // is (empty when they can, and for other objects).
    std::string linkProblem(uint32_t serial);

    // Archetypes (archetype_ops.cpp).
    uint32_t derive(uint32_t parent, const MetaRole* role, uint32_t archetype, bool instance);
    // Gives every object derived from parent a copy of its new child.
    void propagateNewChild(uint32_t parent, uint32_t child);
    // The same for one object derived from the child's parent.
    void copyNewChildInto(uint32_t derived, uint32_t child);
    // The derived object that was derived itself, not inherited from a
    // derived parent, and holds the object (or is it).
    uint32_t primaryDerived(uint32_t serial);
    // Where a link to target of an object inside archetypeRoot leads from
    // that object's copy inside copyRoot, an object derived from
    // archetypeRoot: an object inside the archetype leads to its copy in
    // copyRoot, any other to itself.
    uint32_t copyOf(uint32_t target, uint32_t archetypeRoot, uint32_t copyRoot);
    // Why a copy of the subtree of `original` made in each of the places, and
    // passed on to the objects derived from them, would lie inside an object
    // it derives from (empty where it would not). `newParents` are the
    // parents a move gives objects, for the copies the move makes.
    std::string copyInsideAnArchetype(uint32_t original, const std::vector<uint32_t>& places,
                                      const std::unordered_map<uint32_t, uint32_t>& newParents = {});
    // The object and every object under it, parents before children.
    std::vector<uint32_t> subtreeOf(uint32_t serial);
    // Everything derived from the object, also through derived objects.
    std::vector<uint32_t> derivedClosure(uint32_t serial);
    // An unset attribute's value along the archetype chain, else the default.
    const AttrValue& inheritedAttribute(const Node& n, const AttrInfo& attr);

    // Undo-logged primitives.
    template <class O, class T, class U>
    void assign(O& owner, T O::*field, U&& value) {
        if (tx_) undo_.push_back([p = &owner, field, old = std::move(owner.*field)]() mutable { p->*field = std::move(old); });
        owner.*field = std::forward<U>(value);
    }
    template <class V>
    void insertAt(V& vec, size_t index, typename V::value_type value) {
        vec.insert(vec.begin() + static_cast<std::ptrdiff_t>(index), value);
        if (tx_) undo_.push_back([&vec, index] { vec.erase(vec.begin() + static_cast<std::ptrdiff_t>(index)); });
    }
    template <class V>
    void pushBack(V& vec, typename V::value_type value) {
        insertAt(vec, vec.size(), std::move(value));
    }
    template <class V>
    void eraseAt(V& vec, size_t index) {
        auto value = vec[index];
        vec.erase(vec.begin() + static_cast<std::ptrdiff_t>(index));
        if (tx_) undo_.push_back([&vec, index, value] { vec.insert(vec.begin() + static_cast<std::ptrdiff_t>(index), value); });
    }
    template <class V>
    bool eraseValue(V& vec, const typename V::value_type& value) {
        for (size_t i = 0; i < vec.size(); ++i)
            if (vec[i] == value) {
                eraseAt(vec, i);
                return true;
            }
        return false;
    }
    void setRegistryEntry(Registry& registry, const std::u16string& path, std::optional<std::u16string> value);
    // Takes the object out of the project (restored by an abort).
    void removeNode(uint32_t serial);
    // Room for this many objects, when their number is known beforehand.
    void reserveObjects(size_t objects) { nodes_.reserve(objects); }

private:
    void rollback(size_t mark);
    // Takes the object out for good (undoing its creation).
    void dropNode(uint32_t serial);
    std::vector<uint32_t> destroyClosure(uint32_t serial);
    void destroyObjects(const std::vector<uint32_t>& doomed);
    // The object's parent once a move gives objects the new parents it maps.
    uint32_t parentAfter(uint32_t serial, const std::unordered_map<uint32_t, uint32_t>& newParents);
    // Copies `child` into each place and passes each copy on to the objects
    // derived from its place, and theirs in turn.
    void copyIntoEach(const std::vector<uint32_t>& places, uint32_t child);
    // For each object that an object of the subtree derives from, at any
    // level, one such object of the subtree.
    std::unordered_map<uint32_t, uint32_t> archetypesIn(uint32_t top);
    friend class ProjectFileReader;

    bool open_ = true;
    bool tx_ = false;
    NodeTable<Node> nodes_;  // before undo_, which may hold slots of it
    std::vector<std::function<void()>> undo_;
    std::unordered_map<uint32_t, ObjectWrapperCore*> wrappers_;
};

}  // namespace Dravo
