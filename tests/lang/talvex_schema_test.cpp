// The schema the program carries for its output format: its bytes, and what
// it accepts and rejects (checked with xmllint, when it is installed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "lang_support.h"
#include "platform/resources.h"
#include "talvex.h"

namespace {

// Reads the file in binary so CRLF bytes stay as they are; a file that cannot be opened yields an
// empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Looks the schema up among the program's embedded resources, returning an empty string when it is
// not found so the callers' empty and equality checks fail.
std::string embeddedSchema() {
    // Keeps the library's registration in the program.
    (void)&Talvex::buildMetaDiagram;
    const platform::Resource* r = platform::findResource("xsd", "Talvex.xsd");
    if (!r) return "";
    return std::string(reinterpret_cast<const char*>(r->data), r->size);
}

// Splits on CRLF only, so a lone CR or LF stays inside a line; for example "a\r\nb" gives
// {"a","b"} and "a\r\n" gives {"a"} with no empty trailing entry.
std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start != text.size()) lines.push_back(text.substr(start));  // an unterminated tail
    return lines;
}

TEST(TalvexSchema, IsCarriedByteForByte) {
    std::string file = fileBytes(TALVEX_XSD_PATH);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(embeddedSchema(), file);
    // Both lookups use different casings of type and name, and must find the same resource.
    EXPECT_EQ(platform::findResource("XSD", "TALVEX.XSD"), platform::findResource("xsd", "talvex.XSD"));
    // Exactly one resource of type XSD is embedded.
    EXPECT_EQ(platform::resourcesOfType("XSD").size(), 1u);
}

TEST(TalvexSchema, TextLayout) {
    std::string text = embeddedSchema();
    ASSERT_FALSE(text.empty());
    std::vector<std::string> lines = crlfLines(text);
    // Since the next check confirms the text ends in CRLF, no unterminated tail was added, so all
    // 981 lines were terminated.
    ASSERT_EQ(lines.size(), 981u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find_first_of("\r\n"), std::string::npos) << "line " << i + 1;
    // Every byte must be 7-bit ASCII.
    for (unsigned char ch : text) ASSERT_LT(ch, 0x80);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(lines[1], "<?ardo interface=\"Talvex\" version=\"1.5\"?>");
    EXPECT_EQ(lines[2], "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">");
    EXPECT_EQ(lines[3], "<!-- generated on Tue Oct 25 15:03:16 2005 -->");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "\t<xsd:complexType name=\"ErrorType\">");
    EXPECT_EQ(lines[6], "\t\t<xsd:attribute name=\"Type\" type=\"xsd:string\" use=\"required\"/>");
    EXPECT_EQ(lines[975], " <xsd:element name=\"ThreadSequenceMember\" type=\"ThreadSequenceMemberType\"/>");
    EXPECT_EQ(lines[978], " <xsd:element name=\"QoSProperties\" type=\"QoSPropertiesType\"/>");
    EXPECT_EQ(lines[979], "");
    EXPECT_EQ(lines[980], "</xsd:schema>");

    // rfind with position 0 is a starts-with test: top-level complex types are counted by their
    // tab prefix and elements by their single-space prefix.
    size_t types = 0, elements = 0;
    for (const std::string& l : lines) {
        types += l.rfind("\t<xsd:complexType name=\"", 0) == 0;
        elements += l.rfind(" <xsd:element ", 0) == 0;
    }
    EXPECT_EQ(types, 42u);
    EXPECT_EQ(elements, 4u);
    // Abstract classes have no type.
    for (const char* abstract : {"TriggerType", "TalvexObjectType", "ComponentAssignmentType", "ResourceType",
                                 "ComponentInstanceType", "EventPortType"})
        EXPECT_EQ(text.find(std::string("name=\"") + abstract + "\""), std::string::npos) << abstract;
}

// Validation of small documents against the carried schema.
class TalvexSchemaValidation : public ::testing::Test {
protected:
    // Skips the validation tests when xmllint cannot be run, and otherwise writes the embedded
    // schema into the temporary directory.
    void SetUp() override {
        if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
        schema = dir.file("TALVEX.XSD");
        std::ofstream(schema, std::ios::binary) << embeddedSchema();
    }

    // Each call writes a new numbered file so cases never overwrite each other, prepends an XML
    // declaration, and returns whether xmllint exits with status 0; --nonet keeps it off the
    // network and all output is discarded.
    bool validates(const std::string& body) {
        std::string doc = dir.file("doc" + std::to_string(++count) + ".xml");
        std::ofstream(doc, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << body;
        std::string cmd = "xmllint --noout --nonet --schema '" + schema + "' '" + doc + "' >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }

    // The eight attributes every TalvexObject carries.
    static std::string common(const std::string& id) {
        return "guid=\"\" name=\"" + id + "\" creator=\"\" creationDate=\"\" lastModifier=\"\" lastModDate=\"\" "
               "locked=\"false\" locker=\"\" _id=\"" + id + "\"";
    }
    // Children are inserted verbatim, so the order given is the order in the document, which the
    // schema checks.
    static std::string processor(const std::string& children, const std::string& extra = "") {
        return "<Processor " + common("p") + " id=\"1\" capacity=\"1.5\" resourceType=\"\" acc_ctl=\"\"" + extra + ">" +
               children + "</Processor>";
    }
    // Wraps the processors in the RootFolder, System and Network chain that a valid document
    // needs.
    static std::string document(const std::string& processors) {
        return "<RootFolder " + common("r") + "><System " + common("s") + " timeUnit=\"ms\"><Network " + common("n") +
               ">" + processors + "</Network></System></RootFolder>\n";
    }
    static std::string process() { return "<Process " + common("pr") + "/>"; }
    static std::string supportSW(const std::string& id = "sw") {
        return "<SupportSW " + common(id) + " capacity=\"0\" resourceType=\"\" acc_ctl=\"\" swimpl=\"\" swType=\"\"/>";
    }

    langtest::TempDir dir;
    std::string schema;
    int count = 0;
};

TEST_F(TalvexSchemaValidation, AcceptsAValidDocument) {
    EXPECT_TRUE(validates(document(processor(process() + supportSW()))));
    // A RootFolder with no children validates as well.
    EXPECT_TRUE(validates("<RootFolder " + common("r") + "/>\n"));
}

TEST_F(TalvexSchemaValidation, RejectsInvalidDocuments) {
    struct Case {
        const char* what;
        std::string body;
    };
    // Each body differs from a valid document in one respect, named by its label.
    const Case cases[] = {
        {"no SupportSW", document(processor(process()))},
        {"two SupportSW", document(processor(process() + supportSW("sw1") + supportSW("sw2")))},
        {"no Process", document(processor(supportSW()))},
        {"children out of name order", document(processor(supportSW() + process()))},
        {"a Processor as the document element", processor(process() + supportSW()) + "\n"},
        {"a required attribute missing",
         "<RootFolder guid=\"\" name=\"\" creator=\"\" creationDate=\"\" lastModifier=\"\" lastModDate=\"\" "
         "locked=\"false\" _id=\"r\"/>\n"},
        {"a required reference missing",
         document(processor(process() + supportSW() + "<SystemMode " + common("m") + " faultMode=\"false\"/>"))},
        {"an abstract class as element", "<TalvexObject " + common("t") + "/>\n"},
    };
    // The label is printed for any case that validates anyway.
    for (const Case& c : cases) EXPECT_FALSE(validates(c.body)) << c.what;
}

}  // namespace
