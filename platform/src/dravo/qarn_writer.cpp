// Writing a project file: the objects in document order, each element's
// attributes in one fixed order, attribute values in the order the paradigm
// declares them, registry values sorted by path. Whatever a reader could
// infer is left out (ids given in document order, the only role a kind can
// take, unset positions), so a file written by hand in this shape reads back
// and writes out byte for byte.
#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "platform/atomic_file.h"
#include "platform/nesting.h"
#include "platform/text.h"
#include "qarn_file.h"
#include "qarn_syntax.h"

namespace Dravo {

namespace {

using QarnSyntax::tagOf;

// The text goes to the file in pieces of about kPiece bytes, so that a large
// project never needs its whole file in memory at once.
constexpr size_t kPiece = 1 << 16;

// Every object in document order (preorder).
std::vector<uint32_t> documentOrder(ProjectState& st) {
    std::vector<uint32_t> order;
    std::vector<uint32_t> work{st.root};
    while (!work.empty()) {
        uint32_t s = work.back();
        work.pop_back();
        order.push_back(s);
        const std::vector<uint32_t>& children = st.node(s).children;
        work.insert(work.end(), children.rbegin(), children.rend());
    }
    return order;
}

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The children of a derived object's archetype of which it holds no copy,
// in the archetype's order: the environment destroys a copy of a connection
// along with an end or a reference of its chain, and makes none anew, so a
// file says which copies are gone rather than leave the object unsavable.
// `copied` is room the caller keeps between calls.
void lackedCopies(ProjectState& st, const Node& n, std::vector<uint32_t>& copied, std::vector<uint32_t>& lacked) {
    lacked.clear();
    copied.clear();
    for (uint32_t c : n.children) {
        const Node& cn = st.node(c);
        if (cn.archetype && !cn.primary) copied.push_back(cn.archetype);
    }
    // Each inherited child copies another child of the archetype: as many
    // as it has, and none is gone.
    const std::vector<uint32_t>& originals = st.node(n.archetype).children;
    if (copied.size() == originals.size()) return;
    std::sort(copied.begin(), copied.end());
    for (uint32_t x : originals)
        if (!std::binary_search(copied.begin(), copied.end(), x)) lacked.push_back(x);
}

// Objects that others name get a key: the one they were read with, else "k"
// and the serial (made unique against the keys in use). Keys once given
// stay, so this is needed only on the first save after a link to an object
// without a key was made; the writer finds out while it writes.
void giveKeys(ProjectState& st) {
    std::vector<uint32_t> order = documentOrder(st);
    std::unordered_set<uint32_t> named;
    std::vector<uint32_t> copied, lacked;
    for (uint32_t s : order) {
        const Node& n = st.node(s);
        if (n.archetype) {
            named.insert(n.archetype);
            lackedCopies(st, n, copied, lacked);
            named.insert(lacked.begin(), lacked.end());
        }
        if (n.referred) named.insert(n.referred);
        if (!n.rel) continue;
        named.insert(n.rel->members.begin(), n.rel->members.end());
        for (const End* e : {&n.rel->src, &n.rel->dst}) {
            if (e->target) named.insert(e->target);
            named.insert(e->chain.begin(), e->chain.end());
        }
    }
    std::unordered_set<std::u16string> used;
    for (uint32_t s : order)
        if (!st.node(s).key.empty()) used.insert(st.node(s).key);
    for (uint32_t s : order) {
        Node& n = st.node(s);
        if (!n.key.empty() || !named.count(s)) continue;
        std::string base = "k" + std::to_string(s);
        std::string key = base;
        for (int i = 1; used.count(u16(key)); ++i) key = base + "." + std::to_string(i);
        n.key = u16(key);
        used.insert(n.key);
    }
}

class ProjectFileWriter {
public:
    // Without a file, the whole text stays in memory.
    ProjectFileWriter(ProjectState& st, platform::AtomicFile* file) : st_(st), file_(file) {}

    // Writes the whole text; `rest` gets what was not written to the file
    // (without one, the whole text). False, with the text cut short, when
    // an object that another one names has no key yet.
    bool write(std::string& rest) {
        out_.clear();
        if (file_) out_.reserve(kPiece + kPiece / 4);
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qarn";
        attribute("paradigm", st_.paradigm->name);
        attribute("version", st_.paradigm->version);
        if (st_.nextSerial != st_.maxSerial() + 1) attribute("next-serial", std::to_string(st_.nextSerial));
        out_ += ">\n";
        try {
            writeTree();
        } catch (const KeyMissing&) {
            return false;
        }
        out_ += "</qarn>\n";
        if (file_) {
            file_->write(out_);
            out_.clear();
        }
        rest = std::move(out_);
        return true;
    }

private:
    // Thrown from the walk when a named object has no key.
    struct KeyMissing {};

    // The key of an object another one names.
    const std::u16string& keyOf(uint32_t serial) {
        const std::u16string& key = st_.node(serial).key;
        if (key.empty()) throw KeyMissing();
        return key;
    }

    // Escapes what the parser would change: markup characters, and in
    // attribute values the blanks it would normalise. Texts are UTF-16 and
    // leave as UTF-8; names and values were checked to be storable.
    void escaped(std::u16string_view text, bool inAttribute) {
        for (size_t i = 0; i < text.size(); ++i) {
            size_t run = i;
            while (run < text.size() && plain(text[run], inAttribute)) ++run;
            if (run > i) {
                size_t at = out_.size();
                out_.resize(at + (run - i));
                std::transform(text.begin() + i, text.begin() + run, out_.begin() + at,
                               [](char16_t c) { return static_cast<char>(c); });
                i = run;
                if (i == text.size()) break;
            }
            char16_t c = text[i];
            if (c < 0x80) {
                escapedAscii(static_cast<char>(c), inAttribute);
            } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                       text[i + 1] <= 0xDFFF) {
                platform::appendUtf8(out_, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
                ++i;
            } else {
                platform::appendUtf8(out_, c);
            }
        }
    }
    // The characters that go out as they are, appended a run at a time.
    static bool plain(char16_t c, bool inAttribute) {
        switch (c) {
        case '&':
        case '<':
        case '>':
        case '\r':
            return false;
        case '"':
        case '\n':
        case '\t':
            return !inAttribute;
        default:
            return c < 0x80;
        }
    }
    void escapedAscii(char c, bool inAttribute) {
        switch (c) {
        case '&':
            out_ += "&amp;";
            break;
        case '<':
            out_ += "&lt;";
            break;
        case '>':
            out_ += "&gt;";
            break;
        case '"':
            out_ += inAttribute ? "&quot;" : "\"";
            break;
        case '\r':
            out_ += "&#13;";
            break;
        case '\n':
            out_ += inAttribute ? "&#10;" : "\n";
            break;
        case '\t':
            out_ += inAttribute ? "&#9;" : "\t";
            break;
        default:
            out_ += c;
        }
    }
    void escaped(std::string_view utf8, bool inAttribute) {
        if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            for (size_t i = 0; i < utf8.size(); ++i) {
                size_t run = i;
                while (run < utf8.size() && plain(static_cast<char16_t>(utf8[run]), inAttribute)) ++run;
                out_.append(utf8.data() + i, run - i);
                i = run;
                if (i < utf8.size()) escapedAscii(utf8[i], inAttribute);
            }
            return;
        }
        std::u16string text;
        platform::utf8ToUtf16(utf8, text);
        escaped(text, inAttribute);
    }
    void attribute(const char* name, std::string_view value) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        escaped(value, true);
        out_ += '"';
    }
    void attribute(const char* name, std::u16string_view value) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        escaped(value, true);
        out_ += '"';
    }
    void keyList(const char* name, const std::vector<uint32_t>& serials) {
        if (serials.empty()) return;
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        for (size_t i = 0; i < serials.size(); ++i) {
            if (i) out_ += ' ';
            escaped(keyOf(serials[i]), true);
        }
        out_ += '"';
    }
    void indent(size_t depth) { out_.append(2 * std::min(depth, platform::maxIndentLevel), ' '); }

    // The positions of the parts other than (0,0), if any.
    void positions(const Node& n) {
        bool any = false;
        for (size_t i = 0; i < n.parts.size(); ++i) {
            const PartPos& p = n.parts[i];
            if (p.x == 0 && p.y == 0) continue;
            out_ += any ? ";" : " pos=\"";
            any = true;
            escaped(n.kind->parts[i]->name, true);
            out_ += '(';
            number(p.x);
            out_ += ',';
            number(p.y);
            out_ += ')';
        }
        if (any) out_ += '"';
    }
    void number(int32_t value) {
        char digits[16];
        out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }

    // The ends a derived connection lacks although its archetype has them,
    // which would else be read as its archetype's.
    void unsetEnds(const Node& n) {
        auto has = [](const Node& c, int side) {
            const End* e = c.end(side);
            return e && e->target;
        };
        const Node& archetype = st_.node(n.archetype);
        bool src = !has(n, SRC) && has(archetype, SRC), dst = !has(n, DST) && has(archetype, DST);
        if (src || dst) attribute("unset", std::string_view(src && dst ? "src dst" : src ? "src" : "dst"));
    }

    // Whether the model takes the object's kind in more roles than its
    // own, asked once per role.
    bool roleNeeded(const Node& n) {
        auto [it, added] = roleNeeded_.try_emplace(n.role, false);
        if (added) {
            const std::vector<MetaRole*>* roles = n.role->parent->rolesForKindName(n.kind->name);
            it->second = roles && roles->size() > 1;
        }
        return it->second;
    }

    // The start tag and the object's own values; true when the element
    // stays open for children.
    bool open(uint32_t serial, size_t depth) {
        const Node& n = st_.node(serial);
        indent(depth);
        out_ += '<';
        out_ += tagOf(n.type);
        attribute("kind", std::u16string_view(n.isFolder() ? n.folderKind->name : n.kind->name));
        if (n.role && roleNeeded(n)) attribute("role", n.role->name);
        if (serial != expectedSerial_) attribute("id", ProjectState::idText(n.type, serial));
        expectedSerial_ = serial + 1;
        if (!n.key.empty()) attribute("key", n.key);
        if (n.archetype ? n.ownName : !n.name.empty()) attribute("name", n.name);
        if (n.archetype) {
            if (n.rel) refuseLinksOutOfPlace(serial, n);
            attribute("archetype", keyOf(n.archetype));
            if (!n.primary) attribute("inherited", std::string_view("true"));
            if (n.primary && n.instance) attribute("instance", std::string_view("true"));
            lackedCopies(st_, n, copied_, lacked_);
            keyList("lacks", lacked_);
        }
        if (n.referred) {
            attribute("referred", keyOf(n.referred));
        } else if (n.type == OBJTYPE_REFERENCE && n.archetype && st_.node(n.archetype).referred) {
            attribute("referred", std::string_view());  // else it would be read as its archetype's
        }
        // Only connections and sets link out; the others' relations are
        // not touched, as they may be far away in memory.
        if (n.rel && (n.type == OBJTYPE_CONNECTION || n.type == OBJTYPE_SET)) {
            for (int side : {SRC, DST}) {
                const End& e = n.rel.get()->*endField(side);
                if (!e.target) continue;
                attribute(side == SRC ? "src" : "dst", keyOf(e.target));
                keyList(side == SRC ? "src-chain" : "dst-chain", e.chain);
            }
        }
        if (n.type == OBJTYPE_CONNECTION && n.archetype) unsetEnds(n);
        if (n.rel && n.type == OBJTYPE_SET) keyList("members", n.rel->members);
        if (n.type == OBJTYPE_SET && n.archetype && (!n.rel || n.rel->members.empty())) {
            const Relations* archetype = st_.node(n.archetype).rel.get();
            if (archetype && !archetype->members.empty())
                attribute("members", std::string_view());  // else they would be read as its archetype's
        }
        if (n.kind) positions(n);

        bool content = !n.attrs.empty() || !n.registry.empty() || !n.children.empty();
        out_ += content ? ">\n" : "/>\n";
        if (!content) return false;
        if (n.kind) {
            for (size_t i = 0; i < n.kind->attrs.size(); ++i)
                for (const auto& [index, value] : n.attrs)
                    if (index == i) attrElement(depth + 1, n.kind->attrs[i].name, value);
        }
        for (const auto& [path, value] : n.registry) valueElement(depth + 1, "reg", "path", path, value);
        if (!n.children.empty()) return true;
        close(serial, depth);
        return false;
    }

    void attrElement(size_t depth, std::u16string_view name, const AttrValue& value) {
        if (const std::u16string* text = std::get_if<std::u16string>(&value)) {
            valueElement(depth, "attr", "name", name, *text);  // not copied
        } else {
            valueElement(depth, "attr", "name", name, attrValueText(value));
        }
    }

    void valueElement(size_t depth, const char* tag, const char* keyName, std::u16string_view key,
                      std::u16string_view value) {
        indent(depth);
        out_ += '<';
        out_ += tag;
        attribute(keyName, key);
        if (value.empty()) {
            out_ += "/>\n";
            return;
        }
        out_ += '>';
        escaped(value, false);
        out_ += "</";
        out_ += tag;
        out_ += ">\n";
    }

    void close(uint32_t serial, size_t depth) {
        indent(depth);
        out_ += "</";
        out_ += tagOf(st_.node(serial).type);
        out_ += ">\n";
    }

    void writeTree() {
        struct Frame {
            uint32_t serial;
            size_t next;
        };
        std::vector<Frame> stack;
        if (open(st_.root, 1)) stack.push_back({st_.root, 0});
        while (!stack.empty()) {
            if (file_ && out_.size() >= kPiece) {
                file_->write(out_);
                out_.clear();
            }
            Frame& f = stack.back();
            const std::vector<uint32_t>& children = st_.node(f.serial).children;
            if (f.next < children.size()) {
                uint32_t child = children[f.next++];
                if (stack.size() + 1 > platform::maxNestingDepth) tooDeep(child, stack.size() + 1);
                if (open(child, stack.size() + 1)) stack.push_back({child, 0});
            } else {
                close(f.serial, stack.size());
                stack.pop_back();
            }
        }
    }

    // What the environment's operations can leave behind and a reader
    // refuses, found by the reader's own checks: a connection end out of
    // reach or a set member out of place. Only a derived object can hold
    // such a link, since every other one is checked when it is made and when
    // what it leads to moves: an object derived from a connection or a set
    // into another model keeps its archetype's links. The file is refused
    // before it replaces the old one.
    void refuseLinksOutOfPlace(uint32_t serial, const Node& n) {
        std::string problem;
        if (n.type == OBJTYPE_SET)
            for (uint32_t m : n.rel->members)
                if (problem.empty()) problem = st_.memberProblem(serial, m);
        if (n.type == OBJTYPE_CONNECTION)
            for (int side : {SRC, DST}) {
                const End& e = n.rel.get()->*endField(side);
                if (e.target && problem.empty()) problem = st_.endProblem(serial, side, e);
            }
        if (!problem.empty())
            raise(DRAVO_E_FILE, cannotWrite() + ": " + st_.describe(serial) + ": " + problem);
    }

    // The start of a refusal to write the file (or, without one, the text).
    std::string cannotWrite() const {
        return file_ ? "Cannot write file '" + file_->target() + "'" : "Cannot write the project";
    }

    // The reader would refuse the file, and the model could not be copied
    // into an XML document either.
    [[noreturn]] void tooDeep(uint32_t serial, size_t level) {
        raise(DRAVO_E_FILE, cannotWrite() + ": " + st_.describe(serial) +
                                " lies " + std::to_string(level) + " levels deep, and a project file nests objects " +
                                "at most " + std::to_string(platform::maxNestingDepth) + " levels deep");
    }

    ProjectState& st_;
    platform::AtomicFile* file_;
    std::string out_;
    uint32_t expectedSerial_ = 1;
    std::unordered_map<const MetaRole*, bool> roleNeeded_;
    std::vector<uint32_t> copied_, lacked_;  // lackedCopies' room, kept between objects
};

}  // namespace

namespace {

// Writes the text; when the walk meets a named object without a key, gives
// the missing keys and writes it all again.
template <class Write>
void writeGivingKeys(ProjectState& state, Write&& write) {
    if (write()) return;
    giveKeys(state);
    if (!write()) raise(E_UNEXPECTED, "an object that another one names got no key");
}

}  // namespace

std::string projectFileText(ProjectState& state) {
    std::string text;
    writeGivingKeys(state, [&] { return ProjectFileWriter(state, nullptr).write(text); });
    return text;
}

void saveProjectFile(ProjectState& state, const std::string& path) {
    try {
        writeGivingKeys(state, [&] {
            // A walk cut short leaves its temporary file, which goes.
            platform::AtomicFile file(path);
            std::string rest;
            if (!ProjectFileWriter(state, &file).write(rest)) return false;
            file.commit();
            return true;
        });
    } catch (const platform::FileWriteError& e) {
        raise(DRAVO_E_FILE, e.what());
    }
}

}  // namespace Dravo
