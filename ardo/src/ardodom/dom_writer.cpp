#include "ardodom/dom_writer.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <xercesc/dom/DOM.hpp>

#include "ardo/exception.h"
#include "ardodom/atomic_file.h"
#include "ardodom/xerces_support.h"

using namespace xercesc;

namespace Ardo {
namespace ArdoDom {

namespace {

enum class Escaping { None, Attribute, Character };

// A character that XML 1.0 cannot carry, not even as a character reference.
struct UnwritableCharacter {
    char32_t code;
};

// Collects the text of a walk in a buffer. In file mode every LF that reaches
// the file becomes CR LF, and the buffer is handed to the file in chunks.
class TextWriter {
public:
    explicit TextWriter(AtomicFileWriter* file) : file_(file) {}

    void node(const DOMNode* n);
    void newline() { buf_ += '\n'; }
    // Hands what is buffered to the file (file mode only).
    void drain(bool force);
    std::string& text() { return buf_; }

private:
    void indent() { buf_.append(depth_, '\t'); }
    void put(const XMLCh* text, Escaping escaping);
    void element(const DOMElement* e);
    void documentType(const DOMDocumentType* t);

    AtomicFileWriter* file_;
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

void TextWriter::element(const DOMElement* e) {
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
    const DOMNode* child = e->getFirstChild();
    if (child) {
        buf_ += ">\n";
        ++depth_;
        for (; child; child = child->getNextSibling()) node(child);
        --depth_;
        indent();
        buf_ += "</";
        put(e->getTagName(), Escaping::None);
        buf_ += '>';
    } else {
        buf_ += "/>";
    }
    buf_ += '\n';
    drain(false);
}

void TextWriter::documentType(const DOMDocumentType* t) {
    buf_ += "<!DOCTYPE ";
    put(t->getName(), Escaping::None);
    if (t->getPublicId()) {
        buf_ += " PUBLIC \"";
        put(t->getPublicId(), Escaping::None);
        buf_ += '"';
        if (t->getSystemId()) {
            buf_ += " \"";
            put(t->getSystemId(), Escaping::None);
            buf_ += '"';
        }
    } else if (t->getSystemId()) {
        buf_ += " SYSTEM \"";
        put(t->getSystemId(), Escaping::None);
        buf_ += '"';
    }
    if (t->getInternalSubset()) {
        buf_ += '[';
        put(t->getInternalSubset(), Escaping::None);
        buf_ += ']';
    }
    buf_ += ">\n";
}

void TextWriter::node(const DOMNode* n) {
    switch (n->getNodeType()) {
        case DOMNode::DOCUMENT_NODE:
            for (const DOMNode* c = n->getFirstChild(); c; c = c->getNextSibling()) {
                node(c);
                newline();
            }
            break;
        case DOMNode::ELEMENT_NODE:
            element(static_cast<const DOMElement*>(n));
            break;
        case DOMNode::TEXT_NODE: {
            const XMLCh* v = n->getNodeValue();
            if (v && *v) {
                indent();
                put(v, Escaping::Character);
                newline();
            }
            break;
        }
        case DOMNode::CDATA_SECTION_NODE:
            buf_ += "<![CDATA[";
            put(n->getNodeValue(), Escaping::None);
            buf_ += "]]>";
            break;
        case DOMNode::ENTITY_REFERENCE_NODE:
            buf_ += '&';
            put(n->getNodeName(), Escaping::None);
            buf_ += ';';
            break;
        case DOMNode::PROCESSING_INSTRUCTION_NODE: {
            const auto* pi = static_cast<const DOMProcessingInstruction*>(n);
            buf_ += "<?";
            put(pi->getTarget(), Escaping::None);
            if (pi->getData() && *pi->getData()) {
                buf_ += ' ';
                put(pi->getData(), Escaping::None);
            }
            buf_ += "?>";
            break;
        }
        case DOMNode::COMMENT_NODE:
            buf_ += "<!--";
            put(n->getNodeValue(), Escaping::None);
            buf_ += "-->";
            break;
        case DOMNode::DOCUMENT_TYPE_NODE:
            documentType(static_cast<const DOMDocumentType*>(n));
            break;
        default:
            std::cerr << "Unrecognized node type = " << static_cast<int>(n->getNodeType()) << '\n';
            break;
    }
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

}  // namespace

void writeDomToFile(const DOMNode* document, const std::string& fileName) {
    ensureXercesInitialised();
    AtomicFileWriter file(fileName);
    TextWriter writer(&file);
    try {
        guardXerces("writeDomToFile()", [&] {
            writer.node(document);
            writer.newline();
        });
    } catch (const UnwritableCharacter& u) {
        throw ardo_exception("Cannot write file '" + fileName + "': " + unwritableMessage(u.code));
    }
    writer.drain(true);
    file.commit();
}

void writeDomToString(const DOMNode* document, std::string& out) {
    ensureXercesInitialised();
    TextWriter writer(nullptr);
    try {
        guardXerces("writeDomToString()", [&] { writer.node(document); });
    } catch (const UnwritableCharacter& u) {
        throw ardo_exception("Cannot write XML document: " + unwritableMessage(u.code));
    }
    out += writer.text();
}

}  // namespace ArdoDom
}  // namespace Ardo
