// Generated Cormel projects in the modeling environment's ".qarn" form, for
// tests and benchmarks of the program on environment projects: component
// types with ports, actions, modes and an invocation through a facet and a
// receptacle; an interaction model that publishes and subscribes their
// events through shortcuts and a timer; processors with a process each,
// communication ports, threads, port maps and thread connections; and a
// fault manager. Every connection end outside the connection's model is
// reached through references, as the environment requires. Also copies a
// model from one file into another.
#pragma once

#include <string>
#include <vector>

#include "ardo/copier.h"
#include "ardo/data_network.h"
#include "cormel.h"

namespace testsupport {

// Builds the whole project as text, one line at a time; placements is the number of component
// instances, spread over processors of at most perProcessor each.
inline std::string cormelProjectText(int placements) {
    const int types = 4;
    const int perProcessor = 20;
    // Rounds up: placements 45 gives (45 + 19) / 20 = 3 processors, holding c0..c19, c20..c39 and
    // c40..c44.
    const int processors = (placements + perProcessor - 1) / perProcessor;
    std::string x;
    // Each depth level indents two spaces, so nesting in the text follows the element nesting.
    auto line = [&](int depth, const std::string& text) { x += std::string(2 * depth, ' ') + text + "\n"; };
    auto attr = [](const std::string& name, const std::string& value) {
        return "<attr name=\"" + name + "\">" + value + "</attr>";
    };
    auto t = [](int i) { return std::to_string(i); };

    line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line(0, "<qarn paradigm=\"Cormel\" version=\"1.00\">");
    line(1, "<folder kind=\"RootFolder\" name=\"Plant\">");

    line(2, "<folder kind=\"Interfaces\" name=\"Interfaces\">");
    line(3, "<model kind=\"Interface\" key=\"api\" name=\"ValveControl\">");
    // The key "call" is how both the receptacle connection of type 0 and the facet connection of
    // type 1 name this method.
    line(4, "<atom kind=\"Method\" key=\"call\" name=\"setOpening\">" + attr("dataSize", "8") + "</atom>");
    line(3, "</model>");
    line(2, "</folder>");

    line(2, "<folder kind=\"ComponentTypes\" name=\"Types\">");
    for (int i = 0; i < types; ++i) {
        // The key "T<i>" prefixes the keys of all parts of the type; references and connections
        // name their targets by these keys.
        std::string k = "T" + t(i);
        line(3, "<model kind=\"ComponentType\" key=\"" + k + "\" name=\"Type" + t(i) + "\">");
        line(4, "<atom kind=\"PublishPort\" key=\"" + k + ".out\" name=\"out\"/>");
        line(4, "<atom kind=\"SubscribePort\" key=\"" + k + ".in\" name=\"in\"/>");
        // WCET is "0." followed by i + 1, so Type0 gets 0.1 and Type3 gets 0.4; the subscribe
        // connection below repeats it as AggregateWCET.
        line(4, "<atom kind=\"Action\" key=\"" + k + ".act\" name=\"act\">" + attr("WCET", "0." + t(i + 1)) + "</atom>");
        line(4, "<atom kind=\"ModeTransition\" key=\"" + k + ".pause\" name=\"pause\"/>");
        // Only Type0 requires the interface: its action reaches the method, which lies in the
        // Interface model, through the receptacle given as dst-chain.
        if (i == 0) {
            line(4, "<reference kind=\"Receptacle\" key=\"" + k + ".req\" name=\"valve\" referred=\"api\"/>");
            line(4, "<connection kind=\"Action2ReceptacleMethod\" name=\"command\" src=\"" + k + ".act\" dst=\"call\" "
                    "dst-chain=\"" + k + ".req\"/>");
        }
        // Only Type1 provides the interface: the method is reached through the facet given as
        // src-chain and drives the extra action "serve".
        if (i == 1) {
            line(4, "<reference kind=\"Facet\" key=\"" + k + ".prov\" name=\"control\" referred=\"api\"/>");
            line(4, "<atom kind=\"Action\" key=\"" + k + ".serve\" name=\"serve\">" + attr("WCET", "0.5") + "</atom>");
            line(4, "<connection kind=\"FacetMethod2Action\" name=\"onCommand\" src=\"call\" src-chain=\"" + k +
                        ".prov\" dst=\"" + k + ".serve\">");
            line(5, attr("Priority", "3") + attr("AggregateWCET", "0.5") + attr("Deadline", "5"));
            line(4, "</connection>");
        }
        // Priority i + 1 differs per type (1 to 4), while Period and Deadline are 10 for all of
        // them.
        line(4, "<connection kind=\"SubscribeAction\" name=\"onIn\" src=\"" + k + ".in\" dst=\"" + k + ".act\">");
        line(5, attr("Priority", t(i + 1)) + attr("Period", "10") + attr("AggregateWCET", "0." + t(i + 1)) +
                    attr("Deadline", "10"));
        line(4, "</connection>");
        line(4, "<connection kind=\"ActionPublish\" src=\"" + k + ".act\" dst=\"" + k + ".out\"/>");
        // Run holds the action and is the initial mode; Hold is empty; the pause transition leads
        // from Run to Hold through a source and a destination connection.
        line(4, "<set kind=\"Mode\" key=\"" + k + ".run\" name=\"Run\" members=\"" + k + ".act\">" +
                    attr("InitialMode", "true") + "</set>");
        line(4, "<set kind=\"Mode\" key=\"" + k + ".hold\" name=\"Hold\"/>");
        line(4, "<connection kind=\"TransConnSrc\" src=\"" + k + ".run\" dst=\"" + k + ".pause\"/>");
        line(4, "<connection kind=\"TransConnDst\" src=\"" + k + ".pause\" dst=\"" + k + ".hold\"/>");
        line(3, "</model>");
    }
    line(2, "</folder>");

    line(2, "<folder kind=\"Interactions\" name=\"Interactions\">");
    line(3, "<model kind=\"InteractionModel\" name=\"Interactions\">");
    line(4, "<model kind=\"EventType\" key=\"tick\" name=\"Tick\"/>");
    line(4, "<atom kind=\"Timer\" key=\"clock\" name=\"Clock\">" + attr("Period", "10") + "</atom>");
    line(4, "<connection kind=\"Publish\" src=\"clock\" dst=\"tick\"/>");
    // The first loop declares every event type E<i> and shortcut S<i>; the second loop only
    // connects them.
    for (int i = 0; i < types; ++i) {
        std::string k = "T" + t(i);
        line(4, "<model kind=\"EventType\" key=\"E" + t(i) + "\" name=\"Event" + t(i) + "\"/>");
        line(4, "<reference kind=\"ComponentShortcut\" key=\"S" + t(i) + "\" name=\"Type" + t(i) + "\" referred=\"" + k +
                    "\"/>");
    }
    for (int i = 0; i < types; ++i) {
        std::string k = "T" + t(i), next = "T" + t((i + 1) % types);
        line(4, "<connection kind=\"Publish\" src=\"" + k + ".out\" src-chain=\"S" + t(i) + "\" dst=\"E" + t(i) + "\"/>");
        // The events form a chain: the clock publishes tick, Type0 subscribes to tick, and Type i
        // subscribes to Event i-1, so Type2 follows Event1, and Event3 has no subscriber.
        std::string from = i == 0 ? "tick" : "E" + t(i - 1);
        line(4, "<connection kind=\"Subscribe\" src=\"" + from + "\" dst=\"" + k + ".in\" dst-chain=\"S" + t(i) + "\"/>");
    }
    // The invocation joins Type0's receptacle to Type1's facet, each reached through its shortcut.
    line(4, "<connection kind=\"Invoke\" name=\"openValve\" src=\"T0.req\" src-chain=\"S0\" dst=\"T1.prov\" "
            "dst-chain=\"S1\"/>");
    line(3, "</model>");
    line(2, "</folder>");

    line(2, "<folder kind=\"Configurations\" name=\"Configurations\">");
    line(3, "<model kind=\"Configuration\" name=\"Plant\">");
    for (int p = 0; p < processors; ++p) {
        std::string cpu = "cpu" + t(p);
        line(4, "<model kind=\"Processor\" key=\"" + cpu + "\" name=\"" + cpu + "\">");
        line(5, "<atom kind=\"CommPort\" key=\"" + cpu + ".bus\" name=\"bus" + t(p) + "\"/>");
        line(5, "<atom kind=\"Thread\" key=\"" + cpu + ".thread\" name=\"thread\">" + attr("ThreadRate", "50") +
                    attr("ThreadPriority", "1") + "</atom>");
        line(5, "<model kind=\"Process\" name=\"proc\">");
        line(6, "<reference kind=\"ThreadRef\" key=\"" + cpu + ".tref\" name=\"threadRef\" referred=\"" + cpu +
                    ".thread\"/>");
        line(6, "<reference kind=\"CommPortRef\" key=\"" + cpu + ".pref\" name=\"busRef\" referred=\"" + cpu +
                    ".bus\"/>");
        // Keeps the first placement of each type on this processor; only that placement carries
        // the port map and thread connection of its type.
        std::vector<std::string> firstOfType(types);
        // Covers placements p * 20 up to (p + 1) * 20, stopping at placements, so the last
        // processor may hold fewer.
        for (int n = p * perProcessor; n < placements && n < (p + 1) * perProcessor; ++n) {
            std::string c = "c" + t(n);
            line(6, "<reference kind=\"NormalComponent\" key=\"" + c + "\" name=\"" + c + "\" referred=\"T" +
                        t(n % types) + "\"/>");
            if (firstOfType[n % types].empty()) firstOfType[n % types] = c;
        }
        for (int i = 0; i < types; ++i) {
            // A processor lacking a type gets no connections for it; with 41 placements, cpu2
            // holds only c40, so only T0 is connected there.
            if (firstOfType[i].empty()) continue;
            // The placement key is the chain that reaches the type's port from inside the process.
            line(6, "<connection kind=\"Portmap\" src=\"T" + t(i) + ".out\" src-chain=\"" + firstOfType[i] +
                        "\" dst=\"" + cpu + ".pref\"/>");
            line(6, "<connection kind=\"ThreadConnection\" src=\"T" + t(i) + ".in\" src-chain=\"" + firstOfType[i] +
                        "\" dst=\"" + cpu + ".tref\"/>");
        }
        line(5, "</model>");
        line(4, "</model>");
    }
    // The fault manager names cpu0 and c0, which the text contains only when placements is at
    // least 1; c0 is disabled through the reference off0.
    line(4, "<model kind=\"FaultMgmt\" name=\"LoseFirstProcessor\">");
    line(5, "<reference kind=\"FailedProcessor\" name=\"cpu0\" referred=\"cpu0\"/>");
    line(5, "<reference kind=\"NormalComponentRef\" key=\"off0\" name=\"c0\" referred=\"c0\"/>");
    line(5, "<set kind=\"DisableComponents\" name=\"Disabled\" members=\"off0\"/>");
    line(5, "<set kind=\"EnableComponents\" name=\"Enabled\"/>");
    line(4, "</model>");
    line(3, "</model>");
    line(2, "</folder>");
    line(1, "</folder>");
    line(0, "</qarn>");
    return x;
}

// Copies the model of one Cormel file into a new file (the backend chosen by
// its name) with the framework's copier, links included.
inline void copyCormelModel(const std::string& from, const std::string& to) {
    // The source is opened with changes lost by default, while the target, created with a
    // RootFolder root, persists its changes always.
    Ardo::DispatchingDataNetwork source(Cormel::diagram);
    source.OpenExisting(from, "", Ardo::CHANGES_LOST_DEFAULT);
    Ardo::DispatchingDataNetwork target(Cormel::diagram);
    target.CreateNew(to, "", Cormel::RootFolder::metaClass, Ardo::CHANGES_PERSIST_ALWAYS);
    Ardo::AssociationMap copies;
    Ardo::ObjectHandle sourceRoot = source.GetRootObject(), targetRoot = target.GetRootObject();
    // The hierarchy is copied first because it fills copies with each source object's copy, which
    // copyLinks needs to find the ends of the links it copies.
    Ardo::copyObjectHierarchy(sourceRoot.implementation(), targetRoot.implementation(), target.backendNetwork(),
                              copies);
    Ardo::copyLinks(sourceRoot.implementation(), targetRoot.implementation(), copies, true, true);
    Ardo::copyLinks(sourceRoot.implementation(), targetRoot.implementation(), copies, true, false);
    // The target is closed with an update, so the copy is written; the source is closed without
    // one.
    target.CloseWithUpdate();
    source.CloseNoUpdate();
}

}  // namespace testsupport
