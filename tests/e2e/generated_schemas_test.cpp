// Schemas written by ArdoSchema from the languages' diagrams: a Cormel model
// kept as an XML document against the generated Cormel schema translates as
// its MEM file does, and the program's outputs validate against the schema
// generated from the Talvex diagram.
#include <algorithm>
#include <ostream>

#include "cormel.h"
#include "e2e_models.h"
#include "e2e_support.h"

namespace e2e {
namespace {

class SchemaToolTest : public EndToEndTest {
protected:
    CommandRun lint(const std::string& schema, const std::string& document) {
        return runCommand({XMLLINT_PROGRAM, "--noout", "--schema", schema, document}, dir.work(), dir.root());
    }
};

class GeneratedSchemas : public SchemaToolTest, public ::testing::WithParamInterface<Model> {
protected:
    std::string memInput() {
        if (!GetParam().write) return PLANT_EXAMPLE;
        GetParam().write(modelPath());
        return modelPath();
    }
};

TEST_P(GeneratedSchemas, ACormelDocumentTranslatesAsItsMemFile) {
    const std::string schema = cormelSchema();
    EXPECT_EQ(schema.find("<?ardo interface=\"Cormel\" version=\""), 40u);
    EXPECT_EQ(schema.substr(schema.size() - 15), "</xsd:schema>\r\n");

    const std::string mem = memInput();
    copyIntoDocument(mem, dir.file("model.qarn.xml"));
    const CommandRun valid = lint("Cormel.xsd", "model.qarn.xml");
    EXPECT_EQ(valid.exitCode, 0) << valid.err;

    translateOk("model.qarn.xml", "from_xml.xml");
    translateOk(mem, "from_mem.xml");
    std::vector<std::string> fromXml = describeModel(open("from_xml.xml").root);
    std::vector<std::string> fromMem = describeModel(open("from_mem.xml").root);
    EXPECT_GT(fromXml.size(), 10u);
    ASSERT_EQ(fromXml.size(), fromMem.size());
    // Where the translator takes "the first" of several objects it goes by
    // unique id, and the XML backend hands out ids as they are first asked
    // for, not in the order of the MEM file: processors are numbered in
    // another order, and joined processes take another member's name. The
    // shipped example differs in these alone: its one joined process is
    // named after either of its two members.
    if (GetParam().write) return;
    for (auto* lines : {&fromXml, &fromMem}) {
        for (std::string& line : *lines) {
            const std::string::size_type last = line.rfind('/');
            const std::string::size_type id = line.find(" id=");
            if (line.compare(last + 1, 10, "Processor[") == 0 && id != std::string::npos)
                line.replace(id, line.find(' ', id + 1) - id, " id=#");
            for (std::string::size_type at; (at = line.find("spareProcess")) != std::string::npos;)
                line.replace(at, 12, "fieldProcess");
        }
        std::sort(lines->begin(), lines->end());
    }
    EXPECT_TRUE(fromXml == fromMem) << "only from the XML document:\n"
                                    << linesMissingFrom(fromXml, fromMem) << "only from the MEM file:\n"
                                    << linesMissingFrom(fromMem, fromXml);
}

TEST_P(GeneratedSchemas, OutputsValidateAgainstTheSchemaOfTheTalvexDiagram) {
    // In the work folder the generated schema wins over the carried one.
    const CommandRun made = schemaTool({"Talvex", "Talvex.xsd"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    translateOk(memInput(), "out.xml");
    const CommandRun valid = lint("Talvex.xsd", "out.xml");
    EXPECT_EQ(valid.exitCode, 0) << valid.err;
    EXPECT_EQ(valid.err, "out.xml validates\n");
}

INSTANTIATE_TEST_SUITE_P(Models, GeneratedSchemas, ::testing::ValuesIn(models),
                         [](const ::testing::TestParamInfo<Model>& info) { return info.param.name; });

// The value of an attribute in the start tag that begins at `tag`, and where
// the value begins; npos when the tag has no such attribute.
size_t attributeIn(const std::string& text, size_t tag, const std::string& name, std::string& value) {
    const size_t at = text.find(" " + name + "=\"", tag);
    if (at == std::string::npos || at > text.find('>', tag)) return std::string::npos;
    const size_t begin = at + name.size() + 3;
    value = text.substr(begin, text.find('"', begin) - begin);
    return begin;
}

// The schema only asks that an id names some element; a link to an element
// of another class than its role's must fail the run, which then writes
// nothing, instead of being taken for an object of the role's class.
TEST_F(SchemaToolTest, ACormelDocumentLinkingAnObjectOfAnotherClassFailsTheRun) {
    cormelSchema();
    copyIntoDocument(PLANT_EXAMPLE, dir.file("model.qarn.xml"));
    std::string text = translator_test::readFile(dir.file("model.qarn.xml"));
    // The type of the first placement becomes an action.
    std::string placementId, typeId, actionId;
    const size_t placement = text.find("<NormalComponent ");
    ASSERT_NE(attributeIn(text, placement, "_id", placementId), std::string::npos);
    const size_t ref = attributeIn(text, placement, "ref", typeId);
    ASSERT_NE(ref, std::string::npos);
    for (size_t action = text.find("<Action "); actionId.empty(); action = text.find("<Action ", action + 1)) {
        ASSERT_NE(action, std::string::npos) << "no action with an id";
        attributeIn(text, action, "_id", actionId);
    }
    text.replace(ref, typeId.size(), actionId);
    translator_test::writeFile(dir.file("model.qarn.xml"), text);
    EXPECT_EQ(lint("Cormel.xsd", "model.qarn.xml").exitCode, 0);

    const ProgramRun run = translate("model.qarn.xml", "out.xml");
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.out, translator_test::banner + "\nException: Id '" + actionId +
                           "' in attribute ref of NormalComponent " + placementId +
                           " in file 'model.qarn.xml' names an object of class Action, not of class ComponentType or "
                           "a class derived from it\n");
    EXPECT_EQ(dir.listing(), (std::set<std::string>{"Cormel.xsd", "model.qarn.xml"}));
}

TEST_F(EndToEndTest, SchemaToolUsageAndFailures) {
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        const char* err;  // its first line
    } rows[] = {
        {{}, 1, "Usage: ArdoSchema [--dtd | --inheritance] <Diagram> [<File>]"},
        {{"--dtd", "--inheritance", "Cormel"}, 1, "Usage: ArdoSchema [--dtd | --inheritance] <Diagram> [<File>]"},
        {{"-x", "Cormel"}, 1, "Usage: ArdoSchema [--dtd | --inheritance] <Diagram> [<File>]"},
        {{"Nothing"}, 1, "Error: Meta diagram Nothing was not found in metadepository!"},
        {{"--inheritance", "Cormel"}, 1,
         "Error: Multiple inheritence is not supported by XSD generator. Use DTD instead!"},
        {{"Cormel", "missing/Cormel.xsd"}, 1, "Error: Cannot write file 'missing/Cormel.xsd'"},
        {{"--dtd", "Cormel"}, 0, ""},
        {{"--inheritance", "Uml", "uml.xsd"}, 0, ""},
    };
    for (const Row& row : rows) {
        std::vector<std::string> argv{ARDO_SCHEMA_PROGRAM};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const CommandRun run = runCommand(argv, dir.work(), dir.root());
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')).substr(0, std::string(row.err).size()), row.err);
    }
    EXPECT_EQ(dir.listing(), (std::set<std::string>{"Cormel.dtd", "uml.xsd"}));
}

}  // namespace
}  // namespace e2e
