// Reading a project file. The parser builds the object tree as elements
// arrive (objects exist before anything points at them only in document
// order, so links wait for the end); then archetypes, references, set
// members and connection ends are resolved by key and checked as the
// environment checks them when they are made through its interfaces.
//
// The parser reads the bytes we hand it and nothing else: no document type
// declaration is accepted (so no entity is declared or expanded), no
// external file or address is ever opened, nothing is validated.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>

#include "platform/nesting.h"
#include "platform/text.h"
#include "qarn_file.h"
#include "qarn_syntax.h"

// Parser strings are used directly as char16_t text, for example by building std::u16string_view
// from a qname and assigning attribute values to u16string fields. That only compiles, and only
// means what it says, when XMLCh is char16_t.
static_assert(std::is_same<XMLCh, char16_t>::value, "project files expect XMLCh to be char16_t");

namespace Dravo {

namespace {

using namespace xercesc;
using QarnSyntax::isKeySpace;
using QarnSyntax::tagOf;

std::string u8(std::u16string_view s) { return platform::utf16ToUtf8(s); }
// Text of the file as a message quotes it.
std::string quoted(std::u16string_view s) { return platform::printable(u8(s)); }

// A function-local static runs its initialiser exactly once, even under concurrent first calls.
// read() calls this before each parser it creates, so every parse after the first skips
// Initialize.
void ensureXercesInitialised() {
    // Never terminated: other parts of the process may use the library too.
    static const bool initialised = [] {
        XMLPlatformUtils::Initialize();
        return true;
    }();
    (void)initialised;
}

// The whole file is loaded into memory for the parser, which reads from that buffer. A failure
// here is raised as DRAVO_E_FILE, naming the path.
std::string readWholeFile(const std::string& path) {
    // A stream opens a directory as if it were a file, and then fails with
    // an allocation error from its bogus size.
    struct stat st;
    // A failing stat is not reported here; the open on the next line reports a missing or
    // unreadable file.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        raise(DRAVO_E_FILE, "cannot read project file '" + path + "': " + std::strerror(EISDIR));
    std::ifstream in(path, std::ios::binary);
    // The message quotes whatever errno holds once the open has failed.
    if (!in) raise(DRAVO_E_FILE, "cannot read project file '" + path + "': " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    // tellg yields -1 when the size can't be taken; clamping to 0 then gives an empty buffer
    // rather than an enormous allocation.
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    // After exactly the measured number of bytes, a failed read means the file got shorter, and a
    // peek that finds more data means it got longer. Either way the read is refused rather than
    // parsing a partial copy.
    if (!in || in.peek() != std::char_traits<char>::eof())
        raise(DRAVO_E_FILE, "cannot read project file '" + path + "': read error");
    return bytes;
}

// What an object's element says about links, resolved once every object
// exists.
enum Link {
    // Each enumerator is a bit position in Pending::given and also an index into Pending::from and
    // Pending::to.
    ARCHETYPE_KEY,
    LACKS_KEYS,
    REFERRED_KEY,
    SRC_KEY,
    SRC_CHAIN_KEYS,
    DST_KEY,
    DST_CHAIN_KEYS,
    MEMBER_KEYS,
    // LINKS is the count of link kinds and sizes the offset arrays.
    LINKS
};
// Pending::given is a uint8_t, so at most eight link kinds fit into it.
static_assert(LINKS <= 8, "a bit per link in Pending::given");

// The link texts of every element share one buffer of the reader.
struct Pending {
    // Serial of the object whose element carried the link attributes.
    uint32_t serial = 0;
    // Line of that element, used to place messages about links that fail once every object exists.
    uint32_t line = 0;
    // hasArchetype is set when the archetype attribute is present. ownName is set when a name
    // attribute is present, even an empty one.
    bool hasArchetype = false, inherited = false, instance = false, ownName = false;
    uint8_t given = 0;  // a bit per link whose attribute the element has
    // Bit SRC (0) or DST (1), set from the element's unset attribute.
    uint8_t unset = 0;  // a bit per end (SRC, DST) a derived connection lacks
    // Every Pending points at the reader's one linkText_. Values are kept as offsets rather than
    // views because appending later elements' values can reallocate that buffer.
    const std::u16string* text = nullptr;
    // Half-open ranges into the shared buffer, one per link kind. Links that were never set stay
    // at 0..0 and read as empty.
    uint32_t from[LINKS] = {}, to[LINKS] = {};

    // Appends the value to the shared buffer and records its range. For example, with a buffer of
    // 10 characters, the value "a b" gets from=10 and to=13. An empty value still sets the link's
    // bit.
    void set(Link l, std::u16string_view value, std::u16string& buffer) {
        given = static_cast<uint8_t>(given | 1u << l);
        text = &buffer;
        from[l] = static_cast<uint32_t>(buffer.size());
        buffer += value;
        to[l] = static_cast<uint32_t>(buffer.size());
    }
    // Yields an empty view both for a link that was never given and for one given as an empty
    // string. gives() tells the two apart.
    std::u16string_view get(Link l) const {
        return text ? std::u16string_view(*text).substr(from[l], to[l] - from[l]) : std::u16string_view();
    }
    // True whenever the attribute appeared, even with an empty value. resolveLinks relies on this:
    // a derived reference written with referred="" has no target and does not take its
    // archetype's.
    bool gives(Link l) const { return given >> l & 1u; }
    bool unsets(int side) const { return unset >> side & 1u; }
};

// About how many objects the text holds: the start tags of objects (a tag
// in a comment counts too, which only makes the estimate larger).
size_t objectTagCount(std::string_view text) {
    size_t count = 0;
    // Scans every '<' and looks at up to 11 characters after it. Closing tags begin with '/', so
    // they never match an object tag.
    for (size_t i = text.find('<'); i != std::string::npos; i = text.find('<', i + 1)) {
        std::string_view rest = text.substr(i + 1, 11);
        // Tries every object type from OBJTYPE_MODEL to OBJTYPE_FOLDER, by the tag tagOf gives for
        // each.
        for (int32_t t = OBJTYPE_MODEL; t <= OBJTYPE_FOLDER; ++t) {
            std::string_view tag = tagOf(t);
            // The tag must be followed by one more character in the window, and that character may
            // be neither alphanumeric nor '-'. This keeps a longer tag name that starts with an
            // object tag from being counted.
            if (rest.size() > tag.size() && rest.compare(0, tag.size(), tag) == 0 &&
                !std::isalnum(static_cast<unsigned char>(rest[tag.size()])) && rest[tag.size()] != '-') {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The file's keys and the serials of their objects. The texts stay where
// the nodes hold them; a flat table with the hashes beside them finds one
// in a probe or two, with no allocation per key.
class KeyTable {
public:
    // The serial already under the key, else 0 after adding it.
    uint32_t insert(std::u16string_view key, uint32_t serial) {
        // Load is kept at one half or less, which leaves an empty slot to end every probe.
        // Capacity starts at 64 and doubles, so it stays a power of two and mask_ can pick slots.
        // With 32 entries in 64 slots, adding the 33rd gives 2*33 = 66 > 64, and the table grows
        // to 128.
        if (2 * (count_ + 1) > entries_.size()) rehash(entries_.empty() ? 64 : 2 * entries_.size());
        uint32_t hash = hashOf(key);
        size_t i = hash & mask_;
        // Linear probing: serial 0 marks an empty slot, so stored serials must be nonzero, which
        // serialFor guarantees. Hashes are compared before texts, so texts are compared only on a
        // hash match.
        for (; entries_[i].serial; i = (i + 1) & mask_)
            if (entries_[i].hash == hash && entries_[i].key == key) return entries_[i].serial;
        // Only a view is stored. The text must stay where it is for as long as the table is used.
        entries_[i] = Entry{key, hash, serial};
        ++count_;
        return 0;
    }
    // 0 when no object has the key.
    uint32_t find(std::u16string_view key) const {
        // An empty table has mask_ 0 and no slots at all, so it is answered before any indexing.
        if (entries_.empty()) return 0;
        uint32_t hash = hashOf(key);
        for (size_t i = hash & mask_; entries_[i].serial; i = (i + 1) & mask_)
            if (entries_[i].hash == hash && entries_[i].key == key) return entries_[i].serial;
        return 0;
    }

private:
    struct Entry {
        std::u16string_view key;
        uint32_t hash = 0;
        uint32_t serial = 0;  // 0: empty
    };
    static uint32_t hashOf(std::u16string_view key) {
        // Truncated to 32 bits so it fits beside the key. It only speeds up comparison; equality
        // is still decided on the text.
        return static_cast<uint32_t>(std::hash<std::u16string_view>()(key));
    }
    // Swaps a fresh empty table in and reinserts the old entries by their stored hashes, so no key
    // text is hashed again. count_ is unchanged.
    void rehash(size_t capacity) {
        std::vector<Entry> old(capacity);
        old.swap(entries_);
        mask_ = capacity - 1;
        for (const Entry& e : old) {
            if (!e.serial) continue;
            size_t i = e.hash & mask_;
            while (entries_[i].serial) i = (i + 1) & mask_;
            entries_[i] = e;
        }
    }
    std::vector<Entry> entries_;
    size_t count_ = 0;
    size_t mask_ = 0;
};

// What an open element is, telling which children and text it accepts.
enum class Elem { Qarn, Object, Attr, Reg };

// One entry per element on the open_ stack, from <qarn> down to the innermost open element.
struct Open {
    Elem elem;
    uint32_t serial = 0;  // objects; for attr and reg, their object
    uint32_t line = 0;
    const AttrInfo* attr = nullptr;  // attr
    std::u16string path;             // reg
    // Accumulates character data, which the parser may hand over in several pieces, until the
    // element ends.
    std::u16string text;             // attr, reg
    std::string tag;
    Node* node = nullptr;  // objects, attr and reg: the object (nodes do not move)
};

}  // namespace

// Acts as the parser's content, error and lexical handler. Element callbacks build the objects in
// document order, with their names, attributes, registry and positions. Each element's links are
// held in a Pending and resolved by resolveLinks once parsing ends. Any failure raises, so no
// partly built project is returned.
class ProjectFileReader : public DefaultHandler {
public:
    explicit ProjectFileReader(std::string path) : path_(std::move(path)) {}

    // Order matters here: the tag estimate has to exist before startQarn reserves room, and links
    // can only be resolved once the parse has made every object.
    std::shared_ptr<ProjectState> read() {
        std::string bytes = readWholeFile(path_);
        expectedObjects_ = objectTagCount(bytes);
        ensureXercesInitialised();
        std::unique_ptr<SAX2XMLReader> parser(XMLReaderFactory::createXMLReader());
        // With namespaces off, a qualified name such as "a:b" is just a name and is refused as an
        // unknown element or attribute.
        parser->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
        parser->setFeature(XMLUni::fgSAX2CoreValidation, false);
        parser->setFeature(XMLUni::fgXercesSchema, false);
        // External DTDs are not loaded and default entity resolution is disabled, so the parser
        // opens nothing beyond this buffer.
        parser->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
        parser->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
        // The security manager bounds entity expansion. The property holds a pointer to this local
        // object, which lives until the parse returns.
        SecurityManager security;
        parser->setProperty(XMLUni::fgXercesSecurityManager, &security);
        parser->setContentHandler(this);
        parser->setErrorHandler(this);
        // The lexical handler is what delivers startDTD. Without it, a document type declaration
        // would never reach the refusal in startDTD.
        parser->setLexicalHandler(this);
        // The path is the buffer's system id, which the parser uses in its own messages.
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), path_.c_str());
        source.setCopyBufToStream(false);  // the bytes outlive the parse
        try {
            parser->parse(source);
        } catch (const XMLException& e) {
            // Parser failures outside the error callbacks become DRAVO_E_FORMAT with the library's
            // message.
            raise(DRAVO_E_FORMAT, path_ + ": " + quoted(e.getMessage()));
        }
        // Once the parse is over, line() returns 0, so failures from here on use lines recorded
        // earlier in Pending, lines_ and qarnLine_.
        locator_ = nullptr;  // the parser's, gone with the parse
        // A <qarn> element with no root folder element leaves root at 0.
        if (!state_ || !state_->root) fail(qarnLine_, "the file holds no root folder");
        resolveLinks();
        if (nextSerialGiven_) {
            // An explicit next-serial must lie above every id used. For example, with ids up to
            // 40, next-serial="30" fails, and leaving the attribute out gives 41.
            if (nextSerialGiven_ <= maxSerial_)
                fail(qarnLine_, "<qarn>: next-serial " + std::to_string(nextSerialGiven_) +
                                    " is not above the highest id in the file (" + std::to_string(maxSerial_) + ")");
            state_->nextSerial = nextSerialGiven_;
        } else {
            state_->nextSerial = maxSerial_ + 1;
        }
        // The project that was just read matches its file, whatever the building steps recorded.
        state_->dirty = false;
        return std::move(state_);
    }

    // Parser callbacks.
    void setDocumentLocator(const Locator* locator) override { locator_ = locator; }
    // Any DOCTYPE is refused as soon as the parser reports it, before any of its declarations are
    // acted on.
    void startDTD(const XMLCh*, const XMLCh*, const XMLCh*) override {
        fail(line(), "a document type declaration is not allowed in a project file");
    }
    // Errors and fatal errors both end the read. Warnings go to DefaultHandler's default handling.
    void fatalError(const SAXParseException& e) override { malformed(e); }
    void error(const SAXParseException& e) override { malformed(e); }
    void startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const Attributes& attrs) override;
    void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override;
    void characters(const XMLCh* chars, const XMLSize_t length) override;

private:
    uint32_t line() const { return locator_ ? static_cast<uint32_t>(locator_->getLineNumber()) : 0; }
    // Messages take the form "path:line: what". The result code defaults to DRAVO_E_FORMAT.
    [[noreturn]] void fail(uint32_t at, const std::string& what, HRESULT hr = DRAVO_E_FORMAT) const {
        raise(hr, path_ + ":" + std::to_string(at) + ": " + what);
    }
    // Adds the column and the innermost open element's tag to the parser's message.
    [[noreturn]] void malformed(const SAXParseException& e) {
        std::string where = open_.empty() ? std::string() : " (inside <" + open_.back().tag + ">)";
        raise(DRAVO_E_FORMAT, path_ + ":" + std::to_string(e.getLineNumber()) + ":" + std::to_string(e.getColumnNumber()) +
                                  ": malformed XML" + where + ": " + quoted(e.getMessage()));
    }

    void startQarn(const Attributes& attrs);
    void startObject(int32_t type, const std::string& tag, const Attributes& attrs);
    void startAttr(const Attributes& attrs);
    void startReg(const Attributes& attrs);
    // The serial the element's id gives, or the next in document order.
    uint32_t serialFor(const std::u16string* id, int32_t type, const std::string& elem);
    uint32_t keyTarget(const Pending& p, std::u16string_view key, const std::string& what);
    // Appends the objects of the keys to out.
    void keyTargets(const Pending& p, std::u16string_view keys, const std::string& what, std::vector<uint32_t>& out);
    // Names the element from the node's type, because a Pending keeps no tag.
    std::string elemAt(const Pending& p) { return "<" + std::string(tagOf(state_->node(p.serial).type)) + ">"; }
    // Runs an environment operation, its failure placed at the element.
    template <class F>
    void at(const Pending& p, F&& work) {
        try {
            work();
        } catch (const EnvError& e) {
            fail(p.line, elemAt(p) + ": " + e.message);
        }
    }
    void resolveLinks();
    // The elements of derived objects, each after those of its archetypes.
    std::vector<const Pending*> derivedInOrder();
    void resolveArchetype(Pending& p);
    void checkDerivation();

    std::string path_;
    const Locator* locator_ = nullptr;
    std::shared_ptr<ProjectState> state_;
    // The stack of open elements. The back entry is the parent of the element being started.
    std::vector<Open> open_;
    // Only elements with a link attribute or an inherited or instance flag get an entry, in
    // document order. Every derived object has one, since it must name its archetype.
    std::vector<Pending> pending_;
    // Views of the keys the nodes hold; nodes do not move.
    KeyTable keys_;
    std::u16string linkText_;  // of every Pending
    // One buffer is reused for each element's kind name.
    std::u16string kindName_;  // of the element being read
    size_t expectedObjects_ = 0;
    // (serial, line of its element) in document order; searched only to
    // word a failure.
    std::vector<std::pair<uint32_t, uint32_t>> lines_;
    // A linear search, used only when wording a failure. It returns 0 for a serial with no
    // element.
    uint32_t lineOf(uint32_t serial) const {
        for (const auto& [s, l] : lines_)
            if (s == serial) return l;
        return 0;
    }
    // One past the serial of the previous object element, whether that serial was explicit or
    // implicit.
    uint32_t nextImplicit_ = 1;
    uint32_t maxSerial_ = 0;
    // 0 when <qarn> gives no next-serial.
    uint32_t nextSerialGiven_ = 0;
    uint32_t qarnLine_ = 0;
};

namespace {

// Compares a parser string with an ASCII literal, character by character. It is true only when
// both end at the same place.
bool equals(const XMLCh* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (*a != static_cast<unsigned char>(*b)) return false;
    return *a == 0 && *b == 0;
}

// The element's attributes by name; fails on any the element may not have.
class AttrReader {
public:
    // Stops at the first attribute the element may not have. The element handler reports that one
    // and nothing else.
    AttrReader(const Attributes& attrs, std::initializer_list<const char*> allowed) : attrs_(attrs) {
        for (XMLSize_t i = 0; i < attrs_.getLength() && !stray_; ++i) {
            const XMLCh* n = attrs_.getQName(i);
            bool ok = false;
            for (const char* a : allowed) ok = ok || equals(n, a);
            if (!ok) stray_ = n;
        }
    }
    // The name of an attribute the element may not have, or null.
    const XMLCh* stray() const { return stray_; }
    // Returns null when the attribute is absent. The pointer refers to the parser's attribute
    // list, so values needed after the callback are copied, into the node or into linkText_.
    const XMLCh* get(const char* name) const {
        for (XMLSize_t i = 0; i < attrs_.getLength(); ++i)
            if (equals(attrs_.getQName(i), name)) return attrs_.getValue(i);
        return nullptr;
    }

private:
    const Attributes& attrs_;
    const XMLCh* stray_ = nullptr;
};

// The number of keys in a key list.
size_t keyCount(std::u16string_view keys) {
    // Counts the starts of runs of non-space characters. For example, " a  bc d" holds 3 keys.
    size_t count = 0;
    for (size_t i = 0; i < keys.size(); ++i)
        if (!isKeySpace(keys[i]) && (i == 0 || isKeySpace(keys[i - 1]))) ++count;
    return count;
}

// Empty text counts as blank.
bool isBlank(std::u16string_view text) {
    for (char16_t c : text)
        if (!isKeySpace(c)) return false;
    return true;
}

bool parseSerialNumber(std::u16string_view text, uint32_t& value) {
    // Nine digits or fewer can't overflow uint32_t. The caller checks the range itself. Leading
    // zeros are accepted.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + static_cast<uint32_t>(c - u'0');
    }
    return true;
}

// "(x,y)" with decimal 32-bit coordinates; false on anything else.
bool parsePoint(std::u16string_view text, PartPos& pos) {
    // "(0,0)", at five characters, is the shortest text that can be valid.
    if (text.size() < 5 || text.front() != u'(' || text.back() != u')') return false;
    std::u16string_view inner = text.substr(1, text.size() - 2);
    // The text is split at the first comma. Whatever follows it goes to parseAttrValue as y, which
    // decides whether it is an integer.
    size_t comma = inner.find(u',');
    if (comma == std::u16string_view::npos) return false;
    auto number = [](std::u16string_view s, int32_t& v) {
        AttrValue value;
        // Empty coordinates are refused here, before parseAttrValue sees them.
        if (s.empty() || !parseAttrValue(AttrType::Integer, s, value)) return false;
        v = std::get<int32_t>(value);
        return true;
    };
    return number(inner.substr(0, comma), pos.x) && number(inner.substr(comma + 1), pos.y);
}

// The positions of a kind's parts from "(x,y)" (one unnamed part) or
// "Name(x,y);Name(x,y)" (named parts, any order, each at most once);
// an empty string on success, else what is wrong.
std::string parsePositions(const MetaKind& kind, std::u16string_view text, std::vector<PartPos>& parts) {
    // The positions are written into parts, which addNode filled from the kind. Parts the text
    // doesn't name keep those values.
    const std::string bad = "bad position text '" + quoted(text) + "'";
    // A kind whose only part has no name takes the bare "(x,y)" form.
    if (kind.parts.size() == 1 && kind.parts[0]->name.empty()) {
        if (!parsePoint(text, parts[0])) return bad + ": write \"(x,y)\" with whole numbers";
        return "";
    }
    std::vector<bool> seen(parts.size());
    size_t from = 0;
    // The <= means empty text, or a trailing ';', yields an empty item. An empty name matches no
    // named part, so such text is refused.
    while (from <= text.size()) {
        size_t end = text.find(u';', from);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view item = text.substr(from, end - from);
        size_t paren = item.find(u'(');
        std::u16string_view name = item.substr(0, paren == std::u16string_view::npos ? item.size() : paren);
        size_t index = 0;
        while (index < kind.parts.size() && kind.parts[index]->name != name) ++index;
        if (index == kind.parts.size())
            return bad + ": kind '" + kind.nameUtf8 + "' has no part '" + quoted(name) + "'";
        if (seen[index]) return bad + ": part '" + quoted(name) + "' is given twice";
        seen[index] = true;
        // The point runs from the '(' to the end of the item, so anything after the ')' is
        // refused.
        if (paren == std::u16string_view::npos || !parsePoint(item.substr(paren), parts[index]))
            return bad + ": write \"Part(x,y)\" with whole numbers, parts separated by ';'";
        from = end + 1;
    }
    return "";
}

}  // namespace

// Works from the qname alone, since namespaces are off.
void ProjectFileReader::startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const Attributes& attrs) {
    std::u16string_view tag(qname);
    std::string tag8 = u8(tag);
    if (open_.empty()) {
        if (tag != u"qarn") fail(line(), "<" + quoted(tag) + ">: a project file's outermost element is <qarn>");
        startQarn(attrs);
        return;
    }
    const Open& parent = open_.back();
    // Elements inside <attr> or <reg> are refused.
    if (parent.elem == Elem::Attr || parent.elem == Elem::Reg)
        fail(line(), "<" + quoted(tag) + ">: <" + parent.tag + "> holds text only");
    // typeOfTag gives 0 for tags that are not object tags.
    int32_t type = QarnSyntax::typeOfTag(tag);
    if (type) {
        startObject(type, tag8, attrs);
    } else if (tag == u"attr" && parent.elem == Elem::Object) {
        startAttr(attrs);
    } else if (tag == u"reg" && parent.elem == Elem::Object) {
        startReg(attrs);
    } else {
        fail(line(), "<" + quoted(tag) + ">: not an element of project files here (inside <" + parent.tag + ">)");
    }
}

void ProjectFileReader::startQarn(const Attributes& attrs) {
    qarnLine_ = line();
    AttrReader a(attrs, {"paradigm", "version", "next-serial"});
    if (const XMLCh* s = a.stray()) fail(qarnLine_, "<qarn>: unknown attribute '" + quoted(s) + "'");
    const XMLCh* name = a.get("paradigm");
    if (!name) fail(qarnLine_, "<qarn>: the paradigm is missing (paradigm=\"...\")");
    std::string paradigmName = u8(name);
    ComPtr<ResolvedParadigm> p;
    try {
        // A failure while looking up the paradigm keeps its own result code.
        p = findParadigm(paradigmName);
    } catch (const EnvError& e) {
        fail(qarnLine_, "<qarn>: " + e.message, e.hr);
    }
    if (!p) fail(qarnLine_, "<qarn>: no paradigm named '" + quoted(name) + "' is known", DRAVO_E_PARADIGM);
    const XMLCh* version = a.get("version");
    // A missing version compares as the empty string.
    std::string v = version ? u8(version) : std::string();
    if (v != p->version)
        fail(qarnLine_, "<qarn>: the file is of version '" + platform::printable(v) + "' of paradigm '" + quoted(name) +
                            "', the known paradigm is version '" + p->version + "'",
             DRAVO_E_PARADIGM);
    if (const XMLCh* next = a.get("next-serial")) {
        // Accepts 1 through lastSerial + 1, the same range that ProjectState::nextSerial allows.
        if (!parseSerialNumber(next, nextSerialGiven_) || nextSerialGiven_ == 0 ||
            nextSerialGiven_ > ProjectState::lastSerial + 1)
            fail(qarnLine_, "<qarn>: next-serial '" + quoted(next) + "' is not a number from 1 to 100000000");
    }
    // The project exists only from here on. Every object element is therefore below <qarn>, which
    // rejects a second <qarn> inside.
    state_ = std::make_shared<ProjectState>(p, path_);
    // Sized once from the text rather than grown step by step.
    state_->reserveObjects(expectedObjects_);
    lines_.reserve(expectedObjects_);
    // Serial 0 on the <qarn> entry is what makes its child the root in startObject.
    open_.push_back(Open{Elem::Qarn, 0, qarnLine_, nullptr, {}, {}, "qarn"});
}

// The serial comes either from an explicit id or from document order.
uint32_t ProjectFileReader::serialFor(const std::u16string* id, int32_t type, const std::string& elem) {
    uint32_t serial;
    if (id) {
        serial = 0;
        // The form is "id-TTTT-SSSSSSSS". TTTT is 100 + type as four hex digits, so type 1 gives
        // "0065". SSSSSSSS is the serial in eight hex digits, so "0000002a" is serial 42.
        bool ok = id->size() == 16 && id->compare(0, 3, u"id-") == 0 && (*id)[7] == u'-';
        uint32_t idType = 0;
        for (size_t i = 3; ok && i < 16; ++i) {
            if (i == 7) continue;
            char16_t c = (*id)[i];
            // Only lower-case hex digits are accepted; an upper-case digit makes the id invalid.
            int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
            if (digit < 0) ok = false;
            else if (i < 7) idType = idType * 16 + static_cast<uint32_t>(digit);
            else serial = serial * 16 + static_cast<uint32_t>(digit);
        }
        // Eight hex digits could go up to 0xffffffff, but serials stop at lastSerial.
        if (!ok || serial == 0 || serial > ProjectState::lastSerial)
            fail(line(), elem + ": id '" + quoted(*id) +
                             "' is not \"id-TTTT-SSSSSSSS\" (lower-case hexadecimal, serial from 1 to 99999999)");
        if (idType != static_cast<uint32_t>(100 + type)) {
            char want[8];
            std::snprintf(want, sizeof want, "%04x", static_cast<unsigned>(100 + type));
            fail(line(), elem + ": id '" + quoted(*id) + "' is not the id of a " + tagOf(type) + " (those begin with \"id-" +
                             want + "-\")");
        }
        if (state_->find(serial))
            fail(line(), elem + ": id '" + quoted(*id) + "' is given twice (also to the element at line " +
                             std::to_string(lineOf(serial)) + ")");
    } else {
        // An element without an id takes one past the previous element's serial. After an element
        // with serial 10, the next one without an id gets 11.
        serial = nextImplicit_;
        if (serial > ProjectState::lastSerial) fail(line(), elem + ": no id is left to give in document order");
        // That implicit serial may already belong to an earlier explicit id. The file must then
        // give this element an id.
        if (state_->find(serial)) {
            fail(line(), elem + ": the id this element gets in document order (serial " + std::to_string(serial) +
                             ") belongs to the element at line " + std::to_string(lineOf(serial)) +
                             "; give this element an id");
        }
    }
    // Implicit numbering carries on from whatever serial was just given, explicit ones included.
    nextImplicit_ = serial + 1;
    if (serial > maxSerial_) maxSerial_ = serial;
    lines_.emplace_back(serial, line());
    return serial;
}

void ProjectFileReader::startObject(int32_t type, const std::string& tag, const Attributes& attrs) {
    const uint32_t at = line();
    const Open& parent = open_.back();
    const std::string elem = "<" + tag + ">";
    // Below <qarn>, the objects around this one are open: as many as its
    // level. A file that nests deeper could not be copied into an XML
    // document, nor saved again.
    if (open_.size() > platform::maxNestingDepth)
        fail(at, elem + ": objects are nested deeper than " + std::to_string(platform::maxNestingDepth) +
                     " levels here (the root folder is level 1)");
    // Whether an attribute suits the element's type is checked later; here only the name is
    // checked.
    AttrReader a(attrs, {"kind", "role", "id", "key", "name", "archetype", "inherited", "instance", "lacks", "referred",
                         "src", "src-chain", "dst", "dst-chain", "unset", "members", "pos"});
    if (const XMLCh* s = a.stray()) fail(at, elem + ": unknown attribute '" + quoted(s) + "'");
    const XMLCh* kindAttr = a.get("kind");
    if (!kindAttr) fail(at, elem + ": the kind is missing (kind=\"...\")");
    // kindName refers to the shared buffer. It holds this element's kind until the next object
    // element starts.
    const std::u16string& kindName = kindName_.assign(kindAttr);
    auto kind8 = [&] { return quoted(kindName); };
    const ResolvedParadigm& p = *state_->paradigm.Get();
    auto wrongType = [&](int32_t actual) {
        fail(at, elem + ": kind '" + kind8() + "' is a " + tagOf(actual) + " kind; write it as <" + tagOf(actual) + ">");
    };
    auto unknownKind = [&] { fail(at, elem + ": kind '" + kind8() + "' is not defined in paradigm '" + p.name + "'"); };

    const MetaFolder* folderKind = nullptr;
    const MetaKind* kind = nullptr;
    const MetaRole* role = nullptr;
    uint32_t parentSerial = parent.serial;
    const XMLCh* roleAttr = a.get("role");
    // An object directly under <qarn> is the root, which must be a folder of the paradigm's root
    // folder kind.
    if (parent.elem == Elem::Qarn) {
        if (state_->root) fail(at, elem + ": a project file holds one root folder");
        if (type != OBJTYPE_FOLDER) fail(at, elem + ": the root of a project is a <folder>");
        if (kindName != p.root->name)
            fail(at, elem + ": the root folder's kind in paradigm '" + p.name + "' is '" + p.root->nameUtf8 + "', not '" +
                         kind8() + "'");
        folderKind = p.root;
    } else {
        Node& pn = *parent.node;
        auto where = [&pn] {
            return pn.isFolder() ? "folder kind '" + pn.folderKind->nameUtf8 + "'" : "model kind '" + pn.kind->nameUtf8 + "'";
        };
        // When a kind is refused, the message says why: the name is unknown, the name is a kind of
        // another type written under the wrong tag, or the kind is not allowed in this parent.
        if (type == OBJTYPE_FOLDER) {
            if (!pn.isFolder()) fail(at, elem + ": folders are only in folders, not in models");
            folderKind = pn.folderKind->legalFolder(kindName);
            if (!folderKind) {
                if (!p.findFolderAnywhere(kindName)) {
                    if (const MetaKind* k = p.findKindAnywhere(kindName)) wrongType(k->objType);
                    unknownKind();
                }
                fail(at, elem + ": " + where() + " does not take folders of kind '" + kind8() + "'");
            }
        } else if (pn.isFolder()) {
            // A role attribute belongs only inside models.
            if (roleAttr) fail(at, elem + ": objects in folders have no role");
            kind = pn.folderKind->legalRootObject(kindName);
            if (!kind) {
                const MetaKind* k = p.findKindAnywhere(kindName);
                if (!k) {
                    if (p.findFolderAnywhere(kindName)) wrongType(OBJTYPE_FOLDER);
                    unknownKind();
                }
                if (k->objType != type) wrongType(k->objType);
                fail(at, elem + ": " + where() + " does not take objects of kind '" + kind8() + "'");
            }
        } else {
            // The model kind's roles that take a kind of this name. The element's role is chosen
            // from these unless it names one.
            const std::vector<MetaRole*>* roles = pn.kind->rolesForKindName(kindName);
            // A named role must exist in the model's kind and must take exactly this kind.
            if (roleAttr) {
                role = pn.kind->role(std::u16string(roleAttr));
                if (!role) fail(at, elem + ": " + where() + " has no role '" + quoted(roleAttr) + "'");
                if (role->kind->name != kindName)
                    fail(at, elem + ": role '" + quoted(roleAttr) + "' of " + where() + " takes kind '" + role->kind->nameUtf8 +
                                 "', not '" + kind8() + "'");
            } else if (!roles) {
                if (const MetaKind* k = p.findKindAnywhere(kindName)) {
                    if (k->objType != type) wrongType(k->objType);
                    fail(at, elem + ": " + where() + " has no role for kind '" + kind8() + "'");
                }
                if (p.findFolderAnywhere(kindName)) wrongType(OBJTYPE_FOLDER);
                unknownKind();
            } else if (roles->size() > 1) {
                std::string names;
                for (const MetaRole* r : *roles) names += (names.empty() ? "'" : ", '") + u8(r->name) + "'";
                fail(at, elem + ": " + where() + " takes kind '" + kind8() + "' in several roles (" + names +
                             "); name one with role=\"...\"");
            } else {
                role = roles->front();
            }
            kind = role->kind;
        }
        // The element's tag must match the object type of the kind it names.
        if (kind && kind->objType != type) wrongType(kind->objType);
    }

    std::u16string idText;
    const XMLCh* idAttr = a.get("id");
    if (idAttr) idText = idAttr;
    // The serial is given only after the kind checks pass, so a refused element takes no serial.
    uint32_t serial = serialFor(idAttr ? &idText : nullptr, type, elem);
    // addNode appends the object to its parent's children, so children keep document order.
    Node& n = state_->addNode(serial, type, folderKind, kind, parentSerial, role);
    // Only the root element has parent serial 0.
    if (!parentSerial) state_->root = serial;

    if (const XMLCh* key = a.get("key")) {
        // The key is stored in the node first, so the view kept in keys_ points into the node's
        // own string.
        const std::u16string& k = n.key.assign(key);
        if (k.empty()) fail(at, elem + ": an empty key");
        for (char16_t c : k)
            if (isKeySpace(c)) fail(at, elem + ": key '" + quoted(k) + "' holds a blank");
        // A duplicate key fails, quoting the line of the object that has it first.
        if (uint32_t first = keys_.insert(k, serial))
            fail(at, elem + ": key '" + quoted(k) + "' is given twice (also at line " + std::to_string(lineOf(first)) + ")");
    }
    const XMLCh* name = a.get("name");
    if (name) {
        n.name = name;
        try {
            ProjectState::checkStorable(n.name, "the name");
        } catch (const EnvError& e) {
            fail(at, elem + ": " + e.message);
        }
    }
    // Positions exist only for objects with a kind; folders have none.
    if (const XMLCh* pos = a.get("pos")) {
        if (!kind) fail(at, elem + ": folders have no positions");
        std::string problem = parsePositions(*kind, pos, n.parts);
        if (!problem.empty()) fail(at, elem + ": " + problem);
    }

    Pending pend;
    pend.serial = serial;
    pend.line = at;
    pend.ownName = name != nullptr;
    bool links = false;
    // An attribute the type may not have is refused. A present value is appended to the shared
    // link buffer even when empty, and marks the element as having links.
    auto take = [&](const char* attr, Link into, bool allowed) {
        const XMLCh* v = a.get(attr);
        if (!v) return;
        if (!allowed) fail(at, elem + ": a " + tag + " has no " + attr);
        pend.set(into, v, linkText_);
        links = true;
    };
    // Only "true" or "false" is accepted. Even "false" keeps the element's Pending.
    auto flag = [&](const char* attr, bool& into) {
        const XMLCh* v = a.get(attr);
        if (!v) return;
        std::u16string_view t(v);
        if (t == u"true") {
            into = true;
        } else if (t != u"false") {
            fail(at, elem + ": " + attr + " is \"true\" or \"false\", not '" + quoted(t) + "'");
        }
        links = true;
    };
    // A folder may not name an archetype.
    take("archetype", ARCHETYPE_KEY, type != OBJTYPE_FOLDER);
    pend.hasArchetype = a.get("archetype") != nullptr;
    flag("inherited", pend.inherited);
    flag("instance", pend.instance);
    if ((pend.inherited || pend.instance) && !pend.hasArchetype)
        fail(at, elem + ": inherited and instance describe derived objects, which name their archetype");
    if (pend.inherited && pend.instance)
        fail(at, elem + ": an inherited object is an instance when its derived parent is one; it says no instance=");
    // lacks is accepted on any type, but only on a derived object.
    take("lacks", LACKS_KEYS, true);
    if (pend.gives(LACKS_KEYS) && !pend.hasArchetype)
        fail(at, elem + ": lacks names children of the archetype that a derived object holds no copy of, and " +
                     state_->describe(serial) + " is not derived");
    take("referred", REFERRED_KEY, type == OBJTYPE_REFERENCE);
    take("src", SRC_KEY, type == OBJTYPE_CONNECTION);
    take("src-chain", SRC_CHAIN_KEYS, type == OBJTYPE_CONNECTION);
    take("dst", DST_KEY, type == OBJTYPE_CONNECTION);
    take("dst-chain", DST_CHAIN_KEYS, type == OBJTYPE_CONNECTION);
    take("members", MEMBER_KEYS, type == OBJTYPE_SET);
    // An end left out or empty is none, unless a derived connection takes
    // it, and its chain, from its archetype.
    for (const char* end : {"src", "dst"}) {
        const XMLCh* v = a.get(end);
        // A chain needs its end. When a derived connection has an empty end, a chain is accepted
        // here; resolveLinks then skips that empty end and takes the end and its chain from the
        // archetype.
        if (a.get(end[0] == 's' ? "src-chain" : "dst-chain") && (!v || (!*v && !pend.hasArchetype)))
            fail(at, elem + ": a chain leads to an end; give the end too");
    }
    // An empty end already means the archetype's, so a derived connection
    // that lacks an end its archetype has names it here.
    if (const XMLCh* v = a.get("unset")) {
        if (type != OBJTYPE_CONNECTION) fail(at, elem + ": a " + tag + " has no unset");
        if (!pend.hasArchetype)
            fail(at, elem + ": unset names ends a derived connection lacks although its archetype has them, and " +
                         state_->describe(serial) + " is not derived");
        std::u16string_view ends(v);
        for (size_t i = 0; i < ends.size(); ++i) {
            if (isKeySpace(ends[i])) continue;
            size_t stop = i;
            while (stop < ends.size() && !isKeySpace(ends[stop])) ++stop;
            std::u16string_view end = ends.substr(i, stop - i);
            if (end != u"src" && end != u"dst")
                fail(at, elem + ": unset names the ends \"src\" and \"dst\", not '" + quoted(end) + "'");
            if (a.get(end == u"src" ? "src" : "dst"))
                fail(at, elem + ": the " + u8(end) + " end is given and unset");
            pend.unset = static_cast<uint8_t>(pend.unset | 1u << (end == u"src" ? SRC : DST));
            // The loop's ++i then steps past the blank that ends the token.
            i = stop;
        }
    }
    // The links a connection or set holds are made once every object
    // exists; their record and lists get their room now, beside the
    // object's other data, where a walk in document order (a save) finds
    // them next.
    if (type == OBJTYPE_CONNECTION || type == OBJTYPE_SET) {
        Relations& r = n.relations();
        r.members.reserve(keyCount(pend.get(MEMBER_KEYS)));
        r.src.chain.reserve(keyCount(pend.get(SRC_CHAIN_KEYS)));
        r.dst.chain.reserve(keyCount(pend.get(DST_CHAIN_KEYS)));
    }
    // Objects without links or flags never enter pending_, so resolveLinks and checkDerivation
    // never look at them.
    if (links) pending_.push_back(std::move(pend));
    open_.push_back(Open{Elem::Object, serial, at, nullptr, {}, {}, tag, &n});
}

// The value is parsed and stored when the element ends, once all its text has arrived.
void ProjectFileReader::startAttr(const Attributes& attrs) {
    const uint32_t at = line();
    AttrReader a(attrs, {"name"});
    if (const XMLCh* s = a.stray()) fail(at, "<attr>: unknown attribute '" + quoted(s) + "'");
    const XMLCh* name = a.get("name");
    if (!name) fail(at, "<attr>: the attribute's name is missing (name=\"...\")");
    uint32_t owner = open_.back().serial;
    Node& n = *open_.back().node;
    if (n.isFolder()) fail(at, "<attr>: folders have no attributes");
    // Attributes are found by name in the object's kind. The index is the position in kind->attrs,
    // found by pointer difference.
    const AttrInfo* info = n.kind->attribute(name);
    if (!info) fail(at, "<attr>: kind '" + n.kind->nameUtf8 + "' has no attribute '" + quoted(name) + "'");
    auto index = static_cast<uint16_t>(info - n.kind->attrs.data());
    // Only values whose elements have already ended are in n.attrs, which is enough to catch a
    // name that appears twice.
    for (const auto& [i, value] : n.attrs)
        if (i == index) fail(at, "<attr>: attribute '" + quoted(name) + "' is given twice");
    // Room for every attribute the kind has, reserved at the object's first <attr>.
    if (n.attrs.empty()) n.attrs.reserve(n.kind->attrs.size());
    open_.push_back(Open{Elem::Attr, owner, at, info, {}, {}, "attr", &n});
}

void ProjectFileReader::startReg(const Attributes& attrs) {
    const uint32_t at = line();
    AttrReader a(attrs, {"path"});
    if (const XMLCh* s = a.stray()) fail(at, "<reg>: unknown attribute '" + quoted(s) + "'");
    const XMLCh* path = a.get("path");
    // A registry path may be neither absent nor empty.
    if (!path || !*path) fail(at, "<reg>: the registry path is missing (path=\"...\")");
    uint32_t owner = open_.back().serial;
    Node* n = open_.back().node;
    // The duplicate check works because each path is stored as its element ends.
    if (n->registry.count(path)) fail(at, "<reg>: registry path '" + quoted(path) + "' is given twice");
    open_.push_back(Open{Elem::Reg, owner, at, nullptr, path, {}, "reg", n});
}

void ProjectFileReader::characters(const XMLCh* chars, const XMLSize_t length) {
    Open& o = open_.back();
    if (o.elem == Elem::Attr || o.elem == Elem::Reg) {
        o.text.append(chars, length);
    } else if (!isBlank(std::u16string_view(chars, length))) {
        fail(line(), "<" + o.tag + ">: text is only inside <attr> and <reg>");
    }
}

void ProjectFileReader::endElement(const XMLCh*, const XMLCh*, const XMLCh*) {
    // The entry is moved out before it is popped, because its text and path still go into the
    // node.
    Open o = std::move(open_.back());
    open_.pop_back();
    if (o.elem != Elem::Attr && o.elem != Elem::Reg) return;
    try {
        // Both registry values and attribute values must be storable before they are kept.
        ProjectState::checkStorable(o.text, "the value");
    } catch (const EnvError& e) {
        fail(o.line, "<" + o.tag + ">: " + e.message);
    }
    Node& n = *o.node;
    if (o.elem == Elem::Reg) {
        n.registry.emplace(std::move(o.path), std::move(o.text));
        return;
    }
    AttrValue value;
    // The text is parsed by the attribute's declared type. It is kept under that attribute's index
    // in the kind.
    if (!parseAttrValue(o.attr->type, o.text, value))
        fail(o.line, "<attr>: '" + quoted(o.text) + "' is not a " + attrTypeName(o.attr->type) + " (attribute '" +
                         u8(o.attr->name) + "')");
    n.attrs.emplace_back(static_cast<uint16_t>(o.attr - n.kind->attrs.data()), std::move(value));
}

uint32_t ProjectFileReader::keyTarget(const Pending& p, std::u16string_view key, const std::string& what) {
    uint32_t serial = keys_.find(key);
    // Keys are looked up only once parsing is over, so a link may name an object whose element
    // comes later in the file.
    if (!serial) fail(p.line, elemAt(p) + ": " + what + " '" + quoted(key) + "' is no key in the file");
    return serial;
}

void ProjectFileReader::keyTargets(const Pending& p, std::u16string_view keys, const std::string& what,
                                   std::vector<uint32_t>& out) {
    // Splits the text at key spaces and appends each key's object in order. Repeated keys are
    // kept; callers that refuse repeats check for them themselves.
    size_t i = 0;
    while (i < keys.size()) {
        while (i < keys.size() && isKeySpace(keys[i])) ++i;
        size_t end = i;
        while (end < keys.size() && !isKeySpace(keys[end])) ++end;
        if (end > i) out.push_back(keyTarget(p, keys.substr(i, end - i), what));
        i = end;
    }
}

// Works through pending_ in document order. A parent's element comes before its children's, so a
// parent that is itself derived has its archetype set before an inherited child checks it.
void ProjectFileReader::resolveArchetype(Pending& p) {
    ProjectState& st = *state_;
    uint32_t a = keyTarget(p, p.get(ARCHETYPE_KEY), "archetype");
    Node& n = st.node(p.serial);
    const Node& an = st.node(a);
    if (an.isFolder()) fail(p.line, elemAt(p) + ": folders can not be archetypes");
    // The kind must be the very same MetaKind as the object's.
    if (an.kind != n.kind)
        fail(p.line, elemAt(p) + ": the archetype " + st.describe(a) + " is not of kind '" + n.kind->nameUtf8 + "'");
    if (p.inherited) {
        const Node& parent = st.node(n.parent);
        // An inherited copy's archetype must be a child of its parent's archetype. A parent that
        // is not derived has archetype 0 and fails here. The copy takes instance from its parent.
        if (!parent.archetype || an.parent != parent.archetype)
            fail(p.line, elemAt(p) + ": an inherited object copies a child of its parent's archetype, and " +
                             st.describe(a) + " is none");
        n.instance = parent.instance;
    } else {
        // Only objects derived in their own right are checked against deriving from an object that
        // holds them.
        if (st.isInside(p.serial, a))
            fail(p.line, elemAt(p) + ": an object can not be derived from " + st.describe(a) + ", which holds it");
        n.instance = p.instance;
    }
    n.archetype = a;
    n.primary = !p.inherited;
    n.ownName = p.ownName;
    // Each derived object is appended to its archetype's derived list in document order.
    st.node(a).relations().derived.push_back(p.serial);
}

// Every derived object holds one inherited copy of each child of its
// archetype, but those its lacks names, and, when it is an instance, nothing
// else; archetypes do not derive from themselves.
void ProjectFileReader::checkDerivation() {
    ProjectState& st = *state_;
    std::unordered_map<uint32_t, int> visit;  // 1: on the walk, 2: done
    // First the cycles: a name is looked up along the archetypes.
    for (const Pending& p : pending_) {
        if (!p.hasArchetype) continue;
        std::vector<uint32_t> walk;
        for (uint32_t s = p.serial; s && !visit.count(s); s = st.node(s).archetype) {
            visit[s] = 1;
            walk.push_back(s);
        }
        uint32_t stop = walk.empty() ? 0 : st.node(walk.back()).archetype;
        if (stop && visit[stop] == 1) {
            std::u16string id = ProjectState::idText(st.node(p.serial).type, p.serial);
            fail(p.line, elemAt(p) + ": the object (" + u8(id) + ") is derived, through its archetypes, from itself");
        }
        // Marking the walk as done lets later walks stop here without reporting a cycle.
        for (uint32_t s : walk) visit[s] = 2;
    }
    std::vector<uint32_t> lacked;
    std::unordered_set<uint32_t> lacks;
    for (const Pending& p : pending_) {
        if (!p.hasArchetype) continue;
        const Node& n = st.node(p.serial);
        const Node& archetype = st.node(n.archetype);
        std::unordered_map<uint32_t, uint32_t> copyOf;
        for (uint32_t c : n.children) {
            const Node& cn = st.node(c);
            // A child counts as an inherited copy when it has an archetype and was not derived in
            // its own right. Any other child is the derived object's own.
            bool inherited = cn.archetype && !cn.primary;
            if (!inherited) {
                if (n.instance)
                    fail(lineOf(c), std::string("<") + tagOf(cn.type) + ">: " + st.describe(p.serial) +
                                         " is an instance and holds only inherited copies of its archetype's children");
                continue;
            }
            // Maps each archetype child to its copy in this object. A second copy of the same
            // child fails.
            auto [it, fresh] = copyOf.emplace(cn.archetype, c);
            if (!fresh)
                fail(lineOf(c), std::string("<") + tagOf(cn.type) + ">: " + st.describe(p.serial) +
                                     " holds a second copy of " + st.describe(cn.archetype));
        }
        // The copies the environment took away (and made none anew).
        lacked.clear();
        if (!lacks.empty()) lacks.clear();
        keyTargets(p, p.get(LACKS_KEYS), "lacks", lacked);
        for (uint32_t x : lacked) {
            // Each name in lacks must be a child of the archetype, named once, and have no copy
            // here.
            if (st.node(x).parent != n.archetype)
                fail(p.line, elemAt(p) + ": lacks names " + st.describe(x) + ", which is no child of its archetype " +
                                 st.describe(n.archetype));
            if (!lacks.insert(x).second) fail(p.line, elemAt(p) + ": lacks names " + st.describe(x) + " twice");
            auto copy = copyOf.find(x);
            if (copy != copyOf.end())
                fail(p.line, elemAt(p) + ": lacks names " + st.describe(x) + ", and the element holds its inherited " +
                                 "copy at line " + std::to_string(lineOf(copy->second)));
        }
        // Every archetype child has to be either copied or listed in lacks. The message quotes the
        // element the file needs.
        for (uint32_t c : archetype.children) {
            if (copyOf.count(c) || lacks.count(c)) continue;
            const Node& cn = st.node(c);
            std::string copy = std::string("<") + tagOf(cn.type) + " kind=\"" + cn.kind->nameUtf8 + "\" archetype=\"" +
                               (cn.key.empty() ? "KEY" : quoted(cn.key)) + "\" inherited=\"true\"/>";
            fail(p.line, elemAt(p) + ": the inherited copy of " + st.describe(c) + " is missing; " +
                             (cn.key.empty() ? "give that object a key and write the copy" : "write it") +
                             " inside as " + copy);
        }
    }
}

std::vector<const Pending*> ProjectFileReader::derivedInOrder() {
    ProjectState& st = *state_;
    // How many archetypes lie below an object; checkDerivation has made sure
    // that every walk down ends.
    std::unordered_map<uint32_t, uint32_t> depth;
    // The depth is the number of archetype steps below an object. If C derives from B and B from
    // A, where A has no archetype, then A is 0, B is 1 and C is 2. Each depth is found once and
    // stored.
    auto depthOf = [&](uint32_t serial) {
        std::vector<uint32_t> walk;
        uint32_t s = serial;
        for (; s && !depth.count(s); s = st.node(s).archetype) walk.push_back(s);
        uint32_t d = s ? depth[s] + 1 : 0;
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) depth[*it] = d++;
        return depth[serial];
    };
    std::vector<std::pair<uint32_t, const Pending*>> order;
    for (const Pending& p : pending_)
        if (p.hasArchetype) order.emplace_back(depthOf(p.serial), &p);
    // Sorting by depth puts every archetype's element before those derived from it. Stable sorting
    // keeps document order within each depth.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Pending*> out;
    out.reserve(order.size());
    for (const auto& o : order) out.push_back(o.second);
    return out;
}

void ProjectFileReader::resolveLinks() {
    ProjectState& st = *state_;
    // Archetypes are resolved first; checking derivation and ordering both need them.
    for (Pending& p : pending_)
        if (p.hasArchetype) resolveArchetype(p);
    checkDerivation();
    // A derived object takes each link its element does not give from its
    // archetype, mapped onto the copies as deriving in the environment maps
    // it; archetypes come first, so theirs are known by then.
    const std::vector<const Pending*> derived = derivedInOrder();
    // The inherited copies of each derived object, by what they copy: found
    // once per object, since looking each link's copy up among everything
    // derived from its target costs the square of an archetype's instances.
    std::unordered_map<uint32_t, std::unordered_map<uint32_t, uint32_t>> copiesIn;
    // Maps the root's archetype to the root itself, and each inherited descendant's archetype to
    // that descendant. The walk doesn't enter objects that were derived in their own right.
    // References into an unordered_map survive its rehashing, so the returned maps stay valid.
    auto copiesOf = [&](uint32_t root) -> const std::unordered_map<uint32_t, uint32_t>& {
        auto [it, fresh] = copiesIn.try_emplace(root);
        if (!fresh) return it->second;
        it->second.emplace(st.node(root).archetype, root);
        // Objects derived themselves inside it hold copies of other archetypes.
        std::vector<uint32_t> walk(st.node(root).children);
        while (!walk.empty()) {
            const Node& n = st.node(walk.back());
            uint32_t serial = walk.back();
            walk.pop_back();
            if (n.primary) continue;
            if (n.archetype) it->second.emplace(n.archetype, serial);
            walk.insert(walk.end(), n.children.begin(), n.children.end());
        }
        return it->second;
    };
    auto mapping = [&](const Pending& p) {
        uint32_t root = st.primaryDerived(p.serial);
        uint32_t archetypeRoot = st.node(root).archetype;
        const auto& copies = copiesOf(root);
        return [&st, &copies, archetypeRoot](uint32_t target) {
            if (!target || !st.isInside(target, archetypeRoot)) return target;
            auto it = copies.find(target);
            return it == copies.end() ? target : it->second;
        };
    };

    // Every explicit referred is set before the derived pass, and derived elements run archetypes
    // first. Each archetype's final target is therefore known by the time it is copied.
    for (const Pending& p : pending_)
        if (!p.get(REFERRED_KEY).empty()) {
            uint32_t target = keyTarget(p, p.get(REFERRED_KEY), "referred");
            at(p, [&] { st.setReferred(p.serial, target); });
        }
    for (const Pending* p : derived) {
        const Node& n = st.node(p->serial);
        // A derived reference that gives the attribute, even empty, keeps what it gives instead of
        // the archetype's.
        if (n.type != OBJTYPE_REFERENCE || p->gives(REFERRED_KEY)) continue;
        if (uint32_t target = st.node(n.archetype).referred)
            at(*p, [&] { st.setReferred(p->serial, mapping(*p)(target)); });
    }

    // Members go through addMember one at a time, with the same checks it applies elsewhere. A
    // member listed twice fails first.
    for (const Pending& p : pending_) {
        if (p.get(MEMBER_KEYS).empty()) continue;
        std::unordered_set<uint32_t> seen;
        std::vector<uint32_t> members;
        keyTargets(p, p.get(MEMBER_KEYS), "member", members);
        for (uint32_t m : members) {
            if (!seen.insert(m).second) fail(p.line, elemAt(p) + ": " + st.describe(m) + " is listed twice");
            at(p, [&] { st.addMember(p.serial, m); });
        }
    }
    // A derived set without a members attribute takes its archetype's members, mapped onto its
    // copies.
    for (const Pending* p : derived) {
        const Node& n = st.node(p->serial);
        if (n.type != OBJTYPE_SET || p->gives(MEMBER_KEYS)) continue;
        auto map = mapping(*p);
        for (uint32_t m : st.membersOf(n.archetype)) at(*p, [&] { st.addMember(p->serial, map(m)); });
    }

    for (const Pending& p : pending_) {
        auto end = [&](int side, std::u16string_view target, std::u16string_view chain) {
            // An absent or empty end is left unset here.
            if (target.empty()) return;
            const char* what = side == SRC ? "src" : "dst";
            // The chain is filled in the room made for it, which setting
            // the end hands back.
            End& room = st.node(p.serial).relations().*endField(side);
            // The chain vector reserved in startObject is moved out of the node and filled. It
            // reaches the node again through setEnd.
            End e{keyTarget(p, target, what), std::move(room.chain)};
            keyTargets(p, chain, std::string(what) + "-chain", e.chain);
            at(p, [&] { st.setEnd(p.serial, side, std::move(e)); });
        };
        end(SRC, p.get(SRC_KEY), p.get(SRC_CHAIN_KEYS));
        end(DST, p.get(DST_KEY), p.get(DST_CHAIN_KEYS));
    }
    // The ends a derived connection neither gives nor unsets are its
    // archetype's.
    for (const Pending* p : derived) {
        const Node& n = st.node(p->serial);
        if (n.type != OBJTYPE_CONNECTION) continue;
        for (int side : {SRC, DST}) {
            if (!p->get(side == SRC ? SRC_KEY : DST_KEY).empty() || p->unsets(side)) continue;
            const End* e = st.node(n.archetype).end(side);
            // Nothing is taken from an archetype end that is missing or has no target.
            if (!e || !e->target) continue;
            at(*p, [&] { st.setEnd(p->serial, side, mappedEnd(*e, mapping(*p))); });
        }
    }
}

// The reader is a temporary. On failure, the exception carries away everything it built.
std::shared_ptr<ProjectState> readProjectFile(const std::string& path) { return ProjectFileReader(path).read(); }

}  // namespace Dravo
