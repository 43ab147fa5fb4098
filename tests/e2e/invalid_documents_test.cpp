// Models whose translation the program reports as a success although the
// document breaks its own schema: the translation rules leave out something
// the schema requires. The tests pin which rule does it, so that a change in
// either the rules or the schema shows here.
#include <ostream>

#include "e2e_support.h"
#include "model_builder.h"

namespace e2e {
namespace {

using Cormel2Talvex::CormelModelBuilder;

struct InvalidDocument {
    const char* name;
    void (*write)(const std::string& fileName);
    std::string lintError;  // in xmllint's report
    std::string openError;  // in the XML backend's message
};

// Names the case in test listings.
void PrintTo(const InvalidDocument& c, std::ostream* os) { *os << c.name; }

// Interactions get one system mode per processor of the mode; a model
// without processors leaves NormalMode without any, and the schema requires
// at least one (src_systemmode).
void withoutProcessors(const std::string& fileName) { CormelModelBuilder(fileName).save(); }

// A fault mode gets no system mode on a failed processor; failing every
// processor leaves its interaction without any.
void everyProcessorFailed(const std::string& fileName) {
    CormelModelBuilder m(fileName);
    Cormel::Configuration c = m.configuration("C");
    Cormel::Processor cpu = m.processor(c, "cpu");
    m.process(cpu, "p");
    m.failProcessor(m.faultManager(c, "Blackout"), cpu);
    m.save();
}

// Every input processor becomes an output processor, with or without
// processes; the schema wants at least one Process in a Processor.
void processorWithoutProcess(const std::string& fileName) {
    CormelModelBuilder m(fileName);
    m.processor(m.configuration("C"), "cpu");
    m.save();
}

// A facet without an interface gets no theInterface, which the schema
// requires.
void facetWithoutInterface(const std::string& fileName) {
    CormelModelBuilder m(fileName);
    Cormel::ComponentType type = m.componentType("Server");
    m.facet(type, "f", Cormel::Interface());
    m.place(m.process(m.processor(m.configuration("C"), "cpu"), "p"), type, "s1");
    m.save();
}

// Only the instance of a distributed type's latest placement is linked to its
// master; the instance of an earlier placement lacks the required master.
void distributedTypePlacedTwice(const std::string& fileName) {
    CormelModelBuilder m(fileName);
    Cormel::ComponentType master = m.componentType("Master");
    Cormel::ComponentType proxy = m.componentType("Proxy");
    m.distribute(proxy, master);
    Cormel::Process p = m.process(m.processor(m.configuration("C"), "cpu"), "p");
    m.place(p, master, "m1");
    m.place(p, proxy, "first");
    m.place(p, proxy, "second");
    m.save();
}

const InvalidDocument invalidDocuments[] = {
    {"WithoutProcessors", withoutProcessors,
     "Element 'Interaction': The attribute 'src_systemmode' is required but missing.",
     "Message: missing required attribute 'src_systemmode'"},
    {"EveryProcessorFailed", everyProcessorFailed,
     "Element 'Interaction': The attribute 'src_systemmode' is required but missing.",
     "Message: missing required attribute 'src_systemmode'"},
    {"ProcessorWithoutProcess", processorWithoutProcess,
     "Element 'SupportSW': This element is not expected. "
     "Expected is one of ( ApplicationComponent, BackupComponent, CommPort, NormalComponent, Process ).",
     "Message: element 'SupportSW' is not allowed for content model"},
    {"FacetWithoutInterface", facetWithoutInterface,
     "Element 'Facet': The attribute 'theInterface' is required but missing.",
     "Message: missing required attribute 'theInterface'"},
    {"DistributedTypePlacedTwice", distributedTypePlacedTwice,
     "Element 'SupportComponent': The attribute 'master' is required but missing.",
     "Message: missing required attribute 'master'"},
};

class SchemaBreakingModel : public EndToEndTest, public ::testing::WithParamInterface<InvalidDocument> {};

TEST_P(SchemaBreakingModel, IsTranslatedButBothValidatorsRejectTheDocument) {
    const InvalidDocument& c = GetParam();
    c.write(modelPath());
    translateOk("model.qarn.mem", "out.xml");

    const CommandRun lint = xmllint("out.xml");
    EXPECT_EQ(lint.exitCode, 3) << lint.err;  // xmllint's code for a document that fails its schema
    EXPECT_NE(lint.err.find(c.lintError), std::string::npos) << lint.err;
    EXPECT_NE(lint.err.find("out.xml fails to validate"), std::string::npos) << lint.err;

    try {
        open("out.xml");
        ADD_FAILURE() << "the XML backend opened the document";
    } catch (const Ardo::ardo_exception& e) {
        const std::string message = e.what();
        const std::string parseError =
            "Error during parsing: '" + dir.file("out.xml") + "'. Exception message is: Error at file '";
        EXPECT_EQ(message.rfind(parseError, 0), 0u) << message;
        EXPECT_NE(message.find(c.openError), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, SchemaBreakingModel, ::testing::ValuesIn(invalidDocuments),
                         [](const ::testing::TestParamInfo<InvalidDocument>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
