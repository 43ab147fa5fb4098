// A new object is passed on to the copies of its parent. Where one of those
// copies lies inside what is derived, moved or set as a child, the copy it
// gets would hold another, and the copying would never end: every backend
// refuses such a change before anything changes, its own document and ids
// included. A copy that never ends shows here as a test that runs out of its
// time.
#include <functional>

#include "cormel.h"
#include "in_every_backend.h"

namespace e2e {
namespace {

class CopyPlaces : public InEveryBackend {
protected:
    // X holding x; x1, a subtype of x; Y holding y, an instance of x; Y2
    // holding y2, a subtype of x1: x's copies y and y2 lie inside Y and Y2.
    void SetUp() override {
        InEveryBackend::SetUp();
        load(kEmptyProject);
        ObjectHandle parameters = make(root(), Cormel::Parameters::metaClass, "P");
        const Uml::Class& compound = Cormel::CompoundParameter::metaClass;
        ObjectHandle x = make(make(parameters, compound, "X"), compound, "x");
        ObjectHandle x1 = derive(parameters, x, true, "x1");
        derive(make(parameters, compound, "Y"), x, false, "y");
        derive(make(parameters, compound, "Y2"), x1, true, "y2");
        reopen();
    }

    // The unique ids of the model's objects, in the order of their paths.
    std::vector<uint32_t> ids() const {
        std::vector<uint32_t> found;
        for (const auto& [path, object] : describeModelWithObjects(root()).objects) found.push_back(object.uniqueId());
        return found;
    }
};

TEST_P(CopyPlaces, WhereACopyWouldReachItselfTheChangeIsRefused) {
    const std::string derived =
        "An archetype can not be derived or instantiated below an archetype of an object in its own subtree";
    const std::string moved = "An object can not be moved inside its own archetype";
    // The environment refuses in its own terms (a move names its cause before them).
    const std::string environment = "DRAVO error: 80047007";
    const struct Case {
        const char* name;
        std::function<void()> change;
        std::string refusal;
    } cases[] = {
        {"a subtype of Y below x", [&] { derive(at("P/X/x"), at("P/Y"), true, "Z"); }, derived},
        {"an instance of Y below x", [&] { derive(at("P/X/x"), at("P/Y"), false, "Z"); }, derived},
        {"a subtype of Y2 below x, through x1", [&] { derive(at("P/X/x"), at("P/Y2"), true, "Z"); }, derived},
        {"Y moved below x", [&] { move(at("P/Y"), at("P/X/x")); }, moved},
        {"Y2 moved below x, through x1", [&] { move(at("P/Y2"), at("P/X/x")); }, moved},
        {"Y set as x's child", [&] { setChildren(at("P/X/x"), {at("P/Y")}); }, moved},
        {"Y2 set as x's child, through x1", [&] { setChildren(at("P/X/x"), {at("P/Y2")}); }, moved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string written = readFile(path_);
        const std::vector<std::string> before = describeModel(root());
        const std::vector<uint32_t> idsBefore = ids();
        const std::string message = messageOf(c.change);
        if (inTheEnvironment())
            EXPECT_NE(message.find(environment), std::string::npos) << message;
        else
            EXPECT_EQ(message, c.refusal);
        const std::vector<std::string> after = describeModel(root());
        EXPECT_TRUE(after == before) << "lines only before:\n"
                                     << linesMissingFrom(before, after) << "lines only after:\n"
                                     << linesMissingFrom(after, before);
        EXPECT_EQ(ids(), idsBefore);
        reopen();
        // A MEM file holds the ids of the run that wrote it.
        if (GetParam().extension != std::string(kMem.extension)) {
            EXPECT_EQ(readFile(path_), written);
        }
        // Nor does it use up an id: the objects made before and after it are
        // numbered one after the other (once the objects read have theirs).
        ids();
        const uint32_t first = make(at("P"), Cormel::Parameter::metaClass, "before").uniqueId();
        EXPECT_NE(messageOf(c.change), "<no exception>");
        EXPECT_EQ(make(at("P"), Cormel::Parameter::metaClass, "after").uniqueId(), first + 1);
        reopen();
    }
}

// Where the copies of the new parent lie outside what changes, the same
// changes go through: x1's one copy, y2, lies in Y2.
TEST_P(CopyPlaces, WhereTheCopiesLieElsewhereTheChangeIsMade) {
    derive(at("P/x1"), at("P/Y"), true, "Z");
    move(at("P/Y"), at("P/x1"));
    setChildren(at("P/x1"), {at("P/x1/Z"), at("P/x1/Y")});
    EXPECT_EQ(at("P/x1").GetAllChildren(), std::set<ObjectHandle>({at("P/x1/Y"), at("P/x1/Z")}));
    EXPECT_EQ(pathOf(at("P/Y2/y2/Z").archetype()), pathOf(at("P/x1/Z")));
    EXPECT_EQ(pathOf(at("P/Y2/y2/Y").archetype()), pathOf(at("P/x1/Y")));
    expectReadBackAsItIs();
}

INSTANTIATE_TEST_SUITE_P(Backends, CopyPlaces, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
