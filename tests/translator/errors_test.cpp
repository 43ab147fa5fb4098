// Model errors and the warning: exact messages, streams and exit codes, and
// a failed run leaves no output behind.
#include "translator_fixture.h"

namespace translator_test {
namespace {

using Cormel2Talvex::CormelModelBuilder;

// A component type placed once on a processor of its own configuration.
struct Placed {
    // Builds the type (named "T" unless given), a configuration "C", a processor "cpu" in it and a
    // process "p" on that processor. The type is not placed here: tests call place() after adding
    // parts to the type, or never call it when a case needs the type unplaced.
    explicit Placed(CormelModelBuilder& m, const std::string& typeName = "T")
        : type(m.componentType(typeName)), configuration(m.configuration("C")),
          process(m.process(m.processor(configuration, "cpu"), "p")) {}
    // Each call adds one more placement of the type in process "p" and keeps only the newest
    // handle, so after place(m, "t1") and place(m, "t2") `component` refers to t2.
    void place(CormelModelBuilder& m, const std::string& name = "t1") { component = m.place(process, type, name); }

    // The type whose parts each case adds; its name is the "T" that most expected messages quote.
    Cormel::ComponentType type;
    // Configuration "C"; fault managers and links in the cases are made in it, which is why their
    // messages read "Configurations/C/...".
    Cormel::Configuration configuration;
    // Process "p" on processor "cpu"; its Processor_parent() is how cases reach the processor
    // without keeping a handle to it.
    Cormel::Process process;
    // Stays default-constructed until place() is called.
    Cormel::NormalComponent component;
};

// A model that one step makes broken, and the message its translation fails
// with. A model that no write through the API makes is a file of
// tests/data/translator instead (`file`, with no `build`).
struct ModelErrorCase {
    // Shown through SCOPED_TRACE, so a failure reports which case of the table broke.
    const char* name;
    // Receives the builder and the already built Placed before the model is saved; it may leave
    // the type unplaced. Null for a case read from `file`.
    void (*build)(CormelModelBuilder&, Placed&);
    // The text the translation has to fail with, quoting model names and paths as the translator
    // prints them.
    const char* message;
    // A name under tests/data/translator in the source tree; when set, `build` is never called and
    // the stored bytes replace the model.
    const char* file = nullptr;
};

// Runs a table of ModelErrorCase entries within one test, writing the model at modelPath() anew
// for each case, so every case overwrites what the previous one left there.
class ModelErrorTest : public TranslatorTest {
protected:
    // Taking the array by reference with N as a template parameter keeps its size, so the range
    // loop needs no count from the caller.
    template <size_t N>
    void expectModelErrors(const ModelErrorCase (&cases)[N]) {
        // Cases run in table order; one that does not fail as expected is reported and the loop
        // goes on to the next.
        for (const ModelErrorCase& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.file) {
                // The stored model is copied byte for byte over modelPath(), for models that no
                // call through the builder can produce.
                writeFile(modelPath(), readFile(std::string(ARDO_SOURCE_DIR) + "/tests/data/translator/" + c.file));
            } else {
                CormelModelBuilder m(modelPath());
                // Placed is built before `build` runs, so every case can rely on T, C, cpu and p
                // existing and their names appear in its message.
                Placed t(m);
                // The single step that breaks the model; all cases share the construction above
                // and differ only here.
                c.build(m, t);
                // Saved before translating, so the translation sees the step just taken.
                m.save();
            }
            // Checked against the case's own message; the trace above names the case if it
            // differs.
            translateFails(c.message);
        }
    }
};

// T is given master A twice, and translation is refused even though both links lead to the same
// master.
TEST_F(TranslatorTest, ATypeWithTwoMastersIsRefused) {
    {
        CormelModelBuilder m(modelPath());
        Placed t(m);
        Cormel::ComponentType a = m.componentType("A");
        // The first distribution joins T to A directly.
        m.distribute(t.type, a);
        // The second joins the same pair through a shortcut of each, which still counts as another
        // master for T.
        m.distribute(m.shortcut(t.type), m.shortcut(a));
        t.place(m);
        m.save();
    }
    // The message quotes the type by its bare name, not by its path.
    translateFails("T could not have more than one master component.");
}

TEST_F(TranslatorTest, ATransitionNeedsOneSourceAndOneDestination) {
    {
        CormelModelBuilder m(modelPath());
        Placed t(m);
        // Two modes of T, used as the transition's ends.
        Cormel::Mode on = m.mode(t.type, "On");
        Cormel::Mode off = m.mode(t.type, "Off");
        // A transition from On to Off, valid on its own.
        Cormel::ModeTransition toggle = m.transition(t.type, "toggle", on, off);
        // Adding Off as a second source leaves "toggle" with two sources, which is what the
        // message below refuses.
        m.transitionSource(t.type, off, toggle);
        t.place(m);
        m.save();
    }
    translateFails("In component T: toggle must have exactly one source Mode and one destination Mode.");
}

TEST_F(TranslatorTest, ATransitionWithoutDestinationIsRefusedToo) {
    {
        CormelModelBuilder m(modelPath());
        Placed t(m);
        // A default-constructed Mode as destination leaves the transition with a source and no
        // destination; the same message as for two sources is expected.
        m.transition(t.type, "halt", m.mode(t.type, "On"), Cormel::Mode());
        t.place(m);
        m.save();
    }
    translateFails("In component T: halt must have exactly one source Mode and one destination Mode.");
}

// Method connections that point the wrong way, or join no port at all.
TEST_F(TranslatorTest, MethodConnectionsMustPointTheRightWay) {
    // Like ModelErrorCase, but `build` also gets the three methods made before the type: one
    // behind T's facet, one behind its receptacle and one behind no port of T.
    struct Case {
        const char* name;
        // offered belongs to interface In (the facet "provided"), used to Out (the receptacle
        // "required"), foreign to Elsewhere, which T never uses.
        void (*build)(CormelModelBuilder&, Placed&, const Cormel::Method& offered, const Cormel::Method& used,
                      const Cormel::Method& foreign);
        const char* message;
    };
    // The first two messages end in a space, which is part of the expected text.
    const Case cases[] = {
        {"call-out to an offered method",
         [](CormelModelBuilder& m, Placed& t, const Cormel::Method& offered, const Cormel::Method&,
            const Cormel::Method&) { m.callOut(m.action(t.type, "act"), offered, "c"); },
         "In component T, the connection between act and provided should be FacetMethod2Action(reverse direction). "},
        {"trigger from a used method",
         [](CormelModelBuilder& m, Placed& t, const Cormel::Method&, const Cormel::Method& used,
            const Cormel::Method&) { m.facetTrigger(used, m.action(t.type, "act"), "c"); },
         "In component T, the connection between act and required should be Action2ReceptacleMethod(reverse "
         "direction). "},
        {"call-out to a method of no port",
         [](CormelModelBuilder& m, Placed& t, const Cormel::Method&, const Cormel::Method&,
            const Cormel::Method& foreign) { m.callOut(m.action(t.type, "act"), foreign, "c"); },
         "In component T, the connection between act and method ping belongs to no facet or receptacle of the "
         "component."},
        {"trigger from a method of no port",
         [](CormelModelBuilder& m, Placed& t, const Cormel::Method&, const Cormel::Method&,
            const Cormel::Method& foreign) { m.facetTrigger(foreign, m.action(t.type, "act"), "c"); },
         "In component T, the connection between act and method ping belongs to no facet or receptacle of the "
         "component."},
        {"subscribe and facet triggers together",
         [](CormelModelBuilder& m, Placed& t, const Cormel::Method& offered, const Cormel::Method&,
            const Cormel::Method&) {
             // One action given three sources of two kinds: a subscribe trigger and two facet
             // triggers from the same offered method.
             Cormel::Action act = m.action(t.type, "act");
             m.subscribeAction(m.subscribePort(t.type, "in"), act, "s");
             m.facetTrigger(offered, act, "f1");
             // Two triggers from the same method to the same action, under different names, on top
             // of the subscription above.
             m.facetTrigger(offered, act, "f2");
         },
         "In component T, the act is illegal. Please check the direction of connection."},
    };
    // Each case builds its whole model again at modelPath() before translating.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CormelModelBuilder m(modelPath());
            // The interfaces and methods are made before Placed, so they exist before the type and
            // its parts.
            Cormel::Interface in = m.interface("In");
            Cormel::Method offered = m.method(in, "offered");
            Cormel::Interface out = m.interface("Out");
            Cormel::Method used = m.method(out, "used");
            // Elsewhere is given to no facet or receptacle below, so ping belongs to no port of T.
            Cormel::Method foreign = m.method(m.interface("Elsewhere"), "ping");
            Placed t(m);
            // The facet's and receptacle's names, "provided" and "required", are what the
            // direction messages quote, not the method names.
            m.facet(t.type, "provided", in);
            m.receptacle(t.type, "required", out);
            // The case's connection is added after the ports, so both ports exist whichever case
            // runs.
            c.build(m, t, offered, used, foreign);
            // Placed last, after the broken connection is already part of the type.
            t.place(m);
            m.save();
        }
        translateFails(c.message);
    }
}

// Actions with no source or several sources only produce warnings; the translation still succeeds,
// and each placement repeats the warnings.
TEST_F(TranslatorTest, ActionsWithoutExactlyOneSourceAreWarnedAboutPerPlacement) {
    {
        CormelModelBuilder m(modelPath());
        Placed t(m);
        Cormel::Interface api = m.interface("Api");
        Cormel::Method call = m.method(api, "call");
        m.facet(t.type, "f", api);
        // idle gets no source at all.
        m.action(t.type, "idle");
        Cormel::Action twice = m.action(t.type, "twice");
        Cormel::SubscribePort in = m.subscribePort(t.type, "in");
        // twice gets two subscribe triggers from the same port.
        m.subscribeAction(in, twice, "s1");
        m.subscribeAction(in, twice, "s2");
        Cormel::Action once = m.action(t.type, "once");
        // once has exactly one source, a facet trigger, so no warning names it.
        m.facetTrigger(call, once, "f1");
        t.place(m, "t1");
        // A second placement of the same type makes every warning appear a second time.
        t.place(m, "t2");
        m.save();
    }
    ProgramRun run = translate();
    const std::string idle = "\nWarning: In component T, the action idle should have only one source.\n";
    const std::string twice = "\nWarning: In component T, the action twice should have only one source.\n";
    // Per placement the order is idle then twice, the order in which they were added; once never
    // appears. Each warning is preceded and followed by a newline.
    EXPECT_EQ(run.err, idle + twice + idle + twice);
    // The translation goes on: both subscribe triggers become records.
    Talvex::ComponentInstance t1 = instanceOf(processor("cpu"), "t1");
    // Despite the warning, twice's two subscribe triggers both become records of placement t1.
    EXPECT_EQ(names(children<Talvex::ActionQoSProperties>(t1)), (std::vector<std::string>{"s1", "s2"}));
}

// Timing texts are used as the C runtime reads them, which models may rely
// on; one that does not plainly say the value used is pointed out on standard
// error, once, however often it is read. So is a number too large or too
// small to be read as written, or to be written once scaled: the warning
// states the value the output holds.
TEST_F(TranslatorTest, TimingTextsThatAreNotPlainNumbersAreWarnedAboutOnce) {
    // Which model element carries the timing text of a case; each holder gets its own object path
    // in the warning.
    enum Holder { action, subscribeTrigger, facetTrigger, thread, timer };
    // One timing text: the element holding it, the attribute, the text as written and the value
    // the warning must report.
    struct Case {
        Holder holder;
        const char* attribute;
        const char* text;
        // Null when the text needs no warning. For Deadline, Priority and ThreadPriority the
        // reported value is the text itself in quotes.
        const char* used;  // null: no warning
    };
    // For example, the first case gives action o0 the WCET "0,25" and expects the line: Warning:
    // In model.qarn.mem, Action "ComponentTypes/T/o0": WCET "0,25" is not a number as written; the
    // value used is 0.
    const Case cases[] = {
        {action, "WCET", "0,25", "0"},
        {action, "WCET", "abc", "0"},
        {action, "WCET", "nan", "0"},
        {action, "WCET", "1e999", "inf"},
        {action, "WCET", "1e308", "inf"},  // a number, but not once scaled to microseconds
        {action, "WCET", "1e-400", "0"},
        {action, "WCET", "2.5ms", "2.5"},
        {action, "WCET", " 2.5 ", nullptr},
        {action, "WCET", "", nullptr},
        {action, "WCET", "0.0E-7", nullptr},  // a zero, whatever its exponent
        {action, "WCET", "2.5E+", "2.5"},     // an exponent without digits is not read
        {subscribeTrigger, "AggregateWCET", "x", "0"},
        {subscribeTrigger, "AggregateWCET", "-1e-3", nullptr},
        {subscribeTrigger, "AggregateWCET", "-1e308", "-inf"},
        {subscribeTrigger, "Period", "10Hz", "10"},
        {subscribeTrigger, "Period", "1e999", "1.7976931348623157e+308"},  // not scaled
        {subscribeTrigger, "Period", "1e308", nullptr},
        {subscribeTrigger, "Deadline", "abc", "\"abc\""},
        {subscribeTrigger, "Deadline", "\t5\n", nullptr},
        {subscribeTrigger, "Priority", "abc", "\"abc\""},
        {subscribeTrigger, "Priority", "3", nullptr},
        {facetTrigger, "Deadline", "5 ms", "\"5 ms\""},
        {thread, "ThreadRate", "fast", "0"},
        {thread, "ThreadRate", " 40 ", nullptr},
        {thread, "ThreadRate", "0E5", nullptr},
        {thread, "ThreadRate", "1e", "1"},
        {thread, "ThreadRate", "0.0001e-400", "0"},
        {thread, "ThreadPriority", "high", "\"high\""},
        {timer, "Period", "twenty", "0"},
        {timer, "Period", "2.5", "2"},
        {timer, "Period", "99999999999", "2147483647"},
        {timer, "Period", "10.0", nullptr},
        {timer, "Period", " 10 ", nullptr},
        {timer, "Period", "10 s", "10"},  // shares the timer of the two above
    };
    // A multiset, so a warning printed twice makes the comparison fail even though each warning is
    // expected once.
    std::multiset<std::string> expected;
    {
        CormelModelBuilder m(modelPath());
        Placed t(m);
        Cormel::SubscribePort in = m.subscribePort(t.type, "in");
        Cormel::Interface api = m.interface("Api");
        Cormel::Method call = m.method(api, "call");
        m.facet(t.type, "f", api);
        // The processor reached through the process's parent, where the threads below are made.
        Cormel::Processor cpu = t.process.Processor_parent();
        // A second process "q" on the same processor, so each thread is referenced from two
        // processes.
        Cormel::Process other = m.process(cpu, "q");
        // The counter names each case's object o0, o1, ... in table order, so every case yields a
        // distinct warning line.
        int n = 0;
        for (const Case& c : cases) {
            const std::string name = "o" + std::to_string(n++);
            const std::string attribute = c.attribute;
            std::string object;
            if (c.holder == thread) {
                // A ThreadRate text goes in as the third argument; any other attribute goes in as
                // the fourth, with an empty third argument.
                Cormel::Thread th = attribute == "ThreadRate" ? m.thread(cpu, name, c.text) : m.thread(cpu, name, "", c.text);
                // Referenced from two processes, so translated into each.
                m.threadRef(t.process, th);
                // Although the thread is translated into both p and q, the multiset still expects
                // its warning once.
                m.threadRef(other, th);
                // Warnings name a thread by its path under the configuration and processor, not
                // under a process.
                object = "Thread \"Configurations/C/cpu/" + name + "\"";
            } else if (c.holder == timer) {
                // Each timer publishes an event type of its own name, which T's port "in"
                // subscribes to.
                Cormel::EventType tick = m.eventType(name);
                m.publish(m.timer(name, c.text), tick);
                m.subscribe(tick, in);
                object = "Timer \"Interactions/Interactions/" + name + "\"";
            } else {
                // Only the attribute under test is filled in; the others stay as QoSText leaves
                // them.
                Cormel2Talvex::QoSText qos;
                if (attribute == "AggregateWCET") qos.aggregateWCET = c.text;
                if (attribute == "Period") qos.period = c.text;
                if (attribute == "Deadline") qos.deadline = c.text;
                if (attribute == "Priority") qos.priority = c.text;
                // The action carries the text as its WCET only for the action holder; otherwise
                // its WCET is empty, and the empty-WCET case expects no warning for that.
                Cormel::Action a = m.action(t.type, name, c.holder == action ? c.text : "");
                if (c.holder == facetTrigger) {
                    // Facet triggers are named after the action with "f" added, which the expected
                    // path repeats.
                    m.facetTrigger(call, a, name + "f", qos);
                    object = "FacetMethod2Action \"ComponentTypes/T/" + name + "f\"";
                } else {
                    // Every action gets exactly one trigger, so no "should have only one source"
                    // warning enters standard error. Subscribe triggers are named after the action
                    // with "s" added.
                    m.subscribeAction(in, a, name + "s", qos);
                    // An action's own WCET is reported on the Action; a trigger's texts on the
                    // SubscribeAction.
                    object = c.holder == action ? "Action \"ComponentTypes/T/" + name + "\""
                                                : "SubscribeAction \"ComponentTypes/T/" + name + "s\"";
                }
            }
            // Only cases with a reported value add a line. The expected line has no leading "\n",
            // since empty lines are dropped when reading standard error below.
            if (c.used)
                expected.insert("Warning: In model.qarn.mem, " + object + ": " + attribute + " \"" + c.text +
                                "\" is not a number as written; the value used is " + c.used + ".");
        }
        // The type's texts are read for each placement, the timers' in each mode.
        t.place(m, "t1");
        t.place(m, "t2");
        // A fault manager in configuration C.
        m.faultManager(t.configuration, "F");
        m.save();
    }
    // The translation is expected to go on despite every text, so only its standard error is
    // checked here.
    ProgramRun run = translate();
    std::multiset<std::string> warned;
    std::istringstream lines(run.err);
    // Splits standard error at newlines and drops the empty lines around each warning; warned and
    // expected then compare regardless of order but not of count.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) warned.insert(line);
    EXPECT_EQ(warned, expected);
}

// The path in a warning quotes names from the model as any message does:
// each name cut after a few hundred bytes, its control characters escaped.
TEST_F(TranslatorTest, TimingTextWarningsQuoteTheNamesOfThePath) {
    {
        CormelModelBuilder m(modelPath());
        // The type name is 302 bytes: "T", an escape byte and 300 letters t.
        Placed t(m, "T\x1b" + std::string(300, 't'));
        // The action's name holds an escape byte too, and its WCET "abc" is read as 0. The
        // subscribe trigger gives the action one source, so no source warning joins the output.
        m.subscribeAction(m.subscribePort(t.type, "in"), m.action(t.type, "a\x1b", "abc"), "s");
        t.place(m);
        m.save();
    }
    // The name is cut after 256 bytes: "T", the escape byte and 254 t's, leaving 302 - 256 = 46
    // bytes, as stated. Each escape byte is printed as \x1b.
    EXPECT_EQ(translate().err, "\nWarning: In model.qarn.mem, Action \"ComponentTypes/T\\x1b" + std::string(254, 't') +
                                   "... (46 more bytes)/a\\x1b\": WCET \"abc\" is not a number as written; the value "
                                   "used is 0.\n");
}

TEST_F(ModelErrorTest, ElementsOutsideTheTranslatedModelAreNamed) {
    // Each case makes an element that translation reaches but for which no output object was made,
    // or a chain it refuses, and the expected message names that element.
    const ModelErrorCase cases[] = {
        {"interface outside the root's Interfaces folders",
         [](CormelModelBuilder& m, Placed& t) {
             // An Interfaces folder inside a nested root folder is not among the root's Interfaces
             // folders, so its interface gets no output object.
             Cormel::RootFolder nested = Cormel::RootFolder::Create(m.root());
             Cormel::Interface hidden = Cormel::Interface::Create(Cormel::Interfaces::Create(nested));
             hidden.name() = "Hidden";
             m.facet(t.type, "f", hidden);
             t.place(m);
         },
         "No output object was made for Interface \"Hidden\"."},
        {"master without a normal placement",
         [](CormelModelBuilder& m, Placed& t) {
             // Lonely is master of T but placed only as a backup, never as a normal component.
             Cormel::ComponentType master = m.componentType("Lonely");
             m.distribute(t.type, master);
             m.placeBackup(t.process, master, "b");
             t.place(m);
         },
         "No output object was made for ComponentType \"Lonely\"."},
        {"distributed type placed only as backup",
         [](CormelModelBuilder& m, Placed& t) {
             // Here the master is placed normally and T only as a backup, so T itself lacks an
             // output object.
             Cormel::ComponentType master = m.componentType("M");
             m.distribute(t.type, master);
             m.place(t.process, master, "m");
             m.placeBackup(t.process, t.type, "b");
         },
         "No output object was made for ComponentType \"T\"."},
        {"link to a communication port of another configuration",
         [](CormelModelBuilder& m, Placed& t) {
             // A port on C's processor linked to one on a processor of configuration "Other"; the
             // message names the far end.
             Cormel::CommPort here = m.commPort(Cormel::Processor(t.process.Processor_parent()), "here");
             Cormel::CommPort there = m.commPort(m.processor(m.configuration("Other"), "far"), "there");
             m.link(t.configuration, "wire", here, there);
         },
         "No output object was made for CommPort \"there\"."},
        {"master distributed from a master",
         [](CormelModelBuilder& m, Placed& t) {
             // Three levels, T from Middle and Middle from Top, with every type placed; the
             // message names the first pair found, T and Middle.
             Cormel::ComponentType middle = m.componentType("Middle");
             Cormel::ComponentType top = m.componentType("Top");
             m.distribute(t.type, middle);
             m.distribute(middle, top);
             m.place(t.process, top, "top");
             m.place(t.process, middle, "middle");
             t.place(m);
         },
         "ComponentType \"ComponentTypes/T\" is distributed from ComponentType \"ComponentTypes/Middle\", which is "
         "itself distributed from a master."},
        {"type distributed from itself, through a shortcut",
         [](CormelModelBuilder& m, Placed& t) {
             // T distributed from a shortcut to itself counts as a master distributed from a
             // master.
             m.distribute(t.type, m.shortcut(t.type));
             t.place(m);
         },
         "ComponentType \"ComponentTypes/T\" is distributed from ComponentType \"ComponentTypes/T\", which is "
         "itself distributed from a master."},
        {"two types distributed from each other",
         [](CormelModelBuilder& m, Placed& t) {
             // T and U distributed from each other; the message names T first, then U.
             Cormel::ComponentType other = m.componentType("U");
             m.distribute(t.type, other);
             m.distribute(other, t.type);
             m.place(t.process, other, "u1");
             t.place(m);
         },
         "ComponentType \"ComponentTypes/T\" is distributed from ComponentType \"ComponentTypes/U\", which is "
         "itself distributed from a master."},
        {"enabled backup of no type, placed outside the translated configurations",
         [](CormelModelBuilder& m, Placed& t) {
             // The backup lies in a configuration under a nested root folder and refers to no
             // type; enabling it in C's fault manager is what brings it to the translator.
             t.place(m);
             Cormel::RootFolder nested = Cormel::RootFolder::Create(m.root());
             nested.name() = "Nested";
             Cormel::Configurations configurations = Cormel::Configurations::Create(nested);
             configurations.name() = "Elsewhere";
             Cormel::Configuration far = Cormel::Configuration::Create(configurations);
             far.name() = "Far";
             Cormel::Process process = m.process(m.processor(far, "farCpu"), "farProcess");
             m.enable(m.faultManager(t.configuration, "FM"), m.placeBackup(process, Cormel::ComponentType(), "lost"));
         },
         "BackupComponent \"lost\" in Process \"farProcess\" refers to no ComponentType."},
        // Texts the output document cannot hold, named with their object.
        {"control character in a thread's priority",
         [](CormelModelBuilder& m, Placed& t) {
             // A second processor and process, so this thread does not share cpu or p.
             Cormel::Processor cpu = m.processor(t.configuration, "cpu2");
             // The priority text holds the control byte 0x02, printed escaped in the message.
             m.threadRef(m.process(cpu, "p2"), m.thread(cpu, "quick", "100", "1\x02"));
             t.place(m);
         },
         "In model.qarn.mem, Thread \"Configurations/C/cpu2/quick\": ThreadPriority \"1\\x02\" holds a control "
         "character that the output cannot hold."},
        {"thread priority that is not UTF-8",
         [](CormelModelBuilder& m, Placed& t) {
             Cormel::Processor cpu = m.processor(t.configuration, "cpu2");
             // The byte 0xff cannot stand in UTF-8; the message prints it escaped as well.
             m.threadRef(m.process(cpu, "p2"), m.thread(cpu, "quick", "100", "1\xff"));
             t.place(m);
         },
         "In model.qarn.mem, Thread \"Configurations/C/cpu2/quick\": ThreadPriority \"1\\xff\" is not valid UTF-8, "
         "which the output cannot hold."},
        {"transition whose connection lacks its mode",
         [](CormelModelBuilder& m, Placed& t) {
             // The transition itself has no destination mode.
             Cormel::ModeTransition close = m.transition(t.type, "close", m.mode(t.type, "Open"), Cormel::Mode());
             // A TransConnDst made directly, with its source set and its destination left unset,
             // so the message names this connection rather than the transition.
             Cormel::TransConnDst c = Cormel::TransConnDst::Create(t.type);
             c.name() = "toNowhere";
             c.src() = close;
             t.place(m);
         },
         "TransConnDst \"toNowhere\" in ComponentType \"T\" has no dst end (its other end is ModeTransition "
         "\"close\" in ComponentType \"T\")."},
        {"enabled reference without its component",
         [](CormelModelBuilder& m, Placed& t) {
             t.place(m);
             // A default-constructed backup handle makes an enabled reference with nothing behind
             // it.
             m.enable(m.faultManager(t.configuration, "FM"), Cormel::BackupComponent());
         },
         "In fault manager FM, an enabled component reference refers to no BackupComponent."},
        {"disabled reference without its component",
         [](CormelModelBuilder& m, Placed& t) {
             t.place(m);
             // The same for a disabled reference, which refers to a NormalComponent.
             m.disable(m.faultManager(t.configuration, "FM"), Cormel::NormalComponent());
         },
         "In fault manager FM, a disabled component reference refers to no NormalComponent."},
        {"subscription through an empty channel reference",
         [](CormelModelBuilder& m, Placed& t) {
             // A channel reference to no event type; the reference is unnamed, so the message
             // quotes "".
             m.subscribe(m.eventChannel(Cormel::EventType()), m.subscribePort(t.type, "in"));
             t.place(m);
         },
         "EventChRef \"\" in InteractionModel \"Interactions\" refers to no EventType."},
        {"publication to a channel reference",
         [](CormelModelBuilder& m, Placed& t) {
             // A channel reference used as the target of a publication, where that role takes an
             // event type.
             m.publish(m.publishPort(t.type, "out"), m.eventChannel(m.eventType("E")));
             t.place(m);
         },
         "Publish \"Interactions/Interactions\" ends at EventChRef \"Interactions/Interactions/EChannel\" over its "
         "role dst, where it takes an EventType."},
    };
    // Runs all cases in order, each on a freshly written model.
    expectModelErrors(cases);
}

// Connections and references whose end or target is not set: the message
// names the element, and a connection also its other end.
TEST_F(ModelErrorTest, ConnectionsAndReferencesWithoutTheirEndsAreNamed) {
    using namespace Cormel;
    // Each case passes a default-constructed handle for one end or target; the message names the
    // element, and for a connection also the end that is set.
    const ModelErrorCase cases[] = {
        {"link without its dst end",
         [](CormelModelBuilder& m, Placed& t) {
             // The CommPort here is on processor cpu, which is how the message describes the other
             // end.
             m.link(t.configuration, "wire", m.commPort(Processor(t.process.Processor_parent()), "here"), CommPort());
         },
         "Link \"wire\" in Configuration \"C\" has no dst end (its other end is CommPort \"here\" in Processor "
         "\"cpu\")."},
        {"link without its src end",
         [](CormelModelBuilder& m, Placed& t) {
             m.link(t.configuration, "wire", CommPort(), m.commPort(Processor(t.process.Processor_parent()), "here"));
         },
         "Link \"wire\" in Configuration \"C\" has no src end (its other end is CommPort \"here\" in Processor "
         "\"cpu\")."},
        {"joined process missing",
         [](CormelModelBuilder& m, Placed& t) {
             // A SameProcess from p to no process; the unnamed connection is quoted as "".
             m.sameProcess(Processor(t.process.Processor_parent()), t.process, Process());
         },
         "SameProcess \"\" in Processor \"cpu\" has no dst end (its other end is Process \"p\" in Processor "
         "\"cpu\")."},
        {"thread reference without its thread",
         [](CormelModelBuilder& m, Placed& t) { m.threadRef(t.process, Thread()); },
         "ThreadRef \"\" in Process \"p\" refers to no Thread."},
        {"placement without its type",
         [](CormelModelBuilder& m, Placed& t) { m.place(t.process, ComponentType(), "orphan"); },
         "NormalComponent \"orphan\" in Process \"p\" refers to no ComponentType."},
        {"backup placement without its type",
         [](CormelModelBuilder& m, Placed& t) { m.placeBackup(t.process, ComponentType(), "spare"); },
         "BackupComponent \"spare\" in Process \"p\" refers to no ComponentType."},
        {"distribution without its master",
         [](CormelModelBuilder& m, Placed& t) {
             // No master end; the other end is T, quoted with its folder ComponentTypes.
             m.distribute(t.type, ComponentBase());
             t.place(m);
         },
         "Distribute \"\" in InteractionModel \"Interactions\" has no master end (its other end is ComponentType "
         "\"T\" in ComponentTypes \"ComponentTypes\")."},
        {"master shortcut without its type",
         [](CormelModelBuilder& m, Placed& t) {
             // The distribution ends at a shortcut, so the message names the shortcut that refers
             // to no type, not the Distribute.
             m.distribute(t.type, m.shortcut(ComponentType()));
             t.place(m);
         },
         "ComponentShortcut \"\" in InteractionModel \"Interactions\" refers to no ComponentType."},
        {"portmap without its communication-port reference",
         [](CormelModelBuilder& m, Placed& t) {
             // Made directly rather than through m.portmap, so only the source port is set and the
             // port-reference end is missing.
             Portmap portmap = Portmap::Create(t.process);
             portmap.src() = m.publishPort(t.type, "out");
             t.place(m);
         },
         "Portmap \"\" in Process \"p\" has no CommPortRef_dst end (its other end is PublishPort \"out\" in "
         "ComponentType \"T\")."},
        {"communication-port reference without its port",
         [](CormelModelBuilder& m, Placed& t) {
             // Through m.portmap with an empty port, the message names the port reference, not the
             // portmap.
             m.portmap(t.process, m.subscribePort(t.type, "in"), CommPort());
             t.place(m);
         },
         "CommPortRef \"\" in Process \"p\" refers to no CommPort."},
        {"thread connection without its thread reference",
         [](CormelModelBuilder& m, Placed& t) {
             SubscribePort in = m.subscribePort(t.type, "in");
             m.subscribeAction(in, m.action(t.type, "act"), "onIn");
             // The thread connection starts at the port "in" and has no thread reference at its
             // other end.
             m.threadConnection(t.process, in, ThreadRef());
             t.place(m);
         },
         "ThreadConnection \"\" in Process \"p\" has no ThreadRef_dst end (its other end is SubscribePort \"in\" "
         "in ComponentType \"T\")."},
        {"action publishing through no port",
         [](CormelModelBuilder& m, Placed& t) {
             // An action publishing through an empty port handle.
             m.actionPublish(m.action(t.type, "act"), PublishPort());
             t.place(m);
         },
         "ActionPublish \"\" in ComponentType \"T\" has no PublishPort_dst end (its other end is Action \"act\" in "
         "ComponentType \"T\")."},
        {"action triggered by no port",
         [](CormelModelBuilder& m, Placed& t) {
             // A subscribe trigger with no port; the message quotes its name "onIn".
             m.subscribeAction(SubscribePort(), m.action(t.type, "act"), "onIn");
             t.place(m);
         },
         "SubscribeAction \"onIn\" in ComponentType \"T\" has no SubscribePort_src end (its other end is Action "
         "\"act\" in ComponentType \"T\")."},
        {"call-out to no method",
         [](CormelModelBuilder& m, Placed& t) {
             // A call-out to an empty method handle; the connection is quoted by its name "c".
             m.callOut(m.action(t.type, "act"), Method(), "c");
             t.place(m);
         },
         "Action2ReceptacleMethod \"c\" in ComponentType \"T\" has no ReceptacleMethod_dst end (its other end is "
         "Action \"act\" in ComponentType \"T\")."},
        {"trigger from no method",
         [](CormelModelBuilder& m, Placed& t) {
             // A facet trigger from an empty method handle, quoted by its name "f".
             m.facetTrigger(Method(), m.action(t.type, "act"), "f");
             t.place(m);
         },
         "FacetMethod2Action \"f\" in ComponentType \"T\" has no FacetMethod_src end (its other end is Action "
         "\"act\" in ComponentType \"T\")."},
        {"publication to nothing",
         [](CormelModelBuilder& m, Placed& t) {
             // A publication whose destination is an empty event handle.
             m.publish(m.publishPort(t.type, "out"), EventBase());
             t.place(m);
         },
         "Publish \"\" in InteractionModel \"Interactions\" has no dst end (its other end is PublishPort \"out\" in "
         "ComponentType \"T\")."},
        {"publication from nothing",
         [](CormelModelBuilder& m, Placed& t) {
             EventType alarm = m.eventType("Alarm");
             // The event type is also subscribed to, so it is still in use when its publication
             // lacks a source.
             m.publish(PublishBase(), alarm);
             m.subscribe(alarm, m.subscribePort(t.type, "in"));
             t.place(m);
         },
         "Publish \"\" in InteractionModel \"Interactions\" has no src end (its other end is EventType \"Alarm\" in "
         "EventTypes \"EventTypes\")."},
        {"subscription to nothing",
         [](CormelModelBuilder& m, Placed& t) {
             // A subscription from an empty event handle to T's port "in".
             m.subscribe(EventBase(), m.subscribePort(t.type, "in"));
             t.place(m);
         },
         "Subscribe \"\" in InteractionModel \"Interactions\" has no src end (its other end is SubscribePort \"in\" "
         "in ComponentType \"T\")."},
        {"invocation of no facet",
         [](CormelModelBuilder& m, Placed& t) {
             // An invocation from receptacle "r" to an empty facet.
             m.invoke(m.receptacle(t.type, "r", m.interface("I")), Facet(), "call");
             t.place(m);
         },
         "Invoke \"call\" in InteractionModel \"Interactions\" has no dst end (its other end is Receptacle \"r\" in "
         "ComponentType \"T\")."},
        {"failed-processor reference without its processor",
         [](CormelModelBuilder& m, Placed& t) {
             t.place(m);
             // A failed-processor entry in fault manager FM with an empty processor handle.
             m.failProcessor(m.faultManager(t.configuration, "FM"), Processor());
         },
         "FailedProcessor \"\" in FaultMgmt \"FM\" refers to no Processor."},
    };
    // Runs all cases in order, each on a freshly written model.
    expectModelErrors(cases);
}

// Links the model holds beyond what their roles take: a connection between
// parts of two component types, two objects where a role or a composition
// holds one, a plain peer where a role holds connections. The message names
// the object by its path, the role and what it holds there.
TEST_F(ModelErrorTest, LinksBeyondWhatTheirRolesTakeAreNamed) {
    using namespace Cormel;
    // Each case builds a link that breaks what a role or a composition takes; the message names
    // the object by its path, the role and every peer it holds there.
    const ModelErrorCase cases[] = {
        {"action publishing through a port of another component type",
         [](CormelModelBuilder& m, Placed& t) {
             ComponentType other = m.componentType("U");
             // Created inside T, but its source is an action of U while its destination is a port
             // of T.
             ActionPublish publishes = ActionPublish::Create(t.type);
             publishes.Action_src() = m.action(other, "act");
             publishes.PublishPort_dst() = m.publishPort(t.type, "out");
             // U is placed too, so both types take part in the translation.
             m.place(t.process, other, "u1");
             t.place(m);
         },
         "ActionPublish \"ComponentTypes/T\" joins ends in two component types: Action_src Action "
         "\"ComponentTypes/U/act\" and PublishPort_dst PublishPort \"ComponentTypes/T/out\"."},
        {"fault manager with two sets of disabled components",
         [](CormelModelBuilder& m, Placed& t) {
             t.place(m);
             // The fault manager already holds a DisableComponents named "Disabled", as the
             // message shows; this unnamed second one makes two, and its path ends at FM.
             DisableComponents::Create(m.faultManager(t.configuration, "FM"));
         },
         "FaultMgmt \"Configurations/C/FM\" holds 2 DisableComponents children, where it holds at most one: "
         "DisableComponents \"Configurations/C/FM/Disabled\", DisableComponents \"Configurations/C/FM\"."},
        // The placement t1 refers to T and to U.
        {"placement referring to two component types", nullptr,
         "NormalComponent \"Configurations/C/cpu/p/t1\" holds 2 peers over its role ref, where it holds at most "
         "one: ComponentType \"ComponentTypes/T\", ComponentType \"ComponentTypes/U\".",
         "placement_of_two_types.mem"},
        // The method call of the facet f triggers the action act through a
        // plain peer on each side, with no FacetMethod2Action between them.
        {"method triggering an action without a connection", nullptr,
         "Action \"ComponentTypes/T/act\" holds Method \"Interfaces/Api/call\" over its role FacetMethod_src "
         "itself, not through a FacetMethod2Action connection.",
         "trigger_without_connection.mem"},
    };
    // Runs all cases in order; two of them come from stored model files.
    expectModelErrors(cases);
}

TEST_F(TranslatorTest, AnEventTypeNeedsExactlyOnePublisher) {
    // Both no publisher and two publishers give the same message.
    for (int publishers : {0, 2}) {
        SCOPED_TRACE(publishers);
        {
            CormelModelBuilder m(modelPath());
            Placed t(m);
            Cormel::EventType alarm = m.eventType("Alarm");
            // The publishing ports are named out0 and out1.
            for (int i = 0; i < publishers; ++i) m.publish(m.publishPort(t.type, "out" + std::to_string(i)), alarm);
            m.subscribe(alarm, m.subscribePort(t.type, "in"));
            t.place(m);
            m.save();
        }
        // An output written in advance, to check that the failing run leaves it alone.
        writeFile(outputPath(), "kept");
        // Run directly instead of through translateFails, so exit code, both streams and the
        // folder are checked here.
        ProgramRun run = runBinary(dir, {"model.qarn.mem", "out.xml.mem"});
        // 255 marks the failed run.
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.out, banner);
        // This error goes to standard error with an "Error:" prefix, while the refusal in the test
        // below goes to standard output as "Exception:".
        EXPECT_EQ(run.err, "Error: Alarm must have one and only one Publisher.\n");
        EXPECT_EQ(readFile(outputPath()), "kept");
        // Only the model and the earlier output remain; no temporary file is left behind.
        EXPECT_EQ(dir.listing(), (std::set<std::string>{"model.qarn.mem", "out.xml.mem"}));
    }
}

TEST_F(TranslatorTest, AFailedTranslationKeepsAnEarlierOutput) {
    {
        CormelModelBuilder m(modelPath());
        Placed t(m);
        // A transition with neither end, refused with the same message as a transition lacking one
        // end.
        m.transition(t.type, "loose", Cormel::Mode(), Cormel::Mode());
        t.place(m);
        m.save();
    }
    // The earlier output that the failing run must leave in place.
    writeFile(outputPath(), "earlier output");
    ProgramRun run = runBinary(dir, {"model.qarn.mem", "out.xml.mem"});
    EXPECT_EQ(run.exitCode, 255);
    // After the banner, the refusal is printed to standard output with an "Exception:" prefix.
    EXPECT_EQ(run.out,
              banner + "\nException: In component T: loose must have exactly one source Mode and one destination "
                       "Mode.\n");
    EXPECT_EQ(readFile(outputPath()), "earlier output");
    // The folder holds just the two files, with no partial output beside them.
    EXPECT_EQ(dir.listing(), (std::set<std::string>{"model.qarn.mem", "out.xml.mem"}));
}

}  // namespace
}  // namespace translator_test
