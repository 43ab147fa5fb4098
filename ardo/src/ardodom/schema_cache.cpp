/*
 * Keeps the single grammar pool that every document parse uses. A Parse object sets up
 * thread-local state, so each library callback on a thread can find the resolver of the parse
 * under way there. retrieveGrammar turns the document's one location hint into a key through that
 * resolver. It then either returns a kept grammar or records the key, so that cacheGrammar stores
 * the grammar the parser builds next under it. Entries count the parses that use them; the Parse
 * destructor releases them, and only entries no parse uses are dropped, by makeRoom before an
 * insertion or by dropVanished.
 */
#include "ardodom/schema_cache.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <xercesc/framework/XMLSchemaDescription.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include "ardodom/project_folder.h"
#include "ardodom/xerces_support.h"

using namespace xercesc;

namespace Ardo {
namespace ArdoDom {

namespace {

// The parse under way on this thread: its resolver, the schema it looked up
// last (the one a grammar the parse builds next belongs to), the grammar it
// uses, and the schemas whose grammars it was given or gave.
thread_local DomSchemaResolver* currentResolver = nullptr;
// Key of the entry that the grammar built next is to be stored under. It is set only when
// retrieveGrammar found no kept grammar, and cleared when cacheGrammar stores one or by the next
// hinted lookup.
thread_local std::string currentKey;
thread_local Grammar* currentGrammar = nullptr;
// Keys whose users count this parse raised, each listed once, so the Parse destructor lowers each
// count by exactly one.
thread_local std::vector<std::string> inUse;

// Set together with the pool, so forgetVanishedSchemas can tell whether a pool exists without
// creating one and initialising the library.
std::atomic<SchemaCache*> existing{nullptr};

}  // namespace

SchemaCache::SchemaCache() : XMLGrammarPoolImpl(XMLPlatformUtils::fgMemoryManager) {}

SchemaCache& SchemaCache::instance() {
    // The library's memory manager serves the pool: the library comes first.
    ensureXercesInitialised();
    // Static initialisation runs once even across threads; the pool is never deleted, so kept
    // grammars stay valid until exit.
    static SchemaCache* cache = existing = new SchemaCache();
    return *cache;
}

// Saves this thread's state, so a parse nested inside another on the same thread gives the outer
// parse its resolver, key, grammar and users back when it ends.
SchemaCache::Parse::Parse(DomSchemaResolver& resolver)
    : previous_(currentResolver),
      previousKey_(currentKey),
      previousGrammar_(currentGrammar),
      previousInUse_(std::move(inUse)) {
    currentResolver = &resolver;
    currentKey.clear();
    currentGrammar = nullptr;
    inUse.clear();
}

SchemaCache::Parse::~Parse() {
    // The lock is taken only when this parse counted itself as a user of some entry.
    if (!inUse.empty()) {
        SchemaCache& cache = instance();
        std::lock_guard<std::mutex> lock(cache.mutex_);
        for (const std::string& key : inUse) cache.release(key);
    }
    currentResolver = previous_;
    currentKey = previousKey_;
    currentGrammar = previousGrammar_;
    inUse = std::move(previousInUse_);
}

// The caller holds mutex_. uses_ only grows, so a higher lastUse means a more recent use.
void SchemaCache::use(Entries::iterator entry) {
    entry->second.lastUse = ++uses_;
    // A second retrieval within one parse refreshes the recency but does not count the parse
    // twice.
    if (std::find(inUse.begin(), inUse.end(), entry->first) != inUse.end()) return;
    ++entry->second.users;
    inUse.push_back(entry->first);
}

void SchemaCache::release(const std::string& key) {
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.users > 0) --it->second.users;
}

// The caller holds the lock and has checked that no parse uses the entry; the grammar is deleted
// along with it.
void SchemaCache::drop(Entries::iterator entry) {
    delete entry->second.grammar;
    entries_.erase(entry);
}

void SchemaCache::makeRoom(const std::string& file) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // The iterator is advanced before a possible drop so it stays valid; std::prev(it) is the
        // entry just read.
        const Entry& e = (it++)->second;
        // An entry for the same path is stale because the new key differs from it, so the file's
        // content or time has changed. Embedded resources have an empty file and are never stale.
        bool stale = !e.file.empty() && (e.file == file || ::access(e.file.c_str(), F_OK) != 0);
        if (stale && e.users == 0) drop(std::prev(it));
    }
    // Example: 16 entries, none stale, with two unused at lastUse 3 and 9. The one at 3 goes,
    // leaving 15, and the new entry makes 16 again. If every entry is in use, the pool grows past
    // capacity for a while.
    while (entries_.size() >= capacity) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.users == 0 && (oldest == entries_.end() || it->second.lastUse < oldest->second.lastUse))
                oldest = it;
        if (oldest == entries_.end()) return;  // all in use: the parses end soon
        drop(oldest);
    }
}

void SchemaCache::dropVanished() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        const Entry& e = (it++)->second;
        if (!e.file.empty() && e.users == 0 && ::access(e.file.c_str(), F_OK) != 0) drop(std::prev(it));
    }
}

void forgetVanishedSchemas() {
    // Nothing to do before the first document was read.
    if (SchemaCache* cache = existing) cache->dropVanished();
}

// Returning null makes the parser build the grammar itself.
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
    // Each hinted request starts afresh, so a grammar built after a failed lookup is never stored
    // under an older key.
    currentKey.clear();
    // Several hints name no single schema to key on.
    if (hints->size() != 1) return nullptr;
    // The lookup the parser would make for this name, with its checks and
    // the instruction it reads.
    const XMLCh* name = hints->elementAt(0);
    std::string file;
    const std::string key = currentResolver->schemaIdentity(name, file);
    // An empty key comes from string mode or from a name found nowhere; the parser then resolves
    // the schema on its own.
    if (key.empty()) return nullptr;
    SchemaInstruction instruction;
    Grammar* grammar = nullptr;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end()) {
            known = true;
            instruction = it->second.instruction;
            grammar = it->second.grammar;
            // An entry without a grammar (not yet built, or built but refused) only refreshes its
            // recency, since there is no grammar to count a user of.
            if (grammar)
                use(it);
            else
                it->second.lastUse = ++uses_;
        }
    }
    if (!known) {
        // (Read outside the lock: it parses the schema.)
        instruction = currentResolver->readInstruction(name, file);
        std::lock_guard<std::mutex> lock(mutex_);
        // Another thread may have added the key while the instruction was read; its entry then
        // stays as it is.
        if (entries_.find(key) == entries_.end()) {
            makeRoom(file);
            Entry& e = entries_[key];
            e.file = file;
            e.instruction = instruction;
            e.lastUse = ++uses_;
        }
    }
    // The resolver gets the instruction whether the grammar is kept or still to be built, so each
    // document's name and version check sees its own schema.
    currentResolver->useInstruction(instruction);
    if (!grammar) {
        // The parser now builds the grammar and offers it to cacheGrammar, which stores it under
        // this key.
        currentKey = key;
        return nullptr;
    }
    currentGrammar = grammar;
    return grammar;
}

std::vector<std::string> SchemaCache::filesKept() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<const Entry*> byUse;
    for (const auto& e : entries_) byUse.push_back(&e.second);
    // Ascending lastUse puts the least recently used schema first.
    std::sort(byUse.begin(), byUse.end(), [](const Entry* a, const Entry* b) { return a->lastUse < b->lastUse; });
    std::vector<std::string> files;
    for (const Entry* e : byUse) files.push_back(e->file);
    return files;
}

size_t SchemaCache::grammarsKept() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e.second.grammar != nullptr; });
}

bool SchemaCache::cacheGrammar(Grammar* grammar) {
    if (!grammar || grammar->getGrammarType() != Grammar::SchemaGrammarType) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& kept : entries_)
        if (kept.second.grammar == grammar) return true;  // handed out by this pool
    if (currentKey.empty()) return false;
    auto it = entries_.find(currentKey);
    // Gone meanwhile, or another parse gave its grammar first.
    if (it == entries_.end() || it->second.grammar) return false;
    // From here the pool owns the grammar, and this parse counts as its user until the parse ends.
    it->second.grammar = grammar;
    use(it);
    currentKey.clear();
    currentGrammar = grammar;
    return true;
}

}  // namespace ArdoDom
}  // namespace Ardo
