// Both languages in one process, as in the translator: one meta-model, two
// diagrams, and models still open when the process ends.
#include <gtest/gtest.h>

#include "ardo/static_store.h"
#include "cormel.h"
#include "lang_support.h"
#include "talvex.h"

namespace {

TEST(Languages, ShareTheMetaModelAndEndWithTheProcess) {
    langtest::TempDir dir;
    // Left open on purpose: the store disposes of them at exit, after which
    // the static meta handles of both languages release their objects.
    auto* input = new Ardo::StaticDataNetwork(Cormel::diagram);
    auto* output = new Ardo::StaticDataNetwork(Talvex::diagram);

    EXPECT_TRUE(Cormel::umldiagram != Talvex::umldiagram);
    EXPECT_TRUE(Cormel::Process::metaClass != Talvex::Process::metaClass);
    EXPECT_TRUE(Cormel::Process::metaClass.type() == ::Uml::Class::metaClass);
    EXPECT_TRUE(Talvex::Process::metaClass.type() == ::Uml::Class::metaClass);
    EXPECT_EQ(&Ardo::MetaDepository::findDiagram("Cormel"), &Cormel::diagram);
    EXPECT_EQ(&Ardo::MetaDepository::findDiagram("Talvex"), &Talvex::diagram);

    input->CreateNew(dir.file("in.mem"), "", Cormel::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
    Cormel::RootFolder in = Cormel::RootFolder::Cast(input->GetRootObject());
    Cormel::ComponentType type = Cormel::ComponentType::Create(Cormel::ComponentTypes::Create(in));
    Cormel::Facet::Create(type).name() = "f";

    output->CreateNew(dir.file("out.mem"), "", Talvex::RootFolder::metaClass, Ardo::CHANGES_LOST_DEFAULT);
    Talvex::RootFolder out = Talvex::RootFolder::Cast(output->GetRootObject());
    Talvex::System system = Talvex::System::Create(out);
    std::set<Cormel::Facet> facets = type.childrenOfKind<Cormel::Facet>();
    Talvex::Interface::Create(system).name() = std::string(facets.begin()->name());
    EXPECT_EQ(std::set<Talvex::Interface>(system.childrenOfKind<Talvex::Interface>()).size(), 1u);
    // A class of one language is no class of the other.
    EXPECT_THROW(Talvex::RootFolder::Cast(in), Ardo::ardo_exception);
}

}  // namespace
