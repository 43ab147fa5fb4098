// The interactions of one operating mode: the events published by the
// components active in the mode, the subscriptions and shared periodic timers
// that feed their subscribe ports, and the invocations from receptacles to
// facets, bound to the communication ports of a link where they cross
// processors.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <unordered_set>

#include "cormel2talvex.h"

namespace Cormel2Talvex {

class InteractionGenerator {
public:
    // Creates the mode's Interaction under `parent` with an empty name, which
    // the builder then sets. The generator reads the translator's port
    // outputs and master relation and must not outlive it.
    InteractionGenerator(const Talvex::System& parent, Translator& translator);
    InteractionGenerator(const InteractionGenerator&) = delete;
    InteractionGenerator& operator=(const InteractionGenerator&) = delete;

    // Placed components active in the mode; set by the builder.
    HandleSet components;
    const MasterMap& masters;
    std::map<int32_t, Talvex::TimerComponent> timers;
    std::map<Cormel::PublishPort, Cormel::EventType> publishedEventTypes;
    Talvex::Interaction interaction;

    // Runs once: first the published events of every component, then the
    // subscriptions and invocations.
    void generateInteractions();

private:
    // One entry of an output map, or null for none. Entries stay where they
    // are while the generator runs: a key's outputs change only in the first
    // pass, which drops the key's processor index.
    using Entry = const PlacementOutput*;
    static Ardo::ObjectHandle outputOf(Entry entry) { return entry ? entry->output : Ardo::ObjectHandle(); }
    struct ProcessorIndex {
        IdIndex<Entry> first;  // first active component per processor (idOf)
        Entry last = nullptr;  // the entry of the highest component
    };

    bool isTypeInMode(const Cormel::ComponentType& type) const { return activeTypes_.count(idOf(type)) != 0; }
    // The outputs made for an input object per component: the translator's
    // ports, facets and receptacles, and this mode's events per event type.
    const PlacementOutputs& outputsOf(const Ardo::ObjectHandle& key) const;
    Entry lookupOutput(const Ardo::ObjectHandle& key, const KeyedHandle& component) const;
    Entry lookupOutputOnProcessor(const Ardo::ObjectHandle& key, const Cormel::Processor& processor);
    void recordOutput(const Ardo::ObjectHandle& input, const Ardo::ObjectHandle& output,
                      const KeyedHandle& component);

    void generatePublishedEvents(const Cormel::PublishPort& port, const KeyedHandle& component);
    void generateSubscriptions(const Cormel::SubscribePort& port, const KeyedHandle& component);
    void generateInvocations(const Cormel::Receptacle& receptacle, const KeyedHandle& component);
    Talvex::Event timerEvent(const Cormel::Timer& timer, const std::string& eventTypeName);

    Translator& translator_;
    InputCache& cache_;
    const PortMaps& portOutputs_;
    PortMaps eventOutputs_;
    std::map<int32_t, Talvex::Event> timerEvents_;
    std::unordered_set<int32_t> activeTypes_;  // idOf the types
    IdIndex<ProcessorIndex> processorIndex_;
};

}  // namespace Cormel2Talvex
