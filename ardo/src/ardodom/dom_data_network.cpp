#include "ardodom/dom_data_network.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string_view>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "ardo/text.h"
#include "ardobase/derived_links.h"
#include "ardodom/dom_document.h"
#include "ardodom/dom_object.h"
#include "ardodom/dom_writer.h"
#include "ardodom/schema_cache.h"
#include "ardodom/schema_lookup.h"
#include "ardodom/xerces_support.h"
#include "platform/text.h"

using namespace xercesc;

namespace Ardo {
namespace ArdoDom {

namespace {

const XMLCh schemaInstanceNamespace[] = u"http://www.w3.org/2001/XMLSchema-instance";

// Every live network of this backend.
std::set<DomDataNetwork*>& liveNetworks() {
    static auto* networks = new std::set<DomDataNetwork*>();
    return *networks;
}

std::string folderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Holds one reference to a document state until committed elsewhere.
struct DocumentRef {
    DomDocument* state = nullptr;
    ~DocumentRef() {
        if (state) state->release();
    }
};

void configureParser(XercesDOMParser& parser, bool namespaces) {
    parser.setValidationScheme(XercesDOMParser::Val_Always);
    parser.setDoNamespaces(namespaces);
    parser.setDoSchema(namespaces);
    parser.setCreateEntityReferenceNodes(false);
    parser.setIncludeIgnorableWhitespace(false);
}

// Whether a document (its first bytes) may declare a document type: true
// unless its prolog, read as ASCII-compatible text, ends at the root element
// with nothing but white space, the XML declaration, processing instructions
// and comments before it. Unsure answers are true.
bool declaresDocumentType(std::string_view text) {
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    auto startsWith = [&](const char* s) { return text.compare(at, std::strlen(s), s) == 0; };
    auto skipPast = [&](const char* end) {
        const size_t found = text.find(end, at);
        at = found == std::string_view::npos ? text.size() : found + std::strlen(end);
        return found != std::string_view::npos;
    };
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
        } else if (startsWith("<?")) {
            if (!skipPast("?>")) return true;
        } else if (startsWith("<!--")) {
            if (!skipPast("-->")) return true;
        } else if (c == '<' && at + 1 < text.size()) {
            const unsigned char n = static_cast<unsigned char>(text[at + 1]);
            return !(std::isalpha(n) || n == '_' || n == ':' || n >= 0x80);
        } else {
            return true;
        }
    }
    return true;
}

bool fileDeclaresDocumentType(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::string head(1 << 16, '\0');
    in.read(&head[0], static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    return declaresDocumentType(head);
}

DOMElement* nextInDocumentOrder(DOMElement* e, const DOMElement* root) {
    if (DOMElement* child = e->getFirstElementChild()) return child;
    while (e && e != root) {
        if (DOMElement* next = e->getNextElementSibling()) return next;
        DOMNode* parent = e->getParentNode();
        e = parent && parent->getNodeType() == DOMNode::ELEMENT_NODE ? static_cast<DOMElement*>(parent) : nullptr;
    }
    return nullptr;
}

// What opening needs of an element's reserved attributes, read in one pass
// over its attributes instead of one search for each name.
struct ReservedAttributes {
    XStringView id;
    bool related = false;     // a non-empty "_archetype", "_derived" or "_instances"
    bool archetypes = false;  // any attribute of the archetype relations
};

ReservedAttributes reservedAttributes(const DOMElement* e) {
    ReservedAttributes r;
    const DOMNamedNodeMap* attrs = e->getAttributes();
    for (XMLSize_t i = 0, n = attrs->getLength(); i < n; ++i) {
        const DOMNode* a = attrs->item(i);
        const XMLCh* name = a->getNodeName();
        if (name[0] != u'_') continue;
        XStringView text(name);
        if (text == names::id) {
            r.id = viewX(a->getNodeValue());
        } else if (text == names::archetype || text == names::derived || text == names::instances) {
            r.archetypes = true;
            if (!viewX(a->getNodeValue()).empty()) r.related = true;
        } else if (text == names::subtype || text == names::realArchetype || text == names::desynchedAtts) {
            r.archetypes = true;
        }
    }
    return r;
}

}  // namespace

std::string withoutDomPrefix(const std::string& name) {
    if (name.size() >= 4 && text::equalsIgnoreAsciiCase(name.substr(0, 4), "DOM:")) return name.substr(4);
    return name;
}

DomDataNetwork::DomDataNetwork(const DiagramDescriptor& diagram, ArdoProject* project)
    : DataNetwork(diagram, project), classes_(nullptr) {
    ensureXercesInitialised();
    classes_ = &diagramClasses(GetRootMeta());
    liveNetworks().insert(this);
}

DomDataNetwork::~DomDataNetwork() noexcept(false) {
    // Asking the root for its id is the framework's null test; in a project it
    // gives the root element its "_id" before the document is written.
    try {
        if (document_ && rootobject && updateOnClose_) CloseWithUpdate();
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
    }
    dropDocument();
    auto it = liveNetworks().find(this);
    if (it == liveNetworks().end())
        std::cerr << "Error: Corrupt DOM DN map" << std::endl;
    else
        liveNetworks().erase(it);
}

DataNetwork* domNetworkFactory(const DiagramDescriptor& diagram, ArdoProject* project) {
    return new DomDataNetwork(diagram, project);
}

void DomDataNetwork::adoptDocument(DomDocument* document, bool created) {
    document->addRef();
    document_ = document;
    noteOpened(created);
}

void DomDataNetwork::dropDocument() {
    rootobject = ObjectHandle();
    if (document_) {
        forgetModel(document_->modelOrder());
        document_->detachNetwork();
        document_->release();
        document_ = nullptr;
    }
}

void DomDataNetwork::requireDocument(const char* operation) const {
    if (!document_) throw ardo_exception(std::string(operation) + ": the data network has no open document");
}

void DomDataNetwork::parseAndAdopt(const std::string& systemName, const std::string* text, int semantics) {
    DomSchemaResolver resolver;
    DomErrorReporter reporter;
    resolver.setStringMode(text != nullptr);
    // References the schema lookup leaves open are read as local files only.
    resolver.setLocalFallback(text ? std::string() : folderOf(systemName_));
    // Schemas are reused only where the parser library allows it: for
    // documents without a document type declaration.
    const bool reuse = text ? !declaresDocumentType(*text) : !fileDeclaresDocumentType(systemName_);
    // (Before the parser: the grammars it was given stay kept until it is gone.)
    SchemaCache::Parse parse(resolver);
    DomParser parser(&resolver, reuse ? &SchemaCache::instance() : nullptr);
    configureParser(parser, true);
    if (reuse) parser.cacheGrammarFromParse(true);
    parser.setErrorHandler(&reporter);
    resolver.clearMetaFound();

    const ::Uml::Diagram& diagram = GetRootMeta();
    std::string metaName = diagram.name();
    std::string metaVersion = diagram.version();
    try {
        if (text) {
            MemBufInputSource source(reinterpret_cast<const XMLByte*>(text->data()), text->size(), "MBIS", false);
            parser.parse(source);
        } else {
            LocalFileInputSource source(toX(systemName_).c_str());
            parser.parse(source);
        }
    } catch (const ardo_exception& e) {
        if (resolver.metaFound() && resolver.interfaceName() != metaName)
            throw ardo_exception("Parsing failed, meta name information mismatch! DTD/XSD: " +
                                 platform::printable(resolver.interfaceName()) + ", meta: " + metaName);
        if (resolver.metaFound() && resolver.schemaVersion() != metaVersion)
            throw ardo_exception("Parsing failed, meta version information mismatch! DTD/XSD: " +
                                 platform::printable(resolver.schemaVersion()) + ", meta: " + metaVersion);
        // Without its schema the document fails on its first element; the
        // schema's absence is what the reader needs to know.
        const std::string reason = resolver.missingSchema().empty() ? e.what() : resolver.missingSchemaMessage();
        if (text) throw ardo_exception("Error during parsing input string. '. Exception message is: " + reason);
        throw ardo_exception("Error during parsing: '" + systemName + "'. Exception message is: " + reason);
    }

    ReleasePtr<DOMDocument> doc(parser.adoptDocument());
    if (!doc) throw ardo_exception("Error during parsing: '" + systemName + "'. Exception message is: no document");
    DocumentRef ref;
    ref.state = new DomDocument(std::move(doc), this, *classes_);
    ref.state->addRef();
    if (scratch_) ref.state->numberApart();
    DOMElement* rootElement = ref.state->doc()->getDocumentElement();
    if (!rootElement)
        throw ardo_exception("Error during parsing: '" + systemName + "'. Exception message is: no root element");
    ObjectHandle root(new DomObject(rootElement, ref.state));

    if (resolver.metaFound()) {
        if (resolver.interfaceName() != metaName)
            throw ardo_exception("Meta name information mismatch! DTD/XSD: " + platform::printable(resolver.interfaceName()) +
                                 ", meta: " + metaName);
        if (resolver.schemaVersion() != metaVersion)
            throw ardo_exception("Meta version information mismatch! DTD/XSD: " + platform::printable(resolver.schemaVersion()) +
                                 ", meta: " + metaVersion);
    }
    mapExistingIds(*ref.state);
    updateOnClose_ = semantics != CHANGES_LOST_DEFAULT;
    adoptDocument(ref.state, false);
    rootobject = std::move(root);
}

void DomDataNetwork::mapExistingIds(DomDocument& document) {
    guardXerces("DomDataNetwork::MapExistingIDs()", [&] {
        const DOMElement* root = document.doc()->getDocumentElement();
        std::vector<DOMElement*> related;
        for (DOMElement* e = const_cast<DOMElement*>(root); e; e = nextInDocumentOrder(e, root)) {
            document.noteElements(1);
            ReservedAttributes reserved = reservedAttributes(e);
            if (reserved.archetypes) document.noteArchetypes();
            if (reserved.related) related.push_back(e);
            XStringView text = reserved.id;
            uint32_t id = 0;
            if (!text.empty() && !parseIdText(text, id))
                throw ardo_exception("Invalid element id '" + quoteX(text) + "'");
            if (id >= elementIdLimit)
                throw ardo_exception("Element id '" + quoteX(text) + "' is out of range (the largest is id3fffffff)");
            if (id != 0) {
                // A project finds the objects of its members again by the ids
                // their placeholders keep, which are the stored ones.
                document.enterStoredId(id, e, text, GetProject() != nullptr);
                raiseElementIdCounter(id);
            }
            // The values of "Text" attributes, as they were before writing.
            const ::Uml::Class* cls = document.findClassOf(e);
            const std::vector<XString>* textNames = cls ? &classInfo(*cls).textElementNames : nullptr;
            if (!textNames || textNames->empty()) continue;
            for (DOMElement* c = e->getFirstElementChild(); c; c = c->getNextElementSibling()) {
                XStringView tag = viewX(c->getTagName());
                for (const XString& name : *textNames)
                    if (tag == name && !document.findClassOf(c)) stripWriterLayout(c);
            }
        }
        // Changes spread along archetype relations: a cycle there would never end.
        checkArchetypeRelations(document, related);
    });
}

void DomDataNetwork::OpenExisting(const std::string& systemName, const std::string& /*metaLocator*/, int semantics) {
    guardXerces("DomDataNetwork::OpenExisting()", [&] {
        if (document_) throw ardo_exception("DataNetwork is already open");
        if (systemName.empty()) throw ardo_exception("Error during parsing: ''. Exception message is: empty file name");
        systemName_ = withoutDomPrefix(systemName);
        // The parser would report only that it could not read "data" from a
        // folder, or open a file, without saying why.
        auto cannotRead = [&](int error) {
            return ardo_exception("Error during parsing: '" + systemName + "'. Exception message is: " +
                                  std::strerror(error));
        };
        const int fd = ::open(systemName_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw cannotRead(errno);
        struct stat st;
        const int statError = ::fstat(fd, &st) == 0 ? 0 : errno;
        ::close(fd);
        if (statError) throw cannotRead(statError);
        if (S_ISDIR(st.st_mode)) throw cannotRead(EISDIR);
        parseAndAdopt(systemName, nullptr, semantics);
    });
}

void DomDataNetwork::OpenExistingFromString(const std::string& document, const std::string& /*metaLocator*/,
                                            int semantics) {
    guardXerces("DomDataNetwork::OpenExistingFromString()", [&] {
        if (document_) throw ardo_exception("DataNetwork is already open");
        stringMode_ = true;
        if (document.empty())
            throw ardo_exception("Error during parsing input string. '. Exception message is: empty document");
        parseAndAdopt(std::string(), &document, semantics);
        resultString_ = document;
    });
}

void DomDataNetwork::CreateNew(const std::string& systemName, const std::string& metaLocator,
                               const ::Uml::Class& rootClass, int semantics) {
    guardXerces("DomDataNetwork::CreateNew()", [&] {
        if (document_) throw ardo_exception("DataNetwork is already open");
        std::string::size_type dot = metaLocator.find('.');
        bool dtdMode =
            metaLocator.size() > 4 && dot != std::string::npos && metaLocator.compare(dot + 1, 3, "dtd") == 0;
        systemName_ = withoutDomPrefix(systemName);

        // The lookup only proves that the schema exists (and reads it).
        DomSchemaResolver resolver;
        resolver.setStringMode(stringMode_);
        std::string located = metaLocator;
        std::unique_ptr<InputSource> source(resolver.resolveEntity(toX(located).c_str(), toX(located).c_str()));
        if (!source) {
            bool endsInXsd =
                located.size() >= 4 && text::equalsIgnoreAsciiCase(located.substr(located.size() - 4), ".xsd");
            if (!endsInXsd) {
                located += ".xsd";
                source.reset(resolver.resolveEntity(toX(located).c_str(), toX(located).c_str()));
            }
        }
        if (!source)
            throw ardo_exception("Metalocator could not be resolved: " + metaLocator +
                                 ". Make sure that it's a valid FILE either in the current directory, or in PATH, or "
                                 "it's a valid URI, and it identifies a valid DTD.");
        source.reset();

        std::string::size_type cut = located.find_last_of("/\\");
        const std::string location = cut == std::string::npos ? located : located.substr(cut + 1);
        newDocument(rootClass, dtdMode ? &metaLocator : nullptr, dtdMode ? nullptr : &location, semantics);
    });
}

void DomDataNetwork::newDocument(const ::Uml::Class& rootClass, const std::string* dtd,
                                 const std::string* schemaLocation, int semantics) {
    const ::Uml::Class* root = classes_->byName(rootClass.name());
    if (!root || root->uniqueId() != rootClass.uniqueId()) throw ardo_exception("Not found");
    XString rootName = toX(std::string(root->name()));
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
    ReleasePtr<DOMDocumentType> doctype(dtd ? impl->createDocumentType(rootName.c_str(), nullptr, toX(*dtd).c_str())
                                            : nullptr);
    ReleasePtr<DOMDocument> doc(impl->createDocument(nullptr, rootName.c_str(), doctype.get()));
    doctype.release();  // the document's now
    DocumentRef ref;
    ref.state = new DomDocument(std::move(doc), this, *classes_);
    ref.state->addRef();
    if (scratch_) ref.state->numberApart();
    DOMElement* rootElement = ref.state->doc()->getDocumentElement();
    ref.state->noteElements(1);
    ObjectHandle rootObject(new DomObject(*root, rootElement, ref.state));
    rootObject.implementation()->setDefaultValues(true);
    if (schemaLocation) {
        rootElement->setAttributeNS(XMLUni::fgXMLNSURIName, u"xmlns:xsi", schemaInstanceNamespace);
        rootElement->setAttributeNS(schemaInstanceNamespace, u"xsi:noNamespaceSchemaLocation",
                                    toX(*schemaLocation).c_str());
    }
    updateOnClose_ = semantics != CHANGES_LOST_DEFAULT;
    adoptDocument(ref.state, true);
    rootobject = std::move(rootObject);
}

// A document that names no schema: it is neither written nor read back.
DataNetwork* DomDataNetwork::openScratch(const ::Uml::Class& rootClass) const {
    DiscardingNetworkPtr<DomDataNetwork> scratch(new DomDataNetwork(GetDiagram(), nullptr));
    guardXerces("DomDataNetwork::openScratch()", [&] {
        scratch->stringMode_ = true;
        scratch->scratch_ = true;
        scratch->newDocument(rootClass, nullptr, nullptr, CHANGES_LOST_DEFAULT);
    });
    return scratch.release();
}

uint64_t DomDataNetwork::idsLeft() const { return document_ ? document_->idsLeft() : elementIdsLeft(); }

std::string DomDataNetwork::idsUsedUp() const {
    const std::string document =
        stringMode_ ? std::string("the XML document held in a string") : "'" + systemName_ + "'";
    return document + ": the document's element ids are used up";
}

DomDataNetwork& DomDataNetwork::operator=(const DomDataNetwork& other) {
    DataNetwork::operator=(other);
    return *this;
}

void DomDataNetwork::allOrNothing(const std::function<void()>& work) {
    if (!document_ || scratch_) return work();
    // Held for the taking back, should the work close the network.
    DocumentRef held;
    held.state = document_;
    held.state->addRef();
    DomDocument& document = *held.state;
    guardXerces("DomDataNetwork::allOrNothing()", [&] { document.startJournal(); });
    try {
        work();
    } catch (...) {
        // What is known of derived objects' links must not outlive the tree
        // it was learnt from, whether or not the taking back gets through.
        forgetModel(document.modelOrder());
        guardXerces("DomDataNetwork::allOrNothing()", [&] { document.takeBack(); });
        forgetModel(document.modelOrder());
        throw;
    }
    document.dropJournal();
}

void DomDataNetwork::CreateNewToString(const std::string& metaLocator, const ::Uml::Class& rootClass, int semantics) {
    CreateNew(std::string(), metaLocator, rootClass, semantics);
    stringMode_ = true;
    resultString_.clear();
}

// A process that opens a document raises the element id counter, which
// starts at 1, to the largest id the document stores, and each element of a
// class takes one id more as it is read. A document whose ids would run out
// on the way opens, but nobody could read it whole again: an assignment into
// a document whose stored ids lie near the end, say, is taken, and its copy
// takes new ids from there on, which the copy's elements then store.
void DomDataNetwork::checkReadableAgain(const std::string& target) const {
    // Every id the document stores was read from it, which raised the
    // counter, or taken from the counter: far enough from the end, the
    // elements are not looked at one by one.
    const uint64_t counter = elementIdLimit - 1 - document_->idsLeft();
    if (counter + document_->elementsAtMost() < elementIdLimit) return;
    const DOMElement* root = document_->doc()->getDocumentElement();
    uint32_t largest = 1;
    uint64_t objects = 0;
    for (DOMElement* e = const_cast<DOMElement*>(root); e; e = nextInDocumentOrder(e, root)) {
        uint32_t stored = 0;
        if (parseIdText(attrValue(e, names::id), stored) && stored < elementIdLimit && stored > largest)
            largest = stored;
        if (document_->findClassOf(e)) ++objects;
    }
    if (largest + objects < elementIdLimit) return;
    throw ardo_exception("Cannot write " + target +
                         ": a process reading it again would run out of element ids (its largest id is " +
                         fromX(idText(largest)) + ", and each of its " + std::to_string(objects) +
                         " objects takes one more; the last is " + fromX(idText(elementIdLimit - 1)) + ")");
}

void DomDataNetwork::CloseWithUpdate() {
    guardXerces("DomDataNetwork::CloseWithUpdate()", [&] {
        requireDocument("CloseWithUpdate");
        document_->settle();
        checkReadableAgain(stringMode_ ? std::string("the XML document held in a string")
                                       : "file '" + systemName_ + "'");
        if (stringMode_) {
            std::string text;
            writeDomToString(document_->doc(), text);
            resultString_ = std::move(text);
        } else {
            writeDomToFile(document_->doc(), systemName_);
        }
        dropDocument();
    });
    noteClosed();
}

void DomDataNetwork::CloseNoUpdate() {
    guardXerces("DomDataNetwork::CloseNoUpdate()", [&] { dropDocument(); });
    noteClosed();
}

void DomDataNetwork::SaveAs(std::string systemName) {
    guardXerces("DomDataNetwork::SaveAs()", [&] {
        requireDocument("SaveAs");
        document_->settle();
        checkReadableAgain("file '" + systemName + "'");
        writeDomToFile(document_->doc(), systemName);
    });
}

ObjectHandle DomDataNetwork::ObjectById(uint32_t id) {
    return guardXerces("DomDataNetwork::ObjectById()", [&] {
        DOMElement* e = document_ && id ? document_->elementByNumber(id) : nullptr;
        return e ? ObjectHandle(new DomObject(e, document_)) : ObjectHandle();
    });
}

DOMElement* DomDataNetwork::elementById(const std::u16string& idText) const {
    if (!document_) return nullptr;
    document_->settle();
    return document_->elementById(idText);
}

bool isXmi(const std::string& fileName) {
    return guardXerces("ArdoDom::isXmi()", [&] {
        if (fileName.empty()) throw ardo_exception("Error during parsing: ''. Exception message is: empty file name");
        ensureXercesInitialised();
        DomSchemaResolver resolver;
        resolver.setLocalFallback(folderOf(fileName));
        DomErrorReporter reporter;
        DomParser parser(&resolver);
        configureParser(parser, false);
        parser.setErrorHandler(&reporter);
        try {
            LocalFileInputSource source(toX(fileName).c_str());
            parser.parse(source);
        } catch (const XMLException& e) {
            throw ardo_exception("Error during parsing: '" + fileName +
                                 "'. Exception message is: " + quoteX(e.getMessage()));
        }
        const DOMDocument* doc = parser.getDocument();
        const DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
        return root && viewX(root->getTagName()) == u"XMI";
    });
}

}  // namespace ArdoDom
}  // namespace Ardo
