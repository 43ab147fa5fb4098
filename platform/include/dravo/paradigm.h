// Paradigms: the kinds a project may hold, as plain data registered by name.
// A project names its paradigm when it is created; opening a project finds
// the paradigm its file names among the registered ones, else asks the
// provider once and keeps its answer.
//
// Kind names used inside a paradigm (meta roles, referable, member and end
// kinds, legal folder contents) are looked up by scope: the definitions of
// the model or folder kind that uses the name first, then those of the kinds
// around it outwards, then anywhere in the paradigm.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Dravo {

enum class AttrType { String, Boolean, Integer, Real };

struct AttributeDef {
    std::string name;
    AttrType type = AttrType::String;
    // The value of an unset attribute, as text: "true"/"false" (also "1"/"0")
    // for Boolean, decimal for Integer and Real. Empty: "", false, 0, 0.0.
    std::string defaultValue;
};

struct RoleDef {
    std::string name;
    std::string kind;
};

// An FCO kind.
struct KindDef {
    std::string name;
    int32_t objType = 2;  // OBJTYPE_MODEL .. OBJTYPE_SET
    int32_t metaRef = 0;  // 0: assigned in definition order
    std::vector<AttributeDef> attributes;
    std::map<std::string, std::string> registry;  // path -> value
    std::vector<std::string> parts;               // empty: one unnamed part
    // Models: the meta roles (names unique in the model) and the kinds
    // defined inside the model.
    std::vector<RoleDef> roles;
    std::vector<KindDef> kinds;
    // References: the kinds they may refer to.
    std::vector<std::string> referable;
    // Sets: the kinds of their members.
    std::vector<std::string> memberKinds;
    // Connections: the kinds of their ends.
    std::vector<std::string> srcKinds;
    std::vector<std::string> dstKinds;
};

// A folder kind.
struct FolderDef {
    std::string name;
    int32_t metaRef = 0;
    std::map<std::string, std::string> registry;
    std::vector<FolderDef> folders;          // folder kinds defined inside
    std::vector<KindDef> kinds;              // FCO kinds defined here
    std::vector<std::string> childFolders;   // folder kinds a folder of this kind may hold
    std::vector<std::string> rootObjects;    // FCO kinds it may hold
};

struct Paradigm {
    std::string name;
    std::string version;
    FolderDef root;  // the kind of every project's root folder
};

// Registers (or replaces) the paradigm under its name. Throws
// std::invalid_argument naming what is wrong when the paradigm can not be
// used (a name that resolves to no kind, a kind of the wrong type, two meta
// roles of one name, two kinds with one meta reference number...).
void registerParadigm(const Paradigm& paradigm);

// Consulted when a project names a paradigm that is not registered; answers
// the paradigm or nothing. What it answers is registered.
using ParadigmProvider = std::function<std::optional<Paradigm>(const std::string& name)>;
void setParadigmProvider(ParadigmProvider provider);

}  // namespace Dravo
