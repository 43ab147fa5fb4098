// Edits of the shipped example in an XML document that leave it as a
// document the backend reads again: lists of ids that shrink to nothing.
#include "ardo/data_network.h"
#include "cormel.h"
#include "e2e_support.h"

namespace e2e {
namespace {

using translator_test::child;

class DocumentEdits : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        cormelSchema();  // in reach of the document
    }
};

// A copy of FieldUnit's spareProcess made and deleted under ControlUnit, then
// an instance of it under FieldUnit, and FieldUnit deleted: the lists of ids
// that named the copies shrink to a blank on the way unless every removal
// takes its separator along, and a list of a blank alone cannot be read.
TEST_F(DocumentEdits, ListsEmptiedByDerivingAndDeletingReadAgain) {
    const std::string document = dir.file("plant.qarn.xml");
    copyIntoDocument(PLANT_EXAMPLE, document);
    {
        Ardo::DispatchingDataNetwork n(Cormel::diagram);
        n.OpenExisting(document, "", Ardo::CHANGES_LOST_DEFAULT);
        Cormel::Configuration plant = child<Cormel::Configuration>(
            child<Cormel::Configurations>(Cormel::RootFolder::Cast(n.GetRootObject()), "Configurations"), "Plant");
        Cormel::Processor fieldUnit = child<Cormel::Processor>(plant, "FieldUnit");
        Cormel::Processor controlUnit = child<Cormel::Processor>(plant, "ControlUnit");
        Cormel::Process spare = child<Cormel::Process>(fieldUnit, "spareProcess");
        auto derive = [&](const Cormel::Processor& under, bool subtype) {
            return Ardo::ObjectHandle(Ardo::createWithArchetype(Cormel::Process::metaClass, under, Ardo::noChildRole,
                                                                spare.implementation(), subtype));
        };
        derive(controlUnit, true).eraseObject();
        derive(fieldUnit, false);
        fieldUnit.eraseObject();
        n.CloseWithUpdate();
    }
    std::vector<std::string> model;
    ASSERT_NO_THROW(model = describeFile(document));
    for (const std::string& line : model) EXPECT_EQ(line.find("FieldUnit"), std::string::npos) << line;
}

}  // namespace
}  // namespace e2e
