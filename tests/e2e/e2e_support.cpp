#include "e2e_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "ardo/copier.h"
#include "ardo/uml.h"
#include "ardo/umlext.h"
#include "cormel.h"

namespace e2e {

CommandRun runCommand(const std::vector<std::string>& argv, const std::string& folder, const std::string& scratch) {
    const std::string outPath = scratch + "/command.out";
    const std::string errPath = scratch + "/command.err";
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (std::string& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot run " + argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    CommandRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
    run.out = translator_test::readFile(outPath);
    run.err = translator_test::readFile(errPath);
    return run;
}

const Backend kMem{"Mem", ".qarn.mem", ""};
const Backend kXml{"Xml", ".qarn.xml", "Cormel.xsd"};
const Backend kQarn{"Qarn", ".qarn", "Cormel"};

std::string nameOf(const Ardo::ObjectHandle& o) {
    std::string name;
    o.GetStrValue(std::string("name"), name);
    return name;
}

std::string pathOf(const Ardo::ObjectHandle& o) {
    if (!o) return "null";
    const std::string step = std::string(o.type().name()) + "[" + nameOf(o) + "]";
    const Ardo::ObjectHandle parent = o.parent();
    return parent ? pathOf(parent) + "/" + step : step;
}

namespace {

std::string valueOf(const Ardo::ObjectHandle& o, const Uml::Attribute& a) {
    const std::string type = a.type();
    if (type == "Boolean") return o.getBooleanAttribute(a) ? "true" : "false";
    if (type == "Integer") return std::to_string(o.getIntegerAttribute(a));
    if (type == "Real") {
        char text[64];
        std::snprintf(text, sizeof text, "%.6f", o.getRealAttribute(a));
        return text;
    }
    return "\"" + o.getStringAttribute(a) + "\"";
}

// Name-ordered, so that the line does not depend on meta object ids.
template <class T>
std::vector<std::pair<std::string, T>> byName(const std::set<T>& items) {
    std::vector<std::pair<std::string, T>> result;
    for (const T& i : items) result.emplace_back(Uml::effectiveRoleName(i), i);
    std::sort(result.begin(), result.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    return result;
}

// The description of one model. An object's path is its chain of
// class[name] steps; siblings that share a step (two unnamed connections of
// one kind, a subtype beside its archetype) are told apart by a "#n" after
// the step. Numbering by unique id would make the lines of two equal models
// differ, and leaving the steps alike would hide which of the siblings a link
// leads to. The numbers follow what the objects are: first each line with
// its steps unnumbered, then, where that leaves siblings alike, what their
// parents, children and the objects their lines name are, refined until
// nothing more tells objects apart. Numbering by the lines with numbers in
// them instead, until the numbers settle, does not always settle on one
// answer: two siblings told apart only by which of two other alike siblings
// each names, and those only by which of the first each names, could be
// numbered either way, as the order in which a backend lists them decided.
class Description {
public:
    Description(const Ardo::ObjectHandle& root, const AttributeView& view) : view_(view) {
        add(root, nullptr);
        for (Node& n : nodes_) n.line = lineOf(n.object);
        render();
        if (!anyAlike()) return;
        numberAlikeSiblings();
        render();
    }

    ModelDescription result() const {
        ModelDescription d;
        std::vector<const Node*> byPath;
        for (const Node& n : nodes_) {
            d.lines.push_back(n.path + n.content);
            byPath.push_back(&n);
        }
        std::sort(d.lines.begin(), d.lines.end());
        std::sort(byPath.begin(), byPath.end(), [](const Node* x, const Node* y) { return x->path < y->path; });
        for (const Node* n : byPath) {
            d.objects.emplace_back(n->path, n->object);
            d.alike.push_back(n->alike);
        }
        return d;
    }

private:
    struct Node;

    // A piece of a line: text, then the paths of the objects it names (a
    // set in braces, or one object), which are known only once the
    // numbering settles.
    struct Piece {
        std::string text;
        bool set = false;
        std::vector<const Node*> objects;
        std::vector<std::string> fixed;  // "null", or objects outside the model
    };

    struct Node {
        Ardo::ObjectHandle object;
        size_t index;  // in nodes_
        Node* parent;
        std::string base;  // class[name]
        std::string step;  // the base, numbered among alike siblings
        std::vector<Node*> children;
        std::vector<Piece> line;
        std::string path;
        std::string content;  // the line after the path
        bool alike = false;   // numbered by hand, or after that
    };

    // Parents before children, in a deque so that the nodes keep their place.
    void add(const Ardo::ObjectHandle& o, Node* parent) {
        const std::string base = std::string(o.type().name()) + "[" + nameOf(o) + "]";
        nodes_.push_back(Node{o, nodes_.size(), parent, base, base, {}, {}, "", "", false});
        Node* n = &nodes_.back();
        index_[o] = n;
        if (parent) parent->children.push_back(n);
        for (const Ardo::ObjectHandle& child : o.GetAllChildren()) add(child, n);
    }

    void render() {
        for (Node& n : nodes_) n.path = n.parent ? n.parent->path + "/" + n.step : n.step;
        for (Node& n : nodes_) {
            n.content.clear();
            for (const Piece& p : n.line) {
                std::vector<std::string> paths = p.fixed;
                for (const Node* o : p.objects) paths.push_back(o->path);
                std::sort(paths.begin(), paths.end());
                std::string text;
                for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + path;
                n.content += p.text + (p.set ? "{" + text + "}" : text);
            }
        }
    }

    // The children of each node that share a base, where two or more do.
    std::vector<std::vector<const Node*>> alikeGroups() const {
        std::vector<std::vector<const Node*>> groups;
        for (const Node& n : nodes_) {
            std::map<std::string, std::vector<const Node*>> byBase;
            for (const Node* c : n.children) byBase[c->base].push_back(c);
            for (auto& [base, group] : byBase)
                if (group.size() > 1) groups.push_back(std::move(group));
        }
        return groups;
    }

    bool anyAlike() const {
        for (const Node& n : nodes_) {
            std::set<std::string> bases;
            for (const Node* c : n.children)
                if (!bases.insert(c->base).second) return true;
        }
        return false;
    }

    // Replaces each node's key by its rank among the keys; a key that orders
    // before another keeps its colour before the other's. The number of
    // colours.
    template <class Key>
    static size_t rank(const std::vector<Key>& keys, std::vector<size_t>& colours) {
        std::vector<Key> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        colours.resize(keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            colours[i] = static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), keys[i]) - sorted.begin());
        return sorted.size();
    }

    // Splits the colours by those of each node's parent, children, the
    // objects its line names and the objects whose lines name it, until no
    // colour splits any more. Without the last, a copy told apart from its
    // twin would leave their archetypes alike, and the archetypes' numbers
    // could then be given either way round.
    void refine(std::vector<size_t>& colours) const {
        size_t count = std::set<size_t>(colours.begin(), colours.end()).size();
        // (piece, namer) for each node its namers name.
        std::vector<std::vector<std::pair<size_t, size_t>>> namedBy(nodes_.size());
        for (const Node& n : nodes_)
            for (size_t k = 0; k < n.line.size(); ++k)
                for (const Node* o : n.line[k].objects) namedBy[o->index].emplace_back(k, n.index);
        for (;;) {
            std::vector<std::vector<size_t>> keys(nodes_.size());
            for (const Node& n : nodes_) {
                std::vector<size_t>& key = keys[n.index];
                key.push_back(colours[n.index]);
                key.push_back(n.parent ? colours[n.parent->index] + 1 : 0);
                auto add = [&](std::vector<size_t> seen) {
                    std::sort(seen.begin(), seen.end());
                    key.push_back(seen.size());
                    key.insert(key.end(), seen.begin(), seen.end());
                };
                for (const Piece& p : n.line) {
                    std::vector<size_t> named;
                    for (const Node* o : p.objects) named.push_back(colours[o->index]);
                    add(std::move(named));
                }
                std::vector<size_t> children;
                for (const Node* c : n.children) children.push_back(colours[c->index]);
                add(std::move(children));
                std::vector<std::pair<size_t, size_t>> namers;
                for (const auto& [k, namer] : namedBy[n.index]) namers.emplace_back(k, colours[namer]);
                std::sort(namers.begin(), namers.end());
                key.push_back(namers.size());
                for (const auto& [k, colour] : namers) {
                    key.push_back(k);
                    key.push_back(colour);
                }
            }
            const size_t refined = rank(keys, colours);
            if (refined == count) return;
            count = refined;
        }
    }

    // Gives alike siblings their numbers, in the order of their colours. Where
    // refinement leaves alike siblings one colour, nothing tells them apart as
    // far as refinement sees: one of those of the lowest such colour is told
    // apart by hand, and the rest refined from there. Siblings that the model
    // maps onto each other give the same lines whichever it is; the colour,
    // not the order of the nodes, says which are split first.
    void numberAlikeSiblings() {
        std::vector<std::string> texts;
        for (const Node& n : nodes_) texts.push_back(n.path + n.content);
        std::vector<size_t> colours;
        rank(texts, colours);
        refine(colours);
        std::map<size_t, size_t> sharing;  // how many nodes have each colour
        for (size_t c : colours) ++sharing[c];
        for (Node& n : nodes_) n.alike = sharing[colours[n.index]] > 1;
        const std::vector<std::vector<const Node*>> groups = alikeGroups();
        for (;;) {
            const Node* apart = nullptr;
            for (const std::vector<const Node*>& group : groups) {
                std::set<size_t> seen;
                for (const Node* n : group)
                    if (!seen.insert(colours[n->index]).second &&
                        (!apart || colours[n->index] < colours[apart->index]))
                        apart = n;
            }
            if (!apart) break;
            std::vector<std::pair<size_t, bool>> keys;
            for (const Node& m : nodes_) keys.emplace_back(colours[m.index], &m != apart);
            rank(keys, colours);
            refine(colours);
        }
        for (const std::vector<const Node*>& group : groups) {
            std::vector<const Node*> ordered = group;
            std::sort(ordered.begin(), ordered.end(),
                      [&](const Node* x, const Node* y) { return colours[x->index] < colours[y->index]; });
            for (size_t i = 0; i < ordered.size(); ++i)
                nodes_[ordered[i]->index].step = ordered[i]->base + "#" + std::to_string(i + 1);
        }
    }

    Piece naming(std::string text, const std::set<Ardo::ObjectHandle>& objects, bool set) const {
        Piece p{std::move(text), set, {}, {}};
        for (const Ardo::ObjectHandle& o : objects) {
            auto it = index_.find(o);
            if (it != index_.end())
                p.objects.push_back(it->second);
            else
                p.fixed.push_back(o ? "outside:" + std::string(o.type().name()) + "[" + nameOf(o) + "]" : "null");
        }
        return p;
    }

    // What a line shows of the objects of one class, by name, so that the
    // line does not depend on meta object ids.
    struct Layout {
        std::vector<std::pair<std::string, Uml::Attribute>> attributes;
        // Over an association class, the link objects: their own lines give
        // their ends, and a link that lost an end (an XML document keeps it)
        // has no peer to give.
        std::vector<std::tuple<std::string, Uml::AssociationRole, int>> roles;
        // A link object's ends (of an association class or a class derived
        // from one).
        std::vector<std::pair<std::string, Uml::AssociationRole>> ends;
    };

    const Layout& layoutOf(const Uml::Class& cls) {
        auto found = layouts_.find(cls);
        if (found != layouts_.end()) return found->second;
        Layout l;
        for (const Uml::Attribute& a : Uml::attributesInherited(cls))
            if (std::string(a.name()) != "guid") l.attributes.emplace_back(a.name(), a);
        std::sort(l.attributes.begin(), l.attributes.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& [name, role] : byName(Uml::peerRolesInherited(cls)))
            l.roles.emplace_back(name, role,
                                 Uml::Class(Uml::Association(role.parent()).assocClass()) ? Ardo::LINKS : Ardo::PEERS);
        if (const Uml::Association association = Uml::associationOfClass(cls))
            l.ends = byName(std::set<Uml::AssociationRole>(association.roles()));
        return layouts_.emplace(cls, std::move(l)).first->second;
    }

    // An object's line after its path.
    std::vector<Piece> lineOf(const Ardo::ObjectHandle& o) {
        const Layout& layout = layoutOf(o.type());
        std::vector<Piece> line;
        std::string text;
        for (const auto& [name, a] : layout.attributes)
            text += " " + name + "=" + (view_ ? view_(o, a, valueOf(o, a)) : valueOf(o, a));
        for (const auto& [name, role, mode] : layout.roles) {
            const std::set<Ardo::ObjectHandle> peers = o.getAssociation(role, mode);
            if (peers.empty()) continue;
            line.push_back(naming(text + " " + name + "->", peers, true));
            text.clear();
        }
        for (const auto& [name, role] : layout.ends) {
            line.push_back(naming(text + " " + name + "_end_->", o.getAssociation(role, Ardo::TARGETFROMCLASS), true));
            text.clear();
        }
        // Derived objects and instances, and the inherited copies inside them.
        if (const Ardo::ObjectHandle archetype = o.archetype()) {
            line.push_back(naming(text + (o.isSubtype() ? " derived" : " instance") +
                                      (o.hasRealArchetype() ? "" : " inherited") + " from ",
                                  {archetype}, false));
            text.clear();
        }
        if (!text.empty()) line.push_back(Piece{text, false, {}, {}});
        return line;
    }

    const AttributeView& view_;
    std::deque<Node> nodes_;
    std::map<Ardo::ObjectHandle, Node*> index_;
    std::map<Uml::Class, Layout> layouts_;
};

}  // namespace

ModelDescription describeModelWithObjects(const Ardo::ObjectHandle& root, const AttributeView& view) {
    return Description(root, view).result();
}

std::vector<std::string> describeModel(const Ardo::ObjectHandle& root) {
    return Description(root, nullptr).result().lines;
}

std::vector<std::string> describeFile(const std::string& path) {
    Ardo::DispatchingDataNetwork n(Cormel::diagram);
    n.OpenExisting(path, "", Ardo::CHANGES_LOST_DEFAULT);
    std::vector<std::string> lines = describeModel(n.GetRootObject());
    n.CloseNoUpdate();
    return lines;
}

std::string linesMissingFrom(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> missing;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(missing));
    std::string text;
    for (const std::string& line : missing) text += "  " + line + "\n";
    return text;
}

void copyIntoDocument(const std::string& memFile, const std::string& document) {
    Ardo::DispatchingDataNetwork mem(Cormel::diagram);
    mem.OpenExisting(memFile, "", Ardo::CHANGES_LOST_DEFAULT);
    Ardo::DispatchingDataNetwork xml(Cormel::diagram);
    xml.CreateNew(document, "Cormel.xsd", Cormel::RootFolder::metaClass, Ardo::CHANGES_PERSIST_ALWAYS);
    Ardo::AssociationMap copies;
    Ardo::copyObjectHierarchy(mem.GetRootObject().implementation(), xml.GetRootObject().implementation(),
                              xml.backendNetwork(), copies);
    xml.CloseWithUpdate();
    mem.CloseNoUpdate();
}

void EndToEndTest::SetUp() {
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    const std::string clean = dir.root() + "/cwd";
    ASSERT_EQ(mkdir(clean.c_str(), 0700), 0);
    ASSERT_EQ(chdir(clean.c_str()), 0);
    setenv("PATH", "", 1);
}

void EndToEndTest::TearDown() {
    opened_.clear();
    setenv("PATH", oldPath_.c_str(), 1);
    (void)chdir(oldCwd_.c_str());
}

ProgramRun EndToEndTest::translate(const std::string& input, const std::string& output) {
    return translator_test::runBinary(dir, {input, output});
}

ProgramRun EndToEndTest::translateOk(const std::string& input, const std::string& output) {
    ProgramRun run = translate(input, output);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, translator_test::banner + output + "\nDone.\n\n");
    return run;
}

CommandRun EndToEndTest::xmllint(const std::string& document) {
    const std::string program = XMLLINT_PROGRAM;
    if (program.empty() || program.find("NOTFOUND") != std::string::npos)
        throw std::runtime_error("xmllint is missing: tools/setup installs it");
    return runCommand({program, "--noout", "--schema", TALVEX_SCHEMA_FILE, document}, dir.work(), dir.root());
}

translator_test::Output& EndToEndTest::open(const std::string& document) {
    opened_.push_back(std::make_unique<translator_test::Output>(dir.file(document)));
    return *opened_.back();
}

CommandRun EndToEndTest::schemaTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ARDO_SCHEMA_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, dir.work(), dir.root());
}

std::string EndToEndTest::cormelSchema() {
    const CommandRun made = schemaTool({"Cormel"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "Cormel.xsd\n");
    const std::string schema = translator_test::readFile(dir.file("Cormel.xsd"));
    translator_test::writeFile("Cormel.xsd", schema);
    return schema;
}

}  // namespace e2e
