// Who answers the parser's requests for schemas and other external entities,
// and how parse errors become exceptions.
//
// A schema is looked up as a readable file (the name itself, relative to the
// current directory, then along PATH), else among the embedded resources of
// type "XSD"; while a project opens its networks, only the project folder is
// searched. A schema found this way is read for its
// <?ardo interface="..." version="..."?> instruction. Whatever the lookup
// does not answer is read as a local file relative to the document's folder
// (the current directory for documents held in strings); URLs are refused, so
// no parse ever reaches the network.
#pragma once

#include <string>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/ErrorHandler.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class AbstractDOMParser;
class InputSource;
class SAXParseException;
XERCES_CPP_NAMESPACE_END

namespace Ardo {
namespace ArdoDom {

class DomSchemaResolver : public xercesc::EntityResolver {
public:
    DomSchemaResolver();

    // A new input source owned by the caller, or null. Refusing a URL throws
    // "Refusing to read '<id>': only local files are read".
    xercesc::InputSource* resolveEntity(const XMLCh* publicId, const XMLCh* systemId) override;

    void clearMetaFound() { metaFound_ = false; }
    bool metaFound() const { return metaFound_; }
    const std::string& interfaceName() const { return interfaceName_; }
    const std::string& schemaVersion() const { return version_; }
    // In string mode the lookup supplies nothing (the local fallback still answers).
    void setStringMode(bool on) { stringMode_ = on; }
    // Enables the local fallback: references the lookup leaves open are read
    // relative to this folder ("" = the current directory).
    void setLocalFallback(std::string folder) {
        fallback_ = true;
        fallbackFolder_ = std::move(folder);
    }

    // The readable file for a schema name, or "" (see the file comment).
    static std::string findInPath(const std::string& name);
    // Reads the schema's interface instruction; false when there is none.
    // "Error during parsing DTD/XSD: '<name>'. Exception message is: ..."
    // when the schema is not a well-formed XML document.
    bool checkSchemaMeta(const xercesc::InputSource* source, const std::string& schemaName);

private:
    xercesc::InputSource* localFallback(const std::string& name) const;

    bool metaFound_ = false;
    std::string interfaceName_;
    std::string version_;
    bool stringMode_ = false;
    bool fallback_ = false;
    std::string fallbackFolder_;
};

// Turns every error and fatal error of a parse into ardo_exception
// "Error at file '<system id>', line <n>, column <m>. Message: <text>";
// warnings are ignored.
class DomErrorReporter : public xercesc::ErrorHandler {
public:
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException& e) override { fatalError(e); }
    [[noreturn]] void fatalError(const xercesc::SAXParseException& e) override;
    void resetErrors() override {}
};

// The settings every parser of the backend gets: the parser library never
// resolves a reference by itself, and entity expansion is limited.
void restrictParser(xercesc::AbstractDOMParser& parser);

// Whether a reference names a URL scheme ("http:", "file:", ...).
bool hasUrlScheme(const std::string& reference);

}  // namespace ArdoDom
}  // namespace Ardo
