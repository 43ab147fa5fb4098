// The object of the in-memory store, and the process-wide tables its objects
// and networks share. Private to the store: its units use the object's own
// operations and plain reads; only the MEM reader and writer reach into the
// fields. Everybody else goes through ObjectImplementation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ardo/object_handle.h"
#include "ardo/owned_refs.h"
#include "ardo/static_store.h"
#include "ardo/uml.h"
#include "ardobase/removed_object.h"
#include "ardobase/tree_moves.h"

namespace Ardo {

class StaticObject;

// Orders objects by unique id (their creation order), as every set of the
// store iterates.
struct StaticObjectIdLess {
    bool operator()(const StaticObject* a, const StaticObject* b) const;
};

namespace store {
// Storage for the blocks of objects: the objects themselves, their blocks of
// values and the nodes of their containers. Blocks of up to 776 bytes come
// from the store's slabs (static_tables.cpp); `bytes` must be the size asked
// for when the block is given back.
void* allocate(size_t bytes);
void deallocate(void* p, size_t bytes);
// Bytes of the slabs in use, which the heap's own figures do not count.
size_t slabBytesInUse();

// Storage for large lists that live for one operation, such as the MEM
// reader's: blocks of scratchRunBytes and more come from runs of the memory
// the slabs come from, kept idle for the next operation like the slabs'; a
// large list from the heap is fresh from the system each time, and its first
// use takes a page fault per page.
constexpr size_t scratchRunBytes = 1024 * 1024;
void* allocateScratch(size_t bytes);
void deallocateScratch(void* p, size_t bytes);

// A standard allocator over one of the two kinds of storage above.
template <class T, void* (*Take)(size_t), void (*Give)(void*, size_t)>
struct StorageAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = StorageAllocator<U, Take, Give>;
    };
    StorageAllocator() = default;
    template <class U>
    StorageAllocator(const StorageAllocator<U, Take, Give>&) {}
    T* allocate(size_t n) {
        static_assert(alignof(T) <= 8, "slab blocks are aligned to 8 bytes");
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(Take(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) { Give(p, n * sizeof(T)); }
    bool operator==(const StorageAllocator&) const { return true; }
    bool operator!=(const StorageAllocator&) const { return false; }
};
// Containers of the objects take their nodes from the slabs: a model holds
// millions of them, made and dropped one by one as links come and go.
template <class T>
using Allocator = StorageAllocator<T, allocate, deallocate>;
template <class T>
using ScratchAllocator = StorageAllocator<T, allocateScratch, deallocateScratch>;
}  // namespace store

namespace mem {
class FileReader;
class FileWriter;
}  // namespace mem

namespace store {
class Journal;
}  // namespace store

// A container that is made on its first change. Most objects have no
// children, links, derived objects or values of their own beside an
// archetype's, and an empty standard container still costs its full size in
// every object. Reads of a container never made see one shared empty
// container, so their iterators compare with each other as usual; iterators
// handed to erase or insert must come from a made container.
template <class C>
class Lazy {
public:
    using iterator = typename C::iterator;
    using const_iterator = typename C::const_iterator;
    using key_type = typename C::key_type;

    bool empty() const { return !c_ || c_->empty(); }
    size_t size() const { return c_ ? c_->size() : 0; }
    iterator begin() { return view().begin(); }
    iterator end() { return view().end(); }
    const_iterator begin() const { return view().begin(); }
    const_iterator end() const { return view().end(); }
    iterator find(const key_type& k) { return view().find(k); }
    const_iterator find(const key_type& k) const { return view().find(k); }
    std::pair<iterator, iterator> equal_range(const key_type& k) { return view().equal_range(k); }
    std::pair<const_iterator, const_iterator> equal_range(const key_type& k) const { return view().equal_range(k); }
    size_t count(const key_type& k) const { return view().count(k); }

    template <class V>
    auto insert(V&& v) {
        return made().insert(std::forward<V>(v));
    }
    auto& operator[](const key_type& k) { return made()[k]; }
    template <class I>
    auto erase(I&& where) {
        return made().erase(std::forward<I>(where));
    }
    void clear() { c_.reset(); }

    // The container itself, made when it was not.
    C& made() {
        if (!c_) c_.reset(new (store::allocate(sizeof(C))) C());
        return *c_;
    }
    const C& view() const { return c_ ? *c_ : none(); }
    operator const C&() const { return view(); }

private:
    C& view() { return c_ ? *c_ : none(); }
    // Never destroyed: objects released late at exit still read it.
    static C& none() {
        static C* empty = new C();
        return *empty;
    }
    struct Free {
        void operator()(C* c) const {
            c->~C();
            store::deallocate(c, sizeof(C));
        }
    };
    std::unique_ptr<C, Free> c_;
};

// The object's units, one concept each: life, references and the owning
// network (static_object.cpp), attribute values and their propagation
// (static_attributes.cpp), the composition tree and deletion
// (static_tree.cpp), archetypes and their copies (static_archetypes.cpp), and
// links (static_associations.cpp).
class StaticObject final : public ObjectImplementation {
public:
    // Children by the unique id of the child role they were added under, in
    // role order and within a role in insertion order. The children are
    // chained through their own sibling fields, so a child costs its parent
    // no node of its own and leaves it without a search; the parent keeps
    // where each role's children begin and end, made on the first child.
    class ChildList {
    public:
        // What an entry reads as: (child role id, child).
        struct Entry {
            uint32_t first;
            StaticObject* second;
        };
        class const_iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = Entry;
            using difference_type = std::ptrdiff_t;
            using pointer = const Entry*;
            using reference = const Entry&;
            const_iterator() = default;
            explicit const_iterator(StaticObject* at) { point(at); }
            const Entry& operator*() const { return entry_; }
            const Entry* operator->() const { return &entry_; }
            inline const_iterator& operator++();
            const_iterator operator++(int) {
                const_iterator was = *this;
                ++*this;
                return was;
            }
            bool operator==(const const_iterator& o) const { return entry_.second == o.entry_.second; }
            bool operator!=(const const_iterator& o) const { return entry_.second != o.entry_.second; }

        private:
            inline void point(StaticObject* at);
            Entry entry_{0, nullptr};
        };
        using iterator = const_iterator;

        ChildList() = default;
        ChildList(const ChildList&) = delete;
        ChildList& operator=(const ChildList&) = delete;

        bool empty() const { return !index_; }
        size_t size() const { return index_ ? index_->count : 0; }
        const_iterator begin() const { return const_iterator(index_ ? index_->groups.front().first : nullptr); }
        const_iterator end() const { return const_iterator(); }
        std::pair<const_iterator, const_iterator> equal_range(uint32_t role) const;
        // Enters the child last among the children of its role.
        void insert(uint32_t role, StaticObject* child);
        // Takes the child out; its role is the one it was entered under.
        void erase(StaticObject* child);
        // Forgets every child at once, leaving their sibling fields alone.
        void clear() { index_.reset(); }

    private:
        struct Group {
            uint32_t role;
            StaticObject* first;
            StaticObject* last;
        };
        struct Index {
            std::vector<Group, store::Allocator<Group>> groups;  // by role id
            size_t count = 0;
            static void* operator new(size_t bytes) { return store::allocate(bytes); }
            static void operator delete(void* p, size_t bytes) { store::deallocate(p, bytes); }
        };
        std::unique_ptr<Index> index_;
    };

    // Each link is entered at both ends; every entry knows its mirror at the
    // peer, so a link is removed from both sides without a search.
    struct AssocEntry;
    using AssocList = std::list<AssocEntry, store::Allocator<AssocEntry>>;
    struct AssocEntry {
        StaticObject* peer;
        uint32_t mirrorRole;       // the key of the mirror entry in the peer
        AssocList::iterator mirror;
    };
    // Association entries by the unique id of the role over which this object
    // reaches the peer; within a role in insertion order.
    using AssocMap = std::map<uint32_t, AssocList, std::less<uint32_t>, store::Allocator<std::pair<const uint32_t, AssocList>>>;
    // Objects derived from this one, directly.
    using DerivedSet = std::set<StaticObject*, StaticObjectIdLess, store::Allocator<StaticObject*>>;

    // The kinds of stored values, in the order of the MEM file's sections.
    enum AttrKind : uint8_t {
        StringKind,
        BooleanKind,
        IntegerKind,
        RealKind,
        StringArrayKind,
        BooleanArrayKind,
        IntegerArrayKind,
        RealArrayKind,
        KindCount
    };
    // One stored attribute value with its attribute's unique id, in 24 bytes:
    // numbers and texts of up to 16 bytes inline, longer texts and arrays
    // on the heap. Objects hold a few of these each, and a model millions of
    // objects.
    class AttrValue {
    public:
        AttrValue(uint32_t attr, const std::string& value);
        AttrValue(uint32_t attr, bool value);
        AttrValue(uint32_t attr, int64_t value);
        AttrValue(uint32_t attr, double value);
        AttrValue(uint32_t attr, std::vector<std::string> value);
        AttrValue(uint32_t attr, std::vector<bool> value);
        AttrValue(uint32_t attr, std::vector<int64_t> value);
        AttrValue(uint32_t attr, std::vector<double> value);
        AttrValue(uint32_t, const char*) = delete;  // would be taken for a Boolean
        AttrValue(AttrValue&& other) noexcept;
        AttrValue& operator=(AttrValue&& other) noexcept;
        AttrValue(const AttrValue&) = delete;
        AttrValue& operator=(const AttrValue&) = delete;
        ~AttrValue() { destroy(); }

        uint32_t attr() const { return attr_; }
        AttrKind kind() const { return kind_; }
        std::string text() const { return std::string(textView()); }
        std::string_view textView() const;
        bool boolean() const { return u_.b; }
        int64_t integer() const { return u_.i; }
        double real() const { return u_.d; }
        const std::vector<std::string>& texts() const { return *static_cast<const std::vector<std::string>*>(u_.p); }
        const std::vector<bool>& booleans() const { return *static_cast<const std::vector<bool>*>(u_.p); }
        const std::vector<int64_t>& integers() const { return *static_cast<const std::vector<int64_t>*>(u_.p); }
        const std::vector<double>& reals() const { return *static_cast<const std::vector<double>*>(u_.p); }

    private:
        static constexpr uint8_t onHeap = 0xFF;
        void destroy();
        union {
            bool b;
            int64_t i;
            double d;
            void* p;  // std::string or std::vector
            char inlineText[16];
        } u_;
        uint32_t attr_;
        AttrKind kind_;
        uint8_t inlineLength_ = onHeap;  // texts only
    };

    // The stored values of one object, sorted by (kind, attribute id), in a
    // single block that holds its own size: one pointer in the object, and
    // one allocation sized to the values an object has.
    class AttrList {
    public:
        AttrList() = default;
        AttrList(const AttrList&) = delete;
        AttrList& operator=(const AttrList&) = delete;
        ~AttrList();

        AttrValue* begin() { return block_ ? block_->items() : nullptr; }
        AttrValue* end() { return block_ ? block_->items() + block_->size : nullptr; }
        const AttrValue* begin() const { return block_ ? block_->items() : nullptr; }
        const AttrValue* end() const { return block_ ? block_->items() + block_->size : nullptr; }
        size_t size() const { return block_ ? block_->size : 0; }
        // Room for `n` values in all, so that as many more take no new block.
        void reserve(size_t n);
        // Puts the value before `at`, one of this list's positions.
        void insert(const AttrValue* at, AttrValue value);
        // Takes out the value at `at`, one of this list's values.
        void erase(const AttrValue* at);

    private:
        struct Block {
            uint32_t size;
            uint32_t capacity;
            AttrValue* items() { return reinterpret_cast<AttrValue*>(this + 1); }
        };
        static_assert(sizeof(Block) == 8 && alignof(AttrValue) <= 8, "values follow the block's header");
        Block* block_ = nullptr;
    };

    // `type` must be a static meta handle or a shared copy of
    // SafeTypeContainer; a shared copy is counted for this object alone.
    StaticObject(const ::Uml::Class* type, int32_t refCount, StaticObject* archetype, bool subtype,
                 bool realArchetype);
    StaticObject(const StaticObject&) = delete;
    StaticObject& operator=(const StaticObject&) = delete;
    // Objects come from the store's own slabs (static_tables.cpp).
    static void* operator new(size_t bytes) { return store::allocate(bytes); }
    static void operator delete(void* p, size_t bytes) { store::deallocate(p, bytes); }

    // A new object (one reference, its tree reference) whose type is the
    // shared, counted copy of `cls`, never the caller's handle.
    static StaticObject* make(const ::Uml::Class& cls, bool subtype, bool realArchetype);
    // A new object of the meta-construction API: it never belongs to a network.
    static StaticObject* makeMetaObject(const ::Uml::Class* metaClass);

    // The in-memory object behind an implementation, or null.
    static StaticObject* of(ObjectImplementation* impl);
    static StaticObject* of(const ObjectHandle& h) { return of(h.implementation()); }
    // The same, failing with an ardo_exception for anything else.
    static StaticObject* checked(const ObjectHandle& h);

    // ObjectImplementation.
    ObjectImplementation* clone() override;
    void release() override;
    DataNetwork* getDataNetwork() const override;
    const ::Uml::Class& type() const override { return *type_; }
    uint32_t uniqueId() const override { return id_; }

    std::string getStringAttribute(const ::Uml::Attribute& attr) const override;
    void setStringAttribute(const ::Uml::Attribute& attr, const std::string& value, bool direct) override;
    bool getBooleanAttribute(const ::Uml::Attribute& attr) const override;
    void setBooleanAttribute(const ::Uml::Attribute& attr, bool value, bool direct) override;
    int64_t getIntegerAttribute(const ::Uml::Attribute& attr) const override;
    void setIntegerAttribute(const ::Uml::Attribute& attr, int64_t value, bool direct) override;
    double getRealAttribute(const ::Uml::Attribute& attr) const override;
    void setRealAttribute(const ::Uml::Attribute& attr, double value, bool direct) override;
    std::vector<std::string> getStringArrayAttribute(const ::Uml::Attribute& attr) const override;
    void setStringArrayAttribute(const ::Uml::Attribute& attr, const std::vector<std::string>& values,
                                 bool direct) override;
    std::vector<bool> getBooleanArrayAttribute(const ::Uml::Attribute& attr) const override;
    void setBooleanArrayAttribute(const ::Uml::Attribute& attr, const std::vector<bool>& values,
                                  bool direct) override;
    std::vector<int64_t> getIntegerArrayAttribute(const ::Uml::Attribute& attr) const override;
    void setIntegerArrayAttribute(const ::Uml::Attribute& attr, const std::vector<int64_t>& values,
                                  bool direct) override;
    std::vector<double> getRealArrayAttribute(const ::Uml::Attribute& attr) const override;
    void setRealArrayAttribute(const ::Uml::Attribute& attr, const std::vector<double>& values,
                               bool direct) override;

    ObjectImplementation* getParent(const ::Uml::CompositionParentRole& role) const override;
    void setParent(ObjectImplementation* parent, const ::Uml::CompositionParentRole& role, bool direct) override;
    void detach() override;
    std::vector<ObjectImplementation*> getChildren(const ::Uml::CompositionChildRole& role,
                                                   const ::Uml::Class& kind) const override;
    void setChildren(const ::Uml::CompositionChildRole& role, const std::vector<ObjectImplementation*>& children,
                     bool direct) override;
    ObjectImplementation* createChild(const ::Uml::CompositionChildRole& role, const ::Uml::Class& cls,
                                      ObjectImplementation* archetype, bool subtype, bool realArchetype,
                                      bool safeType) override;

    bool hasRealArchetype() const override;
    const char* inheritedChildDeletionRefusal(bool instance) const override;
    bool holdsOwnValue(const ::Uml::Attribute& attr) const override;
    bool isSubtype() const override {
        refuseIfRemoved();
        return archetype_ && subtype_;
    }
    bool isInstance() const override {
        refuseIfRemoved();
        return archetype_ && !subtype_;
    }

    std::vector<ObjectImplementation*> getAssociation(const ::Uml::AssociationRole& role, int mode) const override;
    void setAssociation(const ::Uml::AssociationRole& role, const std::vector<ObjectImplementation*>& peers,
                        int mode, bool direct) override;

    std::vector<ObjectImplementation*> getDerived() const override;
    std::vector<ObjectImplementation*> getInstances() const override;
    std::vector<ObjectImplementation*> getCopies() const override;
    ObjectImplementation* getArchetype() const override;

    // Plain reads of the object's state, borrowed pointers.
    StaticObject* parent() const { return parent_; }
    StaticObject* archetype() const { return archetype_; }
    // Whether the object was made as itself (also objects without archetype),
    // not as the inherited copy of an archetype's child.
    bool isRealArchetype() const { return realArchetype_; }
    // Deleted, or left behind by its network's closing.
    bool isRemoved() const { return removed_; }
    // Such an object serves only its class and unique id (removed_object.h).
    void refuseIfRemoved() const {
        if (removed_) throw ardo_exception(removedObject);
    }
    int32_t referenceCount() const { return refCount_; }

    // The child role this object holds under its parent; null without one.
    ::Uml::CompositionChildRole childRole() const;

    // For each of the archetypes, its inherited copy below the root that the
    // root's copy of its archetype holds (the first one a walk depth first
    // meets, passing over what an object derived on its own below the root
    // holds: its copies stand for that object's archetype, not the root's);
    // archetypes without one are left out. One walk serves a whole list of
    // children: a walk per child would cost a list the square of its length.
    using CopiesBelow = std::unordered_map<const StaticObject*, StaticObject*>;
    static CopiesBelow inheritedCopiesBelow(const StaticObject* root,
                                            const std::unordered_set<const StaticObject*>& archetypes);
    // A single peer over a role named "ref" in mode 0.
    static bool isRefRole(const ::Uml::AssociationRole& role, const std::vector<ObjectImplementation*>& peers,
                          int mode);
    // Refuses peers, an archetype or a new parent that lie in another open
    // model than this object; `what` opens the message ("Invalid
    // association: the peer is").
    void checkSameModel(const std::vector<StaticObject*>& others, const char* what) const;

    // Gives up every reference the tree under this root holds when its
    // network closes. Objects that outside handles keep alive come out of it
    // detached: no network, parent, children or links.
    void releaseTree();

    // Link entries. addLink enters b under roleAtoB here and this object under
    // roleBtoA in b, taking a reference on each named object when asked to.
    // removeLink erases an entry and its mirror, eraseMirror only the mirror
    // of an entry at its peer; references are the caller's.
    void addLink(uint32_t roleAtoB, StaticObject* b, uint32_t roleBtoA, bool takeReferences);
    void removeLink(AssocMap::iterator roleIt, AssocList::iterator entry);
    static void eraseMirror(const AssocEntry& entry);
    // Removes every link of this object over the role, at both ends.
    void dropLinks(uint32_t roleId);
    // Refuses peers written over a role with an association class.
    void checkPeersWithoutLinks(const ::Uml::AssociationRole& role, int mode) const;
    // Puts a child under this object (no checks), taking a reference on it.
    void enterChild(uint32_t childRoleId, StaticObject* child);
    // Takes the child out of this object's children, dropping that reference.
    void leaveParent();

    // Attribute storage, kept sorted by (kind, attribute id).
    const AttrValue* findAttr(AttrKind kind, uint32_t attr) const;
    void storeAttr(AttrValue value);
    // Takes the values of an object that has none yet, sorted by (kind,
    // attribute id) and unique, in one block of their size; empties them.
    void adoptAttrs(std::vector<AttrValue>& values);
    bool isDesynched(uint32_t attr) const;
    void markDesynched(uint32_t attr);
    void mirrorArchetypeRelation(StaticObject* derived);
    void dropArchetypeRelation();

    // Whether the object belongs to a diagram whose bootstrap has sealed it
    // (the diagram itself, or a class, attribute, role, association or
    // composition of it). Known once per object and seal.
    bool sealedMeta() const;
    // Refuses every change to a sealed meta object.
    void checkModifiable() const;
    // Whether the object is the root of a live in-memory network.
    bool isNetworkRoot() const;

private:
    // The MEM file's reader and writer read and build the stored state as it
    // is, without the checks of the operations above; so does a journal
    // putting back what a failed change overwrote.
    friend class mem::FileReader;
    friend class mem::FileWriter;
    friend class store::Journal;

    // Takes the entry out of this object's list for the role, and the list
    // out of the map once it is empty; a journal keeps the entry to put back.
    void dropEntry(AssocMap::iterator roleIt, AssocList::iterator entry);

    ~StaticObject();

    // Walks the objects below `root` depth first, children in map order, each
    // before its own children, without recursion; stops at and returns the
    // first object for which `stop` is true (null when it never is).
    template <class Stop>
    static StaticObject* walkBelow(const StaticObject* root, Stop stop);

    // Deletion of an object that has already left its parent (setParent with
    // no new parent); `network` is the one it belonged to.
    void deleteDetached(DataNetwork* network);
    // The first step of a deletion: every link of the object goes.
    void unlinkForDeletion();
    // The last step: the project's placeholder goes, the tree reference too.
    void finishDeletion(DataNetwork* network);
    // setChildren without its checks and without the objects derived from
    // this one.
    void replaceChildren(const ::Uml::CompositionChildRole& role, const std::vector<ObjectImplementation*>& children,
                         bool direct);
    // Makes a child (a copy of the archetype's subtree when there is one),
    // then its inherited copy in every object derived from this one, depth
    // first. Returns the child with one reference for the caller.
    StaticObject* createWithCopies(const ::Uml::CompositionChildRole& childRole, const ::Uml::Class& cls,
                                   StaticObject* archetype, bool subtype, bool realArchetype, bool safeType);
    // Takes a child that createChild made out again, with everything made
    // from it, and gives up the caller's reference on it.
    static void discardChild(StaticObject* made);
    // Refusals of a copy of the archetype under this object that would lead
    // to a copy reaching itself or to a tree a MEM file can not hold.
    void checkCopyPlace(StaticObject* archetype);
    // Every refusal setParent gives, before anything changes (a null new
    // parent: a deletion); the child role the object takes under the new
    // parent. A direct move's plan (tree_moves.h), worked out and checked
    // whole, goes to `plan` where one is given.
    ::Uml::CompositionChildRole checkSetParent(StaticObject* newParent, const ::Uml::CompositionParentRole& role,
                                               bool direct, std::optional<MovePlan>* plan = nullptr);
    // Whether a move below `newParent` meets no archetype, so that its plan
    // would be empty: this object has no copies, and neither the new parent
    // nor an object above it is derived, instantiated or has copies.
    bool movesAlone(const StaticObject* newParent) const;
    // Takes the object out of its parent into `newParent`, its copies along
    // as a direct move's plan says.
    void moveBelow(StaticObject* newParent, const ::Uml::CompositionChildRole& childRole,
                   const std::optional<MovePlan>& plan);
    // What a direct move does around archetypes once this object has moved:
    // its copies go, land or are made anew, as the plan says.
    static void carryOut(const MovePlan& plan, const ::Uml::CompositionChildRole& childRole);
    // The object and every object derived from it, directly or through other
    // derived objects: where a child made under the object gets copied to.
    static std::vector<StaticObject*> copyReach(StaticObject* o);
    // The child alone, with the copy of the archetype's subtree.
    StaticObject* makeChild(const ::Uml::CompositionChildRole& childRole, const ::Uml::Class& cls,
                            StaticObject* archetype, bool subtype, bool realArchetype, bool safeType);
    template <class V>
    void setValue(const ::Uml::Attribute& attr, const V& value, bool direct);
    // The association class of a role's association, or null.
    static ::Uml::Class associationClassOf(const ::Uml::AssociationRole& role);

    // Models hold millions of these objects: the fields are laid out to
    // leave no holes, and whatever most objects do not have is made on use.
    static constexpr uint32_t noNetwork = UINT32_MAX;
    int32_t refCount_;
    uint32_t id_;
    // Cache of getDataNetwork: the unique id of the network found, trusted
    // only while a live network has that id (ids are never reused).
    mutable uint32_t networkId_ = noNetwork;
    mutable uint32_t sealCheck_ = UINT32_MAX;  // the seal count when last found unsealed
    mutable uint32_t saveMark_ = 0;            // the MEM writer's mark of the tree it writes
    uint32_t childRole_ = 0;                   // the role under parent_, while it is set
    bool removed_ = false;
    bool subtype_;
    bool realArchetype_;
    bool safeType_;
    bool metaObject_ = false;  // built by the meta-construction API: never in a network
    mutable bool sealed_ = false;  // see sealedMeta
    bool tearingDown_ = false;     // in the tree releaseTree is taking apart
    Lazy<DerivedSet> derived_;
    StaticObject* archetype_;
    std::unique_ptr<std::vector<uint32_t>> desynched_;  // sorted; made on the first one
    const ::Uml::Class* type_;
    AttrList attrs_;
    StaticObject* parent_ = nullptr;
    StaticObject* prevSibling_ = nullptr;  // among parent_'s children
    StaticObject* nextSibling_ = nullptr;
    ChildList children_;
    Lazy<AssocMap> associations_;
};

inline void StaticObject::ChildList::const_iterator::point(StaticObject* at) {
    entry_.second = at;
    entry_.first = at ? at->childRole_ : 0;
}

inline StaticObject::ChildList::const_iterator& StaticObject::ChildList::const_iterator::operator++() {
    point(entry_.second->nextSibling_);
    return *this;
}

inline bool StaticObjectIdLess::operator()(const StaticObject* a, const StaticObject* b) const {
    return static_cast<int32_t>(a->uniqueId()) < static_cast<int32_t>(b->uniqueId());
}

template <class Stop>
StaticObject* StaticObject::walkBelow(const StaticObject* root, Stop stop) {
    std::vector<std::pair<ChildList::const_iterator, ChildList::const_iterator>> stack;
    stack.emplace_back(root->children_.begin(), root->children_.end());
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.first == top.second) {
            stack.pop_back();
            continue;
        }
        StaticObject* child = (top.first++)->second;
        if (stop(child)) return child;
        stack.emplace_back(child->children_.begin(), child->children_.end());
    }
    return nullptr;
}

// Holds one reference for the length of a scope, so that an object cannot
// vanish under an operation that releases references on it.
class StaticRef {
public:
    explicit StaticRef(StaticObject* o) : o_(o) {
        if (o_) o_->clone();
    }
    ~StaticRef() {
        if (o_) o_->release();
    }
    StaticRef(StaticRef&& other) noexcept : o_(other.o_) { other.o_ = nullptr; }
    StaticRef(const StaticRef&) = delete;
    StaticRef& operator=(const StaticRef&) = delete;
    StaticRef& operator=(StaticRef&&) = delete;
    StaticObject* get() const { return o_; }
    StaticObject* operator->() const { return o_; }

private:
    StaticObject* o_;
};

// ---- shared by the object's units ----

// The objects of a set, each held for the length of a loop that may change
// the set (deletions take derived objects out of their archetype's set).
std::vector<StaticRef> heldCopy(const StaticObject::DerivedSet& objects);

// The nearest object from `o` upward whose archetype is real (objects made
// without archetype count as real too); null when there is none.
template <class O>
O* primarilyDerived(O* o) {
    while (o && !o->isRealArchetype()) o = o->parent();
    return o;
}

inline bool isAncestorOrSelf(const StaticObject* a, const StaticObject* o) {
    for (; o; o = o->parent())
        if (o == a) return true;
    return false;
}

// The child role for a child of class `child` under a parent of class
// `parent`: the given one, or the child role of the one composition between
// the classes; checked against both classes.
::Uml::CompositionChildRole resolveChildRole(const ::Uml::CompositionChildRole& role, const ::Uml::Class& child,
                                             const ::Uml::Class& parent);

// ---- process-wide tables (static_tables.cpp) ----
namespace store {

// The next unique id: from 0x40000000 up, never reused; throws before it
// would pass 0x7FFFFFFF.
uint32_t nextObjectId();
// How many more ids can be handed out.
uint64_t objectIdsLeft();
// The id the next object takes; past the last id once they are used up.
uint64_t upcomingObjectId();
// Moves the counter on (never back) so that `count` ids are left: how tests
// reach the end of the range, which no model in memory is large enough to.
void leaveObjectIds(uint64_t count);
void registerObject(StaticObject* o);
void unregisterObject(StaticObject* o);
// The live in-memory object with this id, or null.
StaticObject* objectById(uint32_t id);
size_t liveObjectCount();
// Objects with an archetype, counted as they get and lose it: without any,
// no write of links has copies to pass down to.
void countDerived(bool added);
bool anyDerived();

// Live in-memory networks, newest first.
void addNetwork(StaticDataNetwork* n);
bool removeNetwork(StaticDataNetwork* n);
const std::vector<StaticDataNetwork*>& networksNewestFirst();

// Counts one more user of a shared class copy.
void addSafeTypeUser(const ::Uml::Class* copy);

}  // namespace store

// MEM files (mem_writer.cpp, mem_reader.cpp).
namespace mem {

// Longest name and value a MEM file can hold: the reader takes names into 50
// bytes and values into 500, each with its closing zero byte.
constexpr size_t maxNameLength = 49;
constexpr size_t maxValueLength = 499;

// How a MEM file's names lead back to meta objects, exactly as the reader
// resolves them; the writer asks the same questions to refuse names that
// would not lead back. Answers are kept for one reading or writing.
class MetaNames {
public:
    explicit MetaNames(const ::Uml::Diagram& diagram) : diagram_(diagram) {}
    // The diagram's first class of that name; null when none.
    ::Uml::Class classNamed(const std::string& name);
    // The child role or association role an object of `cls` keeps entries
    // under by that name; 0 when none.
    uint32_t childRoleNamed(const ::Uml::Class& cls, const std::string& name);
    uint32_t associationRoleNamed(const ::Uml::Class& cls, const std::string& name);
    // Attribute name -> id over the class and its ancestors; throws for a
    // name used twice.
    const std::map<std::string, uint32_t>& attributes(const ::Uml::Class& cls);
    // The other role of an association role.
    uint32_t peerRoleOf(uint32_t roleId);

private:
    const ::Uml::Diagram& diagram_;
    std::map<std::string, ::Uml::Class> classes_;
    std::map<std::pair<uint32_t, std::string>, uint32_t> childRoles_;
    std::map<std::pair<uint32_t, std::string>, uint32_t> associationRoles_;
    std::map<uint32_t, std::map<std::string, uint32_t>> attributes_;
    std::map<uint32_t, uint32_t> peerRoles_;
};

// The shape of a tree as a MEM file holds it: one node per object, the root
// first, naming other nodes by their index.
struct TreeShape {
    static constexpr uint32_t none = UINT32_MAX;
    std::vector<uint32_t> parent;     // none for the root
    std::vector<uint32_t> archetype;  // none when the object has none
    std::vector<uint32_t> classId;
    std::vector<bool> realArchetype;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> children;  // (child role id, node)

    void resize(size_t n);
};

// The first rule of archetypes the shape breaks, or null: no tree the store
// builds breaks one. The root has no archetype; an object and its archetype
// are of one class; neither lies inside the other; an object derived from an
// archetype holds, under the same role, an inherited copy of every child of
// the archetype. Archetype chains must already be known to end.
const char* archetypeFault(const TreeShape& shape);

// Writes the tree under the root to `path` through a temporary file in the
// same folder, refusing beforehand what the reader would reject.
void writeFile(const StaticObject* root, const ::Uml::Diagram& diagram, const std::string& path);

// Reads a MEM file into new objects. Returns the root (holding its creation
// reference) and, when asked, gives the new unique id of each file id in
// file order; on failure nothing made by the reading survives.
StaticObject* readFile(std::FILE* file, const ::Uml::Diagram& diagram,
                       std::vector<std::pair<uint32_t, uint32_t>>* fileIds = nullptr);

}  // namespace mem

}  // namespace Ardo
