// Meta queries on a sealed diagram (memoised) against the same queries on a
// diagram built directly (recomputed), and the per-object costs they feed:
// creation with defaults and attribute access by name.
#include <benchmark/benchmark.h>

#include "ardo/meta_construction.h"
#include "ardo/static_store.h"
#include "ardo/umlext.h"

using namespace Ardo;

namespace {

// Base <- Middle <- Leaf, each with two attributes, in an unsealed diagram.
struct Chain {
    ::Uml::Diagram diagram;
    ::Uml::Class base, middle, leaf;
};

const Chain& chain() {
    static Chain* c = [] {
        ::Uml::buildMetaDiagram();
        auto* ch = new Chain;
        ch->diagram = createMetaDiagram();
        defineMetaDiagram(ch->diagram, "Chain", "1");
        ::Uml::Class* classes[] = {&ch->base, &ch->middle, &ch->leaf};
        const char* names[] = {"Base", "Middle", "Leaf"};
        for (int i = 0; i < 3; ++i) {
            *classes[i] = createMetaClass();
            defineMetaClass(*classes[i], ch->diagram, names[i], false, nullptr, nullptr);
            for (const char* a : {"name", "value"}) {
                ::Uml::Attribute attr = createMetaAttribute();
                defineMetaAttribute(attr, *classes[i], (std::string(a) + names[i]).c_str(), "String", false, false,
                                    0, 1, false, "public", {});
            }
        }
        linkMetaInheritance(ch->base, ch->middle);
        linkMetaInheritance(ch->middle, ch->leaf);
        return ch;
    }();
    return *c;
}

void BM_AttributesInheritedSealed(benchmark::State& state) {
    ::Uml::buildMetaDiagram();
    for (auto _ : state) benchmark::DoNotOptimize(::Uml::attributesInherited(::Uml::CompositionChildRole::metaClass));
}
BENCHMARK(BM_AttributesInheritedSealed);

void BM_AttributesInheritedUnsealed(benchmark::State& state) {
    const Chain& c = chain();
    for (auto _ : state) benchmark::DoNotOptimize(::Uml::attributesInherited(c.leaf));
}
BENCHMARK(BM_AttributesInheritedUnsealed);

void BM_DerivesFromSealed(benchmark::State& state) {
    ::Uml::buildMetaDiagram();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ::Uml::derivesFrom(::Uml::CompositionChildRole::metaClass, ::Uml::GenericRole::metaClass));
}
BENCHMARK(BM_DerivesFromSealed);

void BM_DerivesFromUnsealed(benchmark::State& state) {
    const Chain& c = chain();
    for (auto _ : state) benchmark::DoNotOptimize(::Uml::derivesFrom(c.leaf, c.base));
}
BENCHMARK(BM_DerivesFromUnsealed);

void BM_StringByName(benchmark::State& state) {
    ::Uml::buildMetaDiagram();
    const ObjectHandle& cls = ::Uml::Attribute::metaClass;
    std::string name;
    for (auto _ : state) benchmark::DoNotOptimize(cls.GetStrValue("name", name));
}
BENCHMARK(BM_StringByName);

// Objects of the meta-model's class Class under a Diagram, in an in-memory
// network: every creation resolves its composition and writes its defaults.
void BM_CreateChildren(benchmark::State& state) {
    ::Uml::buildMetaDiagram();
    for (auto _ : state) {
        StaticDataNetwork network(::Uml::diagram);
        network.CreateNew("bench.mem", "", ::Uml::Diagram::metaClass, CHANGES_LOST_DEFAULT);
        ObjectHandle root = network.GetRootObject();
        for (int64_t i = 0; i < state.range(0); ++i)
            benchmark::DoNotOptimize(root.CreateChildOfClass(::Uml::Class::metaClass, null, false));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateChildren)->Arg(1000);

}  // namespace
