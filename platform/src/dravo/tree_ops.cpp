// Making, naming, moving and destroying objects, and their attributes,
// registry values and part positions.
#include <algorithm>
#include <unordered_set>

#include "platform/text.h"
#include "project_state.h"

namespace Dravo {

namespace {

std::string u8(std::u16string_view s) { return platform::utf16ToUtf8(s); }

}  // namespace

// Serials are handed out in rising order and never reused; once nextSerial passes lastSerial,
// every call raises and leaves nextSerial unchanged.
uint32_t ProjectState::newSerial() {
    if (nextSerial > lastSerial) raise(DRAVO_E_IDSPACE, "every serial up to 99999999 has been used");
    return nextSerial++;
}

// Refuses control characters other than tab, newline and CR, the noncharacters U+FFFE and U+FFFF,
// and any surrogate that is not the high half of a high-low pair; a valid pair is stepped over as
// one character.
void ProjectState::checkStorable(std::u16string_view text, const char* what) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        bool bad = (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            bad = true;
        }
        // Only the first bad unit is reported: for "a" then a lone 0xD800, the message names
        // U+D800.
        if (bad) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            raise(E_INVALIDARG, std::string(what) + " holds " + code + ", which a project file can not store");
        }
    }
}

// Bytes are checked as UTF-8 first, and only valid text gets the character checks on its UTF-16
// form.
void ProjectState::checkStorable(const BStr& text, const char* what) {
    if (!text.validUtf8())
        raise(E_INVALIDARG, std::string(what) + " holds bytes that are not valid UTF-8, which a project file can not store");
    checkStorable(text.str(), what);
}

// The node is appended as its parent's last child and gets one default part position for each part
// of its kind.
Node& ProjectState::addNode(uint32_t serial, int32_t type, const MetaFolder* folderKind, const MetaKind* kind,
                            uint32_t parent, const MetaRole* role) {
    // Serial 0 means "no object" as a parent, archetype or link, which is why it can never name a
    // node.
    if (serial == 0 || nodes_.find(serial)) raise(E_UNEXPECTED, "serial " + std::to_string(serial) + " is in use");
    Node& n = nodes_.insert(serial);
    // Registered right after insertion, so a rolled-back transaction drops the node again whatever
    // is set on it later.
    if (tx_) undo_.push_back([this, serial] { dropNode(serial); });
    n.serial = serial;
    n.type = type;
    n.folderKind = folderKind;
    n.kind = kind;
    n.role = role;
    n.parent = parent;
    if (kind) n.parts.resize(kind->parts.size());
    if (parent) pushBack(node(parent).children, serial);
    return n;
}

namespace {

// The folder, when its kind lists the kind as legal.
template <class K>
Node& folderTaking(ProjectState& st, uint32_t folder, const std::vector<K*>& (*legal)(const MetaFolder&), const K* kind,
                   const char* what) {
    Node& f = st.node(folder);
    if (!f.isFolder()) raise(DRAVO_E_META, st.describe(folder) + " is not a folder");
    // The same check serves folders and root objects: legal picks which list of the folder kind is
    // searched, and what words the error message.
    const auto& kinds = legal(*f.folderKind);
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
        raise(DRAVO_E_META, "folder kind '" + f.folderKind->nameUtf8 + "' does not take " + what + " of kind '" +
                                kind->nameUtf8 + "'");
    return f;
}

const std::vector<MetaFolder*>& legalFolders(const MetaFolder& f) { return f.legalFolders; }
const std::vector<MetaKind*>& legalRoots(const MetaFolder& f) { return f.legalRoots; }

}  // namespace

uint32_t ProjectState::createFolder(uint32_t parent, const MetaFolder* kind) {
    // The check comes before newSerial, so a refused call spends no serial.
    folderTaking(*this, parent, legalFolders, kind, "folders");
    return addNode(newSerial(), OBJTYPE_FOLDER, kind, nullptr, parent, nullptr).serial;
}

void ProjectState::requireRootKind(uint32_t folder, const MetaKind* kind) {
    folderTaking(*this, folder, legalRoots, kind, "root objects");
}

uint32_t ProjectState::createRootObject(uint32_t folder, const MetaKind* kind) {
    requireRootKind(folder, kind);
    // The object type comes from the kind, and root objects have no role.
    return addNode(newSerial(), kind->objType, nullptr, kind, folder, nullptr).serial;
}

Node& ProjectState::modelForNewChild(uint32_t model, const MetaRole* role) {
    Node& m = node(model);
    if (m.type != OBJTYPE_MODEL) raise(DRAVO_E_META, describe(model) + " is not a model");
    if (role->parent != m.kind)
        raise(DRAVO_E_META, "meta role '" + u8(role->name) + "' is not one of model kind '" + m.kind->nameUtf8 + "'");
    if (m.instance)
        raise(DRAVO_E_META, describe(model) + " is an instance: its children come from its archetype");
    return m;
}

// The child is in place under the model before propagateNewChild runs with both serials.
uint32_t ProjectState::createChild(uint32_t model, const MetaRole* role) {
    modelForNewChild(model, role);
    uint32_t serial = addNode(newSerial(), role->kind->objType, nullptr, role->kind, model, role).serial;
    propagateNewChild(model, serial);
    return serial;
}

// An object counts as inside itself; the walk climbs parents until it reaches 0.
bool ProjectState::isInside(uint32_t serial, uint32_t ancestor) {
    for (uint32_t s = serial; s; s = node(s).parent)
        if (s == ancestor) return true;
    return false;
}

// The object, its subtree, everything derived from any of them (with their
// subtrees), and the connections that lose an end or a reference of their
// chain with them.
std::vector<uint32_t> ProjectState::destroyClosure(uint32_t serial) {
    std::vector<uint32_t> doomed;
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> work{serial};
    while (!work.empty()) {
        uint32_t s = work.back();
        work.pop_back();
        // Several links can lead to one object; it is kept once, so doomed lists each object in
        // the order first reached, the starting object first.
        if (!seen.insert(s).second) continue;
        doomed.push_back(s);
        Node& n = node(s);
        work.insert(work.end(), n.children.begin(), n.children.end());
        if (!n.rel) continue;
        const Relations& r = *n.rel;
        // Derived objects and connections using this object in a chain go too, and their own
        // subtrees and dependents follow from the work list.
        work.insert(work.end(), r.derived.begin(), r.derived.end());
        work.insert(work.end(), r.chainUses.begin(), r.chainUses.end());
        for (const ConnPointRef& p : r.connPoints) work.push_back(p.connection);
        // A reference that loses its target loses the connections made through it.
        for (uint32_t ref : r.referrers)
            if (const Relations* rr = node(ref).rel.get()) work.insert(work.end(), rr->chainUses.begin(), rr->chainUses.end());
    }
    return doomed;
}

void ProjectState::destroyObjects(const std::vector<uint32_t>& doomed) {
    std::unordered_set<uint32_t> gone(doomed.begin(), doomed.end());
    // False for 0 and for doomed objects, so only links into survivors are undone; links between
    // two doomed objects go with them.
    auto stays = [&](uint32_t s) { return s && !gone.count(s); };
    for (uint32_t s : doomed) {
        Node& n = node(s);
        if (stays(n.parent)) eraseValue(node(n.parent).children, s);
        if (stays(n.archetype)) eraseValue(node(n.archetype).relations().derived, s);
        if (stays(n.referred)) eraseValue(node(n.referred).relations().referrers, s);
        if (!n.rel) continue;
        Relations& r = *n.rel;
        for (uint32_t m : r.members)
            if (stays(m)) eraseValue(node(m).relations().inSets, s);
        for (int side : {SRC, DST}) {
            const End& e = r.*endField(side);
            if (stays(e.target)) eraseValue(node(e.target).relations().connPoints, ConnPointRef{s, side});
            for (uint32_t ref : e.chain)
                if (stays(ref)) eraseValue(node(ref).relations().chainUses, s);
        }
        for (uint32_t ref : r.referrers)
            if (stays(ref)) assign(node(ref), &Node::referred, 0u);
        for (uint32_t set : r.inSets)
            if (stays(set)) eraseValue(node(set).relations().members, s);
    }
    // Nodes are removed only after the unlinking loop over all doomed objects has finished.
    for (uint32_t s : doomed) removeNode(s);
}

void ProjectState::destroy(uint32_t serial) {
    Node& n = node(serial);
    // An inherited copy is refused, since it only goes in the closure of its archetype.
    if (serial == root) raise(DRAVO_E_META, "the root folder can not be destroyed");
    if (n.archetype && !n.primary)
        raise(DRAVO_E_META, describe(serial) + " is inherited from the archetype of its parent; it goes with its archetype");
    destroyObjects(destroyClosure(serial));
}

void ProjectState::setName(uint32_t serial, const BStr& name) {
    Node& n = node(serial);
    checkStorable(name, "the name");
    // Any name set here becomes the object's own, even one equal to its archetype's, so it stops
    // following the archetype.
    assign(n, &Node::name, name.str());
    assign(n, &Node::ownName, true);
}

// Climbs archetypes to the first object with a name of its own; if none has one, the last
// archetype's name is returned. For A derived from B derived from C, with only C naming itself, A
// reads C's name.
const std::u16string& ProjectState::nameOf(const Node& n) {
    const Node* cur = &n;
    while (!cur->ownName && cur->archetype) cur = &node(cur->archetype);
    return cur->name;
}

namespace {

const AttrInfo& attributeNamed(const Node& n, std::u16string_view name) {
    if (n.isFolder()) raise(DRAVO_E_NOTFOUND, "folders have no attributes");
    const AttrInfo* a = n.kind->attribute(name);
    if (!a) raise(DRAVO_E_NOTFOUND, "kind '" + n.kind->nameUtf8 + "' has no attribute '" + u8(name) + "'");
    return *a;
}

}  // namespace

const AttrInfo& ProjectState::attributeInfo(uint32_t serial, std::u16string_view name, AttrType type) {
    Node& n = node(serial);
    const AttrInfo* a = &attributeNamed(n, name);
    if (a->type != type)
        raise(DRAVO_E_META, "attribute '" + u8(name) + "' of kind '" + n.kind->nameUtf8 + "' is " +
                                attrTypeName(a->type) + ", not " + attrTypeName(type));
    return *a;
}

const AttrValue& ProjectState::inheritedAttribute(const Node& n, const AttrInfo& attr) {
    // The index is the position of attr in the kind's list, taken from its address, so attr must
    // be an element of n.kind->attrs.
    auto index = static_cast<uint16_t>(&attr - n.kind->attrs.data());
    // Own value first, then each archetype in turn; a missing archetype ends the walk, and the
    // kind's default is returned.
    for (const Node* cur = &n; cur; cur = cur->archetype ? find(cur->archetype) : nullptr)
        for (const auto& [i, value] : cur->attrs)
            if (i == index) return value;
    return attr.defaultValue;
}

const AttrValue& ProjectState::attribute(uint32_t serial, const AttrInfo& attr) {
    return inheritedAttribute(node(serial), attr);
}

bool ProjectState::ownAttribute(uint32_t serial, std::u16string_view name) {
    Node& n = node(serial);
    auto index = static_cast<uint16_t>(&attributeNamed(n, name) - n.kind->attrs.data());
    // True only for a value set on the object itself, not for one inherited or defaulted.
    return std::any_of(n.attrs.begin(), n.attrs.end(), [&](const auto& own) { return own.first == index; });
}

void ProjectState::setAttribute(uint32_t serial, const AttrInfo& attr, AttrValue value) {
    Node& n = node(serial);
    auto index = static_cast<uint16_t>(&attr - n.kind->attrs.data());
    // The list is changed in a copy and stored whole through assign; an existing entry for the
    // index is replaced, so each index appears once.
    auto attrs = n.attrs;
    auto it = std::find_if(attrs.begin(), attrs.end(), [&](const auto& a) { return a.first == index; });
    if (it != attrs.end()) {
        it->second = std::move(value);
    } else {
        attrs.emplace_back(index, std::move(value));
    }
    assign(n, &Node::attrs, std::move(attrs));
}

// Own value first, then the kind's registry; archetypes are not consulted, and a path found in
// neither gives a null BStr.
BStr ProjectState::registryValue(uint32_t serial, const std::u16string& path) {
    Node& n = node(serial);
    auto own = n.registry.find(path);
    if (own != n.registry.end()) return BStr(own->second);
    const Registry& kindRegistry = n.isFolder() ? n.folderKind->registry : n.kind->registry;
    auto inherited = kindRegistry.find(path);
    return inherited == kindRegistry.end() ? BStr() : BStr(inherited->second);
}

void ProjectState::setRegistryValue(uint32_t serial, const BStr& path, const BStr& value) {
    Node& n = node(serial);
    if (path.empty()) raise(E_INVALIDARG, "a registry path may not be empty");
    checkStorable(path, "the registry path");
    checkStorable(value, "the value");
    // A null value passes nullopt while an empty non-null one passes an empty string, so the two
    // reach setRegistryEntry differently.
    setRegistryEntry(n.registry, path.str(), value.isNull() ? std::nullopt : std::optional<std::u16string>(value.str()));
}

void ProjectState::setPart(uint32_t serial, size_t index, PartPos pos) {
    Node& n = node(serial);
    // The index counts from 0, while the message counts parts from 1.
    if (index >= n.parts.size()) raise(DRAVO_E_NOTFOUND, describe(serial) + " has no part " + std::to_string(index + 1));
    auto parts = n.parts;
    parts[index] = pos;
    assign(n, &Node::parts, std::move(parts));
}

// Breadth first, the object itself first; the list is walked by index because it grows while being
// read.
std::vector<uint32_t> ProjectState::subtreeOf(uint32_t serial) {
    std::vector<uint32_t> out{serial};
    for (size_t i = 0; i < out.size(); ++i) {
        const Node& n = node(out[i]);
        out.insert(out.end(), n.children.begin(), n.children.end());
    }
    return out;
}

// Everything derived from the object, directly or through other derived objects, without the
// object itself.
std::vector<uint32_t> ProjectState::derivedClosure(uint32_t serial) {
    std::vector<uint32_t> out;
    std::vector<uint32_t> work{serial};
    while (!work.empty()) {
        const Node& n = node(work.back());
        work.pop_back();
        if (!n.rel) continue;
        for (uint32_t d : n.rel->derived) {
            out.push_back(d);
            work.push_back(d);
        }
    }
    return out;
}

// No checks: the object leaves its old parent's child list, is appended last in the model, and
// takes the given parent and role.
void ProjectState::placeIn(uint32_t serial, uint32_t model, const MetaRole* role) {
    Node& n = node(serial);
    eraseValue(node(n.parent).children, serial);
    pushBack(node(model).children, serial);
    assign(n, &Node::parent, model);
    assign(n, &Node::role, role);
}

// Finds where copy, a child of an object derived directly from from, belongs once its original
// moves into to: one of the objects derived from to with the same instance flag, or 0 when none
// fits.
uint32_t ProjectState::landingOf(uint32_t copy, uint32_t from, uint32_t to) {
    const uint32_t cFrom = node(copy).parent;
    if (node(cFrom).archetype != from) return 0;
    const bool instance = node(copy).instance;
    const std::vector<uint32_t> none;
    const std::vector<uint32_t>& places = node(to).rel ? node(to).rel->derived : none;
    // The root's own copy of the new place (or the root itself), else the
    // copy around the root. A place that went with a copy destroyed before
    // takes none.
    auto placeFor = [&](uint32_t root) -> uint32_t {
        for (uint32_t d : places)
            if (find(d) && node(d).instance == instance && primaryDerived(d) == root) return d;
        for (uint32_t d : places)
            if (find(d) && node(d).instance == instance && isInside(root, d)) return d;
        return 0;
    };
    const uint32_t root = primaryDerived(cFrom);
    const uint32_t landing = placeFor(root);
    // A copy of the root's own is taken at once; a place only around the root needs the check
    // below.
    if (!landing || primaryDerived(landing) == root) return landing;
    // A place takes one copy of an object: one around the root takes this
    // copy only where no other object derived alike from the old place sends
    // its copy there too.
    for (uint32_t other : node(from).rel->derived)
        if (other != cFrom && find(other) && node(other).instance == instance &&
            placeFor(primaryDerived(other)) == landing)
            return 0;
    return landing;
}

// Plans the carrying without changing anything: landings pairs each object with its new parent,
// the moved object first; gone lists copies that find no place; madeAnew names, per original, the
// places derived from its new parent that got no copy.
ProjectState::MovePlan ProjectState::planMove(uint32_t moved, uint32_t to) {
    struct Level {
        uint32_t original, from, to;
    };
    MovePlan plan;
    plan.landings.emplace_back(moved, to);
    // Archetype chains may be long: the walk keeps its own stack.
    std::vector<Level> work{{moved, node(moved).parent, to}};
    while (!work.empty()) {
        const Level level = work.back();
        work.pop_back();
        const Node& original = node(level.original);
        std::unordered_set<uint32_t> landed;
        if (original.rel)
            for (uint32_t c : original.rel->derived) {
                // Primary derived objects stay put; only inherited copies follow their original.
                if (node(c).primary) continue;
                if (const uint32_t landing = landingOf(c, level.from, level.to)) {
                    plan.landings.emplace_back(c, landing);
                    landed.insert(landing);
                    // The landed copy's own copies are planned next, with its old parent and its
                    // landing place.
                    work.push_back(Level{c, node(c).parent, landing});
                } else {
                    plan.gone.push_back(c);
                }
            }
        std::vector<uint32_t> anew;
        if (const Relations* r = node(level.to).rel.get())
            for (uint32_t d : r->derived)
                if (!landed.count(d)) anew.push_back(d);
        if (!anew.empty()) plan.madeAnew.emplace_back(level.original, std::move(anew));
    }
    return plan;
}

// True when a landing place, or anything above it, is in what destroying the gone copies would
// take with it.
bool ProjectState::moveDestroysItsPlaces(const MovePlan& plan) {
    if (plan.gone.empty()) return false;
    std::unordered_set<uint32_t> reach;
    for (uint32_t g : plan.gone)
        for (uint32_t s : destroyClosure(g)) reach.insert(s);
    for (const auto& landing : plan.landings)
        for (uint32_t p = landing.second; p; p = node(p).parent)
            if (reach.count(p)) return true;
    return false;
}

// The parent an object will have once the planned landings are done.
uint32_t ProjectState::parentAfter(uint32_t serial, const std::unordered_map<uint32_t, uint32_t>& newParents) {
    auto it = newParents.find(serial);
    return it != newParents.end() ? it->second : node(serial).parent;
}

std::string ProjectState::moveInsideAnArchetype(const MovePlan& plan) {
    // A move that carries no copy and makes none, as most do, has nothing
    // more to check: the moved object itself was checked before planning.
    if (plan.landings.size() == 1 && plan.madeAnew.empty()) return std::string();
    const std::unordered_map<uint32_t, uint32_t> newParents(plan.landings.begin(), plan.landings.end());
    // A copy that would land inside itself makes the new parents a loop,
    // which the walks below would go round for ever.
    for (const auto& [copy, landing] : plan.landings) {
        std::unordered_set<uint32_t> met;
        for (uint32_t p = landing; p; p = parentAfter(p, newParents)) {
            if (p == copy) return describe(copy) + " would come to lie inside itself";
            // A repeated planned object means a loop that does not pass through copy, so the walk
            // stops instead of going round.
            if (newParents.count(p) && !met.insert(p).second) break;
        }
    }
    // The moved object itself was checked against its new parent and the
    // models around it.
    for (auto landing = plan.landings.begin() + 1; landing != plan.landings.end(); ++landing) {
        const std::unordered_map<uint32_t, uint32_t> from = archetypesIn(landing->first);
        if (from.empty()) continue;
        for (uint32_t a = landing->second; a; a = parentAfter(a, newParents))
            if (auto it = from.find(a); it != from.end())
                return describe(it->second) + " would come to lie inside " + describe(a) + ", which it derives from";
    }
    for (const auto& [original, places] : plan.madeAnew)
        if (std::string problem = copyInsideAnArchetype(original, places, newParents); !problem.empty())
            return problem;
    return std::string();
}

void ProjectState::carryCopies(uint32_t moved, uint32_t from, uint32_t to, std::vector<uint32_t>& carried) {
    struct Level {
        uint32_t original, from, to;
    };
    // Archetype chains may be long: the walk keeps its own stack.
    std::vector<Level> work{{moved, from, to}};
    // A copy made anew here that is met again as a copy to carry derives from
    // one carried already, inside which its place lay: carried in turn, it
    // would make more.
    const uint32_t firstMade = nextSerial;
    while (!work.empty()) {
        const Level level = work.back();
        work.pop_back();
        // A copy that went with one deleted after it landed takes its own
        // copies along.
        if (!find(level.original) || !find(level.to)) continue;
        const Node& original = node(level.original);
        // The lists are copied, as placing, destroying and making copies change the derived lists
        // being read.
        const std::vector<uint32_t> copies = original.rel ? original.rel->derived : std::vector<uint32_t>();
        const std::vector<uint32_t> places = node(level.to).rel ? node(level.to).rel->derived : std::vector<uint32_t>();
        std::unordered_set<uint32_t> landed;
        for (uint32_t c : copies) {
            if (!find(c) || node(c).primary) continue;
            if (c >= firstMade)
                raise(DRAVO_E_META, describe(moved) + " can not be moved: " + describe(c) +
                                        ", a copy the move made, would be carried too, and the copies would never end");
            const uint32_t cFrom = node(c).parent;
            const uint32_t landing = landingOf(c, level.from, level.to);
            if (!landing) {
                // A copy without a landing place goes, with everything destroyClosure takes with
                // it.
                destroyObjects(destroyClosure(c));
                continue;
            }
            // The carried copy takes the role its original has after the move.
            placeIn(c, landing, original.role);
            landed.insert(landing);
            carried.push_back(c);
            work.push_back(Level{c, cFrom, landing});
        }
        for (uint32_t d : places)
            if (find(d) && !landed.count(d)) copyNewChildInto(d, level.original);
    }
}

void ProjectState::moveFCOs(uint32_t model, const std::vector<std::pair<uint32_t, const MetaRole*>>& moves) {
    Node& m = node(model);
    if (m.type != OBJTYPE_MODEL) raise(DRAVO_E_META, describe(model) + " is not a model");
    if (m.instance) raise(DRAVO_E_META, describe(model) + " is an instance: its children come from its archetype");
    std::vector<uint32_t> moved;
    for (auto [x, role] : moves) {
        Node& xn = node(x);
        if (xn.isFolder()) raise(DRAVO_E_META, "folders can not be moved into models");
        // Without a role, the model kind must have exactly one role for the object's kind: two
        // raise, and so does none.
        if (!role) {
            for (const auto& r : m.kind->roles) {
                if (r->kind != xn.kind) continue;
                if (role)
                    raise(DRAVO_E_META, "model kind '" + m.kind->nameUtf8 + "' takes kind '" + xn.kind->nameUtf8 +
                                            "' in several roles; name one");
                role = r.get();
            }
            if (!role)
                raise(DRAVO_E_META, "model kind '" + m.kind->nameUtf8 + "' has no role for kind '" + xn.kind->nameUtf8 + "'");
        } else if (role->parent != m.kind || role->kind != xn.kind) {
            raise(DRAVO_E_META, "meta role '" + u8(role->name) + "' of model kind '" + role->parent->nameUtf8 +
                                    "' does not take " + describe(x) + " into " + describe(model));
        }
        if (xn.archetype && !xn.primary)
            raise(DRAVO_E_META, describe(x) + " is inherited from the archetype of its parent and can not be moved");
        if (isInside(model, x)) raise(DRAVO_E_META, describe(x) + " can not be moved into itself");
        // Refused when the object holds anything derived from the new parent.
        for (uint32_t q : derivedClosure(model))
            if (isInside(q, x))
                raise(DRAVO_E_META, describe(x) + " holds an object derived from " + describe(model) + ", its new parent");
        std::unordered_set<uint32_t> derivedAbove;
        // Everything derived from the model or from any object above it; the moved subtree may
        // hold none of it.
        for (uint32_t a = model; a; a = node(a).parent)
            for (uint32_t d : derivedClosure(a)) derivedAbove.insert(d);
        for (uint32_t o : subtreeOf(x))
            if (derivedAbove.count(o))
                raise(DRAVO_E_META, describe(x) + " is derived from " + describe(model) + " or a model around it");
        // The copies of what moves that the move deletes would take the new
        // parent along, and one derived from them would derive from itself.
        for (uint32_t a = model; a; a = node(a).parent)
            for (uint32_t arch = node(a).archetype; arch; arch = node(arch).archetype)
                if (isInside(arch, x))
                    raise(DRAVO_E_META, describe(x) + " can not be moved into " + describe(model) +
                                            ", which is derived from it or from an object inside it");

        // Refused before anything moves: the copies land one after another,
        // and a place destroyed after a copy landed there would take it along.
        const MovePlan plan = planMove(x, model);
        if (moveDestroysItsPlaces(plan))
            raise(DRAVO_E_META, describe(x) + " can not be moved below an object the move deletes");
        // Nor may an object come to lie inside one it derives from, carried
        // there or copied anew: each copy the environment passes on to what
        // is derived from that one would hold another, without end.
        if (std::string problem = moveInsideAnArchetype(plan); !problem.empty())
            raise(DRAVO_E_META, describe(x) + " can not be moved into " + describe(model) + ": " + problem);

        // Each object is checked and moved in turn, so objects earlier in the list have already
        // moved when a later one is refused.
        const uint32_t from = node(x).parent;
        placeIn(x, model, role);
        moved.push_back(x);
        carryCopies(x, from, model, moved);
    }
    // Links that do not hold in the new place: set members live beside their
    // set, connection ends must stay reachable.
    std::unordered_set<uint32_t> connections;
    for (uint32_t x : moved) {
        if (!find(x)) continue;
        Node& xn = node(x);
        if (xn.rel) {
            // The lists are copied because removeMember changes them; a set keeps only members
            // with the same parent as itself.
            for (uint32_t set : std::vector<uint32_t>(xn.rel->inSets))
                if (node(set).parent != xn.parent) removeMember(set, x);
            for (uint32_t member : std::vector<uint32_t>(xn.rel->members))
                if (node(member).parent != xn.parent) removeMember(x, member);
        }
        for (uint32_t o : subtreeOf(x)) {
            const Node& on = node(o);
            if (on.type == OBJTYPE_CONNECTION) connections.insert(o);
            if (!on.rel) continue;
            for (const ConnPointRef& p : on.rel->connPoints) connections.insert(p.connection);
            connections.insert(on.rel->chainUses.begin(), on.rel->chainUses.end());
        }
    }
    // Sorted so checks and destructions run in serial order, not in hash order.
    std::vector<uint32_t> sorted(connections.begin(), connections.end());
    std::sort(sorted.begin(), sorted.end());
    auto problemOf = [&](uint32_t c) {
        for (int side : {SRC, DST}) {
            const End* e = node(c).end(side);
            if (!e || !e->target) continue;
            std::string problem = endProblem(c, side, *e);
            if (!problem.empty()) return problem;
        }
        return std::string();
    };
    // A moved connection that can not reach an end is refused before the
    // connections the move cuts off go: those would take it along where it
    // derives from one of them, and a move (or a child list that names it)
    // would delete what it was asked to keep.
    const std::unordered_set<uint32_t> movedHere(moved.begin(), moved.end());
    for (uint32_t c : sorted)
        if (find(c) && movedHere.count(c))
            if (std::string problem = problemOf(c); !problem.empty()) raise(DRAVO_E_META, problem);
    // The connections that no longer reach an end are destroyed with their closure; find skips any
    // already taken by an earlier one.
    for (uint32_t c : sorted)
        if (find(c) && !problemOf(c).empty()) destroyObjects(destroyClosure(c));
}

}  // namespace Dravo
