#include "ardodom/dom_writer.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>
#include <xercesc/dom/DOM.hpp>

#include "ardo/exception.h"
#include "ardobase/atomic_write.h"
#include "ardodom/xerces_support.h"
#include "platform/nesting.h"

using namespace xercesc;

namespace Ardo {
namespace ArdoDom {

namespace {

enum class Escaping { None, Attribute, Character };

// A character that XML 1.0 cannot carry, not even as a character reference.
struct UnwritableCharacter {
    char32_t code;
};

// An element nested one level deeper than documents are read: written, the
// document could not be opened again.
struct NestedTooDeep {
    std::string tag;
};

// Collects the text of a walk in a buffer. In file mode every LF that reaches
// the file becomes CR LF, and the buffer is handed to the file in chunks.
class TextWriter {
public:
    explicit TextWriter(platform::AtomicFile* file) : file_(file) {}

    // Writes a node with everything below it.
    void tree(const DOMNode* top);
    void newline() { buf_ += '\n'; }
    // Hands what is buffered to the file (file mode only).
    void drain(bool force);
    std::string& text() { return buf_; }

private:
    void indent() { buf_.append(std::min(depth_, platform::maxIndentLevel), '\t'); }
    void put(const XMLCh* text, Escaping escaping);
    // What comes before a node's children; false when none follow.
    bool open(const DOMNode* n);
    // What comes after a node's children.
    void close(const DOMNode* n);
    void startTag(const DOMElement* e);
    void documentType(const DOMDocumentType* t);

    platform::AtomicFile* file_;
    std::string buf_;
    std::string crlf_;
    size_t depth_ = 0;
};

void TextWriter::put(const XMLCh* text, Escaping escaping) {
    if (!text) return;
    for (const XMLCh* p = text; *p; ++p) {
        char32_t c = *p;
        if (c < 0x80) {
            switch (c) {
                case '&':
                    if (escaping != Escaping::None) {
                        buf_ += "&amp;";
                        continue;
                    }
                    break;
                case '<':
                    if (escaping != Escaping::None) {
                        buf_ += "&lt;";
                        continue;
                    }
                    break;
                case '>':
                    if (escaping == Escaping::Character) {
                        buf_ += "&gt;";
                        continue;
                    }
                    break;
                case '"':
                    if (escaping == Escaping::Attribute) {
                        buf_ += "&quot;";
                        continue;
                    }
                    break;
                // Raw, these would read back as blanks (attributes) or as LF
                // (CR in text): written as references they survive a re-read.
                case '\t':
                    if (escaping == Escaping::Attribute) {
                        buf_ += "&#x9;";
                        continue;
                    }
                    break;
                case '\n':
                    if (escaping == Escaping::Attribute) {
                        buf_ += "&#xA;";
                        continue;
                    }
                    break;
                case '\r':
                    if (escaping != Escaping::None) {
                        buf_ += "&#xD;";
                        continue;
                    }
                    break;
                default:
                    if (c < 0x20) throw UnwritableCharacter{c};
                    break;
            }
            buf_ += static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
            throw UnwritableCharacter{c};
        }
        appendUtf8(buf_, c);
    }
}

void TextWriter::startTag(const DOMElement* e) {
    indent();
    buf_ += '<';
    put(e->getTagName(), Escaping::None);
    const DOMNamedNodeMap* attrs = e->getAttributes();
    for (XMLSize_t i = 0, n = attrs ? attrs->getLength() : 0; i < n; ++i) {
        const DOMNode* a = attrs->item(i);
        buf_ += ' ';
        put(a->getNodeName(), Escaping::None);
        buf_ += "=\"";
        put(a->getNodeValue(), Escaping::Attribute);
        buf_ += '"';
    }
}

void TextWriter::documentType(const DOMDocumentType* t) {
    buf_ += "<!DOCTYPE ";
    put(t->getName(), Escaping::None);
    // A parsed document type without one of the ids has it empty, a created
    // one has it null: both are written as absent, so that re-writing a
    // parsed document keeps its declaration.
    const XMLCh* publicId = t->getPublicId();
    const XMLCh* systemId = t->getSystemId();
    bool hasSystemId = systemId && *systemId;
    if (publicId && *publicId) {
        buf_ += " PUBLIC \"";
        put(publicId, Escaping::None);
        buf_ += '"';
        if (hasSystemId) {
            buf_ += " \"";
            put(systemId, Escaping::None);
            buf_ += '"';
        }
    } else if (hasSystemId) {
        buf_ += " SYSTEM \"";
        put(systemId, Escaping::None);
        buf_ += '"';
    }
    if (t->getInternalSubset()) {
        buf_ += '[';
        put(t->getInternalSubset(), Escaping::None);
        buf_ += ']';
    }
    buf_ += ">\n";
}

void TextWriter::tree(const DOMNode* top) {
    // The walk keeps its own stack: documents may nest deeper than the call
    // stack would allow. Each entry is a node whose children are being
    // written and the next of them.
    struct Open {
        const DOMNode* node;
        const DOMNode* next;
    };
    std::vector<Open> stack;
    // A node written to the end: a child of the document node takes a line end.
    auto finished = [&] {
        if (!stack.empty() && stack.back().node->getNodeType() == DOMNode::DOCUMENT_NODE) newline();
    };
    if (open(top)) {
        stack.push_back({top, top->getFirstChild()});
    } else {
        close(top);
    }
    while (!stack.empty()) {
        Open& current = stack.back();
        const DOMNode* child = current.next;
        if (!child) {
            const DOMNode* done = current.node;
            stack.pop_back();
            close(done);
            finished();
            continue;
        }
        current.next = child->getNextSibling();
        if (open(child)) {
            stack.push_back({child, child->getFirstChild()});
        } else {
            close(child);
            finished();
        }
    }
}

bool TextWriter::open(const DOMNode* n) {
    switch (n->getNodeType()) {
        case DOMNode::DOCUMENT_NODE:
            return n->getFirstChild() != nullptr;
        case DOMNode::ELEMENT_NODE:
            if (depth_ >= platform::maxNestingDepth) throw NestedTooDeep{quoteX(n->getNodeName())};
            startTag(static_cast<const DOMElement*>(n));
            if (!n->getFirstChild()) return false;
            buf_ += ">\n";
            ++depth_;
            return true;
        case DOMNode::TEXT_NODE: {
            const XMLCh* v = n->getNodeValue();
            if (v && *v) {
                indent();
                put(v, Escaping::Character);
                newline();
            }
            return false;
        }
        case DOMNode::CDATA_SECTION_NODE:
            buf_ += "<![CDATA[";
            put(n->getNodeValue(), Escaping::None);
            buf_ += "]]>";
            return false;
        case DOMNode::ENTITY_REFERENCE_NODE:
            buf_ += '&';
            put(n->getNodeName(), Escaping::None);
            buf_ += ';';
            return false;
        case DOMNode::PROCESSING_INSTRUCTION_NODE: {
            const auto* pi = static_cast<const DOMProcessingInstruction*>(n);
            buf_ += "<?";
            put(pi->getTarget(), Escaping::None);
            if (pi->getData() && *pi->getData()) {
                buf_ += ' ';
                put(pi->getData(), Escaping::None);
            }
            buf_ += "?>";
            return false;
        }
        case DOMNode::COMMENT_NODE:
            buf_ += "<!--";
            put(n->getNodeValue(), Escaping::None);
            buf_ += "-->";
            return false;
        case DOMNode::DOCUMENT_TYPE_NODE:
            documentType(static_cast<const DOMDocumentType*>(n));
            return false;
        default:
            std::cerr << "Unrecognized node type = " << static_cast<int>(n->getNodeType()) << '\n';
            return false;
    }
}

void TextWriter::close(const DOMNode* n) {
    if (n->getNodeType() != DOMNode::ELEMENT_NODE) return;
    if (n->getFirstChild()) {
        --depth_;
        indent();
        buf_ += "</";
        put(n->getNodeName(), Escaping::None);
        buf_ += '>';
    } else {
        buf_ += "/>";
    }
    buf_ += '\n';
    drain(false);
}

void TextWriter::drain(bool force) {
    if (!file_ || (!force && buf_.size() < 65536)) return;
    crlf_.clear();
    crlf_.reserve(buf_.size() + buf_.size() / 16);
    for (char c : buf_) {
        if (c == '\n') crlf_ += '\r';
        crlf_ += c;
    }
    file_->write(crlf_);
    buf_.clear();
}

std::string unwritableMessage(char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    return std::string("the document holds a character that XML cannot represent (") + code + ")";
}

std::string tooDeepMessage(const NestedTooDeep& e) {
    return "element '" + e.tag + "' lies " + std::to_string(platform::maxNestingDepth + 1) +
           " levels deep, and documents are read at most " + std::to_string(platform::maxNestingDepth) + " levels deep";
}

}  // namespace

void writeDomToFile(const DOMNode* document, const std::string& fileName) {
    ensureXercesInitialised();
    writeFileAtomically(fileName, [&](platform::AtomicFile& file) {
        TextWriter writer(&file);
        try {
            guardXerces("writeDomToFile()", [&] {
                writer.tree(document);
                writer.newline();
            });
        } catch (const UnwritableCharacter& u) {
            throw ardo_exception("Cannot write file '" + fileName + "': " + unwritableMessage(u.code));
        } catch (const NestedTooDeep& e) {
            throw ardo_exception("Cannot write file '" + fileName + "': " + tooDeepMessage(e));
        }
        writer.drain(true);
    });
}

void writeDomToString(const DOMNode* document, std::string& out) {
    ensureXercesInitialised();
    TextWriter writer(nullptr);
    try {
        guardXerces("writeDomToString()", [&] { writer.tree(document); });
    } catch (const UnwritableCharacter& u) {
        throw ardo_exception("Cannot write XML document: " + unwritableMessage(u.code));
    } catch (const NestedTooDeep& e) {
        throw ardo_exception("Cannot write XML document: " + tooDeepMessage(e));
    }
    out += writer.text();
}

}  // namespace ArdoDom
}  // namespace Ardo
