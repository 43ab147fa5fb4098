// Shared pieces of the XML backend's tests: a private working folder per
// test (the current directory and PATH point at it), file helpers, and
// networks of the test diagram.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ardodom/dom_data_network.h"
#include "message_of.h"
#include "temp_folder.h"
#include "test_diagram.h"

namespace domtest {

using ArdoTest::readFile;
using ArdoTest::writeFile;

inline bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The names in a folder, sorted, separated by blanks.
inline std::string folderContents(const std::string& folder = ".") {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

// Runs f on a thread with a small stack (256 KiB) and passes on what it
// throws: a walk that recursed once per level of a deep tree or a long chain
// of copies would overflow it.
inline void onSmallStack(const std::function<void()>& f) {
    struct Call {
        const std::function<void()>* f;
        std::exception_ptr error;
    } call{&f, nullptr};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        auto* c = static_cast<Call*>(p);
        try {
            (*c->f)();
        } catch (...) {
            c->error = std::current_exception();
        }
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &call), 0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    if (call.error) std::rethrow_exception(call.error);
}

inline std::string dataFile(const std::string& name) { return std::string(ARDO_DOM_TEST_DATA) + "/" + name; }

// The schema of the sealed test diagram, with the texts replaced.
inline std::string testSchema(const std::string& from = "", const std::string& to = "") {
    std::string text = readFile(dataFile("SealedTestDiagram.xsd"));
    if (!from.empty()) text.replace(text.find(from), from.size(), to);
    return text;
}

// A model document of the test diagram around the body, naming its schema.
inline std::string document(const std::string& body, const std::string& rootAttributes = "",
                            const std::string& schema = "SealedTestDiagram.xsd") {
    return "<Root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"" + schema +
           "\"" + rootAttributes + ">" + body + "</Root>";
}

// A named child, as a caller makes one.
inline Ardo::ObjectHandle make(const Ardo::ObjectHandle& parent, const ::Uml::Class& cls, const std::string& name,
                               const ::Uml::CompositionChildRole& role = Ardo::noChildRole) {
    Ardo::ObjectHandle o(Ardo::createWithArchetype(cls, parent, role, nullptr, false));
    o.SetStrValue("name", name);
    return o;
}
// A named derived object (subtype) or instance of the archetype.
inline Ardo::ObjectHandle derive(const Ardo::ObjectHandle& parent, const Ardo::ObjectHandle& archetype, bool subtype,
                                 const std::string& name) {
    Ardo::ObjectHandle o(Ardo::createWithArchetype(archetype.type(), parent, Ardo::noChildRole,
                                                   archetype.implementation(), subtype));
    o.SetStrValue("name", name);
    return o;
}

// Each test works in a fresh folder that is the current directory, with
// PATH empty, so that schema lookups see only what the test puts there.
class DomTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ardodomXXXXXX";
        dir_ = pattern;
        ASSERT_NE(::mkdtemp(&dir_[0]), nullptr);
        working_ = std::make_unique<ArdoTest::WorkingFolder>(dir_);
    }
    void TearDown() override {
        working_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void putSchema(const std::string& name = "SealedTestDiagram.xsd", const std::string& text = testSchema()) {
        writeFile(name, text);
    }

    const testsupport::TestDiagram& d = testsupport::testDiagram(true);

    std::unique_ptr<Ardo::ArdoDom::DomDataNetwork> network() const {
        return std::make_unique<Ardo::ArdoDom::DomDataNetwork>(*d.descriptor, nullptr);
    }
    // A new document in the current folder, schema present, nothing saved
    // unless the test closes with update.
    std::unique_ptr<Ardo::ArdoDom::DomDataNetwork> created(const std::string& name = "model.xml") {
        putSchema();
        auto n = network();
        n->CreateNew(name, "SealedTestDiagram.xsd", d.Root, Ardo::CHANGES_LOST_DEFAULT);
        return n;
    }

    // The text written to the file in the current folder and opened, its
    // changes lost.
    std::unique_ptr<Ardo::ArdoDom::DomDataNetwork> opened(const std::string& text,
                                                          const std::string& file = "doc.xml") {
        writeFile(file, text);
        auto n = network();
        n->OpenExisting(file, "", Ardo::CHANGES_LOST_DEFAULT);
        return n;
    }

    std::string dir_;
    std::unique_ptr<ArdoTest::WorkingFolder> working_;
};

}  // namespace domtest
