// The registry of languages by diagram name and the run-once protocol of
// meta bootstraps.
#include <gtest/gtest.h>

#include "ardo/meta_depository.h"
#include "ardo/uml.h"
#include "message_of.h"
#include "text_object.h"

using Ardo::DiagramDescriptor;
using Ardo::MetaBootstrap;
using Ardo::MetaDepository;
using ArdoTest::messageOf;

namespace {

// Two diagrams give two descriptors, so a lookup shows by address which registration it returned.
Uml::Diagram diagramA, diagramB;
const DiagramDescriptor first{&diagramA, nullptr};
const DiagramDescriptor second{&diagramB, nullptr};

}  // namespace

// A second registration under a taken name returns false and keeps the first. Lookups match names
// exactly and throw with the name as it was asked.
TEST(MetaDepository, FirstRegistrationWinsAndNamesAreCaseSensitive) {
    EXPECT_TRUE(MetaDepository::registerDiagram("TestLang", &first));
    EXPECT_FALSE(MetaDepository::registerDiagram("TestLang", &second));
    EXPECT_EQ(&MetaDepository::findDiagram("TestLang"), &first);
    EXPECT_EQ(messageOf([] { MetaDepository::findDiagram("testlang"); }),
              "Meta diagram testlang was not found in metadepository!");

    MetaDepository::unregisterDiagram("TestLang");
    EXPECT_EQ(messageOf([] { MetaDepository::findDiagram("TestLang"); }),
              "Meta diagram TestLang was not found in metadepository!");
    // Removing a name that is not registered is accepted.
    MetaDepository::unregisterDiagram("TestLang");  // absent: no change
}

TEST(MetaDepository, EmptiedDepositoryWorksAgainAfterANewRegistration) {
    // Remove whatever the languages linked into this program registered, so
    // the last removal really empties the depository.
    for (const char* name : {"Cormel", "Talvex", "Uml", "ArdoProject"}) MetaDepository::unregisterDiagram(name);
    {
        // The registration lasts only for this block; leaving the block removes "Scoped", as the
        // throw below shows.
        Ardo::MetaRegistration reg("Scoped", &first);
        EXPECT_EQ(&MetaDepository::findDiagram("Scoped"), &first);
    }
    EXPECT_THROW(MetaDepository::findDiagram("Scoped"), Ardo::ardo_exception);
    // Registering into the emptied depository works as it does on a fresh one.
    MetaDepository::registerDiagram("Again", &second);
    EXPECT_EQ(&MetaDepository::findDiagram("Again"), &second);
    MetaDepository::unregisterDiagram("Again");
}

namespace {

int builds = 0;
Uml::Diagram bootDiagram;
// The bootstraps and counters are shared by the tests below, so the counts assume no other run in
// this program.
MetaBootstrap bootstrap("Boot", &bootDiagram);
void buildBoot() {
    ++builds;
    // Without this early return the build would call itself without end; builds stays at 1.
    bootstrap.run(buildBoot);  // asking for itself while running returns at once
    // The diagram gets its id here, and that id is the one run seals.
    bootDiagram = Uml::Diagram(ArdoTest::TextObject::create());
}

Uml::Diagram brokenDiagram;
MetaBootstrap brokenBootstrap("Broken", &brokenDiagram);
int brokenBuilds = 0;
void buildBroken() {
    ++brokenBuilds;
    throw Ardo::ardo_exception("meta construction failed");
}

}  // namespace

TEST(MetaBootstrap, RunsOnceAndSealsTheDiagram) {
    // Id 0 is not sealed.
    EXPECT_FALSE(Ardo::isSealedDiagram(0));
    bootstrap.run(buildBoot);
    bootstrap.run(buildBoot);
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(bootstrap.failed());
    EXPECT_TRUE(Ardo::isSealedDiagram(bootDiagram.uniqueId()));
    // Only the built diagram's id is sealed, not a nearby one.
    EXPECT_FALSE(Ardo::isSealedDiagram(bootDiagram.uniqueId() + 1000));
}

TEST(MetaBootstrap, RemembersAFailure) {
    EXPECT_EQ(messageOf([] { brokenBootstrap.run(buildBroken); }), "meta construction failed");
    EXPECT_TRUE(brokenBootstrap.failed());
    // A repeated run does not call the builder again. It throws a message that names the
    // bootstrap.
    EXPECT_EQ(messageOf([] { brokenBootstrap.run(buildBroken); }), "Meta diagram Broken could not be built");
    EXPECT_EQ(brokenBuilds, 1);
}
