/*
 * Finds and checks the files a model document refers to, and provides the parser that reads them.
 * A DomSchemaResolver answers the library's entity requests. Schemas, and the one external subset
 * the doctype named, are looked up in the project folder, or else in the current directory, along
 * PATH and among the embedded resources, and optionally beside the document. Other external
 * entities, URLs, absolute paths and ".." segments end the parse with an ardo_exception. Each
 * schema found is also read as plain XML for its ardo instruction, whose interface and version the
 * resolver keeps; schemaIdentity and readInstruction split that lookup so the grammar pool can
 * reuse its result.
 */
#include "ardodom/schema_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include "ardo/exception.h"
#include "ardodom/project_folder.h"
#include "ardodom/xerces_support.h"
#include "platform/resources.h"
#include "platform/text.h"

using namespace xercesc;

namespace Ardo {
namespace ArdoDom {

// Returned by reference: ProjectFolderScope moves its value out and back in.
std::string& projectFolder() {
    static std::string* folder = new std::string();
    return *folder;
}

namespace {

bool readableFile(const std::string& path) {
    // The path must also be a regular file, so a directory or device with a schema's name is not
    // taken.
    if (path.empty() || ::access(path.c_str(), R_OK) != 0) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The value after the first `key="` in the data, up to the next quote.
std::string instructionValue(const std::string& data, const std::string& key) {
    // Example: for the data interface="Net" version="2" and the key version, the result is 2. A
    // missing closing quote takes the rest of the data, and a missing key gives an empty string.
    std::string::size_type at = data.find(key + "=\"");
    if (at == std::string::npos) return std::string();
    at += key.size() + 2;
    std::string::size_type end = data.find('"', at);
    return data.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A name the document gives for a file it needs: a relative path that does
// not leave the document's folder.
void checkLocalReference(const std::string& name) {
    if (hasUrlScheme(name))
        throw ardo_exception("Refusing to read '" + platform::printable(name) + "': only local files are read");
    // A leading backslash counts as absolute too, and a drive letter with its colon is already
    // refused by hasUrlScheme.
    bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
    bool climbs = false;
    std::string::size_type start = 0;
    // Splits at '/' and '\\' and looks for a segment that is exactly "..". So "a/../b" is refused,
    // while "a..b" and "./a" pass. start may equal the size so that a final empty segment is
    // checked, and the loop stops once start passes the end.
    while (start <= name.size() && !climbs) {
        std::string::size_type end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        climbs = name.compare(start, end - start, "..") == 0;
        start = end + 1;
    }
    if (absolute || climbs)
        throw ardo_exception("Refusing to read '" + platform::printable(name) +
                             "': a document names its files relative to its folder, " +
                             "without \"..\"");
}

SecurityManager& securityManager() {
    // The library's default expansion limit; shared by every parser, never destroyed.
    static SecurityManager* manager = new SecurityManager();
    return *manager;
}

// Reads a schema as an XML document for its <?ardo ...?> instruction; false
// when it has none. "Error during parsing DTD/XSD: '<name>'. Exception
// message is: ..." when it is not a well-formed document, or declares
// entities.
bool readSchemaInstruction(const InputSource& source, const std::string& schemaName, std::string& interfaceName,
                           std::string& version) {
    // No resolver and no pool: the schema is read as plain XML, and its own references are not
    // followed.
    DomParser parser(nullptr);
    // Validation, namespaces, schema processing and the external DTD are all off; only the
    // structure and the processing instructions matter.
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setLoadExternalDTD(false);
    // The library reports an unreadable or malformed schema only to a handler.
    DomErrorReporter reporter;
    parser.setErrorHandler(&reporter);
    try {
        // DomParser's refusal of entity declarations and the reporter's fatal errors both arrive
        // here as ardo_exception and get the schema's name added.
        parser.parse(source);
    } catch (const ardo_exception& e) {
        throw ardo_exception("Error during parsing DTD/XSD: '" + schemaName + "'. Exception message is: " + e.what());
    }
    const DOMDocument* doc = parser.getDocument();
    // Only the document's top-level children are searched, and the first ardo instruction wins.
    // One that has neither key still counts as found, with empty values.
    for (const DOMNode* n = doc ? doc->getFirstChild() : nullptr; n; n = n->getNextSibling()) {
        if (n->getNodeType() != DOMNode::PROCESSING_INSTRUCTION_NODE) continue;
        const auto* pi = static_cast<const DOMProcessingInstruction*>(n);
        if (viewX(pi->getTarget()) != u"ardo") continue;
        std::string data = fromX(pi->getData());
        interfaceName = instructionValue(data, "interface");
        version = instructionValue(data, "version");
        return true;
    }
    return false;
}

}  // namespace

bool hasUrlScheme(const std::string& reference) {
    std::string::size_type colon = reference.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(reference[0])) return false;
    for (std::string::size_type i = 1; i < colon; ++i) {
        char c = reference[i];
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

DomParser::DomParser(DomSchemaResolver* resolver, XMLGrammarPool* grammars)
    : XercesDOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, grammars), resolver_(resolver) {
    // An entity the resolver does not return is not fetched by the library on its own.
    setDisableDefaultEntityResolution(true);
    setSecurityManager(&securityManager());
    setXMLEntityResolver(resolver);
}

void DomParser::doctypeDecl(const DTDElementDecl& root, const XMLCh* publicId, const XMLCh* systemId, bool hasIntSubset,
                            bool hasExtSubset) {
    XercesDOMParser::doctypeDecl(root, publicId, systemId, hasIntSubset, hasExtSubset);
    // Only a doctype with an external subset leads resolveEntity to accept one external entity,
    // the one with this system id.
    if (resolver_ && hasExtSubset) resolver_->expectExternalSubset(systemId);
}

void DomParser::startExtSubset() {
    if (resolver_) resolver_->externalSubsetStarted();
    XercesDOMParser::startExtSubset();
}

void DomParser::startDocument() {
    // A parser can read several documents, and each one starts again at depth zero.
    depth_ = 0;
    XercesDOMParser::startDocument();
}

void DomParser::startElement(const XMLElementDecl& decl, unsigned int uriId, const XMLCh* prefix,
                             const RefVectorOf<XMLAttr>& attributes, XMLSize_t attributeCount, bool isEmpty,
                             bool isRoot) {
    // depth_ counts the open elements. With a maxElementDepth of n, an element nested n+1 levels
    // deep is refused, and the error gives the scanner's position.
    if (depth_ >= maxElementDepth) {
        const Locator* at = getScanner()->getLocator();
        throw ardo_exception(parseErrorMessage(at->getSystemId(), at->getLineNumber(), at->getColumnNumber(),
                                               "Refusing elements nested deeper than " +
                                                   std::to_string(maxElementDepth) + " levels"));
    }
    // (The library ends an empty element too.)
    ++depth_;
    XercesDOMParser::startElement(decl, uriId, prefix, attributes, attributeCount, isEmpty, isRoot);
}

void DomParser::endElement(const XMLElementDecl& decl, unsigned int uriId, bool isRoot, const XMLCh* prefix) {
    XercesDOMParser::endElement(decl, uriId, isRoot, prefix);
    --depth_;
}

// Every declaration, general or parameter, internal or external, is refused. This holds for
// documents and for schemas read for their instruction.
void DomParser::entityDecl(const DTDEntityDecl& decl, bool isPEDecl, bool /*isIgnored*/) {
    // Expansion could multiply a declared text many times over.
    throw ardo_exception(std::string("Refusing the entity declaration '") + (isPEDecl ? "%" : "") +
                         quoteX(decl.getName()) + "': model documents declare no entities");
}

// The library is initialised before any lookup converts strings.
DomSchemaResolver::DomSchemaResolver() { ensureXercesInitialised(); }

std::string DomSchemaResolver::findInPath(const std::string& name) {
    const std::string& folder = projectFolder();
    // With a project folder set, only that folder is tried.
    if (!folder.empty()) {
        std::string candidate = folder + "/" + name;
        return readableFile(candidate) ? candidate : std::string();
    }
    // Otherwise the name is tried as given, relative to the current directory, and then with each
    // PATH entry. With PATH "/a::/b" the candidates are /a/name, name and /b/name.
    if (readableFile(name)) return name;
    const char* path = std::getenv("PATH");
    if (!path) return std::string();
    std::string rest = path;
    // Entries are separated by ':'; an empty entry is the current directory;
    // the walk ends where nothing follows a separator.
    while (!rest.empty()) {
        std::string::size_type sep = rest.find(':');
        std::string entry = rest.substr(0, sep);
        std::string candidate = entry.empty() ? name : entry + "/" + name;
        if (readableFile(candidate)) return candidate;
        if (sep == std::string::npos) break;
        rest.erase(0, sep + 1);
    }
    return std::string();
}

bool DomSchemaResolver::checkSchemaMeta(const InputSource* source, const std::string& schemaName) {
    std::string interfaceName, version;
    // The interface and version change only when an instruction is found; a schema without one
    // leaves the previous values.
    if (!source || !readSchemaInstruction(*source, schemaName, interfaceName, version)) return false;
    interfaceName_ = interfaceName;
    version_ = version;
    return true;
}

InputSource* DomSchemaResolver::localFallback(const std::string& name) const {
    checkLocalReference(name);
    // With no fallback folder the name is taken relative to the current directory. The caller owns
    // the source returned.
    std::string candidate = (name.empty() || fallbackFolder_.empty()) ? name : fallbackFolder_ + "/" + name;
    if (!readableFile(candidate)) return nullptr;
    return new LocalFileInputSource(toX(candidate).c_str());
}

InputSource* DomSchemaResolver::lookup(const std::string& name) {
    // String mode finds no schema here, although resolveEntity may still use the fallback.
    if (stringMode_) return nullptr;
    std::unique_ptr<InputSource> source;
    // Embedded resources count only outside a project, and a file found by findInPath wins over a
    // resource of the same name.
    const platform::Resource* resource = projectFolder().empty() ? platform::findResource("XSD", name) : nullptr;
    std::string file = findInPath(name);
    if (!file.empty()) {
        source.reset(new LocalFileInputSource(toX(file).c_str()));
    } else if (resource) {
        // The resource is neither adopted nor copied; the stream reads its bytes in place.
        auto* mem = new MemBufInputSource(resource->data, resource->size, "MBIS", false);
        mem->setCopyBufToStream(false);
        source.reset(mem);
    }
    // The schema is read once here for its instruction before the parser reads it as a grammar, so
    // a malformed schema throws already here.
    if (source) metaFound_ = checkSchemaMeta(source.get(), name);
    return source.release();
}

std::string DomSchemaResolver::schemaIdentity(const XMLCh* systemId, std::string& file) {
    const std::string name = fromX(systemId);
    // The name is checked before anything else, so a refused name throws even when a kept grammar
    // could have served.
    checkLocalReference(name);
    file.clear();
    // In string mode the empty key keeps the pool from handing out or keeping grammars.
    if (stringMode_) return std::string();
    const platform::Resource* resource = projectFolder().empty() ? platform::findResource("XSD", name) : nullptr;
    file = findInPath(name);
    if (!file.empty()) {
        struct stat st;
        // The whole file is read for its hash. A failed read or stat gives an empty key and an
        // empty file, so nothing is kept for it.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (::stat(file.c_str(), &st) != 0 || !in) {
            file.clear();
            return std::string();
        }
        // The content decides; size and time make a collision of hashes
        // between two versions of one file all but impossible.
        return "file " + file + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(std::hash<std::string>()(bytes.str()));
    }
    // The resource's address tells embedded resources apart within the process. The key is empty
    // when the name is found nowhere.
    if (resource) return "resource " + name + " " + std::to_string(reinterpret_cast<uintptr_t>(resource->data));
    return std::string();
}

// Follows the source that schemaIdentity chose: the file it found or, when the file is empty, the
// embedded resource of that name.
SchemaInstruction DomSchemaResolver::readInstruction(const XMLCh* systemId, const std::string& file) const {
    const std::string name = fromX(systemId);
    std::unique_ptr<InputSource> source;
    if (!file.empty()) {
        source.reset(new LocalFileInputSource(toX(file).c_str()));
    } else if (const platform::Resource* resource = platform::findResource("XSD", name)) {
        auto* mem = new MemBufInputSource(resource->data, resource->size, "MBIS", false);
        mem->setCopyBufToStream(false);
        source.reset(mem);
    }
    SchemaInstruction instruction;
    // found stays false when neither source exists.
    if (source)
        instruction.found = readSchemaInstruction(*source, name, instruction.interfaceName, instruction.version);
    return instruction;
}

void DomSchemaResolver::useInstruction(const SchemaInstruction& instruction) {
    // metaFound_ follows the instruction, and the interface and version change only when it was
    // found.
    metaFound_ = instruction.found;
    if (instruction.found) {
        interfaceName_ = instruction.interfaceName;
        version_ = instruction.version;
    }
}

InputSource* DomSchemaResolver::resolveEntity(const XMLCh* /*publicId*/, const XMLCh* systemId) {
    std::string name = fromX(systemId);
    // The lookup is tried first, then, when it is enabled, the document's folder.
    if (InputSource* source = lookup(name)) return source;
    return fallback_ ? localFallback(name) : nullptr;
}

void DomSchemaResolver::expectExternalSubset(const XMLCh* systemId) {
    subsetPending_ = true;
    subsetId_ = XString(viewX(systemId));
}

InputSource* DomSchemaResolver::resolveEntity(XMLResourceIdentifier* resource) {
    const XMLCh* systemId = resource->getSystemId();
    switch (resource->getResourceIdentifierType()) {
        // Imports, includes and redefines go through the same checks and lookup as the document's
        // own schema.
        case XMLResourceIdentifier::SchemaGrammar:
        case XMLResourceIdentifier::SchemaImport:
        case XMLResourceIdentifier::SchemaInclude:
        case XMLResourceIdentifier::SchemaRedefine:
            return documentSchema(systemId, true);
        case XMLResourceIdentifier::ExternalEntity:
            // The external document type definition comes as an entity too:
            // it is the one the document type named, asked for before the
            // definition starts.
            if (subsetPending_ && viewX(systemId) == subsetId_) {
                // Cleared so the subset is handed out once; a second request for the same id is
                // refused below.
                subsetPending_ = false;
                return documentSchema(systemId, false);
            }
            break;
        default:
            break;
    }
    // Every other request, such as an external general or parameter entity, ends the parse.
    throw ardo_exception("Refusing to read '" + quoteX(systemId) + "': documents may not refer to external entities");
}

InputSource* DomSchemaResolver::documentSchema(const XMLCh* systemId, bool isSchema) {
    std::string name = fromX(systemId);
    checkLocalReference(name);
    if (InputSource* source = lookup(name)) return source;
    std::unique_ptr<InputSource> source(fallback_ ? localFallback(name) : nullptr);
    // Only the first schema not found is recorded, and never a missing DTD; missingSchemaMessage
    // names it.
    if (!source && isSchema && missing_.empty()) missing_ = name;
    // A schema beside the document is not compared with the diagram, but
    // it is read under the same rules as schemas the lookup finds.
    std::string interfaceName, version;
    // The values are discarded and metaFound_ is left unchanged, but a schema that is not well
    // formed or declares entities still throws.
    if (source && isSchema) readSchemaInstruction(*source, name, interfaceName, version);
    return source.release();
}

std::string DomSchemaResolver::missingSchemaMessage() const {
    std::vector<std::string> places;
    std::string current = "in the current directory";
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) current += " '" + platform::printable(cwd) + "'";
    // In string mode no lookup place is listed.
    if (!stringMode_) {
        if (!projectFolder().empty())
            places.push_back("in the project folder '" + platform::printable(projectFolder()) + "'");
        else
            places = {current, "along PATH", "among the embedded schemas"};
    }
    // Example: with no project folder and a fallback folder "/d", the places are the current
    // directory, PATH, the embedded schemas and the document's folder "/d". With an empty fallback
    // folder, the current directory appears only once.
    if (fallback_) {
        // (A project's documents lie in its folder.)
        const std::string folder = fallbackFolder_.empty() ? current
                                   : fallbackFolder_ == projectFolder()
                                       ? "in the project folder '" + platform::printable(projectFolder()) + "'"
                                       : "in the document's folder '" + platform::printable(fallbackFolder_) + "'";
        if (std::find(places.begin(), places.end(), folder) == places.end()) places.push_back(folder);
    }
    std::string where;
    for (size_t i = 0; i < places.size(); ++i)
        where += (i == 0 ? " " : i + 1 == places.size() ? " and " : ", ") + places[i];
    const std::string notFound = "Schema '" + platform::printable(missing_) + "' named by the document was not found";
    // With no places at all (string mode without fallback), the message ends after "was not
    // found".
    return where.empty() ? notFound : notFound + ": it was looked for" + where;
}

std::string parseErrorMessage(const XMLCh* systemId, unsigned long long line, unsigned long long column,
                              const std::string& message) {
    return "Error at file '" + quoteX(systemId) + "', line " + std::to_string(line) + ", column " +
           std::to_string(column) + ". Message: " + message;
}

void DomErrorReporter::fatalError(const SAXParseException& e) {
    // Throwing from the handler makes the first fatal error end the parse.
    throw ardo_exception(parseErrorMessage(e.getSystemId(), e.getLineNumber(), e.getColumnNumber(),
                                           quoteX(e.getMessage())));
}

}  // namespace ArdoDom
}  // namespace Ardo
