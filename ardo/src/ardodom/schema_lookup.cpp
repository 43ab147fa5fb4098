#include "ardodom/schema_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include "ardo/exception.h"
#include "ardodom/project_folder.h"
#include "ardodom/xerces_support.h"
#include "platform/resources.h"

using namespace xercesc;

namespace Ardo {
namespace ArdoDom {

std::string& projectFolder() {
    static std::string* folder = new std::string();
    return *folder;
}

namespace {

bool readableFile(const std::string& path) {
    if (path.empty() || ::access(path.c_str(), R_OK) != 0) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The value after the first `key="` in the data, up to the next quote.
std::string instructionValue(const std::string& data, const std::string& key) {
    std::string::size_type at = data.find(key + "=\"");
    if (at == std::string::npos) return std::string();
    at += key.size() + 2;
    std::string::size_type end = data.find('"', at);
    return data.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

SecurityManager& securityManager() {
    // The library's default expansion limit; shared by every parser, never destroyed.
    static SecurityManager* manager = new SecurityManager();
    return *manager;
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

void restrictParser(AbstractDOMParser& parser) {
    parser.setDisableDefaultEntityResolution(true);
    parser.setSecurityManager(&securityManager());
}

DomSchemaResolver::DomSchemaResolver() { ensureXercesInitialised(); }

std::string DomSchemaResolver::findInPath(const std::string& name) {
    const std::string& folder = projectFolder();
    if (!folder.empty()) {
        std::string candidate = folder + "/" + name;
        return readableFile(candidate) ? candidate : std::string();
    }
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
    if (!source) return false;
    XercesDOMParser parser;
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setLoadExternalDTD(false);
    restrictParser(parser);
    // The library reports an unreadable or malformed schema only to a handler.
    DomErrorReporter reporter;
    parser.setErrorHandler(&reporter);
    try {
        parser.parse(*source);
    } catch (const ardo_exception& e) {
        throw ardo_exception("Error during parsing DTD/XSD: '" + schemaName + "'. Exception message is: " + e.what());
    }
    const DOMDocument* doc = parser.getDocument();
    for (const DOMNode* n = doc ? doc->getFirstChild() : nullptr; n; n = n->getNextSibling()) {
        if (n->getNodeType() != DOMNode::PROCESSING_INSTRUCTION_NODE) continue;
        const auto* pi = static_cast<const DOMProcessingInstruction*>(n);
        if (viewX(pi->getTarget()) != u"ardo") continue;
        std::string data = fromX(pi->getData());
        interfaceName_ = instructionValue(data, "interface");
        version_ = instructionValue(data, "version");
        return true;
    }
    return false;
}

InputSource* DomSchemaResolver::localFallback(const std::string& name) const {
    if (hasUrlScheme(name)) throw ardo_exception("Refusing to read '" + name + "': only local files are read");
    std::string candidate =
        (name.empty() || name[0] == '/' || fallbackFolder_.empty()) ? name : fallbackFolder_ + "/" + name;
    if (!readableFile(candidate)) return nullptr;
    return new LocalFileInputSource(toX(candidate).c_str());
}

InputSource* DomSchemaResolver::resolveEntity(const XMLCh* /*publicId*/, const XMLCh* systemId) {
    std::string name = fromX(systemId);
    if (!stringMode_) {
        std::unique_ptr<InputSource> source;
        const platform::Resource* resource = projectFolder().empty() ? platform::findResource("XSD", name) : nullptr;
        std::string file = findInPath(name);
        if (!file.empty()) {
            source.reset(new LocalFileInputSource(toX(file).c_str()));
        } else if (resource) {
            auto* mem = new MemBufInputSource(resource->data, resource->size, "MBIS", false);
            mem->setCopyBufToStream(false);
            source.reset(mem);
        }
        if (source) {
            metaFound_ = checkSchemaMeta(source.get(), name);
            return source.release();
        }
    }
    return fallback_ ? localFallback(name) : nullptr;
}

void DomErrorReporter::fatalError(const SAXParseException& e) {
    throw ardo_exception("Error at file '" + fromX(e.getSystemId()) + "', line " +
                         std::to_string(static_cast<unsigned long long>(e.getLineNumber())) + ", column " +
                         std::to_string(static_cast<unsigned long long>(e.getColumnNumber())) +
                         ". Message: " + fromX(e.getMessage()));
}

}  // namespace ArdoDom
}  // namespace Ardo
