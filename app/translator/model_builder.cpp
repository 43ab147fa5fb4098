/*
 * Builds a Cormel model one object at a time inside a data network that the constructor opens, and
 * hands back typed handles to what it creates. The root folder is fetched once. The top-level
 * folders for interfaces, configurations, component types, event types and interactions are made
 * the first time a call needs one, then kept in members so later calls add to the same folder.
 * Connections inside a component type are created in the type that owns the action they involve,
 * and every interaction goes into one interaction model. save() clears every held handle, then
 * closes the network with update, and leaves the builder with no model.
 */
#include "model_builder.h"

namespace Cormel2Talvex {

namespace {

// Returns the same handle after setting its name, so a Create call and its naming fit in one
// expression; T can be any handle type whose name() can be assigned.
template <class T>
T named(T object, const std::string& name) {
    object.name() = name;
    return object;
}

// Copies the four QoS texts unchanged, with no parsing; the default, empty QoSText writes four
// empty strings.
void setQoS(const Cormel::QoS& connection, const QoSText& qos) {
    connection.AggregateWCET() = qos.aggregateWCET;
    connection.Period() = qos.period;
    connection.Deadline() = qos.deadline;
    connection.Priority() = qos.priority;
}

}  // namespace

// The root handle is taken only after CreateNew, so it points at the root that call made; every
// lazily created folder hangs under it.
CormelModelBuilder::CormelModelBuilder(const std::string& fileName)
    : network_(new Ardo::DispatchingDataNetwork(Cormel::diagram)) {
    network_->CreateNew(fileName, "", Cormel::RootFolder::metaClass, Ardo::CHANGES_PERSIST_ALWAYS);
    root_ = Cormel::RootFolder::Cast(network_->GetRootObject());
}

// After a save() the handles are already null and network_ is empty, so this only clears them
// again.
CormelModelBuilder::~CormelModelBuilder() {
    // The handles point into the network: they go first.
    releaseHandles();
}

// Default-constructed handles are null, which the if (!folder) checks in the creating calls read
// as not yet made; root_ is cleared too, so nothing refers into the network afterwards.
void CormelModelBuilder::releaseHandles() {
    root_ = Cormel::RootFolder();
    interfaces_ = Cormel::Interfaces();
    configurations_ = Cormel::Configurations();
    componentTypes_ = Cormel::ComponentTypes();
    eventTypes_ = Cormel::EventTypes();
    interactionFolder_ = Cormel::Interactions();
    interactionModel_ = Cormel::InteractionModel();
}

void CormelModelBuilder::save() {
    releaseHandles();
    // Moving network_ out leaves the member empty, so the destructor that runs later has no
    // network left to discard.
    Ardo::DiscardingNetworkPtr<Ardo::DispatchingDataNetwork> network = std::move(network_);
    // If closing throws, the local pointer still owns the network while the stack unwinds.
    network->CloseWithUpdate();
    // Released and deleted by hand once closed, so the network's destructor runs here after a
    // successful close, not through the pointer's own deleter.
    delete network.release();
}

Cormel::Interface CormelModelBuilder::interface(const std::string& name) {
    // Creates the Interfaces folder with the first interface; later interfaces join it. Nothing
    // checks names, so two calls with one name give two distinct interfaces.
    if (!interfaces_) interfaces_ = named(Cormel::Interfaces::Create(root_), "Interfaces");
    return named(Cormel::Interface::Create(interfaces_), name);
}

Cormel::Method CormelModelBuilder::method(const Cormel::Interface& in, const std::string& name,
                                          const std::string& dataSize) {
    // The data size stays the text given ("32" by default), not a number.
    Cormel::Method m = named(Cormel::Method::Create(in), name);
    m.dataSize() = dataSize;
    return m;
}

Cormel::Configuration CormelModelBuilder::configuration(const std::string& name) {
    if (!configurations_) configurations_ = named(Cormel::Configurations::Create(root_), "Configurations");
    return named(Cormel::Configuration::Create(configurations_), name);
}

Cormel::Processor CormelModelBuilder::processor(const Cormel::Configuration& configuration, const std::string& name) {
    return named(Cormel::Processor::Create(configuration), name);
}

Cormel::Process CormelModelBuilder::process(const Cormel::Processor& processor, const std::string& name) {
    return named(Cormel::Process::Create(processor), name);
}

Cormel::Thread CormelModelBuilder::thread(const Cormel::Processor& processor, const std::string& name,
                                          const std::string& rate, const std::string& priority) {
    // Rate and priority are stored as the texts given, without any parsing.
    Cormel::Thread t = named(Cormel::Thread::Create(processor), name);
    t.ThreadRate() = rate;
    t.ThreadPriority() = priority;
    return t;
}

// The reference is created even for a null thread, and then stays unnamed and unset. Otherwise it
// takes the thread's name plus "Ref": thread "Worker" gives "WorkerRef".
Cormel::ThreadRef CormelModelBuilder::threadRef(const Cormel::Process& process, const Cormel::Thread& thread) {
    Cormel::ThreadRef ref = Cormel::ThreadRef::Create(process);
    if (thread) {
        ref.name() = std::string(thread.name()) + "Ref";
        ref.ref() = thread;
    }
    return ref;
}

Cormel::SameProcess CormelModelBuilder::sameProcess(const Cormel::Processor& processor, const Cormel::Process& src,
                                                    const Cormel::Process& dst) {
    Cormel::SameProcess c = Cormel::SameProcess::Create(processor);
    c.src() = src;
    c.dst() = dst;
    return c;
}

Cormel::CommPort CormelModelBuilder::commPort(const Cormel::Processor& processor, const std::string& name) {
    return named(Cormel::CommPort::Create(processor), name);
}

Cormel::Link CormelModelBuilder::link(const Cormel::Configuration& configuration, const std::string& name,
                                      const Cormel::CommPort& src, const Cormel::CommPort& dst) {
    Cormel::Link l = named(Cormel::Link::Create(configuration), name);
    l.src() = src;
    l.dst() = dst;
    return l;
}

Cormel::Portmap CormelModelBuilder::portmap(const Cormel::Process& process, const Cormel::EventPort& port,
                                            const Cormel::CommPort& commPort) {
    // Each call creates a new CommPortRef in the process. Mapping two ports to one communication
    // port "Eth0" therefore gives two references, both named "Eth0Ref".
    Cormel::CommPortRef ref = Cormel::CommPortRef::Create(process);
    if (commPort) {
        ref.name() = std::string(commPort.name()) + "Ref";
        ref.ref() = commPort;
    }
    Cormel::Portmap c = Cormel::Portmap::Create(process);
    c.src() = port;
    c.CommPortRef_dst() = ref;
    return c;
}

Cormel::ThreadConnection CormelModelBuilder::threadConnection(const Cormel::Process& process,
                                                              const Cormel::SubscribePort& port,
                                                              const Cormel::ThreadRef& thread) {
    // The thread end is a ThreadRef inside the process, as made by threadRef(), not the Thread
    // itself.
    Cormel::ThreadConnection c = Cormel::ThreadConnection::Create(process);
    c.src1() = port;
    c.ThreadRef_dst() = thread;
    return c;
}

Cormel::ComponentType CormelModelBuilder::componentType(const std::string& name) {
    if (!componentTypes_) componentTypes_ = named(Cormel::ComponentTypes::Create(root_), "ComponentTypes");
    return named(Cormel::ComponentType::Create(componentTypes_), name);
}

Cormel::NormalComponent CormelModelBuilder::place(const Cormel::Process& process, const Cormel::ComponentType& type,
                                                  const std::string& name) {
    // The placed instance refers to its type; the type's ports, facets and actions are not copied
    // into the process.
    Cormel::NormalComponent c = named(Cormel::NormalComponent::Create(process), name);
    c.ref() = type;
    return c;
}

Cormel::BackupComponent CormelModelBuilder::placeBackup(const Cormel::Process& process,
                                                        const Cormel::ComponentType& type, const std::string& name) {
    Cormel::BackupComponent c = named(Cormel::BackupComponent::Create(process), name);
    c.ref() = type;
    return c;
}

Cormel::PublishPort CormelModelBuilder::publishPort(const Cormel::ComponentType& type, const std::string& name) {
    return named(Cormel::PublishPort::Create(type), name);
}

Cormel::SubscribePort CormelModelBuilder::subscribePort(const Cormel::ComponentType& type, const std::string& name) {
    return named(Cormel::SubscribePort::Create(type), name);
}

Cormel::Facet CormelModelBuilder::facet(const Cormel::ComponentType& type, const std::string& name,
                                        const Cormel::Interface& in) {
    Cormel::Facet f = named(Cormel::Facet::Create(type), name);
    // With a null interface the facet still gets its name but no interface reference.
    if (in) f.ref() = in;
    return f;
}

Cormel::Receptacle CormelModelBuilder::receptacle(const Cormel::ComponentType& type, const std::string& name,
                                                  const Cormel::Interface& in) {
    Cormel::Receptacle r = named(Cormel::Receptacle::Create(type), name);
    if (in) r.ref() = in;
    return r;
}

Cormel::Action CormelModelBuilder::action(const Cormel::ComponentType& type, const std::string& name,
                                          const std::string& wcet) {
    Cormel::Action a = named(Cormel::Action::Create(type), name);
    a.WCET() = wcet;
    return a;
}

// Nothing limits a type to one initial mode: marking two modes initial stores both flags.
Cormel::Mode CormelModelBuilder::mode(const Cormel::ComponentType& type, const std::string& name, bool initial) {
    Cormel::Mode m = named(Cormel::Mode::Create(type), name);
    m.InitialMode() = initial;
    return m;
}

Cormel::ModeTransition CormelModelBuilder::transition(const Cormel::ComponentType& type, const std::string& name,
                                                      const Cormel::Mode& from, const Cormel::Mode& to) {
    // The transition exists before its connections so that both can point at it. Only the
    // transition is returned, not the connections.
    Cormel::ModeTransition t = named(Cormel::ModeTransition::Create(type), name);
    // Goes through the public transitionSource, which can also add further source modes to one
    // transition.
    if (from) transitionSource(type, from, t);
    if (to) {
        // Runs from the transition to the mode, the opposite way to TransConnSrc, which runs from
        // the mode to the transition.
        Cormel::TransConnDst c = Cormel::TransConnDst::Create(type);
        c.src() = t;
        c.dst() = to;
    }
    return t;
}

Cormel::TransConnSrc CormelModelBuilder::transitionSource(const Cormel::ComponentType& type, const Cormel::Mode& from,
                                                          const Cormel::ModeTransition& transition) {
    Cormel::TransConnSrc c = Cormel::TransConnSrc::Create(type);
    c.src() = from;
    c.dst() = transition;
    return c;
}

Cormel::ActionPublish CormelModelBuilder::actionPublish(const Cormel::Action& action, const Cormel::PublishPort& port) {
    // The connection lives in the component type that owns the action, reached through
    // ComponentType_parent; the port is not checked against that type.
    Cormel::ActionPublish c = Cormel::ActionPublish::Create(Cormel::ComponentType(action.ComponentType_parent()));
    c.Action_src() = action;
    c.PublishPort_dst() = port;
    return c;
}

Cormel::SubscribeAction CormelModelBuilder::subscribeAction(const Cormel::SubscribePort& port,
                                                            const Cormel::Action& action, const std::string& name,
                                                            const QoSText& qos) {
    // Placed like actionPublish, in the action's component type, but named, and carrying the
    // subscription's QoS texts.
    Cormel::SubscribeAction c =
        named(Cormel::SubscribeAction::Create(Cormel::ComponentType(action.ComponentType_parent())), name);
    c.SubscribePort_src() = port;
    c.Action_dst() = action;
    setQoS(c, qos);
    return c;
}

Cormel::Action2ReceptacleMethod CormelModelBuilder::callOut(const Cormel::Action& action, const Cormel::Method& method,
                                                            const std::string& name) {
    // Links the action to a method of an interface; which receptacle of the type that method is
    // reached through is not recorded here.
    Cormel::Action2ReceptacleMethod c =
        named(Cormel::Action2ReceptacleMethod::Create(Cormel::ComponentType(action.ComponentType_parent())), name);
    c.Action_src() = action;
    c.ReceptacleMethod_dst() = method;
    return c;
}

Cormel::FacetMethod2Action CormelModelBuilder::facetTrigger(const Cormel::Method& method, const Cormel::Action& action,
                                                            const std::string& name, const QoSText& qos) {
    Cormel::FacetMethod2Action c =
        named(Cormel::FacetMethod2Action::Create(Cormel::ComponentType(action.ComponentType_parent())), name);
    c.FacetMethod_src() = method;
    c.Action_dst() = action;
    setQoS(c, qos);
    return c;
}

Cormel::InteractionModel& CormelModelBuilder::interactions() {
    // Creates the Interactions folder and its single InteractionModel together on first need, both
    // named "Interactions"; later interaction calls reuse that model.
    if (!interactionModel_) {
        interactionFolder_ = named(Cormel::Interactions::Create(root_), "Interactions");
        interactionModel_ = named(Cormel::InteractionModel::Create(interactionFolder_), "Interactions");
    }
    return interactionModel_;
}

Cormel::EventType CormelModelBuilder::eventType(const std::string& name) {
    if (!eventTypes_) eventTypes_ = named(Cormel::EventTypes::Create(root_), "EventTypes");
    return named(Cormel::EventType::Create(eventTypes_), name);
}

Cormel::EventChRef CormelModelBuilder::eventChannel(const Cormel::EventType& eventType) {
    // The channel is named after its event type: "Alarm" gives "AlarmChannel". A null type leaves
    // it unnamed and unset.
    Cormel::EventChRef ref = Cormel::EventChRef::Create(interactions());
    if (eventType) {
        ref.name() = std::string(eventType.name()) + "Channel";
        ref.ref() = eventType;
    }
    return ref;
}

Cormel::Timer CormelModelBuilder::timer(const std::string& name, const std::string& period) {
    // The period text is stored as given; the translator later reads it as an integer.
    Cormel::Timer t = named(Cormel::Timer::Create(interactions()), name);
    t.Period() = period;
    return t;
}

Cormel::Publish CormelModelBuilder::publish(const Cormel::PublishBase& src, const Cormel::EventBase& dst) {
    Cormel::Publish c = Cormel::Publish::Create(interactions());
    c.src() = src;
    c.dst() = dst;
    return c;
}

Cormel::Subscribe CormelModelBuilder::subscribe(const Cormel::EventBase& src, const Cormel::SubscribePort& dst) {
    Cormel::Subscribe c = Cormel::Subscribe::Create(interactions());
    c.src() = src;
    c.dst() = dst;
    return c;
}

Cormel::Invoke CormelModelBuilder::invoke(const Cormel::Receptacle& src, const Cormel::Facet& dst,
                                          const std::string& name, bool asynchronous) {
    // Calls are synchronous unless the caller passes true.
    Cormel::Invoke c = named(Cormel::Invoke::Create(interactions()), name);
    c.src() = src;
    c.dst() = dst;
    c.Asynchronous() = asynchronous;
    return c;
}

Cormel::ComponentShortcut CormelModelBuilder::shortcut(const Cormel::ComponentType& type) {
    // Unlike the other references, the shortcut takes the type's name exactly, with no suffix.
    Cormel::ComponentShortcut s = Cormel::ComponentShortcut::Create(interactions());
    if (type) {
        s.name() = std::string(type.name());
        s.ref() = type;
    }
    return s;
}

Cormel::Distribute CormelModelBuilder::distribute(const Cormel::ComponentBase& proxy,
                                                  const Cormel::ComponentBase& master) {
    // Both ends take any ComponentBase, so a proxy or master can be a normal or a backup
    // component.
    Cormel::Distribute c = Cormel::Distribute::Create(interactions());
    c.proxy() = proxy;
    c.master() = master;
    return c;
}

Cormel::FaultMgmt CormelModelBuilder::faultManager(const Cormel::Configuration& configuration,
                                                   const std::string& name) {
    // The manager's two sets are created as its children, named "Disabled" and "Enabled".
    // disable() and enable() reach them again through the manager's accessors instead of keeping
    // handles.
    Cormel::FaultMgmt fm = named(Cormel::FaultMgmt::Create(configuration), name);
    named(Cormel::DisableComponents::Create(fm), "Disabled");
    named(Cormel::EnableComponents::Create(fm), "Enabled");
    return fm;
}

Cormel::FailedProcessor CormelModelBuilder::failProcessor(const Cormel::FaultMgmt& faultManager,
                                                          const Cormel::Processor& processor) {
    // The reference takes the processor's name unchanged; a null processor leaves it unnamed and
    // unset.
    Cormel::FailedProcessor ref = Cormel::FailedProcessor::Create(faultManager);
    if (processor) {
        ref.name() = std::string(processor.name());
        ref.ref() = processor;
    }
    return ref;
}

Cormel::NormalComponentRef CormelModelBuilder::disable(const Cormel::FaultMgmt& faultManager,
                                                       const Cormel::NormalComponent& component) {
    // The reference's parent is the fault manager; the Disabled set only lists it among its
    // members.
    Cormel::NormalComponentRef ref = Cormel::NormalComponentRef::Create(faultManager);
    if (component) {
        ref.name() = std::string(component.name());
        ref.ref() = component;
    }
    // Each call appends, so disabling one component twice lists two references in the set.
    Cormel::DisableComponents(faultManager.DisableComponents()).members() += ref;
    return ref;
}

Cormel::BackupComponentRef CormelModelBuilder::enable(const Cormel::FaultMgmt& faultManager,
                                                      const Cormel::BackupComponent& component) {
    // Built the same way as in disable(), but the reference is listed in the Enabled set and
    // points at a backup component.
    Cormel::BackupComponentRef ref = Cormel::BackupComponentRef::Create(faultManager);
    if (component) {
        ref.name() = std::string(component.name());
        ref.ref() = component;
    }
    Cormel::EnableComponents(faultManager.EnableComponents()).members() += ref;
    return ref;
}

}  // namespace Cormel2Talvex
