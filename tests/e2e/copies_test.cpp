// Models copied from one backend into another: network assignment between
// any two backends, and projects of the modeling environment copied into new
// ones.
#include <sys/stat.h>

#include "ardo/copier.h"
#include "cormel.h"
#include "e2e_models.h"
#include "e2e_support.h"

namespace e2e {
namespace {

using translator_test::readFile;
using translator_test::writeFile;

// A backend, by the extension of the model's file and the meta locator a
// new model takes.
struct Backend {
    const char* name;
    const char* extension;
    const char* metaLocator;
};
const Backend kMem{"Mem", ".qarn.mem", ""};
const Backend kXml{"Xml", ".qarn.xml", "Cormel.xsd"};
const Backend kQarn{"Qarn", ".qarn", "Cormel"};

// A project of the modeling environment over its root folder's content.
std::string project(const std::string& content) {
    return "<qarn paradigm=\"Cormel\" version=\"1.00\">\n  <folder kind=\"RootFolder\" name=\"Types\">" + content +
           "  </folder>\n</qarn>\n";
}

// A component type, a subtype of it with a value and objects of its own, and
// an instance: values, links and derived objects that every backend holds
// alike.
std::string typesProject() {
    return project("\n    <folder kind=\"ComponentTypes\" name=\"ComponentTypes\">" + sensorTypes(false) +
                   "\n    </folder>\n");
}

class Copies : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        cormelSchema();  // in reach of the XML documents
    }

    static void create(Ardo::DispatchingDataNetwork& n, const std::string& path, const Backend& backend) {
        n.CreateNew(path, backend.metaLocator, Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
    }

    // The model of one file copied by the copier into a new file of the
    // backend, written only when the copy succeeds; the copy's description,
    // taken before it is written.
    static std::vector<std::string> copyModel(const std::string& from, const std::string& to,
                                              const Backend& backend) {
        Ardo::DispatchingDataNetwork source(Cormel::diagram), target(Cormel::diagram);
        source.OpenExisting(from, "", Ardo::CHANGES_LOST_DEFAULT);
        create(target, to, backend);
        Ardo::AssociationMap copies;
        Ardo::copyObjectHierarchy(source.GetRootObject().implementation(), target.GetRootObject().implementation(),
                                  target.backendNetwork(), copies);
        std::vector<std::string> copy = describeModel(target.GetRootObject());
        target.CloseWithUpdate();
        source.CloseNoUpdate();
        return copy;
    }

    // The project text kept in a file of the backend named `stem` and the
    // backend's extension.
    std::string keep(const std::string& projectText, const Backend& backend, const std::string& stem) {
        const std::string written = dir.file(stem + ".qarn");
        writeFile(written, projectText);
        if (&backend == &kQarn) return written;
        const std::string path = dir.file(stem + backend.extension);
        copyModel(written, path, backend);
        return path;
    }

    static std::vector<std::string> describeFile(const std::string& path) {
        Ardo::DispatchingDataNetwork n(Cormel::diagram);
        n.OpenExisting(path, "", Ardo::CHANGES_LOST_DEFAULT);
        std::vector<std::string> lines = describeModel(n.GetRootObject());
        n.CloseNoUpdate();
        return lines;
    }
};

// Two models alike, or the lines that tell them apart.
::testing::AssertionResult sameModel(const std::vector<std::string>& copy, const std::vector<std::string>& source) {
    if (copy == source) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "only in the copy:\n"
                                         << linesMissingFrom(copy, source) << "only in the source:\n"
                                         << linesMissingFrom(source, copy);
}

struct BackendPair {
    const Backend* from;
    const Backend* to;
};

void PrintTo(const BackendPair& c, std::ostream* os) { *os << c.from->name << "To" << c.to->name; }

class NetworkAssignment : public Copies, public ::testing::WithParamInterface<BackendPair> {};

// Assigning one network to another copies the content into the assigned
// network's own backend: the output holds the copy once closed, and the
// input, opened with its changes lost, is neither written nor touched.
TEST_P(NetworkAssignment, CopiesIntoItsOwnBackendAndLeavesTheInputAlone) {
    const std::string input = keep(typesProject(), *GetParam().from, "in");
    const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, input.c_str(), longAgo, 0), 0);
    const std::string bytes = readFile(input);
    const std::vector<std::string> source = describeFile(input);
    const std::string output = dir.file(std::string("out") + GetParam().to->extension);
    {
        Ardo::DispatchingDataNetwork in(Cormel::diagram), out(Cormel::diagram);
        in.OpenExisting(input, "", Ardo::CHANGES_LOST_DEFAULT);
        create(out, output, *GetParam().to);
        out = in;
        out.CloseWithUpdate();
        in.CloseNoUpdate();
    }
    EXPECT_EQ(readFile(input), bytes);
    struct stat st;
    ASSERT_EQ(stat(input.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, longAgo[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    EXPECT_TRUE(sameModel(describeFile(output), source));
}

const BackendPair kPairs[] = {{&kMem, &kMem}, {&kMem, &kXml},  {&kMem, &kQarn},  {&kXml, &kMem}, {&kXml, &kXml},
                              {&kXml, &kQarn}, {&kQarn, &kMem}, {&kQarn, &kXml}, {&kQarn, &kQarn}};

INSTANTIATE_TEST_SUITE_P(Backends, NetworkAssignment, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<BackendPair>& info) {
                             return std::string(info.param.from->name) + "To" + info.param.to->name;
                         });

// The roots of two projects have the same unique id (the environment numbers
// objects per file): the copy is told apart from an assignment of a network
// to itself all the same.
TEST_F(Copies, AProjectCopiedIntoANewProject) {
    writeFile(dir.file("plant.qarn"), readFile(PLANT_PROJECT));
    const std::vector<std::string> source = describeFile(dir.file("plant.qarn"));
    ASSERT_EQ(source.size(), 69u);
    {
        Ardo::DispatchingDataNetwork in(Cormel::diagram), out(Cormel::diagram);
        in.OpenExisting(dir.file("plant.qarn"), "", Ardo::CHANGES_LOST_DEFAULT);
        create(out, dir.file("copy.qarn"), kQarn);
        ASSERT_EQ(out.GetRootObject(), in.GetRootObject());  // by unique id
        *out.backendNetwork() = *in.backendNetwork();
        out.CloseWithUpdate();
        in.CloseNoUpdate();
    }
    EXPECT_TRUE(sameModel(describeFile(dir.file("copy.qarn")), source));
}

}  // namespace
}  // namespace e2e
