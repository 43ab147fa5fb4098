// The translation of a Cormel component model into a Talvex analysis model.
//
// One Translator object holds the whole state of a translation: the two
// roots, the input-to-output object map and the collections the early passes
// gather for the mode passes. translateModel fills it; resetTranslator
// empties it again, and must run before the data networks that the state
// refers to are closed or destroyed.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ardo/data_network.h"
#include "cormel.h"
#include "input_cache.h"
#include "keyed_handle.h"
#include "numbers.h"
#include "talvex.h"

namespace Cormel2Talvex {

// Input object (by idOf) -> the output object made for it.
using ObjectMap = IdMap<Ardo::ObjectHandle>;
// Input port, facet or receptacle (by idOf) -> its outputs per placement.
using PortMaps = IdIndex<PlacementOutputs>;
// Component type -> the master type it is distributed from.
using MasterMap = std::map<Cormel::ComponentType, Cormel::ComponentType>;

// An event type with no publisher or several. It has its own type so that
// the program reports it in its own form ("Error: ..." on standard error).
class publisher_error : public Ardo::ardo_exception {
public:
    using ardo_exception::ardo_exception;
};

class Translator {
public:
    // Warnings about the model go to `warnings` (standard error in the program);
    // they name the model by `inputName`.
    Translator(std::ostream& warnings, std::string inputName);
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Translates the input network's model into the output network, whose
    // root must be a new, empty RootFolder.
    void translateModel(Ardo::DataNetwork& input, Ardo::DataNetwork& output);
    // Back to the empty state; releases every handle into both networks.
    void resetTranslator();

    // Stamps a new output object with its name, its unique id as guid and
    // empty bookkeeping attributes.
    static void setCommonAttributes(const Talvex::TalvexObject& object, std::string name);
    // The output object made for an input object; an ardo_exception naming the
    // input object when none was made.
    Ardo::ObjectHandle lookupTalvObject(const Ardo::ObjectHandle& input) const;
    static Ardo::ObjectHandle lookupTalvObjectOrNull(const Ardo::ObjectHandle& input, const ObjectMap& map);

    // The state, readable for the mode passes and for tests.
    Cormel::RootFolder inputRoot;
    Talvex::RootFolder outputRoot;
    Talvex::System systemObject;
    ObjectMap Cormel2TalvMap;
    PortMaps portMaps;
    std::set<Cormel::FaultMgmt> faultMgmtSet;
    HandleSet componentAssignments;
    std::set<Cormel::Processor> processorSet;
    MasterMap masterOf;

    InputCache& inputCache() { return cache_; }
    // The output processor of an input processor.
    Talvex::Processor outputProcessor(const Cormel::Processor& processor) const;
    // The first output link between a communication port of `a` and one of
    // `b` (null when there is none), with its two ends.
    struct LinkEnds {
        Talvex::Link link;
        Talvex::CommPort src;
        Talvex::CommPort dst;
        bool srcOnFirst = false;  // whether src lies on `a`
    };
    const LinkEnds& findLink(const Talvex::Processor& a, const Talvex::Processor& b);

    // Warns, once per object and attribute, about a timing text that does not
    // plainly say the value the translation uses for it.
    void checkTimingText(const Ardo::ObjectHandle& object, const char* attribute, const std::string& text,
                         TextUse use);

private:
    void translateAll();
    void translateInterfaces();
    void translateNetwork();
    void translateCommPorts(const Cormel::Processor& processor, const Talvex::Processor& outProcessor);
    void translateLink(const Cormel::Link& link, const Talvex::Network& network);
    void translateProcesses(const Cormel::Processor& processor, const Talvex::Processor& outProcessor);
    void translateProcessContents(const Cormel::Process& process, const Talvex::Process& outProcess,
                                  const Cormel::Processor& processor, const Talvex::Processor& outProcessor,
                                  std::set<Cormel::Process>& visited, std::set<Cormel::Thread>& threads);
    void translateOwnContents(const Cormel::Process& process, const Talvex::Process& outProcess,
                              const Cormel::Processor& processor, const Talvex::Processor& outProcessor,
                              std::set<Cormel::Thread>& threads);

    // Components.
    struct InstanceContext;
    bool findMasterComponent(const Cormel::ComponentType& type);
    void translateComponentRef(const Cormel::ComponentType& type, const Cormel::Processor& processor,
                               const Talvex::Processor& outProcessor, const Talvex::ComponentAssignment& assignment,
                               const Ardo::ObjectHandle& placement, const Talvex::Process& owner, bool backup);
    void translateComponentType(const InstanceContext& ctx);
    void addPortMapping(const Ardo::ObjectHandle& port, const Ardo::ObjectHandle& output,
                        const Ardo::ObjectHandle& placement);
    void linkPortToCommPort(const Cormel::EventPort& port, const Ardo::ObjectHandle& outPort,
                            const Cormel::Processor& processor, bool publish);
    void translateModeMembers(const ModeInfo& mode, const Talvex::ComponentMode& outMode, const ObjectMap& members);
    void translateActionConnections(const ActionInfo& action, const Talvex::Action& outAction,
                                    const InstanceContext& ctx, const ObjectMap& members);
    const InterfacePortInfo* isReceptacleMethod(const Cormel::Method& method, const TypeInfo& type);
    const InterfacePortInfo* isFacetMethod(const Cormel::Method& method, const TypeInfo& type);

    // Modes.
    void buildNormalMode();
    void buildFaultMode(const Cormel::FaultMgmt& faultManager);
    void dropDependentsOf(const Cormel::ComponentType& type, std::unordered_set<int32_t>& dropped);
    void createComponentAssignments(const Talvex::Interaction& interaction,
                                    const HandleSet& components);

    void checkQoS(const Ardo::ObjectHandle& connection, const QoSValues& qos);

    std::ostream& warnings_;
    std::string inputName_;
    std::set<std::pair<int32_t, std::string>> checkedTexts_;
    InputCache cache_;
    // Type -> whether it has a master, and which, decided at its first placement.
    IdIndex<std::pair<bool, Cormel::ComponentType>> masterFound_;
    // Master type -> the types distributed from it, in masterOf's order.
    IdIndex<std::vector<Cormel::ComponentType>> dependents_;
    // Placement -> the component instance made for it.
    ObjectMap instanceOf_;
    std::map<std::pair<uint32_t, uint32_t>, LinkEnds> links_;
    // Actions whose thread is that of a ThreadRef not translated yet, in a
    // process of the joined group being translated.
    std::vector<std::pair<Talvex::Action, Cormel::ThreadRef>> threadsAwaited_;
};

}  // namespace Cormel2Talvex
