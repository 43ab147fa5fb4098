// Read-once views of the input model.
//
// A component type is translated once per placement and every mode asks the
// same questions about placements, ports and event types again. The input
// backend may be slow (the modeling environment answers every read through
// its object model), so each answer is read the first time it is needed and
// kept for the rest of the translation. Reads that can fail on a malformed
// model (those that follow a link that may be missing) are made lazily, at
// the point where the translation needs them, so errors surface in the same
// order as without the cache.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ardo/accessors.h"
#include "ardo/exception.h"
#include "cormel.h"
#include "keyed_handle.h"

namespace Cormel2Talvex {

// The class name of an input or output object ("Object handle is null" for
// the null object).
std::string className(const Ardo::ObjectHandle& object);

// "ComponentType \"Pump\"": how messages name a model element.
std::string describeObject(const Ardo::ObjectHandle& object);

// "ComponentTypes/Pump/run": the names of an object and the objects holding
// it, the root of the model left out, each quoted as messages quote input.
std::string pathOfNames(const Ardo::ObjectHandle& object);

// "Action \"ComponentTypes/Pump/run\"": an object by its class and its path
// of names, as warnings and the model errors of links name it.
std::string describePath(const Ardo::ObjectHandle& object);

// Reads of what an object holds at most one of: a reference's target, a
// connection's end, the child of a composition of one. A model may hold more
// there (a file written by hand, or by a backend that took a second peer);
// the read then fails with a model error naming the object, the role and
// what it holds, where the generic accessor says only "a.size() <= 1". None
// found is the null object.
Ardo::ObjectImplementation* atMostOne(const Ardo::ObjectHandle& holder, const std::string& what,
                                      std::vector<Ardo::ObjectImplementation*> found);

template <class T>
T onePeer(const Ardo::ObjectHandle& holder, const ::Uml::AssociationRole& role) {
    std::vector<Ardo::ObjectImplementation*> found = holder.implementation()->getAssociation(role, Ardo::PEERS);
    return T(atMostOne(holder, "peers over its role " + std::string(role.name()), std::move(found)));
}

template <class T>
T oneEnd(const Ardo::ObjectHandle& connection, const ::Uml::AssociationRole& end) {
    std::vector<Ardo::ObjectImplementation*> found =
        connection.implementation()->getAssociation(end, Ardo::TARGETFROMCLASS);
    return T(atMostOne(connection, "objects at its " + std::string(end.name()) + " end", std::move(found)));
}

template <class T>
T oneChild(const Ardo::ObjectHandle& parent, const ::Uml::CompositionChildRole& role) {
    std::vector<Ardo::ObjectImplementation*> found = parent.implementation()->getChildren(role, T::metaClass);
    return T(atMostOne(parent, std::string(T::metaClass.name()) + " children", std::move(found)));
}

// The connections (link objects) that a role of an association class holds.
// A backend may hold plain peers there instead (the in-memory store writes
// them when the role's peers are set rather than its links), which have none
// of a connection's ends: the read then fails with a model error naming the
// object, the role and the peer.
void checkConnection(const Ardo::ObjectHandle& holder, const ::Uml::AssociationRole& role,
                     const Ardo::ObjectHandle& held, const ::Uml::Class& connectionClass);

template <class L>
std::set<L> connectionsOver(const Ardo::ObjectHandle& holder, const ::Uml::AssociationRole& role) {
    std::set<L> links = Ardo::detail::toSet<L>(holder.implementation()->getAssociation(role, Ardo::LINKS));
    for (const L& link : links) checkConnection(holder, role, link, L::metaClass);
    return links;
}

// Model errors of connections and references that lack what they lead to. A
// connection is named together with the end it was reached from, since
// connections seldom carry a name of their own: "Link \"L\" in Configuration
// \"C\" has no dst end (its other end is CommPort \"a\" in Processor \"cpu\")."
Ardo::ardo_exception missingEnd(const Ardo::ObjectHandle& connection, const std::string& end,
                                const Ardo::ObjectHandle& reachedFrom);
// "ThreadRef \"tr\" in Process \"p\" refers to no Thread."
Ardo::ardo_exception missingTarget(const Ardo::ObjectHandle& reference, const std::string& targetClass);

struct QoSValues {
    std::string aggregateWCET;
    std::string period;
    std::string deadline;
    std::string priority;
};

struct PublishPortInfo {
    Cormel::PublishPort port;
    std::string name;
};

struct SubscribePortInfo {
    Cormel::SubscribePort port;
    std::string name;
    bool correlation = false;
    bool asynchronous = false;
};

// A facet or a receptacle: both carry the interface they offer or use.
struct InterfacePortInfo {
    Ardo::ObjectHandle port;
    std::string name;
    Cormel::Interface theInterface;
    bool distributableRead = false;  // facets only
    bool distributableWrite = false;
};

// Connection ends below may be null in a malformed model; the translation
// reports them where it needs them.
struct SubscribeTriggerInfo {
    Cormel::SubscribeAction connection;
    Cormel::SubscribePort port;
    std::string name;
    QoSValues qos;
};

struct FacetTriggerInfo {
    Cormel::FacetMethod2Action connection;
    Cormel::Method method;
    std::string name;
    QoSValues qos;
};

struct CallOutInfo {
    Cormel::Action2ReceptacleMethod connection;
    Cormel::Method method;
    std::string name;
};

struct ActionPublishInfo {
    Cormel::ActionPublish connection;
    Cormel::PublishPort port;
};

struct ActionInfo {
    Cormel::Action action;
    std::string name;
    std::string wcet;
    std::vector<ActionPublishInfo> publishes;
    std::vector<SubscribeTriggerInfo> subscribeTriggers;
    std::vector<CallOutInfo> callOuts;
    std::vector<FacetTriggerInfo> facetTriggers;
};

enum class MemberKind { PublishPort, SubscribePort, Facet, Receptacle, Action, Other };

struct ModeInfo {
    Cormel::Mode mode;
    std::string name;
    bool initialMode = false;
    std::vector<std::pair<Ardo::ObjectHandle, MemberKind>> members;
};

struct TransitionInfo {
    std::string name;
    std::vector<Cormel::Mode> sources;       // src ends of its TransConnSrc connections
    std::vector<Cormel::Mode> destinations;  // dst ends of its TransConnDst connections
};

// Everything the translation of one placement reads from its component type.
struct TypeInfo {
    std::string name;
    bool locked = false;
    std::string locker;
    int64_t groupID = 0;
    int64_t itemID = 0;
    std::vector<PublishPortInfo> publishPorts;
    std::vector<SubscribePortInfo> subscribePorts;
    std::vector<InterfacePortInfo> facets;
    std::vector<InterfacePortInfo> receptacles;
    std::vector<ActionInfo> actions;
    std::vector<ModeInfo> modes;
    std::vector<TransitionInfo> transitions;
};

// Where a placed component (NormalComponent or BackupComponent) sits.
struct PlacementInfo {
    bool backup = false;
    Cormel::ComponentType type;
    Cormel::Processor processor;
};

struct EventTypeInfo {
    std::string name;
    size_t publishCount = 0;
    Cormel::Publish publication;    // the one Publish connection
    Cormel::PublishBase publisher;  // its src end
    bool publisherIsTimer = false;
};

// A Portmap connection and the communication-port reference it ends at.
struct PortmapInfo {
    Cormel::Portmap connection;
    Cormel::CommPortRef ref;
};

// A Subscribe connection and its source.
struct SubscriptionInfo {
    Cormel::Subscribe connection;
    Cormel::EventBase source;
};

struct TimerInfo {
    std::string periodText;
    int32_t period = 0;
    std::string name;
};

struct InvocationInfo {
    Cormel::Invoke connection;
    Cormel::Facet facet;
    std::string name;
    bool asynchronous = false;
};

// A thread connection of a subscribe port: the process holding it and the
// thread reference it ends at.
struct ThreadConnectionInfo {
    Cormel::ThreadConnection connection;
    Cormel::Process process;
    Cormel::ThreadRef threadRef;
};

class InputCache {
public:
    const TypeInfo& typeInfo(const Cormel::ComponentType& type);
    const PlacementInfo& placement(const Ardo::ObjectHandle& component);
    const PlacementInfo& placement(const KeyedHandle& component);

    // The interface a method belongs to.
    const Cormel::Interface& interfaceOf(const Cormel::Method& method);
    const std::string& criticality(const Cormel::SubscribePort& port);
    // A subscribe port's thread connections, grouped by the processor (idOf)
    // of their process, each group in unique-id order.
    const IdIndex<std::vector<ThreadConnectionInfo>>& threadConnections(
        const Cormel::SubscribePort& port);
    // For each processor (idOf), the first Portmap connection of the port
    // that lies in a process of it.
    const IdIndex<PortmapInfo>& portmaps(const Cormel::EventPort& port);

    // The first NormalComponent placing the type (null when none).
    const Ardo::ObjectHandle& firstNormalComponent(const Cormel::ComponentType& type);

    // The event types a publish port publishes to, one per Publish
    // connection; "Invalid cast" for a connection ending at a channel
    // reference, a model error for one ending nowhere.
    const std::vector<Cormel::EventType>& publishedEventTypes(const Cormel::PublishPort& port);
    // The parent component type and the archetype of a port or facet.
    const Cormel::ComponentType& ownerType(const Ardo::ObjectHandle& port);
    const Ardo::ObjectHandle& archetypeOf(const Ardo::ObjectHandle& port);
    // A subscribe port's Subscribe connections with their sources.
    const std::vector<SubscriptionInfo>& subscriptions(const Cormel::SubscribePort& port);
    // The event type of a subscription source (a channel reference gives the
    // type it refers to, possibly null).
    const Cormel::EventType& eventTypeOf(const Cormel::EventBase& source);
    const EventTypeInfo& eventTypeInfo(const Cormel::EventType& eventType);
    const TimerInfo& timerInfo(const Cormel::Timer& timer);
    const std::vector<InvocationInfo>& invocations(const Cormel::Receptacle& receptacle);

    void clear();

private:
    const PlacementInfo& placement(const Ardo::ObjectHandle& component, int32_t id);

    IdIndex<TypeInfo> types_;
    IdIndex<PlacementInfo> placements_;
    IdIndex<Cormel::Interface> interfaces_;
    IdIndex<std::string> criticalities_;
    IdIndex<IdIndex<std::vector<ThreadConnectionInfo>>> threadConnections_;
    IdIndex<IdIndex<PortmapInfo>> portmaps_;
    IdIndex<Ardo::ObjectHandle> firstNormal_;
    IdIndex<std::vector<Cormel::EventType>> publishedEventTypes_;
    IdIndex<Cormel::ComponentType> ownerTypes_;
    IdIndex<Ardo::ObjectHandle> archetypes_;
    IdIndex<std::vector<SubscriptionInfo>> subscriptions_;
    IdIndex<Cormel::EventType> eventTypes_;
    IdIndex<EventTypeInfo> eventTypeInfos_;
    IdIndex<TimerInfo> timers_;
    IdIndex<std::vector<InvocationInfo>> invocations_;
};

}  // namespace Cormel2Talvex
