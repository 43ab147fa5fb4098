/*
 * Builds the Cormel inputs for the end-to-end tests. Three writers fill a CormelModelBuilder with
 * a components, a modes and an interactions model, then save each to the named file. String
 * helpers assemble project XML text for sensor types, flat or derived, and for a type with two
 * triggers into one concurrency. A parallel set of helpers builds that same two-trigger type
 * directly in a new data network, linking association ends by hand, and writes it as a file.
 */
#include "e2e_models.h"

#include "ardo/umlext.h"
#include "ardobase/static_object.h"
#include "model_builder.h"

namespace e2e {

using Cormel2Talvex::CormelModelBuilder;

// Its processors, ports, link, thread periods and the merged helper process are what the documents
// tests read back. Interface Unused gets a method but no facet or receptacle.
void writeComponentsModel(const std::string& fileName) {
    CormelModelBuilder m(fileName);
    Cormel::Interface telemetry = m.interface("Telemetry");
    Cormel::Method report = m.method(telemetry, "report", "16");
    m.method(m.interface("Unused"), "noop", "");

    Cormel::ComponentType sensor = m.componentType("Sensor");
    Cormel::PublishPort reading = m.publishPort(sensor, "reading");
    Cormel::Facet status = m.facet(sensor, "status", telemetry);
    Cormel::Action measure = m.action(sensor, "measure", "0.25");
    m.actionPublish(measure, reading);
    m.facetTrigger(report, measure, "onReport", {"0.25", "", "5", "3"});

    Cormel::ComponentType display = m.componentType("Display");
    Cormel::SubscribePort show = m.subscribePort(display, "show");
    Cormel::Receptacle query = m.receptacle(display, "query", telemetry);
    Cormel::Action refresh = m.action(display, "refresh", "1");
    m.subscribeAction(show, refresh, "onReading", {"1", "20", "20", "2"});
    m.callOut(refresh, report, "ask");

    Cormel::EventType readings = m.eventType("Readings");
    m.publish(reading, readings);
    m.subscribe(readings, show);
    // query sits on Display, placed on nodeB, and status sits on Sensor, placed on nodeA, so the
    // poll invocation crosses the cable between busB and busA.
    m.invoke(query, status, "poll");

    Cormel::Configuration rig = m.configuration("Rig");
    Cormel::Processor nodeA = m.processor(rig, "nodeA");
    Cormel::Processor nodeB = m.processor(rig, "nodeB");
    Cormel::CommPort busA = m.commPort(nodeA, "busA");
    Cormel::CommPort busB = m.commPort(nodeB, "busB");
    m.link(rig, "cable", busA, busB);

    Cormel::Process acquire = m.process(nodeA, "acquire");
    // The "50" here is the value that reads back as a 20000 deadline.
    m.threadRef(acquire, m.thread(nodeA, "fast", "50", "1"));
    m.place(acquire, sensor, "sensor1");
    m.portmap(acquire, reading, busA);

    Cormel::Process present = m.process(nodeB, "present");
    Cormel::Process helper = m.process(nodeB, "helper");
    // Joins helper into present; only present remains as a process of nodeB in the output.
    m.sameProcess(nodeB, present, helper);
    Cormel::ThreadRef slow = m.threadRef(present, m.thread(nodeB, "slow", "4", "2"));
    m.place(present, display, "display1");
    m.portmap(present, show, busB);
    m.threadConnection(present, show, slow);
    m.save();
}

void writeModesModel(const std::string& fileName) {
    CormelModelBuilder m(fileName);
    Cormel::Interface settings = m.interface("Settings");

    Cormel::ComponentType controller = m.componentType("Controller");
    // Both values carry through to the component instance and its modes in the output.
    controller.Locked() = true;
    controller.Locker() = "alice";
    Cormel::SubscribePort command = m.subscribePort(controller, "command");
    Cormel::PublishPort state = m.publishPort(controller, "state");
    Cormel::Facet tune = m.facet(controller, "tune", settings);
    Cormel::Action run = m.action(controller, "run", "2");
    Cormel::Action hold = m.action(controller, "hold", "0.5");
    // The true argument marks Active as the initial mode; Standby is left to the default.
    Cormel::Mode active = m.mode(controller, "Active", true);
    Cormel::Mode standby = m.mode(controller, "Standby");
    active.members() += run;
    active.members() += command;
    active.members() += tune;
    standby.members() += hold;
    standby.members() += state;
    m.transition(controller, "pause", active, standby);
    m.transition(controller, "resume", standby, active);

    Cormel::ComponentType monitor = m.componentType("Monitor");
    // Monitor's shortcut to Controller is what gives mon1 a master, ctl1, in the output.
    m.distribute(monitor, m.shortcut(controller));
    Cormel::ComponentType logger = m.componentType("Logger");

    Cormel::Configuration cell = m.configuration("Cell");
    Cormel::Processor cpu1 = m.processor(cell, "cpu1");
    Cormel::Processor cpu2 = m.processor(cell, "cpu2");
    Cormel::Processor cpu3 = m.processor(cell, "cpu3");
    m.place(m.process(cpu1, "p1"), controller, "ctl1");
    Cormel::Process p2 = m.process(cpu2, "p2");
    // The backup ctl2 is enabled by LoseCpu1 at its creation below, and QuietLogger disables log1.
    Cormel::BackupComponent ctl2 = m.placeBackup(p2, controller, "ctl2");
    m.place(p2, monitor, "mon1");
    Cormel::NormalComponent log1 = m.place(m.process(cpu3, "p3"), logger, "log1");

    Cormel::FaultMgmt loseCpu1 = m.faultManager(cell, "LoseCpu1");
    // cpu1 fails in LoseCpu1, so only cpu2 and cpu3 receive a fault mode for it.
    m.failProcessor(loseCpu1, cpu1);
    m.enable(loseCpu1, ctl2);
    m.disable(m.faultManager(cell, "QuietLogger"), log1);
    m.save();
}

// Builds three workers spread over three processors around one server on cpu1. It also sets up
// timers whose periods collide and an asynchronous call, with cpu3 failing in LoseCpu3.
void writeInteractionsModel(const std::string& fileName) {
    CormelModelBuilder m(fileName);
    Cormel::Interface api = m.interface("Api");
    Cormel::Method call = m.method(api, "call", "8");

    Cormel::ComponentType worker = m.componentType("Worker");
    Cormel::SubscribePort tick = m.subscribePort(worker, "tick");
    Cormel::SubscribePort tock = m.subscribePort(worker, "tock");
    Cormel::Receptacle out = m.receptacle(worker, "out", api);
    Cormel::Action work = m.action(worker, "work", "3");
    m.subscribeAction(tick, work, "onTick", {"3", "10", "10", "1"});
    m.callOut(work, call, "emit");

    Cormel::ComponentType server = m.componentType("Server");
    Cormel::Facet in = m.facet(server, "in", api);
    Cormel::PublishPort done = m.publishPort(server, "done");
    Cormel::Action serve = m.action(server, "serve", "1.25");
    m.facetTrigger(call, serve, "onCall", {"1.25", "", "5", "2"});
    m.actionPublish(serve, done);

    Cormel::ComponentType sink = m.componentType("Sink");
    Cormel::SubscribePort finished = m.subscribePort(sink, "finished");
    Cormel::SubscribePort slowTick = m.subscribePort(sink, "slow");

    Cormel::EventType tickEvent = m.eventType("Tick");
    Cormel::EventType tockEvent = m.eventType("Tock");
    Cormel::EventType slowEvent = m.eventType("Slow");
    Cormel::EventType doneEvent = m.eventType("Done");
    // T10 and T10.5 both come out with period 10 and merge into one timer and one Tick event; T25
    // stays separate.
    m.publish(m.timer("T10", "10"), tickEvent);
    m.publish(m.timer("T10.5", "10.5"), tockEvent);
    m.publish(m.timer("T25", "25"), slowEvent);
    m.publish(done, doneEvent);
    m.subscribe(tickEvent, tick);
    m.subscribe(tockEvent, tock);
    m.subscribe(slowEvent, slowTick);
    // The Done event reaches the sink through an event channel rather than by a direct
    // subscription.
    m.subscribe(m.eventChannel(doneEvent), finished);
    // The true argument makes the request call asynchronous. It connects every worker's out
    // receptacle to the server's in facet.
    m.invoke(out, in, "request", true);

    Cormel::Configuration farm = m.configuration("Farm");
    Cormel::Processor cpu1 = m.processor(farm, "cpu1");
    Cormel::Processor cpu2 = m.processor(farm, "cpu2");
    Cormel::Processor cpu3 = m.processor(farm, "cpu3");
    // Only c1 and c2 are linked; c3 on cpu3 is left without a link.
    m.link(farm, "lan", m.commPort(cpu1, "c1"), m.commPort(cpu2, "c2"));
    m.commPort(cpu3, "c3");
    Cormel::Process p1 = m.process(cpu1, "p1");
    m.place(p1, worker, "w1");
    m.place(p1, server, "s1");
    Cormel::Process p2 = m.process(cpu2, "p2");
    m.place(p2, worker, "w2");
    m.place(p2, sink, "k2");
    m.place(m.process(cpu3, "p3"), worker, "w3");
    m.failProcessor(m.faultManager(farm, "LoseCpu3"), cpu3);
    m.save();
}

namespace {

// A sensor type written plainly: a port that triggers an action, which
// publishes to another port and belongs to a mode.
std::string plainSensorType(const std::string& key, const std::string& name, const std::string& wcet,
                            const std::string& own = "") {
    // The template marks keys with @ and values with {name}, {wcet} and {own}. Each mark is
    // replaced by the arguments below.
    std::string text = R"(
      <model kind="ComponentType" key="@" name="{name}">
        <atom kind="SubscribePort" key="@.tick" name="tick"/>
        <atom kind="Action" key="@.sample" name="sample"><attr name="WCET">{wcet}</attr></atom>
        <atom kind="PublishPort" key="@.out" name="out"/>
        <connection kind="SubscribeAction" key="@.onTick" name="onTick" src="@.tick" dst="@.sample">
          <attr name="Priority">1</attr><attr name="Period">10</attr>
          <attr name="AggregateWCET">0.2</attr><attr name="Deadline">10</attr>
        </connection>
        <connection kind="ActionPublish" key="@.publishes" name="publishes" src="@.sample" dst="@.out"/>
        <set kind="Mode" key="@.run" name="run" members="@.sample"><attr name="InitialMode">true</attr></set>{own}
      </model>)";
    // Marks are replaced in list order, each everywhere in the text. With key "fast", "@.tick"
    // becomes "fast.tick". {own} goes last, and kAlarm contains none of the marks, so it is
    // inserted as written.
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"@", key}, {"{name}", name}, {"{wcet}", wcet},
                                      {"{own}", own}})
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
    return text;
}

// What the subtype holds of its own: a port, to which its action publishes.
const char* const kAlarm = R"(
        <atom kind="PublishPort" key="fast.alarm" name="alarm"/>
        <connection kind="ActionPublish" src="fast.sample" dst="fast.alarm"/>)";

}  // namespace

// Both forms give Sensor, FastSensor (WCET 0.1 plus its own alarm port) and SensorUnit. The
// non-flat form derives FastSensor as a subtype and SensorUnit as an instance of sensor,
// re-declaring each inherited child; only FastSensor's sample overrides its WCET.
std::string sensorTypes(bool flat) {
    if (flat)
        return plainSensorType("sensor", "Sensor", "0.2") + plainSensorType("fast", "FastSensor", "0.1", kAlarm) +
               plainSensorType("unit", "SensorUnit", "0.2");
    return plainSensorType("sensor", "Sensor", "0.2") + R"(
      <model kind="ComponentType" key="fast" name="FastSensor" archetype="sensor">
        <atom kind="SubscribePort" key="fast.tick" archetype="sensor.tick" inherited="true"/>
        <atom kind="Action" key="fast.sample" archetype="sensor.sample" inherited="true">
          <attr name="WCET">0.1</attr>
        </atom>
        <atom kind="PublishPort" archetype="sensor.out" inherited="true"/>
        <connection kind="SubscribeAction" archetype="sensor.onTick" inherited="true"/>
        <connection kind="ActionPublish" archetype="sensor.publishes" inherited="true"/>
        <set kind="Mode" archetype="sensor.run" inherited="true"/>)" +
           kAlarm + R"(
      </model>
      <model kind="ComponentType" key="unit" name="SensorUnit" archetype="sensor" instance="true">
        <atom kind="SubscribePort" key="unit.tick" archetype="sensor.tick" inherited="true"/>
        <atom kind="Action" archetype="sensor.sample" inherited="true"/>
        <atom kind="PublishPort" archetype="sensor.out" inherited="true"/>
        <connection kind="SubscribeAction" archetype="sensor.onTick" inherited="true"/>
        <connection kind="ActionPublish" archetype="sensor.publishes" inherited="true"/>
        <set kind="Mode" archetype="sensor.run" inherited="true"/>
      </model>)";
}

// Wraps the content in a Cormel qarn root whose RootFolder is named Types.
std::string rootFolderProject(const std::string& content) {
    return "<qarn paradigm=\"Cormel\" version=\"1.00\">\n  <folder kind=\"RootFolder\" name=\"Types\">" + content +
           "  </folder>\n</qarn>\n";
}

// Two ConcurrencyTrigger connections, from event type references E1 and E2, lead into the one
// Concurrency K.
std::string twoTriggersProject() {
    return rootFolderProject(R"(
    <folder kind="ComponentTypes" name="ComponentTypes">
      <model kind="ComponentType" name="Triggers">
        <atom kind="Concurrency" key="k" name="K"/>
        <reference kind="EventTypeRef" key="e1" name="E1"/>
        <reference kind="EventTypeRef" key="e2" name="E2"/>
        <connection kind="ConcurrencyTrigger" name="C1" src="e1" dst="k"/>
        <connection kind="ConcurrencyTrigger" name="C2" src="e2" dst="k"/>
      </model>
    </folder>
)");
}

// Joins the link object to the end object through the given role, passing the peer role as the
// other side of the association.
void linkEnd(const Ardo::ObjectHandle& link, const Uml::AssociationRole& role, const Ardo::ObjectHandle& end) {
    Ardo::StaticObject::of(link.implementation())
        ->addLink(role.uniqueId(), Ardo::StaticObject::of(end.implementation()), Uml::peerRole(role).uniqueId(), true);
}

// Creates a child of the given class with no archetype and sets its name.
Ardo::ObjectHandle makeNamed(Ardo::ObjectHandle parent, const Uml::Class& cls, const std::string& name) {
    Ardo::ObjectHandle made = parent.CreateChildOfClass(cls, Ardo::null, false);
    made.SetStrValue("name", name);
    return made;
}

// Makes two own objects and two links, suffixed 1 and 2. Each link gets its own object on one role
// and the shared object on the other. With link "C" and own "E", that yields E1, C1, E2 and C2,
// with both C links ending at the shared object.
void twoLinksAtOne(const Ardo::ObjectHandle& parent, const Uml::Class& linkClass, const std::string& link,
                   const Uml::Class& ownClass, const std::string& own, const Uml::AssociationRole& toOwn,
                   const Ardo::ObjectHandle& shared, const Uml::AssociationRole& toShared) {
    for (const char* n : {"1", "2"}) {
        Ardo::ObjectHandle end = makeNamed(parent, ownClass, own + n);
        Ardo::ObjectHandle l = makeNamed(parent, linkClass, link + n);
        linkEnd(l, toOwn, end);
        linkEnd(l, toShared, shared);
    }
}

// Mirrors twoTriggersProject. K is created before twoLinksAtOne runs, as an argument, and serves
// as the shared end of both triggers.
void twoTriggersInMemory(Cormel::ComponentTypes types) {
    Ardo::ObjectHandle t = makeNamed(types, Cormel::ComponentType::metaClass, "Triggers");
    twoLinksAtOne(t, Cormel::ConcurrencyTrigger::metaClass, "C", Cormel::EventTypeRef::metaClass, "E",
                  Cormel::Concurrency::metaRole_eventTypeRef_src, makeNamed(t, Cormel::Concurrency::metaClass, "K"),
                  Cormel::EventTypeRef::metaRole_concurrency_dst);
}

// Creates a new file rooted in a RootFolder named Types holding a ComponentTypes folder. The
// two-trigger type is built inside it, and the network is closed with an update to write the file.
void writeTwoTriggersMemFile(const std::string& path) {
    Ardo::DispatchingDataNetwork n(Cormel::diagram);
    n.CreateNew(path, "", Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
    Ardo::ObjectHandle root = n.GetRootObject();
    root.SetStrValue("name", "Types");
    twoTriggersInMemory(Cormel::ComponentTypes::Cast(makeNamed(root, Cormel::ComponentTypes::metaClass, "ComponentTypes")));
    n.CloseWithUpdate();
}

}  // namespace e2e
