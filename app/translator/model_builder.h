// Builds Cormel input models through the typed API and saves them to a file
// (its storage backend chosen by the extension). The tests, the benchmark and
// the example generator write their models with it.
//
// Objects are created in the order of the calls, so the order in which the
// translator meets siblings is the order in which they were added. A null
// object for a connection end or a reference's target leaves that end unset,
// as in a model still being drawn. The folders the builder makes on first
// use are named after their kind.
#pragma once

#include <string>

#include "ardo/data_network.h"
#include "cormel.h"

namespace Cormel2Talvex {

struct QoSText {
    std::string aggregateWCET;
    std::string period;
    std::string deadline;
    std::string priority;
};

class CormelModelBuilder {
public:
    // An empty model that save() writes to `fileName`.
    explicit CormelModelBuilder(const std::string& fileName);
    // Discards the model when it was not saved.
    ~CormelModelBuilder();
    CormelModelBuilder(const CormelModelBuilder&) = delete;
    CormelModelBuilder& operator=(const CormelModelBuilder&) = delete;

    // Writes the file and closes the model. Handles into the model that the
    // caller still holds must not be used afterwards.
    void save();

    const Cormel::RootFolder& root() const { return root_; }

    // Interfaces.
    Cormel::Interface interface(const std::string& name);
    Cormel::Method method(const Cormel::Interface& in, const std::string& name, const std::string& dataSize = "32");

    // Configurations, processors, processes and threads.
    Cormel::Configuration configuration(const std::string& name);
    Cormel::Processor processor(const Cormel::Configuration& configuration, const std::string& name);
    Cormel::Process process(const Cormel::Processor& processor, const std::string& name);
    Cormel::Thread thread(const Cormel::Processor& processor, const std::string& name, const std::string& rate,
                          const std::string& priority = "");
    Cormel::ThreadRef threadRef(const Cormel::Process& process, const Cormel::Thread& thread);
    Cormel::SameProcess sameProcess(const Cormel::Processor& processor, const Cormel::Process& src,
                                    const Cormel::Process& dst);
    Cormel::CommPort commPort(const Cormel::Processor& processor, const std::string& name);
    Cormel::Link link(const Cormel::Configuration& configuration, const std::string& name,
                      const Cormel::CommPort& src, const Cormel::CommPort& dst);
    // A Portmap connection in the process from the port to a new reference to
    // the communication port.
    Cormel::Portmap portmap(const Cormel::Process& process, const Cormel::EventPort& port,
                            const Cormel::CommPort& commPort);
    Cormel::ThreadConnection threadConnection(const Cormel::Process& process, const Cormel::SubscribePort& port,
                                              const Cormel::ThreadRef& thread);

    // Component types and their parts.
    Cormel::ComponentType componentType(const std::string& name);
    Cormel::NormalComponent place(const Cormel::Process& process, const Cormel::ComponentType& type,
                                  const std::string& name);
    Cormel::BackupComponent placeBackup(const Cormel::Process& process, const Cormel::ComponentType& type,
                                        const std::string& name);
    Cormel::PublishPort publishPort(const Cormel::ComponentType& type, const std::string& name);
    Cormel::SubscribePort subscribePort(const Cormel::ComponentType& type, const std::string& name);
    Cormel::Facet facet(const Cormel::ComponentType& type, const std::string& name, const Cormel::Interface& in);
    Cormel::Receptacle receptacle(const Cormel::ComponentType& type, const std::string& name,
                                  const Cormel::Interface& in);
    Cormel::Action action(const Cormel::ComponentType& type, const std::string& name, const std::string& wcet = "");
    Cormel::Mode mode(const Cormel::ComponentType& type, const std::string& name, bool initial = false);
    // A transition with one TransConnSrc from `from` and one TransConnDst to
    // `to`; a null mode leaves that connection out.
    Cormel::ModeTransition transition(const Cormel::ComponentType& type, const std::string& name,
                                      const Cormel::Mode& from, const Cormel::Mode& to);
    Cormel::TransConnSrc transitionSource(const Cormel::ComponentType& type, const Cormel::Mode& from,
                                          const Cormel::ModeTransition& transition);
    Cormel::ActionPublish actionPublish(const Cormel::Action& action, const Cormel::PublishPort& port);
    Cormel::SubscribeAction subscribeAction(const Cormel::SubscribePort& port, const Cormel::Action& action,
                                            const std::string& name, const QoSText& qos = {});
    Cormel::Action2ReceptacleMethod callOut(const Cormel::Action& action, const Cormel::Method& method,
                                            const std::string& name);
    Cormel::FacetMethod2Action facetTrigger(const Cormel::Method& method, const Cormel::Action& action,
                                            const std::string& name, const QoSText& qos = {});

    // Interactions.
    Cormel::EventType eventType(const std::string& name);
    Cormel::EventChRef eventChannel(const Cormel::EventType& eventType);
    Cormel::Timer timer(const std::string& name, const std::string& period);
    Cormel::Publish publish(const Cormel::PublishBase& src, const Cormel::EventBase& dst);
    Cormel::Subscribe subscribe(const Cormel::EventBase& src, const Cormel::SubscribePort& dst);
    Cormel::Invoke invoke(const Cormel::Receptacle& src, const Cormel::Facet& dst, const std::string& name,
                          bool asynchronous = false);
    Cormel::ComponentShortcut shortcut(const Cormel::ComponentType& type);
    Cormel::Distribute distribute(const Cormel::ComponentBase& proxy, const Cormel::ComponentBase& master);

    // Fault management: a fault manager comes with its (empty) disabled and
    // enabled sets.
    Cormel::FaultMgmt faultManager(const Cormel::Configuration& configuration, const std::string& name);
    Cormel::FailedProcessor failProcessor(const Cormel::FaultMgmt& faultManager, const Cormel::Processor& processor);
    Cormel::NormalComponentRef disable(const Cormel::FaultMgmt& faultManager, const Cormel::NormalComponent& component);
    Cormel::BackupComponentRef enable(const Cormel::FaultMgmt& faultManager, const Cormel::BackupComponent& component);

private:
    Cormel::InteractionModel& interactions();
    void releaseHandles();

    Ardo::DiscardingNetworkPtr<Ardo::DispatchingDataNetwork> network_;
    Cormel::RootFolder root_;
    Cormel::Interfaces interfaces_;
    Cormel::Configurations configurations_;
    Cormel::ComponentTypes componentTypes_;
    Cormel::EventTypes eventTypes_;
    Cormel::Interactions interactionFolder_;
    Cormel::InteractionModel interactionModel_;
};

}  // namespace Cormel2Talvex
