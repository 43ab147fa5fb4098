// The shipped example, or another project, held in each backend, with the
// calls the end-to-end tests of archetypes, copies and roles of one peer
// make on it.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ardo/copier.h"
#include "cormel.h"
#include "e2e_support.h"
#include "message_of.h"

namespace e2e {

using Ardo::ObjectHandle;
using ArdoTest::messageOf;
using translator_test::readFile;
using translator_test::writeFile;

inline const Backend kBackends[] = {kMem, kXml, kQarn};

inline std::set<ObjectHandle> one(const ObjectHandle& o) { return {o}; }

// The objects' paths, in the set's order, one space apart.
inline std::string paths(const std::set<ObjectHandle>& objects) {
    std::string text;
    for (const ObjectHandle& o : objects) text += (text.empty() ? "" : " ") + pathOf(o);
    return text;
}

// The backend a test runs in: its parameter, or the backend of a table's
// case in it.
inline const Backend& backendOf(const Backend& b) { return b; }
template <class Case>
const Backend& backendOf(const std::tuple<Case, Backend>& caseInBackend) {
    return std::get<1>(caseInBackend);
}

// The example, or another project, held in one backend, opened with its
// changes lost unless closed with update.
template <class Param>
class InEveryBackendOf : public EndToEndTest, public ::testing::WithParamInterface<Param> {
protected:
    const Backend& backend() const { return backendOf(this->GetParam()); }

    void SetUp() override {
        EndToEndTest::SetUp();
        cormelSchema();  // in reach of the XML documents
    }

    void TearDown() override {
        model_.reset();
        EndToEndTest::TearDown();
    }

    // A project holding its root folder alone.
    static constexpr char kEmptyProject[] =
        "<qarn paradigm=\"Cormel\" version=\"1.00\">\n  <folder kind=\"RootFolder\" name=\"Root\">\n"
        "  </folder>\n</qarn>\n";

    // The project text copied into a new model of the backend, then opened.
    void load(const std::string& projectText) {
        const std::string qarn = dir.file("source.qarn");
        writeFile(qarn, projectText);
        path_ = dir.file(std::string("model") + backend().extension);
        if (std::string(backend().extension) == ".qarn") {
            writeFile(path_, projectText);
        } else {
            Ardo::DispatchingDataNetwork source(Cormel::diagram), target(Cormel::diagram);
            source.OpenExisting(qarn, "", Ardo::CHANGES_LOST_DEFAULT);
            target.CreateNew(path_, backend().metaLocator, Cormel::RootFolder::metaClass,
                             Ardo::CHANGES_LOST_DEFAULT);
            target = source;
            target.CloseWithUpdate();
            source.CloseNoUpdate();
        }
        open();
    }

    void open() {
        model_.reset(new Ardo::DispatchingDataNetwork(Cormel::diagram));
        model_->OpenExisting(path_, "", Ardo::CHANGES_LOST_DEFAULT);
    }

    // Written and read again: what the backend's file holds.
    void reopen() {
        model_->CloseWithUpdate();
        open();
    }

    // The model, written and read again, is the model as it was.
    void expectReadBackAsItIs() {
        const std::vector<std::string> all = describeModel(root());
        reopen();
        const std::vector<std::string> again = describeModel(root());
        EXPECT_EQ(again, all) << linesMissingFrom(all, again);
    }

    ObjectHandle root() const { return model_->GetRootObject(); }

    // The object at a path of names below the root folder ("a/b/c").
    ObjectHandle at(const std::string& path) const { return below(root(), path); }

    static ObjectHandle below(ObjectHandle o, const std::string& path) {
        size_t from = 0;
        while (from <= path.size()) {
            size_t to = path.find('/', from);
            if (to == std::string::npos) to = path.size();
            const std::string step = path.substr(from, to - from);
            ObjectHandle next;
            for (const ObjectHandle& c : o.GetAllChildren())
                if (nameOf(c) == step) next = c;
            if (!next) throw std::runtime_error("no " + step + " in " + pathOf(o));
            o = next;
            from = to + 1;
        }
        return o;
    }

    // A subtype or instance of the archetype, made under the parent.
    static ObjectHandle derive(ObjectHandle parent, const ObjectHandle& archetype, bool subtype,
                               const std::string& name) {
        ObjectHandle made = parent.CreateChildOfClass(archetype.type(), archetype, subtype);
        made.SetStrValue("name", name);
        return made;
    }

    // A move as a user makes it.
    static void move(const ObjectHandle& o, const ObjectHandle& parent) {
        o.implementation()->setParent(parent.implementation(), Ardo::noParentRole, true);
    }

    // A child list as a user gives it, over the role, or over none.
    static void setChildren(const ObjectHandle& parent, const std::vector<ObjectHandle>& children,
                            const Uml::CompositionChildRole& role = Ardo::noChildRole) {
        std::vector<Ardo::ObjectImplementation*> impls;
        for (const ObjectHandle& c : children) impls.push_back(c.implementation());
        parent.implementation()->setChildren(role, impls, true);
    }

    static ObjectHandle make(ObjectHandle parent, const Uml::Class& cls, const std::string& name) {
        ObjectHandle made = parent.CreateChildOfClass(cls, Ardo::null, false);
        made.SetStrValue("name", name);
        return made;
    }

    // A link object with the ends given, each over its role.
    static ObjectHandle connect(ObjectHandle parent, const Uml::Class& cls, const std::string& name,
                                const std::vector<std::pair<Uml::AssociationRole, ObjectHandle>>& ends) {
        ObjectHandle made = make(parent, cls, name);
        for (const auto& [role, end] : ends) made.setAssociation(role, one(end), Ardo::TARGETFROMCLASS);
        return made;
    }

    // A Concurrency K and EventTypeRefs E1 and E2 in a component type.
    struct Triggers {
        ObjectHandle k, e1, e2;
    };
    static Triggers triggersIn(ObjectHandle type) {
        return {make(type, Cormel::Concurrency::metaClass, "K"), make(type, Cormel::EventTypeRef::metaClass, "E1"),
                make(type, Cormel::EventTypeRef::metaClass, "E2")};
    }

    bool inTheEnvironment() const { return std::string(backend().extension) == kQarn.extension; }

    // The model copier within the model, from the hierarchy below `source`
    // onto `destination`: what it threw, or "<no exception>".
    std::string copyWithinTheModel(const ObjectHandle& source, const ObjectHandle& destination,
                                   Ardo::AssociationMap& copies) {
        return messageOf([&] {
            Ardo::copyObjectHierarchy(source.implementation(), destination.implementation(), model_->backendNetwork(),
                                      copies);
        });
    }

    // The same where the environment, which cannot take a connection's end
    // away, refuses the copy where it would have to, with a message that
    // begins with `refusal`: false then. The others copy: true.
    bool copiedUnlessTheEnvironmentRefuses(const ObjectHandle& source, const ObjectHandle& destination,
                                           Ardo::AssociationMap& copies, const std::string& refusal) {
        const std::string message = copyWithinTheModel(source, destination, copies);
        if (inTheEnvironment()) {
            EXPECT_EQ(message.rfind(refusal, 0), 0u) << message;
            return false;
        }
        EXPECT_EQ(message, "<no exception>");
        return true;
    }

    // The project copied by network assignment into a new model of the
    // backend equals it, in memory and once written.
    void expectCopiedAsItIs(const std::string& projectText, const Backend& backend) {
        const std::string source = dir.file("source.qarn");
        writeFile(source, projectText);
        const std::vector<std::string> expected = describeFile(source);
        const std::string target = dir.file(std::string("copy") + backend.extension);
        Ardo::DispatchingDataNetwork in(Cormel::diagram), out(Cormel::diagram);
        in.OpenExisting(source, "", Ardo::CHANGES_LOST_DEFAULT);
        out.CreateNew(target, backend.metaLocator, Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
        EXPECT_EQ(messageOf([&] { out = in; }), "<no exception>");
        const std::vector<std::string> copied = describeModel(out.GetRootObject());
        EXPECT_EQ(copied, expected) << linesMissingFrom(expected, copied);
        out.CloseWithUpdate();
        in.CloseNoUpdate();
        EXPECT_EQ(describeFile(target), expected);
    }

    std::unique_ptr<Ardo::DispatchingDataNetwork> model_;
    std::string path_;
};
using InEveryBackend = InEveryBackendOf<Backend>;

// The roles of a ConcurrencyTrigger's ends, each of one peer: a Concurrency's
// to its EventTypeRef, and an EventTypeRef's to its Concurrency.
inline const Uml::AssociationRole& toRef = Cormel::Concurrency::metaRole_eventTypeRef_src;
inline const Uml::AssociationRole& toConcurrency = Cormel::EventTypeRef::metaRole_concurrency_dst;

class PlantInEveryBackend : public InEveryBackend {
protected:
    void SetUp() override {
        InEveryBackend::SetUp();
        load(readFile(PLANT_PROJECT));
    }
};

}  // namespace e2e
