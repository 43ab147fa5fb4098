// Default values and attribute copies, observed on an object that records
// every value written to it.
#include <gtest/gtest.h>

#include <sstream>

#include "ardo/data_network.h"
#include "ardo/meta_construction.h"
#include "ardo/text.h"
#include "ardo/umlext.h"
#include "test_diagram.h"

using namespace Ardo;

namespace {

// Writes the items through an ostream, separated by commas and with no trailing comma, so {5, -5}
// becomes "5,-5" and an empty vector becomes "". Doubles use the stream's default format, which is
// why 25.0 shows as "25" in the expected logs.
template <class T>
std::string joined(const std::vector<T>& items) {
    std::ostringstream s;
    for (size_t i = 0; i < items.size(); ++i) s << (i ? "," : "") << items[i];
    return s.str();
}
// Overload for std::vector<bool>. It spells each item as "true" or "false", so {true, false}
// becomes "true,false" instead of the "1,0" a default ostream would give.
std::string joined(const std::vector<bool>& items) {
    std::string s;
    for (size_t i = 0; i < items.size(); ++i) s += std::string(i ? "," : "") + (items[i] ? "true" : "false");
    return s;
}

// An object of any class that writes down every value set on it and answers
// every read with a value made from the attribute's name. Its nonpersistent
// values live in a real network's store.
class RecordingObject final : public ObjectImplementation {
public:
    // Each object takes the current value of the shared counter nextId and then increments it, so
    // objects built in the same process get distinct ids. cls_ is held by reference, so the class
    // must outlive the object.
    RecordingObject(const ::Uml::Class& cls, DataNetwork* network) : cls_(cls), network_(network), id_(nextId++) {}

    // One entry per setter call, in call order, as "<kind> <name>=<value>", with " DIRECT"
    // appended when the setter's last flag is true. The tests compare it against whole expected
    // vectors, so both order and format matter.
    std::vector<std::string> log;

    // Returns itself and releases nothing, because each object lives on the test's stack and is
    // never copied or freed through this interface.
    ObjectImplementation* clone() override { return this; }
    void release() override {}
    DataNetwork* getDataNetwork() const override { return network_; }
    const ::Uml::Class& type() const override { return cls_; }
    uint32_t uniqueId() const override { return id_; }

    // The "S:" prefix and the attribute name make each copied string traceable, as in "String
    // reqString=S:reqString" in the copy test's expected log.
    std::string getStringAttribute(const ::Uml::Attribute& a) const override { return "S:" + name(a); }
    void setStringAttribute(const ::Uml::Attribute& a, const std::string& v, bool d) override {
        note("String", a, v, d);
    }
    // Every boolean read answers true, so copying "capitalTrue" logs true even though its default
    // logs false.
    bool getBooleanAttribute(const ::Uml::Attribute&) const override { return true; }
    void setBooleanAttribute(const ::Uml::Attribute& a, bool v, bool d) override {
        note("Boolean", a, v ? "true" : "false", d);
    }
    // Answers the length of the attribute's name, so a copy logs "reqInt" as 6, "big" as 3 and
    // "notANumber" as 10.
    int64_t getIntegerAttribute(const ::Uml::Attribute& a) const override { return name(a).size(); }
    void setIntegerAttribute(const ::Uml::Attribute& a, int64_t v, bool d) override {
        note("Integer", a, text::formatInt64(v), d);
    }
    // A fixed 1.5 for every single real, which the copy test expects for "real".
    double getRealAttribute(const ::Uml::Attribute&) const override { return 1.5; }
    void setRealAttribute(const ::Uml::Attribute& a, double v, bool d) override {
        note("Real", a, joined(std::vector<double>{v}), d);
    }
    // Two items: the name-tagged one and "B". "orderedStrings" is therefore copied as
    // "A:orderedStrings,B".
    std::vector<std::string> getStringArrayAttribute(const ::Uml::Attribute& a) const override {
        return {"A:" + name(a), "B"};
    }
    void setStringArrayAttribute(const ::Uml::Attribute& a, const std::vector<std::string>& v, bool d) override {
        note("String[]", a, joined(v), d);
    }
    // Fixed arrays for every attribute of each kind. The copy log for any Integer[] attribute
    // shows "5,-5", whatever its defaults or order flag.
    std::vector<bool> getBooleanArrayAttribute(const ::Uml::Attribute&) const override { return {true, false}; }
    void setBooleanArrayAttribute(const ::Uml::Attribute& a, const std::vector<bool>& v, bool d) override {
        note("Boolean[]", a, joined(v), d);
    }
    std::vector<int64_t> getIntegerArrayAttribute(const ::Uml::Attribute&) const override { return {5, -5}; }
    void setIntegerArrayAttribute(const ::Uml::Attribute& a, const std::vector<int64_t>& v, bool d) override {
        note("Integer[]", a, joined(v), d);
    }
    std::vector<double> getRealArrayAttribute(const ::Uml::Attribute&) const override { return {0.5}; }
    void setRealArrayAttribute(const ::Uml::Attribute& a, const std::vector<double>& v, bool d) override {
        note("Real[]", a, joined(v), d);
    }

    // Structure, association and archetype members are inert: no parent, no children, no links and
    // no archetype. Only attribute traffic is observed.
    ObjectImplementation* getParent(const ::Uml::CompositionParentRole&) const override { return nullptr; }
    void setParent(ObjectImplementation*, const ::Uml::CompositionParentRole&, bool) override {}
    void detach() override {}
    std::vector<ObjectImplementation*> getChildren(const ::Uml::CompositionChildRole&,
                                                   const ::Uml::Class&) const override {
        return {};
    }
    void setChildren(const ::Uml::CompositionChildRole&, const std::vector<ObjectImplementation*>&, bool) override {}
    ObjectImplementation* createChild(const ::Uml::CompositionChildRole&, const ::Uml::Class&, ObjectImplementation*,
                                      bool, bool, bool) override {
        return nullptr;
    }
    bool hasRealArchetype() const override { return false; }
    bool isSubtype() const override { return false; }
    bool isInstance() const override { return false; }
    std::vector<ObjectImplementation*> getAssociation(const ::Uml::AssociationRole&, int) const override { return {}; }
    void setAssociation(const ::Uml::AssociationRole&, const std::vector<ObjectImplementation*>&, int,
                        bool) override {}
    std::vector<ObjectImplementation*> getDerived() const override { return {}; }
    std::vector<ObjectImplementation*> getInstances() const override { return {}; }
    ObjectImplementation* getArchetype() const override { return nullptr; }

private:
    static std::string name(const ::Uml::Attribute& a) { return a.name(); }
    // Builds the log line. The direct flag only adds the " DIRECT" suffix, so the expected logs,
    // which have no suffix, show that every write was indirect.
    void note(const char* kind, const ::Uml::Attribute& a, const std::string& v, bool direct) {
        log.push_back(std::string(kind) + " " + name(a) + "=" + v + (direct ? " DIRECT" : ""));
    }

    // Shared by all RecordingObjects in the process, so ids keep increasing across tests.
    static inline uint32_t nextId = 0x7F000000;
    const ::Uml::Class& cls_;
    DataNetwork* network_;
    uint32_t id_;
};

// One row per attribute of the test class. Defaults are given as strings and parsed by the
// attribute's type. In the expected logs, a max other than 1 (for example bigs, with max 5) makes
// the attribute an array kind ("Integer[]").
struct AttrCase {
    const char* name;
    const char* type;
    int32_t min, max;
    bool ordered, nonpersistent;
    std::vector<std::string> defaults;
};

// One class holding an attribute per case, in this order (the walk order).
const std::vector<AttrCase> kAttributes = {
    {"reqString", "String", 1, 1, false, false, {}},
    {"reqInt", "Integer", 1, 1, false, false, {}},
    {"reqInts", "Integer", 1, -1, false, false, {}},
    {"optional", "String", 0, 1, false, false, {}},
    {"twoItems", "String", 0, 1, false, false, {"first", "second"}},
    {"orderedInts", "Integer", 0, -1, true, false, {"3", "1", "2"}},
    {"unorderedInts", "Integer", 0, -1, false, false, {"3", "1", "2"}},
    {"orderedStrings", "String", 0, -1, true, false, {"b;x", "a", "B"}},
    {"big", "Integer", 0, 1, false, false, {"5000000000", "1"}},
    {"bigs", "Integer", 0, 5, false, false, {"5000000000", "-7"}},
    {"notANumber", "Integer", 0, 1, false, false, {"seven"}},
    {"capitalTrue", "Boolean", 0, 1, false, false, {"True"}},
    {"plainTrue", "Boolean", 0, 1, false, false, {"true"}},
    {"bools", "Boolean", 0, -1, true, false, {"true", "false", "True"}},
    {"real", "Real", 0, 1, false, false, {"2.5e1x"}},
    {"reals", "Real", 0, -1, false, false, {"0.25", "-1"}},
    {"text", "Text", 0, 1, false, false, {"a text"}},
    {"npString", "String", 0, 1, false, true, {"np"}},
    {"npInts", "Integer", 0, -1, true, true, {"9", "8"}},
    {"date", "Date", 0, 1, false, false, {"2020-01-01"}},
    {"afterDate", "Boolean", 0, 1, false, false, {"true"}},
};

// SetUpTestSuite runs once before the suite's first test. It builds one diagram with the class
// "Defaults", which holds one attribute per kAttributes row in table order. The tests depend on
// that order: "date" must come after every attribute they expect to be written and before
// "afterDate".
struct DefaultsFixture : ::testing::Test {
    static void SetUpTestSuite() {
        ::Uml::buildMetaDiagram();
        diagram = createMetaDiagram();
        defineMetaDiagram(diagram, "DefaultsDiagram", "1.0");
        cls = createMetaClass();
        defineMetaClass(cls, diagram, "Defaults", false, nullptr, nullptr);
        // Passes each row's name, type, nonpersistent flag, multiplicity, order flag and default
        // strings straight through.
        for (const AttrCase& s : kAttributes) {
            ::Uml::Attribute a = createMetaAttribute();
            defineMetaAttribute(a, cls, s.name, s.type, s.nonpersistent, false, s.min, s.max, s.ordered, "public",
                                s.defaults);
        }
    }
    // Static members, so every test in the suite shares the same diagram and class.
    static inline ::Uml::Diagram diagram;
    static inline ::Uml::Class cls;

    // A network is opened for each test. RecordingObjects hand it back from getDataNetwork, and
    // their nonpersistent values are kept in its store.
    std::unique_ptr<StaticDataNetwork> network = testsupport::openNetwork(testsupport::testDiagram());

    ::Uml::Attribute attr(const std::string& name) {
        // A linear search by name over the inherited attributes. An unknown name yields a
        // default-constructed Attribute.
        for (const ::Uml::Attribute& a : ::Uml::attributesInherited(cls))
            if (std::string(a.name()) == name) return a;
        return ::Uml::Attribute();
    }
};

// The expected log of setDefaultValues(true), in attribute order. Worked examples: ordered
// {"3","1","2"} is written sorted as 1,2,3, while the unordered one keeps 3,1,2. Ordered strings
// sort by byte, "B" before "a". A single-valued "twoItems" keeps only "first". "True" parses to
// false and only "true" to true. The bools {true,false,True} become false,false,true after
// sorting. "2.5e1x" reads as 25. "seven" reads as 0. Required attributes without defaults get
// empty or 0, while "optional" and the nonpersistent ones are absent.
const std::vector<std::string> kPersistentDefaults = {
    "String reqString=",
    "Integer reqInt=0",
    "Integer[] reqInts=",
    "String twoItems=first",
    "Integer[] orderedInts=1,2,3",
    "Integer[] unorderedInts=3,1,2",
    "String[] orderedStrings=B,a,b;x",
    "Integer big=5000000000",
    "Integer[] bigs=5000000000,-7",
    "Integer notANumber=0",
    "Boolean capitalTrue=false",
    "Boolean plainTrue=true",
    "Boolean[] bools=false,false,true",
    "Real real=25",
    "Real[] reals=0.25,-1",
    "String text=a text",
};

TEST_F(DefaultsFixture, AllAttributesStopAtAnUnknownTypeAfterWritingTheEarlierOnes) {
    RecordingObject obj(cls, network.get());
    try {
        // Walks every attribute in order. The walk throws on reaching "date", after every earlier
        // attribute has been written.
        obj.setDefaultValues(true);
        FAIL() << "no exception";
    } catch (const ardo_exception& e) {
        EXPECT_STREQ(e.what(), "Unknown attribute type: Date");
    }
    EXPECT_EQ(obj.log, kPersistentDefaults);  // indirect writes only; "afterDate" never reached
    // Nonpersistent defaults never reach the setters and the log. They go to the network's store,
    // where the ordered "npInts" {9,8} is kept sorted as {8,9}.
    EXPECT_EQ(obj.getNonpersistentStringAttribute(attr("npString")), "np");
    EXPECT_EQ(obj.getNonpersistentIntegerArrayAttribute(attr("npInts")), (std::vector<int64_t>{8, 9}));
}

TEST_F(DefaultsFixture, WithoutAllAttributesOnlyNonpersistentOnesAreWrittenToTheStore) {
    RecordingObject obj(cls, network.get());
    obj.setDefaultValues(false);  // the persistent "Date" attribute is skipped, not refused
    // With false, only nonpersistent attributes get defaults, so no setter is called at all.
    EXPECT_TRUE(obj.log.empty());
    EXPECT_EQ(obj.getNonpersistentStringAttribute(attr("npString")), "np");
    EXPECT_EQ(obj.getNonpersistentIntegerArrayAttribute(attr("npInts")), (std::vector<int64_t>{8, 9}));
    // The store entry holds exactly the two nonpersistent attributes that have defaults.
    const NonpersistentEntry& entry = obj.nonpersistentEntry(false);
    EXPECT_EQ(entry.size(), 2u);  // "optional" and the persistent ones have no entry
}

TEST_F(DefaultsFixture, CopyDispatchesOnKindAndMultiplicityAndStopsAtAnUnknownType) {
    RecordingObject source(cls, network.get());
    RecordingObject copy(cls, network.get());
    // Gives the source a nonpersistent value for the copy to pick up. "npInts" is left unset on
    // purpose.
    source.setNonpersistentStringAttribute(attr("npString"), "from source", true);
    try {
        // Reads each attribute through the source's getters and writes it through the copy's
        // setters, single or array according to kind and multiplicity. It throws at "date", just
        // as the defaults walk does.
        copy.copyAttributesFrom(&source);
        FAIL() << "no exception";
    } catch (const ardo_exception& e) {
        EXPECT_STREQ(e.what(), "Unknown attribute type: Date");
    }
    // Each value comes from the source's fixed getters, not from defaults. Unlike the defaults
    // walk, "optional" is written too.
    const std::vector<std::string> expected = {
        "String reqString=S:reqString",
        "Integer reqInt=6",
        "Integer[] reqInts=5,-5",
        "String optional=S:optional",
        "String twoItems=S:twoItems",
        "Integer[] orderedInts=5,-5",  // copied as the source gives them, never sorted
        "Integer[] unorderedInts=5,-5",
        "String[] orderedStrings=A:orderedStrings,B",
        "Integer big=3",
        "Integer[] bigs=5,-5",
        "Integer notANumber=10",
        "Boolean capitalTrue=true",
        "Boolean plainTrue=true",
        "Boolean[] bools=true,false",
        "Real real=1.5",
        "Real[] reals=0.5",
        "String text=S:text",
    };
    EXPECT_EQ(copy.log, expected);
    EXPECT_EQ(copy.getNonpersistentStringAttribute(attr("npString")), "from source");
    // An absent source value reads as the zero value and is written as such.
    EXPECT_EQ(copy.getNonpersistentIntegerArrayAttribute(attr("npInts")), std::vector<int64_t>{});
    // Both nonpersistent attributes get an entry, including the empty "npInts".
    EXPECT_EQ(copy.nonpersistentEntry(false).size(), 2u);

    RecordingObject single(cls, network.get());
    // Copies one attribute only. "bigs" takes the integer-array path and logs "5,-5" from the
    // source.
    single.copyAttribute(attr("bigs"), &source);
    EXPECT_EQ(single.log, std::vector<std::string>{"Integer[] bigs=5,-5"});
}

TEST(AttributeDefaults, InMemoryObjectsGetNonpersistentDefaultsAndArchetypeValues) {
    const auto& d = testsupport::testDiagram();
    auto network = testsupport::openNetwork(d);
    ObjectHandle root = network->GetRootObject();
    // Creates an item with no archetype. Its nonpersistent "scratch" then holds the test diagram's
    // default, "tmp".
    ObjectHandle item = root.CreateChildOfClass(d.Item, null, false);
    EXPECT_EQ(item.implementation()->getNonpersistentStringAttribute(d.scratch), "tmp");

    item.setIntegerAttribute(d.size, 42);
    item.implementation()->setNonpersistentStringAttribute(d.scratch, "mine", true);
    // Creates an instance (subtype false) of the item. The instance should see the item's own size
    // 42 and its nonpersistent "mine", not the default.
    ObjectHandle instance = root.CreateChildOfClass(d.Item, item, false);
    EXPECT_EQ(instance.getIntegerAttribute(d.size), 42);
    EXPECT_EQ(instance.implementation()->getNonpersistentStringAttribute(d.scratch), "mine");
}

}  // namespace
