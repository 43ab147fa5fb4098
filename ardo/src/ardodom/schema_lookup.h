// Who answers the parser's requests for schemas and other external entities,
// how parse errors become exceptions, and the parser every parse of the
// backend uses.
//
// A schema is looked up as a readable file (the name itself, relative to the
// current directory, then along PATH), else among the embedded resources of
// type "XSD"; while a project opens its networks, only the project folder is
// searched. A schema found this way is read for its
// <?ardo interface="..." version="..."?> instruction. Whatever the lookup
// does not answer is read as a local file relative to the document's folder
// (the current directory for documents held in strings).
//
// What a document may make the parser read is narrow: its schema and its
// external document type definition, each named by a relative path that
// stays inside the document's folder (no absolute path, no ".."), never a
// URL; no external entity; no entity declaration at all, so that no text can
// be multiplied by expansion.
#pragma once

#include <string>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>

#include "ardodom/xerces_support.h"
#include "platform/nesting.h"

XERCES_CPP_NAMESPACE_BEGIN
class InputSource;
class SAXParseException;
XERCES_CPP_NAMESPACE_END

namespace Ardo {
namespace ArdoDom {

// A schema's <?ardo interface="..." version="..."?> instruction.
struct SchemaInstruction {
    bool found = false;
    std::string interfaceName;
    std::string version;
};

class DomSchemaResolver : public xercesc::XMLEntityResolver {
public:
    DomSchemaResolver();

    // The schema lookup for a name: a new input source owned by the caller,
    // or null. Refusing a URL throws "Refusing to read '<id>': only local
    // files are read".
    xercesc::InputSource* resolveEntity(const XMLCh* publicId, const XMLCh* systemId);
    // What a parse asks for: schemas and the external document type
    // definition go through the lookup, with the restrictions above;
    // anything else is refused.
    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override;
    // The parser's news of the document type: the system id of its external
    // definition, which is read next.
    void expectExternalSubset(const XMLCh* systemId);
    void externalSubsetStarted() { subsetPending_ = false; }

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
    // What a document's schema name resolves to, as the lookup finds it
    // (checked like every name a document gives): the file with its size,
    // modification time and content, or the embedded resource; "" when the
    // lookup finds nothing (or works in string mode). `file` is the file's
    // path, "" for a resource.
    std::string schemaIdentity(const XMLCh* systemId, std::string& file);
    // The instruction of the schema schemaIdentity() found for the name.
    // "Error during parsing DTD/XSD: ..." as for checkSchemaMeta.
    SchemaInstruction readInstruction(const XMLCh* systemId, const std::string& file) const;
    // The lookup's effects of finding a schema with this instruction:
    // metaFound() and the names follow it.
    void useInstruction(const SchemaInstruction& instruction);
    // The schema a document named that neither the lookup nor the local
    // fallback found ("" when there was none). Without its schema a document
    // fails on its first element, which would be all a message said.
    const std::string& missingSchema() const { return missing_; }
    // "Schema '<name>' named by the document was not found: it was looked
    // for in ..." with the places the lookup and the fallback searched.
    std::string missingSchemaMessage() const;
    // Reads the schema's interface instruction; false when there is none.
    // "Error during parsing DTD/XSD: '<name>'. Exception message is: ..."
    // when the schema is not a well-formed XML document.
    bool checkSchemaMeta(const xercesc::InputSource* source, const std::string& schemaName);

private:
    // The lookup's answer (null in string mode), its instruction read.
    xercesc::InputSource* lookup(const std::string& name);
    xercesc::InputSource* localFallback(const std::string& name) const;
    xercesc::InputSource* documentSchema(const XMLCh* systemId, bool isSchema);

    bool metaFound_ = false;
    std::string interfaceName_;
    std::string version_;
    bool stringMode_ = false;
    bool fallback_ = false;
    std::string fallbackFolder_;
    bool subsetPending_ = false;
    XString subsetId_;
    std::string missing_;
};

// "Error at file '<system id>', line <n>, column <m>. Message: <text>": a
// parse error at a place in a document.
std::string parseErrorMessage(const XMLCh* systemId, unsigned long long line, unsigned long long column,
                              const std::string& message);

// Turns every error and fatal error of a parse into ardo_exception
// (parseErrorMessage); warnings are ignored.
class DomErrorReporter : public xercesc::ErrorHandler {
public:
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException& e) override { fatalError(e); }
    [[noreturn]] void fatalError(const xercesc::SAXParseException& e) override;
    void resetErrors() override {}
};

// Elements may be nested this deep in a document, the root counting as
// level 1: as deep as a model's objects may nest in any file.
constexpr unsigned maxElementDepth = platform::maxNestingDepth;

// The parser of every parse of the backend. The parser library never
// resolves a reference by itself, entity expansion is limited, and a
// document type that declares an entity is refused with
// "Refusing the entity declaration '<name>': model documents declare no
// entities". The resolver (none: nothing outside the document is read)
// learns which request is the external document type definition. The parse
// stops at the first element nested deeper than maxElementDepth, with
// "Refusing elements nested deeper than 10000 levels" at its place
// (parseErrorMessage).
class DomParser : public xercesc::XercesDOMParser {
public:
    // With a grammar pool, the parser takes schemas from it and gives it the
    // ones it builds (schema_cache.h).
    explicit DomParser(DomSchemaResolver* resolver, xercesc::XMLGrammarPool* grammars = nullptr);

    void doctypeDecl(const xercesc::DTDElementDecl& root, const XMLCh* publicId, const XMLCh* systemId,
                     bool hasIntSubset, bool hasExtSubset) override;
    void startExtSubset() override;
    void entityDecl(const xercesc::DTDEntityDecl& decl, bool isPEDecl, bool isIgnored) override;
    void startDocument() override;
    void startElement(const xercesc::XMLElementDecl& decl, unsigned int uriId, const XMLCh* prefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes, XMLSize_t attributeCount,
                      bool isEmpty, bool isRoot) override;
    void endElement(const xercesc::XMLElementDecl& decl, unsigned int uriId, bool isRoot,
                    const XMLCh* prefix) override;

private:
    DomSchemaResolver* resolver_;
    unsigned depth_ = 0;  // elements open
};

// Whether a reference names a URL scheme ("http:", "file:", ...).
bool hasUrlScheme(const std::string& reference);

}  // namespace ArdoDom
}  // namespace Ardo
