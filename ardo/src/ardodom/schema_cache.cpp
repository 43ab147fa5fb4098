#include "ardodom/schema_cache.h"

#include <xercesc/framework/XMLSchemaDescription.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include "ardodom/schema_lookup.h"
#include "ardodom/xerces_support.h"

using namespace xercesc;

namespace Ardo {
namespace ArdoDom {

namespace {

// The parse under way on this thread: its resolver, the schema it looked up
// last (the one a grammar the parse builds next belongs to), and the grammar
// it uses.
thread_local DomSchemaResolver* currentResolver = nullptr;
thread_local std::string currentKey;
thread_local Grammar* currentGrammar = nullptr;

}  // namespace

SchemaCache::SchemaCache() : XMLGrammarPoolImpl(XMLPlatformUtils::fgMemoryManager) {}

SchemaCache& SchemaCache::instance() {
    // The library's memory manager serves the pool: the library comes first.
    ensureXercesInitialised();
    static SchemaCache* cache = new SchemaCache();
    return *cache;
}

SchemaCache::Parse::Parse(DomSchemaResolver& resolver)
    : previous_(currentResolver), previousKey_(currentKey), previousGrammar_(currentGrammar) {
    currentResolver = &resolver;
    currentKey.clear();
    currentGrammar = nullptr;
}

SchemaCache::Parse::~Parse() {
    currentResolver = previous_;
    currentKey = previousKey_;
    currentGrammar = previousGrammar_;
}

Grammar* SchemaCache::retrieveGrammar(XMLGrammarDescription* description) {
    if (!currentResolver || !description || description->getGrammarType() != Grammar::SchemaGrammarType)
        return nullptr;
    const auto* schema = static_cast<XMLSchemaDescription*>(description);
    const RefArrayVectorOf<XMLCh>* hints = schema->getLocationHints();
    if (!hints || hints->size() == 0) {
        // Asked by namespace: only the grammar this parse already uses.
        if (currentGrammar &&
            XMLString::equals(description->getGrammarKey(), currentGrammar->getGrammarDescription()->getGrammarKey()))
            return currentGrammar;
        return nullptr;
    }
    currentKey.clear();
    if (hints->size() != 1) return nullptr;
    // The lookup the parser would make for this name, with its checks and
    // the instruction it reads.
    const std::string key = currentResolver->schemaIdentity(hints->elementAt(0));
    if (key.empty()) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = grammars_.find(key);
    if (it == grammars_.end()) {
        currentKey = key;
        return nullptr;
    }
    currentGrammar = it->second;
    return it->second;
}

size_t SchemaCache::grammarsKept() {
    std::lock_guard<std::mutex> lock(mutex_);
    return grammars_.size();
}

bool SchemaCache::cacheGrammar(Grammar* grammar) {
    if (!grammar || grammar->getGrammarType() != Grammar::SchemaGrammarType) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& kept : grammars_)
        if (kept.second == grammar) return true;  // handed out by this pool
    if (currentKey.empty()) return false;
    grammars_[currentKey] = grammar;
    currentKey.clear();
    currentGrammar = grammar;
    return true;
}

}  // namespace ArdoDom
}  // namespace Ardo
