// The rules of archetypes a MEM file's tree has to keep: what the store can
// build. The reader refuses a file that breaks one; the writer refuses to
// write such a file in the first place.
#include <unordered_set>

#include "ardobase/static_object.h"

namespace Ardo {
namespace mem {

void TreeShape::resize(size_t n) {
    parent.assign(n, none);
    archetype.assign(n, none);
    classId.assign(n, 0);
    realArchetype.assign(n, false);
    children.assign(n, {});
}

namespace {

// Entry and exit numbers of a depth-first walk from the root: a node is an
// ancestor of another (or the same) when its interval holds the other's.
struct Intervals {
    std::vector<uint32_t> in, out;

    explicit Intervals(const TreeShape& shape) : in(shape.parent.size(), 0), out(shape.parent.size(), 0) {
        uint32_t clock = 0;
        std::vector<std::pair<uint32_t, size_t>> stack{{0, 0}};
        in[0] = clock++;
        while (!stack.empty()) {
            auto& top = stack.back();
            const auto& kids = shape.children[top.first];
            if (top.second == kids.size()) {
                out[top.first] = clock++;
                stack.pop_back();
                continue;
            }
            uint32_t child = kids[top.second++].second;
            in[child] = clock++;
            stack.emplace_back(child, 0);
        }
    }
    bool ancestorOrSelf(uint32_t a, uint32_t o) const { return in[a] <= in[o] && out[o] <= out[a]; }
};

}  // namespace

const char* archetypeFault(const TreeShape& shape) {
    const size_t n = shape.parent.size();
    if (n == 0) return nullptr;
    if (shape.archetype[0] != TreeShape::none) return "the root object has an archetype";
    Intervals tree(shape);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t a = shape.archetype[i];
        if (a == TreeShape::none) continue;
        if (shape.classId[a] != shape.classId[i]) return "an object and its archetype are of different classes";
        if (tree.ancestorOrSelf(a, i)) return "an object lies inside its own archetype";
        if (tree.ancestorOrSelf(i, a)) return "an archetype lies inside an object derived from it";
    }
    // Inherited copies: (role, archetype of the copy) of every inherited
    // child of a derived object, against the archetype's children.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t a = shape.archetype[i];
        if (a == TreeShape::none || shape.children[a].empty()) continue;
        std::unordered_set<uint64_t> copies;
        for (const auto& child : shape.children[i]) {
            uint32_t k = shape.archetype[child.second];
            if (k != TreeShape::none && !shape.realArchetype[child.second])
                copies.insert(static_cast<uint64_t>(child.first) << 32 | k);
        }
        for (const auto& child : shape.children[a])
            if (!copies.count(static_cast<uint64_t>(child.first) << 32 | child.second))
                return "a derived object lacks the inherited copy of a child of its archetype";
    }
    return nullptr;
}

}  // namespace mem
}  // namespace Ardo
