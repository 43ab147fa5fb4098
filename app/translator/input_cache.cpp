/*
 * Reads facts about input model objects into plain info records and remembers them per object id,
 * and builds the texts and exceptions used to report a malformed input model. Each InputCache
 * getter keys its own memo map by the object's id and reads the object only on the first request;
 * later requests return the stored record. The records hold handles into the input network, and
 * clear empties every map the getters fill. The describe helpers name objects by class and name,
 * or by the path of names down from the root, for the messages the readers and callers throw.
 */
#include "input_cache.h"

#include <set>

#include "ardo/umlext.h"
#include "numbers.h"
#include "platform/text.h"

namespace Cormel2Talvex {

// The name of the object's meta type; the code below picks input classes by exact comparison with
// this string, such as "NormalComponent", "EventType" or "Facet".
std::string className(const Ardo::ObjectHandle& object) { return object.type().name(); }

// Gives the class name and the quoted, printable name, such as Action "a". A null handle gives "a
// missing object" instead, so that no attribute is read from it.
std::string describeObject(const Ardo::ObjectHandle& object) {
    if (!object) return "a missing object";
    std::string name;
    object.GetStrValue("name", name);
    return className(object) + " \"" + platform::printable(name) + "\"";
}

// Joins names from the outermost ancestor down to the object, such as "a/b/c" for c inside b
// inside a inside the root. The loop stops at the first object without a parent, so the root's own
// name never appears, and a root or null handle gives an empty path.
std::string pathOfNames(const Ardo::ObjectHandle& object) {
    std::string path;
    for (Ardo::ObjectHandle o = object; o && o.parent(); o = o.parent()) {
        std::string name;
        o.GetStrValue("name", name);
        name = platform::printable(name);
        // Each step goes one level up, so its name is put in front to keep the outermost name
        // first.
        path = path.empty() ? name : name + "/" + path;
    }
    return path;
}

// Class name plus the full quoted path, such as Facet "Types/T/f". This makes two objects with the
// same name in different places distinguishable in a message.
std::string describePath(const Ardo::ObjectHandle& object) {
    return className(object) + " \"" + pathOfNames(object) + "\"";
}

// Wraps the found implementations in OwnedRefs. With none it returns null, and with exactly one it
// returns that one through take. With two or more it lists each by path and throws, so a caller
// never silently uses one of several.
Ardo::ObjectImplementation* atMostOne(const Ardo::ObjectHandle& holder, const std::string& what,
                                      std::vector<Ardo::ObjectImplementation*> found) {
    Ardo::OwnedRefs owned(std::move(found));
    if (owned.size() <= 1) return owned.empty() ? nullptr : owned.take(0);
    std::string list;
    for (size_t i = 0; i < owned.size(); ++i)
        list += (i ? ", " : "") + describePath(Ardo::ObjectHandle(owned.take(i)));
    // With three found facets, for example: X holds 3 facets, where it holds at most one: A, B, C.
    throw Ardo::ardo_exception(describePath(holder) + " holds " + std::to_string(owned.size()) + " " + what +
                               ", where it holds at most one: " + list + ".");
}

// Accepts held only when its type is connectionClass or derives from it. Otherwise the object sits
// directly on the role instead of being joined through a connection of that class, and the
// exception names the holder, the held object and the role.
void checkConnection(const Ardo::ObjectHandle& holder, const ::Uml::AssociationRole& role,
                     const Ardo::ObjectHandle& held, const ::Uml::Class& connectionClass) {
    if (::Uml::derivesFrom(held.type(), connectionClass)) return;
    throw Ardo::ardo_exception(describePath(holder) + " holds " + describePath(held) + " over its role " +
                               std::string(role.name()) + " itself, not through a " +
                               std::string(connectionClass.name()) + " connection.");
}

namespace {

// The element followed by the element holding it.
std::string describeInside(const Ardo::ObjectHandle& object) {
    // Names only the immediate container, not the whole path as describePath does; an object
    // without a parent is described alone.
    const Ardo::ObjectHandle parent = object.parent();
    return parent ? describeObject(object) + " in " + describeObject(parent) : describeObject(object);
}

}  // namespace

// Builds the exception but returns it, so the caller throws it, as the readers below do.
// reachedFrom is the object from which the connection was found; it is shown as the other end, and
// a null reachedFrom drops that clause.
Ardo::ardo_exception missingEnd(const Ardo::ObjectHandle& connection, const std::string& end,
                                const Ardo::ObjectHandle& reachedFrom) {
    const std::string other = reachedFrom ? " (its other end is " + describeInside(reachedFrom) + ")" : "";
    return Ardo::ardo_exception(describeInside(connection) + " has no " + end + " end" + other + ".");
}

// Returned, not thrown, like missingEnd, for a reference whose target is absent.
Ardo::ardo_exception missingTarget(const Ardo::ObjectHandle& reference, const std::string& targetClass) {
    return Ardo::ardo_exception(describeInside(reference) + " refers to no " + targetClass + ".");
}

namespace {

// Looks a key up in a memo map and reads the value on a miss. A read that
// throws leaves the map unchanged, so the next request reads again.
template <class V, class Read>
const V& memo(IdIndex<V>& map, int32_t key, Read read) {
    auto it = map.find(key);
    if (it == map.end()) it = map.emplace(key, read()).first;
    // Returns the stored value rather than read's result, so every later call with the same key
    // gets the same object.
    return it->second;
}

// Copies the four timing and priority attributes into plain values; the subscribe and facet
// trigger connections are passed here as QoS objects.
QoSValues readQoS(const Cormel::QoS& qos) {
    QoSValues v;
    v.aggregateWCET = qos.AggregateWCET();
    v.period = qos.Period();
    v.deadline = qos.Deadline();
    v.priority = qos.Priority();
    return v;
}

// Chooses the kind by exact class name; every class not listed, including any spelled differently,
// becomes Other.
MemberKind memberKind(const Ardo::ObjectHandle& member) {
    const std::string cls = className(member);
    if (cls == "PublishPort") return MemberKind::PublishPort;
    if (cls == "SubscribePort") return MemberKind::SubscribePort;
    if (cls == "Facet") return MemberKind::Facet;
    if (cls == "Receptacle") return MemberKind::Receptacle;
    if (cls == "Action") return MemberKind::Action;
    return MemberKind::Other;
}

// Gathers the four kinds of connections at the action: publications, subscribe triggers,
// receptacle call-outs and facet triggers. Ends read with oneEnd are stored as read, with no null
// test, unlike the mode transitions in readType.
ActionInfo readAction(const Cormel::Action& action) {
    ActionInfo info;
    info.action = action;
    info.name = action.name();
    info.wcet = action.WCET();
    // Each publication is paired with the publish port at its dst end.
    for (const Cormel::ActionPublish& c :
         connectionsOver<Cormel::ActionPublish>(action, Cormel::Action::metaRole_PublishPort_dst))
        info.publishes.push_back({c, oneEnd<Cormel::PublishPort>(c, Cormel::ActionPublish::metaEnd_PublishPort_dst)});
    // Subscribe triggers also keep their connection's name and QoS values, which readQoS reads
    // from the connection itself.
    for (const Cormel::SubscribeAction& c :
         connectionsOver<Cormel::SubscribeAction>(action, Cormel::Action::metaRole_SubscribePort_src)) {
        SubscribeTriggerInfo t;
        t.connection = c;
        t.port = oneEnd<Cormel::SubscribePort>(c, Cormel::SubscribeAction::metaEnd_SubscribePort_src);
        t.name = c.name();
        t.qos = readQoS(c);
        info.subscribeTriggers.push_back(std::move(t));
    }
    for (const Cormel::Action2ReceptacleMethod& c :
         connectionsOver<Cormel::Action2ReceptacleMethod>(action, Cormel::Action::metaRole_ReceptacleMethod_dst)) {
        CallOutInfo t;
        t.connection = c;
        t.method = oneEnd<Cormel::Method>(c, Cormel::Action2ReceptacleMethod::metaEnd_ReceptacleMethod_dst);
        t.name = c.name();
        info.callOuts.push_back(std::move(t));
    }
    // Facet triggers also carry their connection's QoS values; receptacle call-outs above carry
    // none.
    for (const Cormel::FacetMethod2Action& c :
         connectionsOver<Cormel::FacetMethod2Action>(action, Cormel::Action::metaRole_FacetMethod_src)) {
        FacetTriggerInfo t;
        t.connection = c;
        t.method = oneEnd<Cormel::Method>(c, Cormel::FacetMethod2Action::metaEnd_FacetMethod_src);
        t.name = c.name();
        t.qos = readQoS(c);
        info.facetTriggers.push_back(std::move(t));
    }
    return info;
}

// Reads a whole component type at once. Each child kind is first put into a std::set, so every
// list follows the set's order of handles rather than the order childrenOfKind returns.
TypeInfo readType(const Cormel::ComponentType& type) {
    TypeInfo info;
    info.name = type.name();
    info.locked = type.Locked();
    info.locker = type.Locker();
    info.groupID = type.GroupID();
    info.itemID = type.ItemID();
    for (const Cormel::PublishPort& p : std::set<Cormel::PublishPort>(type.childrenOfKind<Cormel::PublishPort>()))
        info.publishPorts.push_back({p, p.name()});
    for (const Cormel::SubscribePort& p :
         std::set<Cormel::SubscribePort>(type.childrenOfKind<Cormel::SubscribePort>())) {
        SubscribePortInfo s;
        s.port = p;
        s.name = p.name();
        s.correlation = p.EventCorrelation();
        s.asynchronous = p.Asynchronous();
        info.subscribePorts.push_back(std::move(s));
    }
    for (const Cormel::Facet& f : std::set<Cormel::Facet>(type.childrenOfKind<Cormel::Facet>())) {
        InterfacePortInfo p;
        p.port = f;
        p.name = f.name();
        p.distributableRead = f.DistributableRead();
        p.distributableWrite = f.DistributableWrite();
        // Only facets get the distributable read and write flags. The interface comes from onePeer
        // over the ref role and is stored even when null.
        p.theInterface = onePeer<Cormel::Interface>(f, Cormel::Facet::metaRole_ref);
        info.facets.push_back(std::move(p));
    }
    for (const Cormel::Receptacle& r : std::set<Cormel::Receptacle>(type.childrenOfKind<Cormel::Receptacle>())) {
        InterfacePortInfo p;
        p.port = r;
        p.name = r.name();
        p.theInterface = onePeer<Cormel::Interface>(r, Cormel::Receptacle::metaRole_ref);
        info.receptacles.push_back(std::move(p));
    }
    for (const Cormel::Action& a : std::set<Cormel::Action>(type.childrenOfKind<Cormel::Action>()))
        info.actions.push_back(readAction(a));
    // Each mode's members are kept with the kind memberKind gives them, so later passes switch on
    // the kind instead of comparing class names again.
    for (const Cormel::Mode& m : std::set<Cormel::Mode>(type.childrenOfKind<Cormel::Mode>())) {
        ModeInfo mode;
        mode.mode = m;
        mode.name = m.name();
        mode.initialMode = m.InitialMode();
        for (const Cormel::ModeMembers& member : std::set<Cormel::ModeMembers>(m.members()))
            mode.members.emplace_back(member, memberKind(member));
        info.modes.push_back(std::move(mode));
    }
    // A transition gets one source and one destination entry per connection, so it may have
    // several of each, or none.
    for (const Cormel::ModeTransition& t :
         std::set<Cormel::ModeTransition>(type.childrenOfKind<Cormel::ModeTransition>())) {
        TransitionInfo transition;
        transition.name = t.name();
        // A connection without its mode would leave the transition's output
        // without that end.
        for (const Cormel::TransConnSrc& c :
             connectionsOver<Cormel::TransConnSrc>(t, Cormel::ModeTransition::metaRole_src)) {
            transition.sources.push_back(oneEnd<Cormel::Mode>(c, Cormel::TransConnSrc::metaEnd_src));
            if (!transition.sources.back()) throw missingEnd(c, "src", t);
        }
        for (const Cormel::TransConnDst& c :
             connectionsOver<Cormel::TransConnDst>(t, Cormel::ModeTransition::metaRole_dst)) {
            transition.destinations.push_back(oneEnd<Cormel::Mode>(c, Cormel::TransConnDst::metaEnd_dst));
            if (!transition.destinations.back()) throw missingEnd(c, "dst", t);
        }
        info.transitions.push_back(std::move(transition));
    }
    return info;
}

}  // namespace

const TypeInfo& InputCache::typeInfo(const Cormel::ComponentType& type) {
    return memo(types_, idOf(type), [&] { return readType(type); });
}

const PlacementInfo& InputCache::placement(const Ardo::ObjectHandle& component) {
    return placement(component, idOf(component));
}

const PlacementInfo& InputCache::placement(const KeyedHandle& component) {
    return placement(component, component.id());
}

// Both overloads above end here, and the memo map is keyed by the id given, not by one computed
// from the handle.
const PlacementInfo& InputCache::placement(const Ardo::ObjectHandle& component, int32_t id) {
    return memo(placements_, id, [&] {
        PlacementInfo info;
        Cormel::Process process;
        // Every component not named NormalComponent is read as a BackupComponent and marked
        // backup.
        if (className(component) == "NormalComponent") {
            Cormel::NormalComponent c = Cormel::NormalComponent::Cast(component);
            info.type = onePeer<Cormel::ComponentType>(c, Cormel::NormalComponent::metaRole_ref);
            process = c.Process_parent();
        } else {
            Cormel::BackupComponent c = Cormel::BackupComponent::Cast(component);
            info.backup = true;
            info.type = onePeer<Cormel::ComponentType>(c, Cormel::BackupComponent::metaRole_ref);
            process = c.Process_parent();
        }
        // The processor is found through the component's process, so the placement's processor is
        // the parent of its parent.
        info.processor = process.Processor_parent();
        return info;
    });
}

const Cormel::Interface& InputCache::interfaceOf(const Cormel::Method& method) {
    return memo(interfaces_, idOf(method), [&] { return Cormel::Interface(method.Interface_parent()); });
}

const std::string& InputCache::criticality(const Cormel::SubscribePort& port) {
    return memo(criticalities_, idOf(port), [&] { return std::string(port.Criticality()); });
}

// Groups the thread connections at the port by the processor of the process holding each
// connection. Several connections under one processor stay in the order they were found.
const IdIndex<std::vector<ThreadConnectionInfo>>& InputCache::threadConnections(
    const Cormel::SubscribePort& port) {
    return memo(threadConnections_, idOf(port), [&] {
        IdIndex<std::vector<ThreadConnectionInfo>> byProcessor;
        for (const Cormel::ThreadConnection& c :
             connectionsOver<Cormel::ThreadConnection>(port, Cormel::SubscribePort::metaRole_ThreadRef_dst)) {
            Cormel::Process process = c.Process_parent();
            Cormel::Processor processor = process.Processor_parent();
            byProcessor[idOf(processor)].push_back(
                {c, process, oneEnd<Cormel::ThreadRef>(c, Cormel::ThreadConnection::metaEnd_ThreadRef_dst)});
        }
        return byProcessor;
    });
}

// Keyed by the processor of the portmap's process. emplace does not overwrite, so only the first
// portmap per processor is kept and later ones on that processor are dropped.
const IdIndex<PortmapInfo>& InputCache::portmaps(const Cormel::EventPort& port) {
    return memo(portmaps_, idOf(port), [&] {
        IdIndex<PortmapInfo> first;
        for (const Cormel::Portmap& c :
             connectionsOver<Cormel::Portmap>(port, Cormel::EventPort::metaRole_CommPortRef_dst)) {
            Cormel::Process process = c.Process_parent();
            Cormel::Processor processor = process.Processor_parent();
            first.emplace(idOf(processor),
                          PortmapInfo{c, oneEnd<Cormel::CommPortRef>(c, Cormel::Portmap::metaEnd_CommPortRef_dst)});
        }
        return first;
    });
}

// The first NormalComponent, in set order, that refers to the type. A null handle when none does;
// that result is stored too, so the type is not asked again.
const Ardo::ObjectHandle& InputCache::firstNormalComponent(const Cormel::ComponentType& type) {
    return memo(firstNormal_, idOf(type), [&] {
        std::set<Cormel::NormalComponent> normals = type.normalComponent_ref();
        return normals.empty() ? Ardo::ObjectHandle() : Ardo::ObjectHandle(*normals.begin());
    });
}

const std::vector<Cormel::EventType>& InputCache::publishedEventTypes(const Cormel::PublishPort& port) {
    return memo(publishedEventTypes_, idOf(port), [&] {
        std::vector<Cormel::EventType> types;
        for (const Cormel::Publish& c : connectionsOver<Cormel::Publish>(port, Cormel::PublishBase::metaRole_dst)) {
            Cormel::EventBase target = oneEnd<Cormel::EventBase>(c, Cormel::Publish::metaEnd_dst);
            // The port is passed as the other end, so the message says where the broken connection
            // was reached from.
            if (!target) throw missingEnd(c, "dst", port);
            // An event channel reference is an event base too, but a
            // publication names the event type itself.
            if (className(target) != "EventType")
                throw Ardo::ardo_exception(describePath(c) + " ends at " + describePath(target) +
                                           " over its role dst, where it takes an EventType.");
            types.push_back(Cormel::EventType::Cast(target));
        }
        return types;
    });
}

// Every port that is not a Facet is cast as a PublishPort.
const Cormel::ComponentType& InputCache::ownerType(const Ardo::ObjectHandle& port) {
    return memo(ownerTypes_, idOf(port), [&] {
        // Publish ports and facets are both children of their component type.
        if (className(port) == "Facet") return Cormel::ComponentType(Cormel::Facet::Cast(port).ComponentType_parent());
        return Cormel::ComponentType(Cormel::PublishPort::Cast(port).ComponentType_parent());
    });
}

const Ardo::ObjectHandle& InputCache::archetypeOf(const Ardo::ObjectHandle& port) {
    return memo(archetypes_, idOf(port), [&] { return port.archetype(); });
}

// A subscription's source may be an event type or an event channel reference, and it is stored
// unresolved; eventTypeOf turns it into the event type.
const std::vector<SubscriptionInfo>& InputCache::subscriptions(const Cormel::SubscribePort& port) {
    return memo(subscriptions_, idOf(port), [&] {
        std::vector<SubscriptionInfo> result;
        for (const Cormel::Subscribe& c : connectionsOver<Cormel::Subscribe>(port, Cormel::SubscribePort::metaRole_src))
            result.push_back({c, oneEnd<Cormel::EventBase>(c, Cormel::Subscribe::metaEnd_src)});
        return result;
    });
}

// An EventType maps to itself. Every other source is cast as an event channel reference and
// followed to its EventType, and a reference without one throws missingTarget.
const Cormel::EventType& InputCache::eventTypeOf(const Cormel::EventBase& source) {
    return memo(eventTypes_, idOf(source), [&] {
        if (className(source) == "EventType") return Cormel::EventType::Cast(source);
        Cormel::EventType type =
            onePeer<Cormel::EventType>(Cormel::EventChRef::Cast(source), Cormel::EventChRef::metaRole_ref);
        if (!type) throw missingTarget(source, "EventType");
        return type;
    });
}

// publishCount counts every Publish connection at the event type, but the publication and the
// publisher are filled in only when there is exactly one. With none or several they stay empty,
// and the count lets a caller tell the two cases apart.
const EventTypeInfo& InputCache::eventTypeInfo(const Cormel::EventType& eventType) {
    return memo(eventTypeInfos_, idOf(eventType), [&] {
        EventTypeInfo info;
        std::set<Cormel::Publish> publishers =
            connectionsOver<Cormel::Publish>(eventType, Cormel::EventBase::metaRole_src);
        info.name = eventType.name();
        info.publishCount = publishers.size();
        if (publishers.size() == 1) {
            info.publication = *publishers.begin();
            info.publisher = oneEnd<Cormel::PublishBase>(info.publication, Cormel::Publish::metaEnd_src);
            // Stays false when the single publication has no source end.
            info.publisherIsTimer = info.publisher && className(info.publisher) == "Timer";
        }
        return info;
    });
}

// Keeps the timer's period text next to the number leadingInt32 reads from it, so the text can
// later be checked against the value used.
const TimerInfo& InputCache::timerInfo(const Cormel::Timer& timer) {
    return memo(timers_, idOf(timer), [&] {
        TimerInfo info;
        info.periodText = timer.Period();
        info.period = leadingInt32(info.periodText);
        info.name = timer.name();
        return info;
    });
}

// One record per Invoke connection at the receptacle's dst role; the facet end is stored even when
// null.
const std::vector<InvocationInfo>& InputCache::invocations(const Cormel::Receptacle& receptacle) {
    return memo(invocations_, idOf(receptacle), [&] {
        std::vector<InvocationInfo> result;
        for (const Cormel::Invoke& c : connectionsOver<Cormel::Invoke>(receptacle, Cormel::Receptacle::metaRole_dst)) {
            InvocationInfo info;
            info.connection = c;
            info.facet = oneEnd<Cormel::Facet>(c, Cormel::Invoke::metaEnd_dst);
            info.name = c.name();
            info.asynchronous = c.Asynchronous();
            result.push_back(std::move(info));
        }
        return result;
    });
}

// Empties each memo map the getters above fill, releasing the input handles held there. References
// returned earlier no longer point into the cache, and the next request reads the object again.
void InputCache::clear() {
    types_.clear();
    placements_.clear();
    interfaces_.clear();
    criticalities_.clear();
    threadConnections_.clear();
    portmaps_.clear();
    firstNormal_.clear();
    publishedEventTypes_.clear();
    ownerTypes_.clear();
    archetypes_.clear();
    subscriptions_.clear();
    eventTypes_.clear();
    eventTypeInfos_.clear();
    timers_.clear();
    invocations_.clear();
}

}  // namespace Cormel2Talvex
