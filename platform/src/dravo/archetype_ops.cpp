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
        while (!work.empty()) {
            Step step = work.back();
            work.pop_back();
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
    if (!p.rel || p.rel->derived.empty()) return;
    std::vector<uint32_t> derived = p.rel->derived;
    for (uint32_t d : derived) copyNewChildInto(d, child);
}

void ProjectState::copyNewChildInto(uint32_t d, uint32_t child) {
    // Links into the archetype map to copies inside the object that was
    // derived itself.
    uint32_t copyRoot = primaryDerived(d);
    const Node& dn = node(d);
    uint32_t copy =
        Copier(*this, node(copyRoot).archetype, copyRoot).copy(child, d, node(child).role, dn.instance, false);
    // Its links into the archetype lead to copies in the derived object,
    // and a reference there that was given a target of its own may not
    // reach what the archetype's does: a chain through it would hold in
    // no saved project.
    for (uint32_t o : subtreeOf(copy)) {
        const std::string problem = linkProblem(o);
        if (!problem.empty())
            raise(DRAVO_E_META, describe(child) + " can not be copied into " + describe(d) +
                                    ", derived from its parent, where the copy would keep a link out of its "
                                    "reach: " + problem);
    }
    propagateNewChild(d, copy);
}

}  // namespace Dravo
