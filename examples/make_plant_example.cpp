// Writes the example model examples/plant.qarn.mem: a small plant controller
// on two processors, with a periodic sensor, a controller that commands a
// valve through an interface, a backup controller in a process joined to the
// sensor's, and one fault mode. It is the system examples/plant.qarn holds.
//
//   make_plant_example examples/plant.qarn.mem
//   Cormel2Talvex examples/plant.qarn.mem plant_Talvex.xml
#include <iostream>

#include "ardo/exception.h"
#include "model_builder.h"

// Builds the example plant model with CormelModelBuilder into the file named by the one argument,
// then saves it. The steps run in a fixed order: an interface and its method, then component types
// with their ports, actions, modes and triggers, then event types that join publish ports to
// subscribe ports, then the deployment of processors, processes and threads with the components
// placed in them, and last a fault manager. Only the final save() writes anything out. An
// exception thrown earlier skips it.
int main(int argc, char** argv) {
    // Exactly one argument, the output path, is accepted. Anything else prints the usage and
    // returns 1 before any model is made.
    if (argc != 2) {
        std::cerr << "Usage: make_plant_example <model file name, e.g. plant.qarn.mem>\n";
        return 1;
    }
    try {
        Cormel2Talvex::CormelModelBuilder m(argv[1]);

        Cormel::Interface valveControl = m.interface("ValveControl");
        // Values such as this one are passed to the builder as strings, not numbers.
        Cormel::Method setOpening = m.method(valveControl, "setOpening", "8");

        Cormel::ComponentType sensor = m.componentType("FlowSensor");
        Cormel::PublishPort flowOut = m.publishPort(sensor, "flowOut");
        Cormel::SubscribePort tick = m.subscribePort(sensor, "tick");
        Cormel::Action sample = m.action(sensor, "sample", "0.2");
        m.subscribeAction(tick, sample, "onTick", {"0.2", "10", "10", "1"});
        m.actionPublish(sample, flowOut);

        Cormel::ComponentType controller = m.componentType("FlowController");
        Cormel::SubscribePort flowIn = m.subscribePort(controller, "flowIn");
        Cormel::Receptacle valve = m.receptacle(controller, "valve", valveControl);
        Cormel::Action regulate = m.action(controller, "regulate", "1.5");
        m.subscribeAction(flowIn, regulate, "onFlow", {"1.5", "10", "10", "2"});
        m.callOut(regulate, setOpening, "command");
        Cormel::Mode running = m.mode(controller, "Running", true);
        Cormel::Mode idle = m.mode(controller, "Idle");
        // Only regulate is made a member of Running. Idle is left with none, and the stop
        // transition leads from Running to Idle.
        running.members() += regulate;
        m.transition(controller, "stop", running, idle);

        Cormel::ComponentType actuator = m.componentType("ValveActuator");
        Cormel::Facet control = m.facet(actuator, "control", valveControl);
        Cormel::Action move = m.action(actuator, "move", "0.5");
        // Unlike the other trigger lists, the second entry here is an empty string.
        m.facetTrigger(setOpening, move, "onCommand", {"0.5", "", "5", "3"});

        Cormel::EventType flow = m.eventType("Flow");
        Cormel::EventType period = m.eventType("Period");
        m.publish(flowOut, flow);
        m.subscribe(flow, flowIn);
        m.publish(m.timer("SampleTimer", "10"), period);
        m.subscribe(period, tick);
        // The receptacle and the facet are both typed by valveControl, the interface made first.
        // This joins the controller's outgoing call to the actuator.
        m.invoke(valve, control, "openValve");

        Cormel::Configuration plant = m.configuration("Plant");
        Cormel::Processor field = m.processor(plant, "FieldUnit");
        // It is named control1 because `control` already names the facet.
        Cormel::Processor control1 = m.processor(plant, "ControlUnit");
        Cormel::CommPort fieldBus = m.commPort(field, "fieldBus");
        Cormel::CommPort controlBus = m.commPort(control1, "controlBus");
        m.link(plant, "bus", fieldBus, controlBus);

        Cormel::Process fieldProcess = m.process(field, "fieldProcess");
        Cormel::Thread fast = m.thread(field, "fast", "100", "1");
        Cormel::ThreadRef fastRef = m.threadRef(fieldProcess, fast);
        m.place(fieldProcess, sensor, "sensor1");
        m.place(fieldProcess, actuator, "valve1");
        m.portmap(fieldProcess, flowOut, fieldBus);
        m.threadConnection(fieldProcess, tick, fastRef);

        Cormel::Process controlProcess = m.process(control1, "controlProcess");
        Cormel::Thread slow = m.thread(control1, "slow", "40", "2");
        Cormel::ThreadRef slowRef = m.threadRef(controlProcess, slow);
        Cormel::NormalComponent main = m.place(controlProcess, controller, "controller1");
        m.portmap(controlProcess, flowIn, controlBus);
        m.threadConnection(controlProcess, flowIn, slowRef);

        Cormel::Process spareProcess = m.process(field, "spareProcess");
        // The backup copy of the controller goes on the field processor, away from controller1 on
        // control1. sameProcess then ties its process to fieldProcess.
        Cormel::BackupComponent spare = m.placeBackup(spareProcess, controller, "controller2");
        m.sameProcess(field, fieldProcess, spareProcess);

        Cormel::FaultMgmt lossOfControl = m.faultManager(plant, "LossOfControlUnit");
        // The fault mode fails control1, the processor running controller1, and enables the backup
        // placed on field.
        m.failProcessor(lossOfControl, control1);
        m.enable(lossOfControl, spare);

        m.save();
    } catch (const Ardo::ardo_exception& e) {
        std::cerr << "Error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
