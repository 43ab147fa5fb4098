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
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <xercesc/framework/XMLGrammarPoolImpl.hpp>

namespace Ardo {
namespace ArdoDom {

class DomSchemaResolver;

class SchemaCache : public xercesc::XMLGrammarPoolImpl {
public:
    // The one pool, never destroyed (grammars may serve until exit).
    static SchemaCache& instance();

    // Keeps a schema grammar the current parse built for the schema its
    // resolver looked up last; refuses everything else, which the parser then
    // keeps for that parse alone.
    bool cacheGrammar(xercesc::Grammar* grammar) override;
    // A kept grammar for the schema a document names, looked up by the
    // current parse's resolver; null otherwise.
    xercesc::Grammar* retrieveGrammar(xercesc::XMLGrammarDescription* description) override;

    // How many grammars the pool keeps (one per schema identity it met).
    size_t grammarsKept();

    // While alive, the parses of this thread look schema names up with
    // `resolver`; without one the pool hands out nothing.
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
    };

private:
    SchemaCache();

    std::mutex mutex_;
    std::map<std::string, xercesc::Grammar*> grammars_;
};

}  // namespace ArdoDom
}  // namespace Ardo
