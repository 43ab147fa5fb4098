/*
 * Translates a Cormel model held in one data network into a Talvex model in another.
 * translateModel creates the output System and calls translateAll, which works in a fixed order:
 * interfaces and their methods first, then the network (processors, communication ports, merged
 * processes with their threads and component placements, links), then the master of each support
 * component, then a normal mode and one fault mode per fault manager. Cormel2TalvMap maps input
 * object ids to their outputs. Later steps look up what earlier steps made there and throw if an
 * entry is absent, so that order must be kept. Messages about odd texts go to the warnings stream,
 * and structural faults are thrown as ardo_exception.
 */
#include "cormel2talvex.h"

#include <ostream>

#include "ardo/object_implementation.h"
#include "ardo/text.h"
#include "interaction_generator.h"
#include "numbers.h"
#include "platform/text.h"

namespace Cormel2Talvex {

using Ardo::ObjectHandle;

// What the translation of one placement works with.
struct Translator::InstanceContext {
    // Held by reference: the context is built as a temporary in translateComponentRef and lives
    // only for the translateComponentType call. The TypeInfo from cache_ and the placement handle
    // must outlive that call.
    const TypeInfo& type;
    const ObjectHandle& placement;
    Talvex::ComponentInstance instance;
    Talvex::Process owner;  // the output process the placement is assigned to
    // The input processor the placement lies on. Portmaps and thread connections are looked up by
    // its id, so only bindings made on this processor apply.
    Cormel::Processor processor;
};

namespace {

// Used for both ActionQoSProperties and InvocationQoSProperties. The record is taken by const
// reference, but its accessors still write through to the output object.
template <class Record>
void copyQoS(const QoSValues& qos, const Record& record) {
    // Each field is formatted the way checkQoS checks it: the WCET as a scaled decimal, the period
    // as a plain decimal, and the deadline and priority copied as they are written. The expected
    // period is always left empty.
    record.aggregateWCET() = formatScaledDecimal3(qos.aggregateWCET);
    record.requiredPeriod() = formatDecimal3(qos.period);
    record.expectedPeriod() = "";
    record.deadline() = qos.deadline;
    record.priority() = qos.priority;
}

// A method connected to an action whose interface is offered by no facet and
// used by no receptacle of the component, so no direction can be suggested.
Ardo::ardo_exception unmatchedMethod(const TypeInfo& type, const ActionInfo& action, const Cormel::Method& method) {
    // Returned rather than thrown, so each caller throws it at the point where both facet and
    // receptacle lookups have failed.
    return Ardo::ardo_exception("In component " + platform::printable(type.name) + ", the connection between " +
                                platform::printable(action.name) + " and method " +
                                platform::printable(std::string(method.name())) +
                                " belongs to no facet or receptacle of the component.");
}

// A connection of a component type joins two of its parts; one whose ends
// lie in two component types has no output in either.
Ardo::ardo_exception endsInTwoTypes(const ObjectHandle& connection, const std::string& end, const ObjectHandle& at,
                                    const std::string& otherEnd, const ObjectHandle& otherAt) {
    // The message names the connection and both ends with their paths, so the two component types
    // involved can be found in the model.
    return Ardo::ardo_exception(describePath(connection) + " joins ends in two component types: " + end + " " +
                                describePath(at) + " and " + otherEnd + " " + describePath(otherAt) + ".");
}

}  // namespace

// warnings_ is kept as a reference, so the stream must outlive the translator. inputName_ prefixes
// the messages that checkTimingText writes.
Translator::Translator(std::ostream& warnings, std::string inputName)
    : warnings_(warnings), inputName_(std::move(inputName)) {}

// The roots and systemObject must be set before translateAll, because every later step creates its
// outputs under systemObject or reads children of inputRoot. Time values written later are in the
// "us" unit set here.
void Translator::translateModel(Ardo::DataNetwork& input, Ardo::DataNetwork& output) {
    inputRoot = Cormel::RootFolder::Cast(input.GetRootObject());
    outputRoot = Talvex::RootFolder::Cast(output.GetRootObject());
    systemObject = Talvex::System::Create(outputRoot);
    systemObject.timeUnit() = "us";
    translateAll();
}

// Empties every map and set and resets the roots to empty handles, so the same translator can run
// translateModel again without stale ids from the previous model.
void Translator::resetTranslator() {
    Cormel2TalvMap.clear();
    faultMgmtSet.clear();
    processorSet.clear();
    masterOf.clear();
    portMaps.clear();
    componentAssignments.clear();
    cache_.clear();
    masterFound_.clear();
    dependents_.clear();
    instanceOf_.clear();
    links_.clear();
    checkedTexts_.clear();
    threadsAwaited_.clear();
    inputRoot = Cormel::RootFolder();
    outputRoot = Talvex::RootFolder();
    systemObject = Talvex::System();
}

// Each output object passes through here, so a name the output refuses is reported with the name
// itself and the refusal's own text.
void Translator::setCommonAttributes(const Talvex::TalvexObject& object, std::string name) {
    try {
        object.name() = name;
    } catch (const Ardo::ardo_exception& refusal) {
        // The output's refusal names the attribute only; the input names
        // the object by the name it cannot hold.
        throw Ardo::ardo_exception("The name \"" + platform::printable(name) +
                                   "\" cannot be written to the output: " + refusal.what());
    }
    // The unique id is narrowed to int32_t before formatting, so the guid text is that of its
    // 32-bit value.
    object.guid() = Ardo::text::formatInt64(static_cast<int32_t>(object.uniqueId()));
    // Creator, dates and lock fields are written as empty or unlocked. translateComponentType's
    // stamp sets the lock again afterwards for parts of a locked type.
    object.creator() = "";
    object.creationDate() = "";
    object.lastModifier() = "";
    object.lastModDate() = "";
    object.locked() = false;
    object.locker() = "";
}

// The texts are used as the C runtime reads them, which models may rely on;
// a text that says something else than the value used is only pointed out.
void Translator::checkTimingText(const ObjectHandle& object, const char* attribute, const std::string& text,
                                 TextUse use) {
    // A text copied as it is must be one the output document can hold.
    const char* unwritable = nullptr;
    // Only copied texts are tested for XML faults. Scaled and real texts are replaced in the
    // output by a formatted value (or a deadline derived from them), so their raw text is never
    // written.
    switch (use == TextUse::copied ? platform::xmlTextFault(text) : platform::XmlTextFault::none) {
    case platform::XmlTextFault::none: break;
    case platform::XmlTextFault::controlCharacter: unwritable = "holds a control character that"; break;
    case platform::XmlTextFault::notUtf8: unwritable = "is not valid UTF-8, which"; break;
    case platform::XmlTextFault::nonCharacter: unwritable = "holds a character that"; break;
    }
    // Each unwritable phrase completes the same sentence, for example "... is not valid UTF-8,
    // which the output cannot hold."
    if (unwritable)
        throw Ardo::ardo_exception("In " + inputName_ + ", " + describePath(object) + ": " + attribute + " \"" +
                                   platform::printable(text) + "\" " + unwritable + " the output cannot hold.");
    // A warning is written only when valueUsedUnlessPlain yields a value and the (object id,
    // attribute) pair is new. An action's WCET is checked once per placement of its type, so a
    // type placed three times still warns only once.
    const std::optional<std::string> used = valueUsedUnlessPlain(text, use);
    if (!used || !checkedTexts_.emplace(idOf(object), attribute).second) return;
    warnings_ << "\nWarning: In " << inputName_ << ", " << describePath(object) << ": " << attribute << " \""
              << platform::printable(text) << "\" is not a number as written; the value used is " << *used << ".\n";
}

// The four QoS texts of one trigger connection: the WCET is scaled, the period is read as a real
// number, and the deadline and priority are copied as they stand.
void Translator::checkQoS(const ObjectHandle& connection, const QoSValues& qos) {
    checkTimingText(connection, "AggregateWCET", qos.aggregateWCET, TextUse::scaled);
    checkTimingText(connection, "Period", qos.period, TextUse::real);
    checkTimingText(connection, "Deadline", qos.deadline, TextUse::copied);
    checkTimingText(connection, "Priority", qos.priority, TextUse::copied);
}

// Throws when no earlier step mapped the input object. This is the guard that makes the order of
// translation steps matter.
ObjectHandle Translator::lookupTalvObject(const ObjectHandle& input) const {
    const ObjectHandle* output = Cormel2TalvMap.find(idOf(input));
    if (!output) throw Ardo::ardo_exception("No output object was made for " + describeObject(input) + ".");
    return *output;
}

// For maps where a missing entry is expected, such as an instance's members map: an absent id
// yields an empty handle that callers test.
ObjectHandle Translator::lookupTalvObjectOrNull(const ObjectHandle& input, const ObjectMap& map) {
    const ObjectHandle* output = map.find(idOf(input));
    return output ? *output : ObjectHandle();
}

// The processor must already have been made by translateNetwork; otherwise lookupTalvObject
// throws.
Talvex::Processor Translator::outputProcessor(const Cormel::Processor& processor) const {
    return Talvex::Processor::Cast(lookupTalvObject(processor));
}

// Interfaces come first because methods, facets and receptacles look up their output interfaces
// during the network step.
void Translator::translateAll() {
    translateInterfaces();
    translateNetwork();
    // masterOf is filled by findMasterComponent while placements are translated. The type's entry
    // in Cormel2TalvMap is the instance of its last normal placement, which is a support component
    // because the type has a master.
    for (const auto& [type, master] : masterOf) {
        Talvex::SupportComponent instance = Talvex::SupportComponent::Cast(lookupTalvObject(type));
        // The master type must itself have a normal placement; otherwise this lookup throws.
        const ObjectHandle masterOutput = lookupTalvObject(master);
        // Its own master made it a support component too (itself, or a
        // chain or a cycle of masters).
        if (masterOf.count(master))
            throw Ardo::ardo_exception(describePath(type) + " is distributed from " + describePath(master) +
                                       ", which is itself distributed from a master.");
        instance.master() = Talvex::ApplicationComponent::Cast(masterOutput);
        // dependents_ is the reverse of masterOf, and dropDependentsOf reads it when a fault mode
        // drops a master's placement.
        dependents_[idOf(master)].push_back(type);
    }
    // The fault modes are built after the normal mode, and each fault manager collected during
    // translateNetwork gets its own interaction.
    buildNormalMode();
    for (const Cormel::FaultMgmt& faultManager : faultMgmtSet) buildFaultMode(faultManager);
}

// ---- interfaces, network, processors, processes and threads ----

void Translator::translateInterfaces() {
    // Each child list is copied into a std::set, so children are visited in the set's order
    // whatever order the model returns them in.
    for (const Cormel::Interfaces& folder : std::set<Cormel::Interfaces>(inputRoot.childrenOfKind<Cormel::Interfaces>())) {
        for (const Cormel::Interface& in : std::set<Cormel::Interface>(folder.childrenOfKind<Cormel::Interface>())) {
            Talvex::Interface out = Talvex::Interface::Create(systemObject);
            setCommonAttributes(out, in.name());
            Cormel2TalvMap[idOf(in)] = out;
            for (const Cormel::Method& method : std::set<Cormel::Method>(in.childrenOfKind<Cormel::Method>())) {
                Talvex::Method outMethod = Talvex::Method::Create(out);
                setCommonAttributes(outMethod, method.name());
                // Only the leading 32-bit integer of the data size text is kept, widened to 64
                // bits for the output attribute.
                outMethod.dataSize() = int64_t{leadingInt32(method.dataSize())};
                Cormel2TalvMap[idOf(method)] = outMethod;
            }
        }
    }
}

// One output Network holds the processors and links of every configuration.
void Translator::translateNetwork() {
    Talvex::Network network = Talvex::Network::Create(systemObject);
    setCommonAttributes(network, "Network");
    for (const Cormel::Configurations& folder :
         std::set<Cormel::Configurations>(inputRoot.childrenOfKind<Cormel::Configurations>())) {
        for (const Cormel::Configuration& configuration :
             std::set<Cormel::Configuration>(folder.childrenOfKind<Cormel::Configuration>())) {
            // Processor ids restart at 1 in each configuration, so processors of two
            // configurations can share an id.
            int64_t id = 1;
            for (const Cormel::Processor& processor :
                 std::set<Cormel::Processor>(configuration.childrenOfKind<Cormel::Processor>())) {
                // processorSet decides which processors get a SystemMode in each mode built later.
                processorSet.insert(processor);
                Talvex::Processor out = Talvex::Processor::Create(network, Talvex::Network::metaChildRole_Processor);
                setCommonAttributes(out, processor.name());
                out.id() = id++;
                // Every output processor gets one support software child, with empty type and
                // implementation texts.
                Talvex::SupportSW support = Talvex::SupportSW::Create(out, Talvex::Processor::metaChildRole_SupportSW);
                support.swType() = "";
                support.swimpl() = "";
                Cormel2TalvMap[idOf(processor)] = out;
                // Communication ports are made before the processes, and all processors of the
                // configuration come before its links, so translateLink can look up both end
                // ports.
                translateCommPorts(processor, out);
                translateProcesses(processor, out);
            }
            for (const Cormel::Link& link : std::set<Cormel::Link>(configuration.childrenOfKind<Cormel::Link>()))
                translateLink(link, network);
            // Fault managers are only collected here. Their modes need masterOf and dependents_,
            // which translateAll completes after this step.
            for (const Cormel::FaultMgmt& faultManager :
                 std::set<Cormel::FaultMgmt>(configuration.childrenOfKind<Cormel::FaultMgmt>()))
                faultMgmtSet.insert(faultManager);
        }
    }
}

void Translator::translateCommPorts(const Cormel::Processor& processor, const Talvex::Processor& outProcessor) {
    for (const Cormel::CommPort& port : std::set<Cormel::CommPort>(processor.childrenOfKind<Cormel::CommPort>())) {
        Talvex::CommPort out = Talvex::CommPort::Create(outProcessor);
        setCommonAttributes(out, port.name());
        Cormel2TalvMap[idOf(port)] = out;
    }
}

void Translator::translateLink(const Cormel::Link& link, const Talvex::Network& network) {
    Talvex::Link out = Talvex::Link::Create(network);
    setCommonAttributes(out, link.name());
    Cormel2TalvMap[idOf(link)] = out;
    // Both ends are read before either is checked, so the error for a missing end can name the end
    // that is present.
    const Cormel::CommPort src = oneEnd<Cormel::CommPort>(link, Cormel::Link::metaEnd_src);
    const Cormel::CommPort dst = oneEnd<Cormel::CommPort>(link, Cormel::Link::metaEnd_dst);
    if (!src) throw missingEnd(link, "src", dst);
    out.src() = Talvex::CommPort::Cast(lookupTalvObject(src));
    if (!dst) throw missingEnd(link, "dst", src);
    out.dst() = Talvex::CommPort::Cast(lookupTalvObject(dst));
}

// visited is shared by all groups of this processor, and threads is made fresh per group. A Thread
// referenced from two groups therefore gets one output thread in each group.
void Translator::translateProcesses(const Cormel::Processor& processor, const Talvex::Processor& outProcessor) {
    // One set per processor: processes joined by SameProcess connections are
    // merged within their processor only (see translateProcessContents).
    std::set<Cormel::Process> visited;
    for (const Cormel::Process& process : std::set<Cormel::Process>(processor.childrenOfKind<Cormel::Process>())) {
        // A process already merged into an earlier group on this processor produces no output
        // process of its own.
        if (!visited.insert(process).second) continue;
        Talvex::Process out = Talvex::Process::Create(outProcessor);
        setCommonAttributes(out, process.name());
        Cormel2TalvMap[idOf(process)] = out;
        std::set<Cormel::Thread> threads;
        translateProcessContents(process, out, processor, outProcessor, visited, threads);
    }
}

// Joins every process of the same processor reachable through SameProcess
// connections (in both directions) into one output process, depth first: a
// joined process's own contents come before those of the process that
// reached it. The walk keeps its own stack, so long chains of joined
// processes cannot exhaust the call stack.
//
// The whole group is gathered before any contents are translated: a thread
// connection in a member whose turn comes later still belongs to the group's
// output process. Its ThreadRef gets its output thread only in that member's
// turn, so an action's thread is found once the whole group is done.
//
// A connection to a process of another processor is not followed: an output
// process lies on one processor, and that process is translated with its own
// processor. Following it would translate the other process's placements a
// second time there, each placement then getting two output components.
void Translator::translateProcessContents(const Cormel::Process& process, const Talvex::Process& outProcess,
                                          const Cormel::Processor& processor, const Talvex::Processor& outProcessor,
                                          std::set<Cormel::Process>& visited, std::set<Cormel::Thread>& threads) {
    // One step of the walk: the process, the processes joined to it, and the index of the next one
    // to try.
    struct Frame {
        Cormel::Process process;
        std::vector<Cormel::Process> joined;
        size_t next;
    };
    // Collects the processes at the ends of SameProcess connections over p in both roles. A
    // connection lacking the needed end throws and names p.
    auto joinedWith = [](const Cormel::Process& p) {
        std::vector<Cormel::Process> joined;
        for (const Cormel::SameProcess& c : connectionsOver<Cormel::SameProcess>(p, Cormel::Process::metaRole_src)) {
            joined.push_back(oneEnd<Cormel::Process>(c, Cormel::SameProcess::metaEnd_src));
            if (!joined.back()) throw missingEnd(c, "src", p);
        }
        for (const Cormel::SameProcess& c : connectionsOver<Cormel::SameProcess>(p, Cormel::Process::metaRole_dst)) {
            joined.push_back(oneEnd<Cormel::Process>(c, Cormel::SameProcess::metaEnd_dst));
            if (!joined.back()) throw missingEnd(c, "dst", p);
        }
        return joined;
    };
    std::vector<Cormel::Process> order;
    std::vector<Frame> stack;
    // The starting process is already in visited from translateProcesses, so the walk never comes
    // back to it.
    stack.push_back({process, joinedWith(process), 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.joined.size()) {
            Cormel::Process other = top.joined[top.next++];
            // Already-grouped processes and processes on another processor are skipped, as the
            // comment above the method explains.
            if (visited.count(other) || Cormel::Processor(other.Processor_parent()) != processor) continue;
            visited.insert(other);
            // A joined process maps to the group's single output process, which is how a thread
            // connection later recognises its placement's own process.
            Cormel2TalvMap[idOf(other)] = outProcess;
            std::vector<Cormel::Process> joined = joinedWith(other);
            stack.push_back({other, std::move(joined), 0});
            continue;
        }
        // Post-order: a process is added only after all processes reached from it. For A joined to
        // B and B joined to C, the order is C, B, A.
        order.push_back(top.process);
        stack.pop_back();
    }
    for (const Cormel::Process& member : order)
        translateOwnContents(member, outProcess, processor, outProcessor, threads);
    // Every ThreadRef of the group now has its output thread, so actions that were waiting get
    // theirs. The list is cleared so the next group starts empty.
    for (const auto& [action, ref] : threadsAwaited_) action.thread() += Talvex::Thread::Cast(lookupTalvObject(ref));
    threadsAwaited_.clear();
}

void Translator::translateOwnContents(const Cormel::Process& process, const Talvex::Process& outProcess,
                                      const Cormel::Processor& processor, const Talvex::Processor& outProcessor,
                                      std::set<Cormel::Thread>& threads) {
    // ThreadRefs are handled before the components of the same member, so a trigger's thread
    // connection can usually find its output thread at once.
    for (const Cormel::ThreadRef& ref : std::set<Cormel::ThreadRef>(process.childrenOfKind<Cormel::ThreadRef>())) {
        Cormel::Thread thread = onePeer<Cormel::Thread>(ref, Cormel::ThreadRef::metaRole_ref);
        if (!thread) throw missingTarget(ref, "Thread");
        Talvex::Thread out;
        // The first reference to a Thread within the group creates its output. Later references
        // reuse it, and every ThreadRef maps to that one output thread.
        if (threads.insert(thread).second) {
            out = Talvex::Thread::Create(outProcess);
            setCommonAttributes(out, thread.name());
            const std::string priority = thread.ThreadPriority();
            const std::string rate = thread.ThreadRate();
            checkTimingText(thread, "ThreadPriority", priority, TextUse::copied);
            checkTimingText(thread, "ThreadRate", rate, TextUse::real);
            out.priority() = priority;
            // The thread's deadline is derived from the rate text, while the priority text is
            // copied, which is why only the priority was checked as copied.
            out.deadline() = threadDeadline(rate);
            out.offset() = "";
            Cormel2TalvMap[idOf(thread)] = out;
        } else {
            out = Talvex::Thread::Cast(lookupTalvObject(thread));
        }
        Cormel2TalvMap[idOf(ref)] = out;
    }
    for (const Cormel::NormalComponent& component :
         std::set<Cormel::NormalComponent>(process.childrenOfKind<Cormel::NormalComponent>())) {
        // The component's output is created under the processor, not the process; the owner
        // attribute ties it to the output process.
        Talvex::NormalComponent out = Talvex::NormalComponent::Create(outProcessor);
        Cormel::ComponentType type = onePeer<Cormel::ComponentType>(component, Cormel::NormalComponent::metaRole_ref);
        if (!type) throw missingTarget(component, "ComponentType");
        setCommonAttributes(out, component.name());
        Cormel2TalvMap[idOf(component)] = out;
        out.owner() = outProcess;
        // Only normal placements join componentAssignments, the normal mode's components. Backups
        // appear only in fault modes that enable them.
        componentAssignments.insert(component);
        translateComponentRef(type, processor, outProcessor, out, component, outProcess, false);
    }
    for (const Cormel::BackupComponent& component :
         std::set<Cormel::BackupComponent>(process.childrenOfKind<Cormel::BackupComponent>())) {
        Talvex::BackupComponent out = Talvex::BackupComponent::Create(outProcessor);
        Cormel::ComponentType type = onePeer<Cormel::ComponentType>(component, Cormel::BackupComponent::metaRole_ref);
        if (!type) throw missingTarget(component, "ComponentType");
        setCommonAttributes(out, component.name());
        Cormel2TalvMap[idOf(component)] = out;
        out.owner() = outProcess;
        translateComponentRef(type, processor, outProcessor, out, component, outProcess, true);
    }
}

// ---- components ----

bool Translator::findMasterComponent(const Cormel::ComponentType& type) {
    // The result is memoised per type in masterFound_ as a pair: whether a master exists, and
    // which type it is.
    auto it = masterFound_.find(idOf(type));
    if (it == masterFound_.end()) {
        // Distribute connections are gathered from the type itself and from each shortcut that
        // refers to it, so a master drawn on a shortcut counts too.
        std::set<Cormel::Distribute> masters =
            connectionsOver<Cormel::Distribute>(type, Cormel::ComponentBase::metaRole_master);
        for (const Cormel::ComponentShortcut& shortcut :
             std::set<Cormel::ComponentShortcut>(type.ComponentShortcut_ref())) {
            std::set<Cormel::Distribute> more =
                connectionsOver<Cormel::Distribute>(shortcut, Cormel::ComponentBase::metaRole_master);
            masters.insert(more.begin(), more.end());
        }
        std::pair<bool, Cormel::ComponentType> found{false, Cormel::ComponentType()};
        // Two or more Distribute connections over the type or its shortcuts are an error, even
        // when they lead to the same master.
        if (masters.size() > 1)
            throw Ardo::ardo_exception(platform::printable(std::string(type.name())) +
                                       " could not have more than one master component.");
        if (masters.size() == 1) {
            const Cormel::Distribute& distribute = *masters.begin();
            Cormel::ComponentBase end = oneEnd<Cormel::ComponentBase>(distribute, Cormel::Distribute::metaEnd_master);
            if (!end)
                throw missingEnd(distribute, "master",
                                 oneEnd<Cormel::ComponentBase>(distribute, Cormel::Distribute::metaEnd_proxy));
            found.first = true;
            // The master end is either the component type itself or a shortcut, which is resolved
            // to the type it refers to.
            if (className(end) == "ComponentType") {
                found.second = Cormel::ComponentType::Cast(end);
            } else {
                Cormel::ComponentShortcut shortcut = Cormel::ComponentShortcut::Cast(end);
                found.second = onePeer<Cormel::ComponentType>(shortcut, Cormel::ComponentShortcut::metaRole_ref);
                if (!found.second) throw missingTarget(shortcut, "ComponentType");
            }
        }
        it = masterFound_.emplace(idOf(type), found).first;
    }
    // masterOf is written on every call, memoised or not. Assigning the same pair again leaves it
    // unchanged.
    if (it->second.first) masterOf[type] = it->second.second;
    return it->second.first;
}

// The instance is a support component when the type has a master, otherwise an application
// component. The type's parts are then copied into it.
void Translator::translateComponentRef(const Cormel::ComponentType& type, const Cormel::Processor& processor,
                                       const Talvex::Processor& outProcessor,
                                       const Talvex::ComponentAssignment& assignment, const ObjectHandle& placement,
                                       const Talvex::Process& owner, bool backup) {
    Talvex::ComponentInstance instance;
    if (findMasterComponent(type))
        instance = Talvex::SupportComponent::Create(outProcessor);
    else
        instance = Talvex::ApplicationComponent::Create(outProcessor);
    const TypeInfo& info = cache_.typeInfo(type);
    setCommonAttributes(instance, info.name);
    // Backup placements do not overwrite the type's entry, so the entry keeps the instance of the
    // type's last normal placement.
    if (!backup) Cormel2TalvMap[idOf(type)] = instance;
    // The placement's output component points at its instance; instanceOf_ lets
    // createComponentAssignments find the instance again from the placement.
    assignment.dst() = instance;
    instanceOf_[idOf(placement)] = instance;
    translateComponentType(InstanceContext{info, placement, instance, owner, processor});
}

// members maps input part ids to this instance's outputs only. Ports, facets and receptacles are
// made before actions, which look up ports; actions come before modes, which list actions; modes
// come before transitions, which join modes.
void Translator::translateComponentType(const InstanceContext& ctx) {
    const TypeInfo& type = ctx.type;
    const Talvex::ComponentInstance& instance = ctx.instance;
    ObjectMap members;
    // Lock and group data come from the type, so every instance of a locked type is locked too.
    instance.locked() = type.locked;
    instance.locker() = type.locker;
    instance.groupID() = type.groupID;
    instance.itemID() = type.itemID;
    // The parts of a locked type carry its lock; those of an unlocked one
    // keep the stamp's unlocked state.
    auto stamp = [&](const Talvex::TalvexObject& part, const std::string& name) {
        setCommonAttributes(part, name);
        if (type.locked) {
            part.locked() = true;
            part.locker() = type.locker;
        }
    };

    for (const PublishPortInfo& port : type.publishPorts) {
        Talvex::PublishPort out = Talvex::PublishPort::Create(instance);
        stamp(out, port.name);
        // portMaps records, per input port, the output made for each placement, since one port has
        // a separate output in every instance.
        addPortMapping(port.port, out, ctx.placement);
        members[idOf(port.port)] = out;
        // The fourth argument chooses the publish or subscribe cast in linkPortToCommPort.
        linkPortToCommPort(port.port, out, ctx.processor, true);
    }
    for (const SubscribePortInfo& port : type.subscribePorts) {
        Talvex::SubscribePort out = Talvex::SubscribePort::Create(instance);
        stamp(out, port.name);
        out.correlation() = port.correlation;
        out.asynchronous() = port.asynchronous;
        members[idOf(port.port)] = out;
        addPortMapping(port.port, out, ctx.placement);
        linkPortToCommPort(port.port, out, ctx.processor, false);
    }
    for (const InterfacePortInfo& facet : type.facets) {
        Talvex::Facet out = Talvex::Facet::Create(instance);
        stamp(out, facet.name);
        out.distributableRead() = facet.distributableRead;
        out.distributableWrite() = facet.distributableWrite;
        members[idOf(facet.port)] = out;
        addPortMapping(facet.port, out, ctx.placement);
        // An interface port may have no interface. Otherwise its interface must already have been
        // made by translateInterfaces.
        if (facet.theInterface) out.theInterface() = Talvex::Interface::Cast(lookupTalvObject(facet.theInterface));
    }
    for (const InterfacePortInfo& receptacle : type.receptacles) {
        Talvex::Receptacle out = Talvex::Receptacle::Create(instance);
        stamp(out, receptacle.name);
        // Receptacles also go into the shared map, where each placement of the type overwrites the
        // entry of the one before.
        Cormel2TalvMap[idOf(receptacle.port)] = out;
        members[idOf(receptacle.port)] = out;
        addPortMapping(receptacle.port, out, ctx.placement);
        if (receptacle.theInterface)
            out.theInterface() = Talvex::Interface::Cast(lookupTalvObject(receptacle.theInterface));
    }
    for (const ActionInfo& action : type.actions) {
        Talvex::Action out = Talvex::Action::Create(instance);
        stamp(out, action.name);
        // The WCET check runs for each placement, but checkedTexts_ limits its warning to one per
        // action.
        checkTimingText(action.action, "WCET", action.wcet, TextUse::scaled);
        out.WCET() = formatScaledDecimal3(action.wcet);
        members[idOf(action.action)] = out;
        translateActionConnections(action, out, ctx, members);
    }
    for (const ModeInfo& mode : type.modes) {
        Talvex::ComponentMode out = Talvex::ComponentMode::Create(instance);
        stamp(out, mode.name);
        out.initialMode() = mode.initialMode;
        members[idOf(mode.mode)] = out;
        translateModeMembers(mode, out, members);
    }
    for (const TransitionInfo& transition : type.transitions) {
        Talvex::ModeTransition out = Talvex::ModeTransition::Create(instance);
        stamp(out, transition.name);
        // Any count other than exactly one source and one destination mode throws, including none
        // at all.
        if (transition.sources.size() != 1 || transition.destinations.size() != 1)
            throw Ardo::ardo_exception("In component " + platform::printable(type.name) + ": " +
                                       platform::printable(transition.name) +
                                       " must have exactly one source Mode and one destination Mode.");
        // An end mode outside this instance's members gives an empty handle, and that end is left
        // unset.
        Talvex::ComponentMode src = Talvex::ComponentMode::Cast(lookupTalvObjectOrNull(transition.sources[0], members));
        Talvex::ComponentMode dst =
            Talvex::ComponentMode::Cast(lookupTalvObjectOrNull(transition.destinations[0], members));
        if (src) out.src() = src;
        if (dst) out.dst() = dst;
    }
}

void Translator::addPortMapping(const ObjectHandle& port, const ObjectHandle& output, const ObjectHandle& placement) {
    portMaps[idOf(port)].set(placement, output);
}

// Binds an output port to the communication port that a Portmap connection
// inside a process of the component's own processor assigns to the input
// port. The binding is written from the port's side: a communication port
// shared by many ports would otherwise rewrite its whole peer list for each.
void Translator::linkPortToCommPort(const Cormel::EventPort& port, const ObjectHandle& outPort,
                                    const Cormel::Processor& processor, bool publish) {
    // Portmaps are cached per port and indexed by processor id. A port with no Portmap on this
    // processor is left unbound without error.
    const IdIndex<PortmapInfo>& portmaps = cache_.portmaps(port);
    auto it = portmaps.find(idOf(processor));
    if (it == portmaps.end()) return;
    const PortmapInfo& portmap = it->second;
    // A Portmap connection found without its CommPortRef end throws; one whose reference points at
    // no CommPort throws below.
    if (!portmap.ref) throw missingEnd(portmap.connection, "CommPortRef_dst", port);
    Cormel::CommPort commPort = onePeer<Cormel::CommPort>(portmap.ref, Cormel::CommPortRef::metaRole_ref);
    if (!commPort) throw missingTarget(portmap.ref, "CommPort");
    Talvex::CommPort outCommPort = Talvex::CommPort::Cast(lookupTalvObject(commPort));
    if (publish)
        Talvex::PublishPort::Cast(outPort).CommPort() = outCommPort;
    else
        Talvex::SubscribePort::Cast(outPort).CommPort() = outCommPort;
}

// Members without an output object in this instance (parts of another
// component type) are left out; the mode is new, so each role is written once.
void Translator::translateModeMembers(const ModeInfo& mode, const Talvex::ComponentMode& outMode,
                                      const ObjectMap& members) {
    // Sets drop duplicates when one member is listed twice in the mode.
    std::set<Talvex::PublishPort> publishPorts;
    std::set<Talvex::SubscribePort> subscribePorts;
    std::set<Talvex::Facet> facets;
    std::set<Talvex::Receptacle> receptacles;
    std::set<Talvex::Action> actions;
    for (const auto& [member, kind] : mode.members) {
        // Members of other kinds have no role in the output mode.
        if (kind == MemberKind::Other) continue;
        ObjectHandle out = lookupTalvObjectOrNull(member, members);
        if (!out) continue;
        switch (kind) {
        case MemberKind::PublishPort: publishPorts.insert(Talvex::PublishPort::Cast(out)); break;
        case MemberKind::SubscribePort: subscribePorts.insert(Talvex::SubscribePort::Cast(out)); break;
        case MemberKind::Facet: facets.insert(Talvex::Facet::Cast(out)); break;
        case MemberKind::Receptacle: receptacles.insert(Talvex::Receptacle::Cast(out)); break;
        case MemberKind::Action: actions.insert(Talvex::Action::Cast(out)); break;
        case MemberKind::Other: break;
        }
    }
    // Only non-empty roles are written, so a mode with no members of a kind leaves that role
    // untouched.
    if (!publishPorts.empty()) outMode.publishPorts() = publishPorts;
    if (!subscribePorts.empty()) outMode.subscribePorts() = subscribePorts;
    if (!facets.empty()) outMode.facets() = facets;
    if (!receptacles.empty()) outMode.receptacles() = receptacles;
    if (!actions.empty()) outMode.actions() = actions;
}

// Scans the type's receptacles for the first one offering the method's interface. Methods of
// interfaces the type does not use give null.
const InterfacePortInfo* Translator::isReceptacleMethod(const Cormel::Method& method, const TypeInfo& type) {
    const Cormel::Interface& in = cache_.interfaceOf(method);
    for (const InterfacePortInfo& receptacle : type.receptacles)
        if (receptacle.theInterface == in) return &receptacle;
    return nullptr;
}

// The same linear scan over facets. The caller uses a null result to tell an unmatched method from
// one connected in the wrong direction.
const InterfacePortInfo* Translator::isFacetMethod(const Cormel::Method& method, const TypeInfo& type) {
    const Cormel::Interface& in = cache_.interfaceOf(method);
    for (const InterfacePortInfo& facet : type.facets)
        if (facet.theInterface == in) return &facet;
    return nullptr;
}

void Translator::translateActionConnections(const ActionInfo& action, const Talvex::Action& outAction,
                                            const InstanceContext& ctx, const ObjectMap& members) {
    const TypeInfo& type = ctx.type;

    // A publish port not among this instance's members belongs to another component type, so the
    // connection crosses types and is refused.
    for (const ActionPublishInfo& publish : action.publishes) {
        if (!publish.port) throw missingEnd(publish.connection, "PublishPort_dst", action.action);
        // Every publish port of the type has its output by now.
        const ObjectHandle outPort = lookupTalvObjectOrNull(publish.port, members);
        if (!outPort)
            throw endsInTwoTypes(publish.connection, "Action_src", action.action, "PublishPort_dst", publish.port);
        Talvex::PublishPort::Cast(outPort).generatesEventsFor() += outAction;
    }

    // Warns unless there is exactly one subscribe trigger or exactly one facet trigger. With none
    // of either it warns; with one of each there is no warning, but the facet loop below throws.
    if (action.subscribeTriggers.size() != 1 && action.facetTriggers.size() != 1)
        warnings_ << "\nWarning: In component " << platform::printable(type.name) << ", the action "
                  << platform::printable(action.name)
                  << " should have only one source.\n";

    for (const SubscribeTriggerInfo& trigger : action.subscribeTriggers) {
        if (!trigger.port) throw missingEnd(trigger.connection, "SubscribePort_src", action.action);
        Talvex::SubscribePort outPort = Talvex::SubscribePort::Cast(lookupTalvObjectOrNull(trigger.port, members));
        // Each subscribe trigger becomes a QoS record inside the instance, carrying the type's
        // lock like the other parts.
        Talvex::ActionQoSProperties record = Talvex::ActionQoSProperties::Create(ctx.instance);
        setCommonAttributes(record, trigger.name);
        if (type.locked) {
            record.locked() = true;
            record.locker() = type.locker;
        }
        checkQoS(trigger.connection, trigger.qos);
        copyQoS(trigger.qos, record);
        // The importance is the criticality that cache_ gives the subscribe port.
        record.importance() = cache_.criticality(trigger.port);
        record.action() = outAction;
        record.trigger() = outPort;

        // The thread: the first thread connection of the port that lies on the
        // component's processor in a process merged into the instance's own.
        // A process not in the map yet lies in a later group, so it is not the
        // instance's own.
        const auto& byProcessor = cache_.threadConnections(trigger.port);
        // Thread connections are grouped by processor. A port with none on this processor leaves
        // the action without a thread for this trigger.
        auto group = byProcessor.find(idOf(ctx.processor));
        if (group == byProcessor.end()) continue;
        for (const ThreadConnectionInfo& connection : group->second) {
            ObjectHandle process = lookupTalvObjectOrNull(connection.process, Cormel2TalvMap);
            // Connections in processes of other groups, or not yet mapped, are passed over; only
            // the placement's own output process counts.
            if (!process || process != ctx.owner) continue;
            if (!connection.threadRef) throw missingEnd(connection.connection, "ThreadRef_dst", trigger.port);
            if (ObjectHandle thread = lookupTalvObjectOrNull(connection.threadRef, Cormel2TalvMap))
                outAction.thread() += Talvex::Thread::Cast(thread);
            else  // a ThreadRef of a joined process whose turn comes later
                threadsAwaited_.emplace_back(outAction, connection.threadRef);
            // Only the first matching connection is used, even if the port has others in the same
            // group.
            break;
        }
    }

    for (const CallOutInfo& callOut : action.callOuts) {
        // A call-out must reach a method of a receptacle's interface. A method matching a facet
        // instead means the connection was drawn in reverse.
        if (!callOut.method) throw missingEnd(callOut.connection, "ReceptacleMethod_dst", action.action);
        const InterfacePortInfo* receptacle = isReceptacleMethod(callOut.method, type);
        if (!receptacle) {
            const InterfacePortInfo* facet = isFacetMethod(callOut.method, type);
            if (!facet) throw unmatchedMethod(type, action, callOut.method);
            throw Ardo::ardo_exception("In component " + platform::printable(type.name) + ", the connection between " +
                                       platform::printable(action.name) + " and " + platform::printable(facet->name) +
                                       " should be FacetMethod2Action(reverse direction). ");
        }
        Talvex::Receptacle outReceptacle = Talvex::Receptacle::Cast(lookupTalvObjectOrNull(receptacle->port, members));
        Talvex::Method outMethod = Talvex::Method::Cast(lookupTalvObject(callOut.method));
        Talvex::CallOut out = Talvex::CallOut::Create(ctx.instance);
        setCommonAttributes(out, callOut.name);
        out.method() = outMethod;
        // The action is appended, while method and receptacle are set once for the new call-out.
        out.action() += outAction;
        out.receptacle() = outReceptacle;
    }

    for (const FacetTriggerInfo& trigger : action.facetTriggers) {
        // An action triggered through a subscribe port may not also be triggered by a facet
        // method.
        if (!action.subscribeTriggers.empty())
            throw Ardo::ardo_exception("In component " + platform::printable(type.name) + ", the " +
                                       platform::printable(action.name) +
                                       " is illegal. Please check the direction of connection.");
        if (!trigger.method) throw missingEnd(trigger.connection, "FacetMethod_src", action.action);
        const InterfacePortInfo* facet = isFacetMethod(trigger.method, type);
        if (!facet) {
            const InterfacePortInfo* receptacle = isReceptacleMethod(trigger.method, type);
            if (!receptacle) throw unmatchedMethod(type, action, trigger.method);
            throw Ardo::ardo_exception("In component " + platform::printable(type.name) + ", the connection between " +
                                       platform::printable(action.name) + " and " +
                                       platform::printable(receptacle->name) +
                                       " should be Action2ReceptacleMethod(reverse direction). ");
        }
        // The record links the action to the facet of this instance and to the output method made
        // by translateInterfaces.
        Talvex::Facet outFacet = Talvex::Facet::Cast(lookupTalvObjectOrNull(facet->port, members));
        Talvex::Method outMethod = Talvex::Method::Cast(lookupTalvObject(trigger.method));
        Talvex::InvocationQoSProperties record = Talvex::InvocationQoSProperties::Create(ctx.instance);
        setCommonAttributes(record, trigger.name);
        if (type.locked) {
            record.locked() = true;
            record.locker() = type.locker;
        }
        checkQoS(trigger.connection, trigger.qos);
        copyQoS(trigger.qos, record);
        record.action() = outAction;
        record.method() = outMethod;
        record.facet() = outFacet;
    }
}

// ---- modes ----

void Translator::buildNormalMode() {
    // The normal mode's interaction covers every normal placement. The generator fills in the
    // interactions before the modes and instance list are attached.
    InteractionGenerator generator(systemObject, *this);
    generator.components = componentAssignments;
    generator.interaction.name() = "NormalMode";
    generator.generateInteractions();
    std::set<Talvex::SystemMode> systemModes;
    for (const Cormel::Processor& processor : processorSet) {
        // Every processor collected from the configurations gets its own "normal" SystemMode, and
        // all of them become sources of the one interaction.
        Talvex::SystemMode mode = Talvex::SystemMode::Create(outputProcessor(processor));
        setCommonAttributes(mode, "normal");
        mode.faultMode() = false;
        systemModes.insert(mode);
    }
    if (!systemModes.empty()) generator.interaction.src_systemmode() = systemModes;
    // The instance list follows componentAssignments' order, as described above
    // createComponentAssignments.
    createComponentAssignments(generator.interaction, componentAssignments);
}

void Translator::buildFaultMode(const Cormel::FaultMgmt& faultManager) {
    // The mode's components are the normal mode's, less those dropped, plus
    // the backups enabled; they are gathered first and the set made once.
    std::unordered_set<int32_t> dropped;
    std::vector<Cormel::BackupComponent> enabledBackups;
    std::set<Cormel::Processor> failed;
    // The fault manager's name names both the interaction and each fault-mode SystemMode.
    const std::string name = faultManager.name();
    for (const Cormel::FailedProcessor& ref :
         std::set<Cormel::FailedProcessor>(faultManager.childrenOfKind<Cormel::FailedProcessor>())) {
        Cormel::Processor processor = onePeer<Cormel::Processor>(ref, Cormel::FailedProcessor::metaRole_ref);
        if (!processor) throw missingTarget(ref, "Processor");
        failed.insert(processor);
        // Every normal placement on a failed processor is dropped, together with one placement of
        // each type whose master is that placement's type.
        for (const Cormel::Process& process : std::set<Cormel::Process>(processor.childrenOfKind<Cormel::Process>())) {
            for (const Cormel::NormalComponent& component :
                 std::set<Cormel::NormalComponent>(process.childrenOfKind<Cormel::NormalComponent>())) {
                dropped.insert(idOf(component));
                dropDependentsOf(cache_.placement(component).type, dropped);
            }
        }
    }
    // An explicitly disabled component is dropped in the same way as one on a failed processor.
    Cormel::DisableComponents disabled =
        oneChild<Cormel::DisableComponents>(faultManager, Cormel::FaultMgmt::metaChildRole_DisableComponents);
    if (disabled) {
        for (const Cormel::NormalComponentRef& ref : std::set<Cormel::NormalComponentRef>(disabled.members())) {
            Cormel::NormalComponent component =
                onePeer<Cormel::NormalComponent>(ref, Cormel::NormalComponentRef::metaRole_ref);
            if (!component)
                throw Ardo::ardo_exception("In fault manager " + platform::printable(name) +
                                           ", a disabled component reference refers to no NormalComponent.");
            dropped.insert(idOf(component));
            dropDependentsOf(cache_.placement(component).type, dropped);
        }
    }
    Cormel::EnableComponents enabled =
        oneChild<Cormel::EnableComponents>(faultManager, Cormel::FaultMgmt::metaChildRole_EnableComponents);
    if (enabled) {
        for (const Cormel::BackupComponentRef& ref : std::set<Cormel::BackupComponentRef>(enabled.members())) {
            Cormel::BackupComponent component =
                onePeer<Cormel::BackupComponent>(ref, Cormel::BackupComponentRef::metaRole_ref);
            if (!component)
                throw Ardo::ardo_exception("In fault manager " + platform::printable(name) +
                                           ", an enabled component reference refers to no BackupComponent.");
            // One placed outside the translated configurations was not met
            // while the placements were read.
            if (!onePeer<Cormel::ComponentType>(component, Cormel::BackupComponent::metaRole_ref))
                throw missingTarget(component, "ComponentType");
            enabledBackups.push_back(component);
        }
    }

    InteractionGenerator generator(systemObject, *this);
    // The set is filled with the normal components not dropped, then with the enabled backups.
    generator.components.reserve(componentAssignments.size() + enabledBackups.size());
    for (const KeyedHandle& component : componentAssignments)
        if (!dropped.count(component.id())) generator.components.insert(component);
    for (const Cormel::BackupComponent& component : enabledBackups) generator.components.insert(component);
    generator.interaction.name() = name;
    generator.generateInteractions();
    std::set<Talvex::SystemMode> systemModes;
    // Failed processors get no SystemMode in this fault mode.
    for (const Cormel::Processor& processor : processorSet) {
        if (failed.count(processor)) continue;
        Talvex::SystemMode mode = Talvex::SystemMode::Create(outputProcessor(processor));
        mode.faultMode() = true;
        setCommonAttributes(mode, name);
        systemModes.insert(mode);
    }
    if (!systemModes.empty()) generator.interaction.src_systemmode() = systemModes;
    createComponentAssignments(generator.interaction, generator.components);
}

void Translator::dropDependentsOf(const Cormel::ComponentType& type, std::unordered_set<int32_t>& dropped) {
    // dependents_ lists the types distributed from this master, as filled in translateAll. A type
    // without dependents drops nothing more.
    auto it = dependents_.find(idOf(type));
    if (it == dependents_.end()) return;
    for (const Cormel::ComponentType& dependent : it->second) {
        // Only the dependent type's first normal placement is dropped. An empty handle means it
        // has none.
        const ObjectHandle& first = cache_.firstNormalComponent(dependent);
        if (first) dropped.insert(idOf(first));
    }
}

// Each placement's instance takes the interaction among its own, placement by
// placement in unique-id order, so the interaction lists the instances in that
// order (not in the instances' own id order, which follows the processes).
// The list is written once from the interaction's side in that order: the
// instances' own lists stay small, while the interaction's would otherwise be
// rewritten once per instance.
void Translator::createComponentAssignments(const Talvex::Interaction& interaction,
                                            const HandleSet& components) {
    // Each placement must have an instance from translateComponentRef; otherwise the whole mode
    // fails with an error.
    std::vector<Ardo::ObjectImplementation*> instances;
    instances.reserve(components.size());
    for (const KeyedHandle& placement : components) {
        const ObjectHandle* instance = instanceOf_.find(placement.id());
        if (!instance)
            throw Ardo::ardo_exception("No output object was made for " + describeObject(placement) + ".");
        instances.push_back(instance->implementation());
    }
    // The whole list is set in one call. With no components the association is left as it was.
    if (!instances.empty())
        interaction.implementation()->setAssociation(Talvex::Interaction::metaRole_componentInstances, instances,
                                                     Ardo::PEERS, true);
}

// Results are cached per ordered pair of processor unique ids, so asking with a and b swapped is a
// separate entry.
const Translator::LinkEnds& Translator::findLink(const Talvex::Processor& a, const Talvex::Processor& b) {
    const auto key = std::make_pair(a.uniqueId(), b.uniqueId());
    auto it = links_.find(key);
    if (it != links_.end()) return it->second;
    auto first = [&]() -> Talvex::Link {
        // Scans a's communication ports and the links over each one, returning the first link
        // whose tested end lies on processor b, or an empty Link if none does.
        for (const Talvex::CommPort& port : std::set<Talvex::CommPort>(a.childrenOfKind<Talvex::CommPort>())) {
            for (const Talvex::Link& link : std::set<Talvex::Link>(port.src()))
                if (Talvex::Processor(Talvex::CommPort(link.src()).Processor_parent()) == b) return link;
            for (const Talvex::Link& link : std::set<Talvex::Link>(port.dst()))
                if (Talvex::Processor(Talvex::CommPort(link.dst()).Processor_parent()) == b) return link;
        }
        return Talvex::Link();
    };
    LinkEnds ends;
    ends.link = first();
    // With no link found, the ends stay default. That empty result is cached too, so the scan is
    // not repeated.
    if (ends.link) {
        ends.src = ends.link.src();
        ends.dst = ends.link.dst();
        // Records whether the link's src port lies on processor a.
        ends.srcOnFirst = Talvex::Processor(ends.src.Processor_parent()) == a;
    }
    return links_.emplace(key, ends).first->second;
}

}  // namespace Cormel2Talvex
