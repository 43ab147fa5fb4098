// The generated schema and DTD describe the documents the XML backend
// writes: a document of the test diagram that uses every kind of value, both
// kinds of link, a role named in "__child_as" and archetype copies is written
// against the schema, opened again (the parser validates it) and checked by
// xmllint against the schema and, with a document type in place of the schema
// reference, against the DTD.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "ardo/schema_generators.h"
#include "ardodom/dom_data_network.h"
#include "temp_folder.h"
#include "test_diagram.h"

namespace {

using Ardo::ObjectHandle;

class GeneratedSchemaDocuments : public ::testing::Test {
protected:
    std::unique_ptr<Ardo::ArdoDom::DomDataNetwork> network() const {
        return std::make_unique<Ardo::ArdoDom::DomDataNetwork>(*d.descriptor, nullptr);
    }

    const testsupport::TestDiagram& d = testsupport::testDiagram(true);

private:
    ArdoTest::TempFolder folder_;
    // The only schema in reach is the generated one.
    ArdoTest::WorkingFolder working_{folder_.path()};
};

ObjectHandle make(ObjectHandle parent, const ::Uml::Class& cls, const std::string& name,
                  const ObjectHandle& archetype = Ardo::null) {
    ObjectHandle o = parent.CreateChildOfClass(cls, archetype, true);
    o.SetStrValue("name", name);
    return o;
}

// xmllint's verdict on a document in the current folder; empty when valid.
std::string lint(const std::string& option, const std::string& schema, const std::string& document) {
    const std::string command = std::string(XMLLINT_PROGRAM) + " --noout " + option + " " + schema + " " + document +
                                " > lint.txt 2>&1";
    return std::system(command.c_str()) == 0 ? "" : ArdoTest::readFile("lint.txt");
}

TEST_F(GeneratedSchemaDocuments, WrittenDocumentsValidate) {
    std::ostringstream schema, dtd;
    Ardo::generateXsd(d.diagram, schema, false);
    Ardo::generateDtd(d.diagram, dtd);
    ArdoTest::writeFile("SealedTestDiagram.xsd", Ardo::schemaFileText(schema.str()));
    ArdoTest::writeFile("SealedTestDiagram.dtd", Ardo::schemaFileText(dtd.str()));

    {
        auto n = network();
        n->CreateNew("model.xml", "SealedTestDiagram.xsd", d.Root, Ardo::CHANGES_PERSIST_ALWAYS);
        ObjectHandle root = n->GetRootObject();
        ObjectHandle box = make(root, d.Box, "box");
        ObjectHandle item = make(root, d.Item, "item");
        item.setIntegerAttribute(d.size, -12);
        item.setRealAttribute(d.weight, 2.5);
        item.setBooleanAttribute(d.flag, true);
        item.setStringAttribute(d.tags, "a\\;b;c;");
        item.setStringAttribute(d.note, "a note");
        ObjectHandle sub = make(item, d.Item, "sub");
        make(box, d.Item, "boxed");
        item.setAssociation(d.next, {sub});
        item.setAssociation(d.ref, {box});
        ObjectHandle link = make(root, d.Link, "link");
        link.setAssociation(d.src, {item}, Ardo::TARGETFROMCLASS);
        link.setAssociation(d.dst, {box}, Ardo::TARGETFROMCLASS);
        // Root holds a Diamond both as a left and as a right: its element
        // names the role.
        ObjectHandle diamond(Ardo::createWithArchetype(d.Diamond, root, d.lefts, nullptr, false));
        ObjectHandle right = make(root, d.Right, "right");
        diamond.setAssociation(d.toRight, {right});
        ObjectHandle derived = make(root, d.Item, "derived", item);
        n->CloseWithUpdate();
    }
    std::string document = ArdoTest::readFile("model.xml");
    for (const char* expected : {"__child_as=\"lefts\"", "_archetype=", "_derived=", "src_end_=", "<note>"})
        EXPECT_NE(document.find(expected), std::string::npos) << expected << " in\n" << document;

    auto n = network();
    n->OpenExisting("model.xml", "", Ardo::CHANGES_LOST_DEFAULT);
    ObjectHandle root = n->GetRootObject();
    EXPECT_EQ(root.GetChildrenOfKind(d.Item).size(), 2u);
    EXPECT_EQ(root.GetChildrenOfKind(d.Diamond).size(), 1u);
    n->CloseNoUpdate();

    EXPECT_EQ(lint("--schema", "SealedTestDiagram.xsd", "model.xml"), "");

    // A DTD can not name the schema attributes of the root: the DTD's copy
    // of the document names its document type instead.
    const std::string rootTag =
        "<Root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"SealedTestDiagram.xsd\">";
    ASSERT_EQ(document.find(rootTag), 0u) << document;
    ArdoTest::writeFile("model.dtd.xml", "<!DOCTYPE Root SYSTEM \"SealedTestDiagram.dtd\">\r\n<Root>" +
                                             document.substr(rootTag.size()));
    EXPECT_EQ(lint("--dtdvalid", "SealedTestDiagram.dtd", "model.dtd.xml"), "");
}

}  // namespace
