// End-to-end tests: the real program translates models into XML documents in
// a test's own folder; the documents are read back through the XML backend
// and validated by xmllint.
//
// The test process and the program both run with PATH empty and a current
// folder that holds no schema, so every schema lookup ends at the schema the
// program carries.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "translator_fixture.h"

namespace e2e {

using translator_test::ProgramRun;
using translator_test::TempDir;

struct CommandRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program (absolute path first) in the folder; its output is caught
// in files under `scratch`.
CommandRun runCommand(const std::vector<std::string>& argv, const std::string& folder, const std::string& scratch);

// A backend, by the extension of the model's file and the meta locator a
// new model takes.
struct Backend {
    const char* name;
    const char* extension;
    const char* metaLocator;
};
extern const Backend kMem, kXml, kQarn;
inline void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

// An object's String attribute "name", and its path of class[name] steps
// from the root, as the lines of describeModel name it (but for the numbers
// they give siblings of one class and name).
std::string nameOf(const Ardo::ObjectHandle& o);
std::string pathOf(const Ardo::ObjectHandle& o);

// One line per object of the model under `root`: its path of class[name]
// steps, its attribute values (guid left out: it is the object's id in the
// run that wrote it), per association role the sorted paths of its peers
// (of its link objects over an association class), a link object's ends, and
// the archetype it derives from. Sorted, so two models compare as lists.
// Siblings of one class and name get "#1", "#2", ... after their step, in
// the order of their content, so that a link names which of them it reaches.
std::vector<std::string> describeModel(const Ardo::ObjectHandle& root);

// describeModel's lines, and each object of the model with its path there,
// sorted by path: the same position in two equal models' lists is the same
// object, whatever the backends' unique ids. `view`, when given, turns each
// attribute value as a line would write it into the text the line shows.
struct ModelDescription {
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, Ardo::ObjectHandle>> objects;
    // For each object, whether nothing the description shows tells it apart
    // from another: its number among alike siblings (or one of its
    // ancestors') was given by hand, and its path may name the other in an
    // equal model.
    std::vector<bool> alike;
};
using AttributeView =
    std::function<std::string(const Ardo::ObjectHandle& object, const Uml::Attribute& attribute, std::string text)>;
ModelDescription describeModelWithObjects(const Ardo::ObjectHandle& root, const AttributeView& view = nullptr);

// describeModel of the Cormel model in the file, opened through the backend
// its name picks.
std::vector<std::string> describeFile(const std::string& path);

// The lines of `a` missing from `b`, for failure messages.
std::string linesMissingFrom(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The model of a MEM file copied into a new XML model document, which names
// "Cormel.xsd" as its schema (that must be in reach).
void copyIntoDocument(const std::string& memFile, const std::string& document);

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The program on the input (a name in the work folder, or an absolute
    // path), writing `output` in the work folder.
    ProgramRun translate(const std::string& input, const std::string& output);
    // As translate, expecting success.
    ProgramRun translateOk(const std::string& input, const std::string& output);
    // xmllint's schema validation of a document in the work folder against
    // the checked-in schema file.
    CommandRun xmllint(const std::string& document);
    // A document in the work folder opened through the XML backend.
    translator_test::Output& open(const std::string& document);
    // ArdoSchema run in the work folder.
    CommandRun schemaTool(const std::vector<std::string>& args);
    // The Cormel schema written by ArdoSchema in the work folder, copied into
    // the test's own folder too, where the test creates documents.
    std::string cormelSchema();

    std::string modelPath() const { return dir.file("model.qarn.mem"); }

    TempDir dir;

private:
    std::vector<std::unique_ptr<translator_test::Output>> opened_;
    std::string oldPath_;
    std::string oldCwd_;
};

}  // namespace e2e
