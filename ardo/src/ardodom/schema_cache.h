// Parsed schemas kept for the next document that names the same one.
//
// Building a schema's grammar costs far more than validating a document
// against it, and a run opens many documents of one language. Every document
// parse uses this pool, which hands out a grammar only when the parser asks
// for the schema a document names (a location hint) and only after the
// parse's own resolver has looked that name up again: the lookup has to end
// at the same file (path, size, modification time and content) or the same
// embedded resource as when the grammar was built. So each document still
// resolves its schema and passes the name and version check; a document that
// names no schema, or another one, gets nothing from the pool, and a changed
// schema is read again.
//
// The pool stays small. Each project unpacks into a folder of its own, so
// every project opened brings schemas no later document will name: a schema
// goes when its file is gone (a closed project's folder is emptied), when
// its file is read with other content, and, beyond `capacity` schemas, the
// one used least recently goes first. A grammar that a parse under way uses
// stays until that parse ends.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <xercesc/framework/XMLGrammarPoolImpl.hpp>

#include "ardodom/schema_lookup.h"

namespace Ardo {
namespace ArdoDom {

class SchemaCache : public xercesc::XMLGrammarPoolImpl {
public:
    // Schemas kept at most (a run needs a few: its languages' and a
    // project's own).
    static constexpr size_t capacity = 16;

    // The one pool, never destroyed (grammars may serve until exit).
    static SchemaCache& instance();

    // Keeps a schema grammar the current parse built for the schema its
    // resolver looked up last; refuses everything else, which the parser then
    // keeps for that parse alone.
    bool cacheGrammar(xercesc::Grammar* grammar) override;
    // A kept grammar for the schema a document names, looked up by the
    // current parse's resolver; null otherwise. The schema's instruction is
    // read once per schema kept.
    xercesc::Grammar* retrieveGrammar(xercesc::XMLGrammarDescription* description) override;

    // The files of the schemas the pool keeps, the one used least recently
    // first ("" for an embedded resource), and how many of them have a
    // grammar.
    std::vector<std::string> filesKept();
    size_t grammarsKept();
    // Lets go of the schemas whose files are gone.
    void dropVanished();

    // While alive, the parses of this thread look schema names up with
    // `resolver`; without one the pool hands out nothing. The grammars the
    // parse was given or gave stay kept while it lives.
    class Parse {
    public:
        explicit Parse(DomSchemaResolver& resolver);
        ~Parse();
        Parse(const Parse&) = delete;
        Parse& operator=(const Parse&) = delete;

    private:
        DomSchemaResolver* previous_;
        std::string previousKey_;
        xercesc::Grammar* previousGrammar_;
        std::vector<std::string> previousInUse_;
    };

private:
    SchemaCache();

    struct Entry {
        std::string file;  // "" for an embedded resource
        SchemaInstruction instruction;
        xercesc::Grammar* grammar = nullptr;
        uint64_t lastUse = 0;
        unsigned users = 0;  // parses under way that use the grammar
    };
    using Entries = std::map<std::string, Entry>;
    // Marks an entry used by the parse of this thread.
    void use(Entries::iterator entry);
    void release(const std::string& key);
    // Room for a schema read from `file`: drops the entries no parse uses
    // whose file is gone or is that file, then the least recently used ones
    // beyond the capacity.
    void makeRoom(const std::string& file);
    void drop(Entries::iterator entry);

    std::mutex mutex_;
    Entries entries_;
    uint64_t uses_ = 0;
};

}  // namespace ArdoDom
}  // namespace Ardo
