// DomDataNetwork: the data network of the XML backend (name "DOM",
// extension "xml"). A model is an XML document held in a DOM tree; it is
// opened from a file or a string with validation against the schema the
// document names, created with a root element of a given class naming its
// schema, and written back through the XML writer.
#pragma once

#include <cstdint>
#include <string>
#include <xercesc/util/XercesDefs.hpp>

#include "ardo/data_network.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace Ardo {
namespace ArdoDom {

class DomDocument;
class DiagramClasses;

class DomDataNetwork : public DataNetwork {
public:
    DomDataNetwork(const DiagramDescriptor& diagram, ArdoProject* project);
    // Writes the document first when it is still open and was opened or
    // created with a semantics code other than 2. Never throws: a failure is
    // reported on standard error as "Error: " and the message.
    ~DomDataNetwork() noexcept(false) override;

    void CreateNew(const std::string& systemName, const std::string& metaLocator, const ::Uml::Class& rootClass,
                   int semantics) override;
    void OpenExisting(const std::string& systemName, const std::string& metaLocator, int semantics) override;
    void CloseWithUpdate() override;
    void CloseNoUpdate() override;
    void SaveAs(std::string systemName) override;
    void CommitChanges() override {}
    void AbortChanges() override {}
    ObjectHandle ObjectById(uint32_t id) override;
    void CreateNewToString(const std::string& metaLocator, const ::Uml::Class& rootClass, int semantics) override;
    void OpenExistingFromString(const std::string& document, const std::string& metaLocator, int semantics) override;
    const std::string& GetResultString() const override { return resultString_; }

    // The element an id text names (the value of an "_id" or of one item of
    // a link list), or null.
    xercesc::DOMElement* elementById(const std::u16string& idText) const;
    const std::string& systemName() const { return systemName_; }
    bool stringMode() const { return stringMode_; }

    // Copies the other's content into this network; each keeps its own
    // document (the implicit assignment would share one).
    DomDataNetwork& operator=(const DomDataNetwork& other);

    // Runs the work with the document's journal: when it fails, every change
    // it made to the document is taken back before the failure goes on. The
    // outermost call takes back; a scratch document, which is thrown away
    // whatever the work does, keeps no journal.
    void allOrNothing(const std::function<void()>& work) override;

protected:
    DataNetwork* openScratch(const ::Uml::Class& rootClass) const override;
    // The ids the document's elements can take: from the counter every kept
    // document of the process draws from.
    uint64_t idsLeft() const override;
    std::string idsUsedUp() const override;

private:
    // A new document whose root element is of the class: with a DTD, its
    // document type names it; with a schema location, the root names that.
    void newDocument(const ::Uml::Class& rootClass, const std::string* dtd, const std::string* schemaLocation,
                     int semantics);
    void parseAndAdopt(const std::string& systemName, const std::string* text, int semantics);
    void mapExistingIds(DomDocument& document);
    void adoptDocument(DomDocument* document, bool created);
    void dropDocument();
    void requireDocument(const char* operation) const;
    // Refuses to write the document (to `target`: "file 'm.xml'", say) when
    // a process that opens it afresh could not number all its objects.
    void checkReadableAgain(const std::string& target) const;

    std::string systemName_;
    bool updateOnClose_ = false;
    bool stringMode_ = false;
    bool scratch_ = false;  // made by openScratch: its document numbers apart
    std::string resultString_;
    const DiagramClasses* classes_;
    DomDocument* document_ = nullptr;
};

// The factory entered in the backend registry.
DataNetwork* domNetworkFactory(const DiagramDescriptor& diagram, ArdoProject* project);
// The file of a system name: the name without a leading "DOM:", in any case
// (entered in the backend registry as well).
std::string withoutDomPrefix(const std::string& systemName);

// Whether the file's document element is named "XMI".
bool isXmi(const std::string& fileName);

}  // namespace ArdoDom
}  // namespace Ardo
