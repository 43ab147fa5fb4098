#include "e2e_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

std::string pathsOf(const std::set<Ardo::ObjectHandle>& objects) {
    std::vector<std::string> paths;
    for (const Ardo::ObjectHandle& o : objects) paths.push_back(pathOf(o));
    std::sort(paths.begin(), paths.end());
    std::string text;
    for (const std::string& p : paths) text += (text.empty() ? "" : ", ") + p;
    return "{" + text + "}";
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

void describe(const Ardo::ObjectHandle& o, std::vector<std::string>& lines) {
    const Uml::Class cls = o.type();
    std::string line = pathOf(o);
    std::vector<std::pair<std::string, Uml::Attribute>> attributes;
    for (const Uml::Attribute& a : Uml::attributesInherited(cls)) attributes.emplace_back(a.name(), a);
    std::sort(attributes.begin(), attributes.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [name, a] : attributes)
        if (name != "guid") line += " " + name + "=" + valueOf(o, a);
    for (const auto& [name, role] : byName(Uml::peerRolesInherited(cls))) {
        // Over an association class, the link objects: their own lines give
        // their ends, and a link that lost an end (an XML document keeps it)
        // has no peer to give.
        const int mode = Uml::Class(Uml::Association(role.parent()).assocClass()) ? Ardo::LINKS : Ardo::PEERS;
        const std::set<Ardo::ObjectHandle> peers = o.getAssociation(role, mode);
        if (!peers.empty()) line += " " + name + "->" + pathsOf(peers);
    }
    // Link objects (of an association class or a class derived from one).
    if (const Uml::Association association = Uml::associationOfClass(cls)) {
        const std::set<Uml::AssociationRole> ends = association.roles();
        for (const auto& [name, role] : byName(ends))
            line += " " + name + "_end_->" + pathsOf(o.getAssociation(role, Ardo::TARGETFROMCLASS));
    }
    // Derived objects and instances, and the inherited copies inside them.
    if (const Ardo::ObjectHandle archetype = o.archetype())
        line += std::string(o.isSubtype() ? " derived" : " instance") + (o.hasRealArchetype() ? "" : " inherited") +
                " from " + pathOf(archetype);
    lines.push_back(line);
    for (const Ardo::ObjectHandle& child : o.GetAllChildren()) describe(child, lines);
}

}  // namespace

std::vector<std::string> describeModel(const Ardo::ObjectHandle& root) {
    std::vector<std::string> lines;
    describe(root, lines);
    std::sort(lines.begin(), lines.end());
    return lines;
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
