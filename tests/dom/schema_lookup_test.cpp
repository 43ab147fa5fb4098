// Where schemas come from and what is read from their instruction.
#include "ardodom/schema_lookup.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include "ardodom/project_folder.h"
#include "ardodom/xerces_support.h"
#include "dom_test_support.h"
#include "platform/resources.h"

using namespace Ardo::ArdoDom;
using ArdoTest::messageOf;
using domtest::testSchema;
using domtest::writeFile;

namespace {

const char* const resourceText =
    "<?xml version=\"1.0\"?>\n<?ardo interface=\"FromResource\" version=\"1.0\"?>\n<schema/>\n";
// Registered under the upper-case name LOOKUPTEST.XSD, so lookups of "LookupTest.xsd" reach it
// only if resource names are matched without regard to case. The length comes from strlen, so no
// terminating NUL becomes part of the resource.
platform::ResourceRegistration embedded("XSD", "LOOKUPTEST.XSD", resourceText, std::strlen(resourceText));

// Puts the given instructions between the XML declaration and the root. For example,
// schemaWith("") gives "<?xml version=\"1.0\"?>\n<schema/>", a schema with no ardo instruction at
// all.
std::string schemaWith(const std::string& instructions) {
    return "<?xml version=\"1.0\"?>\n" + instructions + "<schema/>";
}

// Resolves one name by system id alone, with no public id, on a fresh resolver. Both are kept so
// the test can read the resolver's metadata after the lookup. The returned source is owned here.
struct Lookup {
    explicit Lookup(const std::string& name, bool stringMode = false) {
        // String mode has to be set before resolveEntity, because construction makes the only
        // lookup this resolver ever does.
        resolver.setStringMode(stringMode);
        source.reset(resolver.resolveEntity(nullptr, toX(name).c_str()));
    }
    DomSchemaResolver resolver;
    std::unique_ptr<xercesc::InputSource> source;
};

class DomSchemaLookup : public domtest::DomTest {};

TEST_F(DomSchemaLookup, EmbeddedSchemasAreFoundIgnoringCase) {
    Lookup lookup("LookupTest.xsd");
    ASSERT_TRUE(lookup.source);
    EXPECT_TRUE(lookup.resolver.metaFound());
    EXPECT_EQ(lookup.resolver.interfaceName(), "FromResource");
    EXPECT_EQ(lookup.resolver.schemaVersion(), "1.0");
    // In string mode even the embedded schema yields a null source.
    EXPECT_FALSE(Lookup("LookupTest.xsd", true).source) << "string mode supplies nothing";
}

TEST_F(DomSchemaLookup, ReadableFilesComeBeforeEmbeddedSchemas) {
    writeFile("LookupTest.xsd", schemaWith("<?ardo interface=\"FromFile\" version=\"2\"?>"));
    // Each pass uses a fresh resolver, so the second pass shows the file is found again rather
    // than just once.
    for (int i = 0; i < 2; ++i) {
        Lookup lookup("LookupTest.xsd");
        ASSERT_TRUE(lookup.source);
        EXPECT_EQ(lookup.resolver.interfaceName(), "FromFile");
    }
    // File names are case-sensitive: the embedded schema answers this one.
    EXPECT_EQ(Lookup("LOOKUPTEST.XSD").resolver.interfaceName(), "FromResource");
}

// The folder named S.xsd in a has to be passed over, because only a readable file counts as a
// schema.
TEST_F(DomSchemaLookup, PathEntriesInOrder) {
    ASSERT_EQ(::mkdir("a", 0700), 0);
    ASSERT_EQ(::mkdir("b", 0700), 0);
    ASSERT_EQ(::mkdir("a/S.xsd", 0700), 0);  // a folder is no schema
    writeFile("b/S.xsd", "b");
    ASSERT_EQ(::mkdir("c", 0700), 0);
    writeFile("c/S.xsd", "c");
    ::setenv("PATH", (dir_ + "/missing::" + dir_ + "/a:" + dir_ + "/b:" + dir_ + "/c").c_str(), 1);
    // The walk runs over missing, the empty entry (the current folder, which holds no S.xsd), then
    // a, which holds only a folder, and stops at b. The file in c is never reached.
    EXPECT_EQ(DomSchemaResolver::findInPath("S.xsd"), dir_ + "/b/S.xsd");
    // A name found in no entry gives the empty string, not an exception.
    EXPECT_EQ(DomSchemaResolver::findInPath("T.xsd"), "");
    // A separator with nothing after it ends the walk.
    ::setenv("PATH", (dir_ + "/a:").c_str(), 1);
    EXPECT_EQ(DomSchemaResolver::findInPath("S.xsd"), "");
    // An empty entry is the current directory.
    writeFile("U.xsd", "u");
    ::setenv("PATH", ":", 1);
    // With PATH ":" the entry before the separator is empty, so the current folder is searched.
    // The result is then the bare name, with no folder in front of it.
    EXPECT_EQ(DomSchemaResolver::findInPath("U.xsd"), "U.xsd");
}

TEST_F(DomSchemaLookup, AProjectFolderIsTheOnlyPlaceSearched) {
    ASSERT_EQ(::mkdir("project", 0700), 0);
    ASSERT_EQ(::mkdir("elsewhere", 0700), 0);
    writeFile("Here.xsd", schemaWith(""));
    writeFile("elsewhere/Path.xsd", schemaWith(""));
    writeFile("project/Inside.xsd", schemaWith("<?ardo interface=\"P\" version=\"1\"?>"));
    ::setenv("PATH", (dir_ + "/elsewhere").c_str(), 1);
    // Without a project folder, PATH reaches Path.xsd. So when it is refused inside the scope
    // below, the scope is the cause.
    ASSERT_TRUE(Lookup("Path.xsd").source);
    {
        // Inside the scope, the embedded resource, the current folder and PATH are all passed
        // over.
        ProjectFolderScope scope(dir_ + "/project");
        EXPECT_FALSE(Lookup("LookupTest.xsd").source);
        EXPECT_FALSE(Lookup("Here.xsd").source);
        EXPECT_FALSE(Lookup("Path.xsd").source);
        Lookup inside("Inside.xsd");
        EXPECT_TRUE(inside.source);
        EXPECT_EQ(inside.resolver.interfaceName(), "P");
    }
    // Leaving the scope clears the project folder back to empty.
    EXPECT_EQ(projectFolder(), "");
}

// Only an instruction whose target is exactly "ardo" counts: "other" and "ardoo" are skipped. A
// missing attribute reads as empty. A value whose closing quote never comes ends where the
// instruction ends.
TEST_F(DomSchemaLookup, TheInstruction) {
    struct Case {
        std::string instructions;
        bool found;
        std::string interface, version;
    };
    const Case cases[] = {
        {"", false, "", ""},
        {"<?other interface=\"X\"?><?ardo interface=\"Second\" version=\"3\"?>", true, "Second", "3"},
        {"<?ardo version=\"1.5\"?>", true, "", "1.5"},
        {"<?ardo interface=\"Open?>", true, "Open", ""},
        {"<?ardoo interface=\"X\" version=\"1\"?>", false, "", ""},
    };
    for (const Case& c : cases) {
        writeFile("I.xsd", schemaWith(c.instructions));
        Lookup lookup("I.xsd");
        // Each case still resolves to a source, so a schema without the instruction is served
        // anyway, just with metaFound false.
        ASSERT_TRUE(lookup.source) << c.instructions;
        EXPECT_EQ(lookup.resolver.metaFound(), c.found) << c.instructions;
        EXPECT_EQ(lookup.resolver.interfaceName(), c.interface) << c.instructions;
        EXPECT_EQ(lookup.resolver.schemaVersion(), c.version) << c.instructions;
    }
}

TEST_F(DomSchemaLookup, SchemasThatAreNoXmlDocuments) {
    writeFile("Broken.xsd", "<schema>");
    // The schema is parsed during resolution. The error message names both the requested name and
    // the full path, with the line and column where parsing failed.
    EXPECT_EQ(messageOf([] { Lookup("Broken.xsd"); }),
              "Error during parsing DTD/XSD: 'Broken.xsd'. Exception message is: Error at file '" + dir_ +
                  "/Broken.xsd', line 1, column 9. Message: input ended before all started tags were ended; last tag "
                  "started is 'schema'");
}

TEST_F(DomSchemaLookup, UnansweredReferencesAreLocalFilesOnly) {
    DomSchemaResolver resolver;
    // With no local fallback set, a name that no lookup finds gives null rather than an exception.
    EXPECT_EQ(resolver.resolveEntity(nullptr, u"http://example.invalid/S.xsd"), nullptr);
    // Once a fallback folder is set, a name with any URL scheme, file: included, throws instead of
    // being read.
    resolver.setLocalFallback(dir_);
    for (const char* url : {"http://example.invalid/S.xsd", "file:///etc/hosts", "ftp://x/y"})
        EXPECT_EQ(messageOf([&] { resolver.resolveEntity(nullptr, toX(url).c_str()); }),
                  std::string("Refusing to read '") + url + "': only local files are read");
    // A plain name that is absent from the fallback folder still gives null.
    EXPECT_EQ(resolver.resolveEntity(nullptr, u"absent.xsd"), nullptr);
    // What the lookup leaves open is read from the document's folder only.
    resolver.setStringMode(true);
    // Absolute paths are refused, and so is climbing out with "..", whether the separator is a
    // slash or a backslash.
    for (const char* outside : {"/etc/hostname", "../x.xsd", "a/../../x.xsd", "a\\..\\..\\x.xsd"})
        EXPECT_EQ(messageOf([&] { resolver.resolveEntity(nullptr, toX(outside).c_str()); }),
                  std::string("Refusing to read '") + outside +
                      "': a document names its files relative to its folder, without \"..\"");
    EXPECT_FALSE(hasUrlScheme("sub/file.xsd"));
    // A colon that comes after a slash does not make a scheme.
    EXPECT_FALSE(hasUrlScheme("/abs:olute"));
}

// A schema grammar request is served. An external entity is refused unless expectExternalSubset
// has named it.
TEST_F(DomSchemaLookup, APassRequestsOnlyItsSchemaAndDocumentTypeDefinition) {
    writeFile("S.dtd", "<!ELEMENT Root EMPTY>\n");
    writeFile("S.xsd", schemaWith(""));
    DomSchemaResolver resolver;
    resolver.setStringMode(true);
    resolver.setLocalFallback(dir_);
    using Id = xercesc::XMLResourceIdentifier;
    // Owning the result means each served source is freed at the end of its statement.
    auto ask = [&](Id::ResourceIdentifierType type, const char16_t* systemId) {
        Id id(type, systemId);
        return std::unique_ptr<xercesc::InputSource>(resolver.resolveEntity(&id));
    };
    const std::string refused = "': documents may not refer to external entities";
    EXPECT_TRUE(ask(Id::SchemaGrammar, u"S.xsd"));
    EXPECT_EQ(messageOf([&] { ask(Id::ExternalEntity, u"S.dtd"); }), "Refusing to read 'S.dtd" + refused);
    // Once the document type names it, its definition is read, once.
    resolver.expectExternalSubset(u"S.dtd");
    // Naming S.dtd does not open the door for any other name.
    EXPECT_EQ(messageOf([&] { ask(Id::ExternalEntity, u"S.xsd"); }), "Refusing to read 'S.xsd" + refused);
    EXPECT_TRUE(ask(Id::ExternalEntity, u"S.dtd"));
    // A second request for the same definition is refused: the expectation was used up by the
    // first.
    EXPECT_EQ(messageOf([&] { ask(Id::ExternalEntity, u"S.dtd"); }), "Refusing to read 'S.dtd" + refused);
    // A request whose resource type is unknown is refused as well.
    EXPECT_EQ(messageOf([&] { ask(Id::UnKnown, u"S.dtd"); }), "Refusing to read 'S.dtd" + refused);
}

}  // namespace
