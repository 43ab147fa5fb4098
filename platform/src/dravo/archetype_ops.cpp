// Archetypes: a derived object (subtype or instance) is made as a copy of
// its archetype's subtree, each copy linked to the object it copies; links
// inside the archetype are mapped to the copies. A child added to an
// archetype later is copied into every object derived from it, and
// destroying an object destroys everything derived from it.
#include <unordered_map>

#include "platform/text.h"
#include "project_state.h"

namespace Dravo {

namespace {

class Copier {
public:
    // Copies of objects inside archetypeRoot are looked for inside copyRoot.
    Copier(ProjectState& st, uint32_t archetypeRoot, uint32_t copyRoot)
        : st_(st), archetypeRoot_(archetypeRoot), copyRoot_(copyRoot) {}

    // Copies the subtree of source into parent (serials in preorder) and
    // links the copies as the source's links are.
    uint32_t copy(uint32_t source, uint32_t parent, const MetaRole* role, bool instance, bool primary) {
        struct Step {
            uint32_t source;
            uint32_t parent;
            const MetaRole* role;
        };
        std::vector<Step> work{{source, parent, role}};
        uint32_t top = 0;
        // Serials only grow: an object with one from here on is a copy made
        // here, met again where the parent lies inside the source. Copied in
        // turn, it would give a copy to copy next, without end.
        const uint32_t firstMade = st_.nextSerial;
        while (!work.empty()) {
            Step step = work.back();
            work.pop_back();
            if (step.source >= firstMade)
                raise(DRAVO_E_META, st_.describe(source) + " can not be copied into " + st_.describe(parent) +
                                        ", which lies inside it");
            Node& s = st_.node(step.source);
            Node& c = st_.addNode(st_.newSerial(), s.type, s.folderKind, s.kind, step.parent, step.role);
            // c is new: an abort removes it whole, so its own fields need no
            // undo. Its name is its archetype's until it is given one.
            c.ownName = false;
            c.parts = s.parts;
            c.archetype = step.source;
            c.instance = instance;
            c.primary = top == 0 && primary;
            if (!top) top = c.serial;
            if (copyRoot_ == 0) copyRoot_ = c.serial;
            st_.pushBack(st_.node(step.source).relations().derived, c.serial);
            copies_[step.source] = c.serial;
            order_.push_back(step.source);
            const std::vector<uint32_t>& children = st_.node(step.source).children;
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                work.push_back({*it, c.serial, st_.node(*it).role});
        }
        for (uint32_t s : order_) linkCopy(s, copies_.at(s));
        return top;
    }

private:
    uint32_t mapped(uint32_t target) {
        auto it = copies_.find(target);
        return it != copies_.end() ? it->second : st_.copyOf(target, archetypeRoot_, copyRoot_);
    }

    void linkCopy(uint32_t source, uint32_t copy) {
        Node& s = st_.node(source);
        if (s.referred) {
            uint32_t target = mapped(s.referred);
            st_.node(copy).referred = target;
            st_.pushBack(st_.node(target).relations().referrers, copy);
        }
        if (!s.rel) return;
        for (uint32_t m : std::vector<uint32_t>(s.rel->members)) {
            uint32_t member = mapped(m);
            st_.pushBack(st_.node(copy).relations().members, member);
            st_.pushBack(st_.node(member).relations().inSets, copy);
        }
        for (int side : {SRC, DST}) {
            const End* e = st_.node(source).end(side);
            if (!e || !e->target) continue;
            st_.linkEnd(copy, side, mappedEnd(*e, [this](uint32_t target) { return mapped(target); }));
        }
    }

    ProjectState& st_;
    uint32_t archetypeRoot_;
    uint32_t copyRoot_;
    std::unordered_map<uint32_t, uint32_t> copies_;
    std::vector<uint32_t> order_;
};

}  // namespace

uint32_t ProjectState::primaryDerived(uint32_t serial) {
    uint32_t root = serial;
    while (root && !node(root).primary) root = node(root).parent;
    if (!root) raise(E_UNEXPECTED, describe(serial) + " is derived, but nothing around it was derived itself");
    return root;
}

uint32_t ProjectState::copyOf(uint32_t target, uint32_t archetypeRoot, uint32_t copyRoot) {
    if (!target) return 0;
    // The copy the derivation of copyRoot made, not one derived from the
    // target on its own elsewhere inside copyRoot.
    if (archetypeRoot && isInside(target, archetypeRoot))
        if (const Relations* r = node(target).rel.get())
            for (uint32_t d : r->derived)
                if (isInside(d, copyRoot) && primaryDerived(d) == copyRoot) return d;
    return target;
}

uint32_t ProjectState::derive(uint32_t parent, const MetaRole* role, uint32_t archetype, bool instance) {
    Node& a = node(archetype);
    if (a.isFolder()) raise(DRAVO_E_META, "folders can not be archetypes");
    Node& p = node(parent);
    if (p.isFolder()) {
        requireRootKind(parent, a.kind);
    } else {
        modelForNewChild(parent, role);
        if (role->kind != a.kind)
            raise(DRAVO_E_META, "meta role '" + platform::utf16ToUtf8(role->name) + "' takes kind '" +
                                    role->kind->nameUtf8 + "', and the archetype " + describe(archetype) +
                                    " is of another");
    }
    if (isInside(parent, archetype))
        raise(DRAVO_E_META, describe(archetype) + " can not be derived into its own subtree");
    for (uint32_t q : derivedClosure(parent))
        if (isInside(q, archetype))
            raise(DRAVO_E_META, describe(archetype) + " holds an object derived from " + describe(parent));
    if (std::string problem = copyInsideAnArchetype(archetype, {parent}); !problem.empty())
        raise(DRAVO_E_META, describe(archetype) + " can not be derived into " + describe(parent) + ": " + problem);
    uint32_t copy = Copier(*this, archetype, 0).copy(archetype, parent, role, instance, true);
    // A derived connection or set keeps its archetype's ends and members,
    // which must be within its reach where it is made: a project holding one
    // out of reach could not be saved.
    const std::string problem = linkProblem(copy);
    if (!problem.empty())
        raise(DRAVO_E_META, describe(archetype) + " can not be derived into " + describe(parent) +
                                ", where its copy would keep a link out of its reach: " + problem);
    propagateNewChild(parent, copy);
    return copy;
}

void ProjectState::propagateNewChild(uint32_t parent, uint32_t child) {
    const Node& p = node(parent);
    if (p.rel && !p.rel->derived.empty()) copyIntoEach(p.rel->derived, child);
}

void ProjectState::copyNewChildInto(uint32_t d, uint32_t child) { copyIntoEach({d}, child); }

void ProjectState::copyIntoEach(const std::vector<uint32_t>& places, uint32_t child) {
    // Derivations may be long: the walk keeps its own stack, and takes the
    // places in the order they were derived, each with what is derived from
    // it before the next.
    struct Step {
        uint32_t place, source;
    };
    std::vector<Step> work;
    for (auto it = places.rbegin(); it != places.rend(); ++it) work.push_back({*it, child});
    // A place made by this copying derives from a copy it made: the copy
    // reached a place inside what it copies, and each new copy would get
    // another.
    const uint32_t firstMade = nextSerial;
    while (!work.empty()) {
        const Step step = work.back();
        work.pop_back();
        if (step.place >= firstMade)
            raise(DRAVO_E_META, describe(child) + " can not be copied on into " + describe(step.place) +
                                    ", which the same copying made: the copies would never end");
        // Links into the archetype map to copies inside the object that was
        // derived itself.
        const uint32_t copyRoot = primaryDerived(step.place);
        const uint32_t copy = Copier(*this, node(copyRoot).archetype, copyRoot)
                                  .copy(step.source, step.place, node(step.source).role, node(step.place).instance, false);
        // Its links into the archetype lead to copies in the derived object,
        // and a reference there that was given a target of its own may not
        // reach what the archetype's does: a chain through it would hold in
        // no saved project.
        for (uint32_t o : subtreeOf(copy)) {
            const std::string problem = linkProblem(o);
            if (!problem.empty())
                raise(DRAVO_E_META, describe(step.source) + " can not be copied into " + describe(step.place) +
                                        ", derived from its parent, where the copy would keep a link out of its "
                                        "reach: " + problem);
        }
        if (const Relations* r = node(step.place).rel.get())
            for (auto it = r->derived.rbegin(); it != r->derived.rend(); ++it) work.push_back({*it, copy});
    }
}

std::unordered_map<uint32_t, uint32_t> ProjectState::archetypesIn(uint32_t top) {
    std::unordered_map<uint32_t, uint32_t> out;
    for (uint32_t o : subtreeOf(top))
        for (uint32_t a = node(o).archetype; a; a = node(a).archetype) out.emplace(a, o);
    return out;
}

std::string ProjectState::copyInsideAnArchetype(uint32_t original, const std::vector<uint32_t>& places,
                                                const std::unordered_map<uint32_t, uint32_t>& newParents) {
    // Most places lie where nothing around them is derived from, is moved or
    // is the original: no object around them can be an archetype of the
    // original's subtree or lie in it (a walk up from one in it meets the
    // original, unless it leaves the subtree through a move), and such a
    // place has no derived objects of its own to look around either. The
    // subtree, which may be large, is walked only where one might be.
    bool mayMeet = false;
    for (uint32_t place : places)
        for (uint32_t a = place; a && !mayMeet; a = parentAfter(a, newParents)) {
            const Relations* r = node(a).rel.get();
            mayMeet = a == original || (r && !r->derived.empty()) || newParents.count(a);
        }
    if (!mayMeet) return std::string();
    // A copy derives from what it copies too.
    std::unordered_map<uint32_t, uint32_t> from = archetypesIn(original);
    for (uint32_t o : subtreeOf(original)) from.emplace(o, o);
    for (uint32_t place : places) {
        std::vector<uint32_t> reached = derivedClosure(place);
        reached.push_back(place);
        for (uint32_t p : reached)
            for (uint32_t a = p; a; a = parentAfter(a, newParents))
                if (auto it = from.find(a); it != from.end())
                    return "a copy of " + describe(it->second) + " would come to lie inside " + describe(a) +
                           ", which it derives from";
    }
    return std::string();
}

}  // namespace Dravo
