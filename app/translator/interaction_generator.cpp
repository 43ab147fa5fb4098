/*
 * Builds one mode's Interaction in two passes over the active components. The first pass creates
 * an event per Publish connection and records it by event type and component. The second wires
 * subscribe ports to those events or to shared timer events, and receptacles to facets. Lookups
 * search this mode's events before the translator's port outputs. A type outside the mode is
 * reached through its master type, when that type is active, by matching archetypes; invocations
 * that cross processors are bound to a link's communication ports.
 */
#include "interaction_generator.h"

#include "ardo/text.h"
#include "platform/text.h"

namespace Cormel2Talvex {

using Ardo::ObjectHandle;

InteractionGenerator::InteractionGenerator(const Talvex::System& parent, Translator& translator)
    : masters(translator.masterOf),
      interaction(Talvex::Interaction::Create(parent)),
      translator_(translator),
      cache_(translator.inputCache()),
      portOutputs_(translator.portMaps) {
    Translator::setCommonAttributes(interaction, "");
}

void InteractionGenerator::generateInteractions() {
    // A type takes part in the mode when its first NormalComponent does, or
    // any of its BackupComponents; later normal placements do not count.
    for (const KeyedHandle& component : components) {
        // Example: components 5 and 9 both place type T normally, so firstNormalComponent(T) is 5
        // and only 5 can make T active; with 9 alone in the mode, T stays inactive. activeTypes_
        // is complete before either later loop calls isTypeInMode.
        const PlacementInfo& placement = cache_.placement(component);
        if (placement.backup || idOf(cache_.firstNormalComponent(placement.type)) == component.id())
            activeTypes_.insert(idOf(placement.type));
    }
    // This pass must finish before the next one, because subscriptions find events through
    // eventOutputs_ by event type, whatever component published them.
    for (const KeyedHandle& component : components) {
        const TypeInfo& type = cache_.typeInfo(cache_.placement(component).type);
        for (const PublishPortInfo& port : type.publishPorts) generatePublishedEvents(port.port, component);
    }
    // Every event of the mode exists now, whatever the order of the components.
    for (const KeyedHandle& component : components) {
        const TypeInfo& type = cache_.typeInfo(cache_.placement(component).type);
        for (const SubscribePortInfo& port : type.subscribePorts) generateSubscriptions(port.port, component);
        for (const InterfacePortInfo& receptacle : type.receptacles)
            generateInvocations(Cormel::Receptacle::Cast(receptacle.port), component);
    }
}

const PlacementOutputs& InteractionGenerator::outputsOf(const ObjectHandle& key) const {
    const int32_t id = idOf(key);
    // Events are searched before ports; an event type's entry is found here before any port map is
    // consulted.
    auto events = eventOutputs_.find(id);
    if (events != eventOutputs_.end()) return events->second;
    auto ports = portOutputs_.find(id);
    if (ports != portOutputs_.end()) return ports->second;
    // A key with no outputs in either map is a model error naming the key.
    throw Ardo::ardo_exception("No output object was made for " + describeObject(key) + ".");
}

InteractionGenerator::Entry InteractionGenerator::lookupOutput(const ObjectHandle& key,
                                                               const KeyedHandle& component) const {
    const PlacementOutputs& outputs = outputsOf(key);
    // Falls back to the entry of the highest component, or null when there are none. Example: with
    // outputs for components 3 and 7, asking for 5 gives the entry of 7.
    if (Entry found = outputs.find(component.id())) return found;
    return outputs.empty() ? nullptr : &outputs.back();
}

// The output of the first active component of the key on the processor; when
// there is none, that of the key's highest component, active or not. The
// outputs do not change during the second pass, so each key's answers are
// indexed by processor once.
InteractionGenerator::Entry InteractionGenerator::lookupOutputOnProcessor(const ObjectHandle& key,
                                                                          const Cormel::Processor& processor) {
    auto it = processorIndex_.find(idOf(key));
    if (it == processorIndex_.end()) {
        const PlacementOutputs& outputs = outputsOf(key);
        ProcessorIndex index;
        // Entries come in id order and emplace keeps an existing key, so each processor keeps its
        // lowest active component. Example: 3 on A (inactive), 4 on A, 8 on B give A to 4, B to 8
        // and last to 8; a lookup on C returns 8.
        for (const PlacementOutput& entry : outputs)
            if (components.contains(entry.id()))
                index.first.emplace(idOf(cache_.placement(entry.component).processor), &entry);
        if (!outputs.empty()) index.last = &outputs.back();
        it = processorIndex_.emplace(idOf(key), std::move(index)).first;
    }
    auto found = it->second.first.find(idOf(processor));
    return found != it->second.first.end() ? found->second : it->second.last;
}

void InteractionGenerator::recordOutput(const ObjectHandle& input, const ObjectHandle& output,
                                        const KeyedHandle& component) {
    // The index is dropped because set may reorder or reallocate the array, and the index holds
    // pointers into it.
    eventOutputs_[idOf(input)].set(component, output);
    processorIndex_.erase(idOf(input));
}

void InteractionGenerator::generatePublishedEvents(const Cormel::PublishPort& port, const KeyedHandle& component) {
    // Each Publish connection of the port gives its own event; publishedEventTypes keeps only the
    // last event type the port publishes to.
    for (const Cormel::EventType& eventType : cache_.publishedEventTypes(port)) {
        publishedEventTypes[port] = eventType;
        Talvex::Event event = Talvex::Event::Create(interaction);
        Translator::setCommonAttributes(event, cache_.eventTypeInfo(eventType).name);
        // The event's publisher is the port output of this component, or that of the highest
        // component when this one has none.
        event.publish() = Talvex::PublishPort::Cast(outputOf(lookupOutput(port, component)));
        recordOutput(eventType, event, component);
    }
}

void InteractionGenerator::generateSubscriptions(const Cormel::SubscribePort& port, const KeyedHandle& component) {
    const std::vector<SubscriptionInfo>& subscriptions = cache_.subscriptions(port);
    // Returns before any output lookup, so a port with no subscriptions needs no output port.
    if (subscriptions.empty()) return;
    Talvex::SubscribePort outPort = Talvex::SubscribePort::Cast(outputOf(lookupOutput(port, component)));
    const Cormel::Processor& processor = cache_.placement(component).processor;
    for (const SubscriptionInfo& subscription : subscriptions) {
        if (!subscription.source) throw missingEnd(subscription.connection, "src", port);
        const Cormel::EventType& eventType = cache_.eventTypeOf(subscription.source);
        const EventTypeInfo& info = cache_.eventTypeInfo(eventType);
        // No publisher, or two, is an error even when the subscribed event would otherwise be
        // skipped as out of mode.
        if (info.publishCount != 1)
            throw publisher_error(platform::printable(info.name) + " must have one and only one Publisher.");
        if (!info.publisher) throw missingEnd(info.publication, "src", eventType);

        Talvex::Event event;
        if (info.publisherIsTimer) {
            event = timerEvent(Cormel::Timer::Cast(info.publisher), info.name);
        } else {
            Cormel::PublishPort publisher = Cormel::PublishPort::Cast(info.publisher);
            const Cormel::ComponentType& publisherType = cache_.ownerType(publisher);
            // The event on the subscriber's processor is preferred, so subscriptions stay local
            // where an active publisher sits there.
            if (isTypeInMode(publisherType)) {
                event = Talvex::Event::Cast(outputOf(lookupOutputOnProcessor(eventType, processor)));
            } else {
                // The publisher's type is out of this mode: take the event from
                // the matching port of its master type, when that is active.
                auto master = masters.find(publisherType);
                // A publisher outside the mode with no active master drops the subscription
                // without an error.
                if (master == masters.end() || !isTypeInMode(master->second)) continue;
                const ObjectHandle& archetype = cache_.archetypeOf(publisher);
                for (const PublishPortInfo& candidate : cache_.typeInfo(master->second).publishPorts) {
                    if (cache_.archetypeOf(candidate.port) != archetype) continue;
                    auto published = publishedEventTypes.find(candidate.port);
                    if (published == publishedEventTypes.end()) continue;  // it publishes nothing
                    ObjectHandle found = outputOf(lookupOutputOnProcessor(published->second, processor));
                    // A matching candidate with no event output lets the next candidate be tried.
                    if (!found) continue;
                    event = Talvex::Event::Cast(found);
                    break;
                }
            }
        }
        // The event is null when no candidate matched; nothing is added then.
        if (event) outPort.src() += event;
    }
}

// Timers with the same period (read as an integer) share one timer component
// and one event per mode, named after the timer and event type met first.
Talvex::Event InteractionGenerator::timerEvent(const Cormel::Timer& timer, const std::string& eventTypeName) {
    const TimerInfo& info = cache_.timerInfo(timer);
    // The period text is checked as an integer before info.period is used as the sharing key.
    translator_.checkTimingText(timer, "Period", info.periodText, TextUse::integer);
    auto shared = timerEvents_.find(info.period);
    // A later timer with the same period gets the first event, whatever its own name or event type
    // name.
    if (shared != timerEvents_.end()) return shared->second;
    Talvex::TimerComponent component = Talvex::TimerComponent::Create(interaction);
    Translator::setCommonAttributes(component, info.name);
    component.interval() = Ardo::text::formatInt64(info.period);
    component.isPeriodic() = true;
    component.maximum() = "";
    component.resolution() = "";
    // timers exposes the one component per period.
    timers[info.period] = component;
    Talvex::Event event = Talvex::Event::Create(interaction);
    event.timer() = component;
    Translator::setCommonAttributes(event, eventTypeName);
    timerEvents_.emplace(info.period, event);
    return event;
}

void InteractionGenerator::generateInvocations(const Cormel::Receptacle& receptacle, const KeyedHandle& component) {
    const std::vector<InvocationInfo>& invocations = cache_.invocations(receptacle);
    if (invocations.empty()) return;
    // The entry is kept because its component, not necessarily `component`, decides the
    // receptacle's processor further down.
    const Entry outReceptacle = lookupOutput(receptacle, component);
    Talvex::Receptacle outPort = Talvex::Receptacle::Cast(outputOf(outReceptacle));
    const Cormel::Processor& processor = cache_.placement(component).processor;
    for (const InvocationInfo& invocation : invocations) {
        // A connection with no facet end is a model error naming the receptacle.
        if (!invocation.facet) throw missingEnd(invocation.connection, "dst", receptacle);
        const Cormel::ComponentType& facetType = cache_.ownerType(invocation.facet);
        Entry found = nullptr;
        if (isTypeInMode(facetType)) {
            found = lookupOutputOnProcessor(invocation.facet, processor);
        } else {
            auto master = masters.find(facetType);
            if (master == masters.end() || !isTypeInMode(master->second)) continue;
            const ObjectHandle& archetype = cache_.archetypeOf(invocation.facet);
            for (const InterfacePortInfo& candidate : cache_.typeInfo(master->second).facets) {
                if (cache_.archetypeOf(candidate.port) != archetype) continue;
                // When no candidate has an output, found may hold the last candidate's entry with
                // a null output, which the check below skips.
                found = lookupOutputOnProcessor(candidate.port, processor);
                if (outputOf(found)) break;
            }
        }
        // No connection is made for a facet without an output in this mode.
        if (!outputOf(found)) continue;
        Talvex::Facet outFacet = Talvex::Facet::Cast(found->output);

        Talvex::InvocationConnection connection = Talvex::InvocationConnection::Create(interaction);
        Translator::setCommonAttributes(connection, invocation.name);
        connection.asynchronous() = invocation.asynchronous;
        connection.invokes() = outFacet;
        connection.callout() = outPort;

        // Each output port lies in its component's instance, which lies under
        // the output processor of the component's processor.
        Talvex::Processor receptacleProcessor =
            translator_.outputProcessor(cache_.placement(outReceptacle->component).processor);
        Talvex::Processor facetProcessor = translator_.outputProcessor(cache_.placement(found->component).processor);
        // Ports on the same output processor need no communication ports; the connection stays as
        // made.
        if (receptacleProcessor == facetProcessor) continue;
        const Translator::LinkEnds& link = translator_.findLink(receptacleProcessor, facetProcessor);
        // Without a link between the processors the connection is kept but no communication ports
        // are bound.
        if (!link.link) continue;
        // srcOnFirst decides which link end lies on the receptacle's processor; the facet takes
        // the other end.
        if (link.srcOnFirst) {
            outPort.CommPort() = link.src;
            outFacet.CommPort() = link.dst;
        } else {
            outPort.CommPort() = link.dst;
            outFacet.CommPort() = link.src;
        }
    }
}

}  // namespace Cormel2Talvex
