// Turning a paradigm's plain data into meta objects: kinds built in
// definition order, meta reference numbers given to those without one, then
// every kind name resolved by scope and the whole checked.
#include "meta_model.h"

#include <charconv>
#include <set>
#include <stdexcept>

#include "platform/text.h"

namespace Dravo {

namespace {

// Converts UTF-8 text to UTF-16 through the platform helper. Every name, registry path and
// registry value taken from the definitions goes through it.
std::u16string u16(const std::string& s) {
    std::u16string out;
    platform::utf8ToUtf16(s, out);
    return out;
}

// Converts each registry path and value to UTF-16, so the result is keyed by the converted path.
Registry registryOf(const std::map<std::string, std::string>& values) {
    Registry r;
    for (const auto& [path, value] : values) r[u16(path)] = u16(value);
    return r;
}

// The whole text as a number; "" is 0.
template <class T>
bool parseNumber(const std::string& text, AttrValue& value) {
    // std::from_chars must consume the whole text. "12x" stops at x, so ptr != end and parsing
    // fails. A leading space or '+' is also rejected, and out-of-range input fails through ec.
    T v = 0;
    if (!text.empty()) {
        const char* end = text.data() + text.size();
        auto r = std::from_chars(text.data(), end, v);
        if (r.ec != std::errc() || r.ptr != end) return false;
    }
    value = v;
    return true;
}

}  // namespace

// Non-ASCII characters are kept only for String, which stores the full text. Any other type fails
// on them, so whenever a non-String parse goes on, ascii holds the whole text.
bool parseAttrValue(AttrType type, std::u16string_view text, AttrValue& value) {
    std::string ascii;
    for (char16_t c : text) {
        if (c >= 0x80) {
            if (type != AttrType::String) return false;
        } else {
            ascii += static_cast<char>(c);
        }
    }
    switch (type) {
    case AttrType::String:
        value = std::u16string(text);
        return true;
    case AttrType::Boolean:
        // Matching is case-sensitive: "true" and "1" give true, "false", "0" or empty give false,
        // and "TRUE" fails.
        if (ascii == "true" || ascii == "1") {
            value = true;
        } else if (ascii == "false" || ascii == "0" || ascii.empty()) {
            value = false;
        } else {
            return false;
        }
        return true;
    case AttrType::Integer:
        return parseNumber<int32_t>(ascii, value);
    case AttrType::Real:
        return parseNumber<double>(ascii, value);
    }
    return false;
}

std::u16string attrValueText(const AttrValue& value) {
    char buf[64];
    std::to_chars_result r{buf, std::errc()};
    // The variant index follows AttrValue's order: 0 is string, 1 is bool, 2 is int32_t, and
    // anything else is double.
    switch (value.index()) {
    case 0:
        return std::get<std::u16string>(value);
    case 1:
        return std::get<bool>(value) ? u"true" : u"false";
    case 2:
        r = std::to_chars(buf, buf + sizeof buf, std::get<int32_t>(value));
        break;
    default:
        // to_chars without a format writes the shortest text that reads back to the same double,
        // e.g. 2.5 as "2.5". 64 bytes covers that and any int32_t.
        r = std::to_chars(buf, buf + sizeof buf, std::get<double>(value));
        break;
    }
    // Each ASCII byte written by to_chars is widened to one char16_t.
    return std::u16string(buf, r.ptr);
}

const char* attrTypeName(AttrType type) {
    switch (type) {
    case AttrType::String:
        return "String";
    case AttrType::Boolean:
        return "Boolean";
    case AttrType::Integer:
        return "Integer";
    case AttrType::Real:
        return "Real";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

// metaRef here is the defined number, possibly 0. The builder replaces it with nextRef right after
// construction.
MetaKind::MetaKind(ResolvedParadigm* owner, const KindDef& def)
    : MetaObject(owner),
      name(u16(def.name)),
      nameUtf8(def.name),
      metaRef(def.metaRef),
      objType(def.objType),
      registry(registryOf(def.registry)) {}

MetaFolder::MetaFolder(ResolvedParadigm* owner, const FolderDef& def)
    : MetaObject(owner), name(u16(def.name)), nameUtf8(def.name), metaRef(def.metaRef), registry(registryOf(def.registry)) {}

// Linear search in definition order; null when no attribute has that name.
const AttrInfo* MetaKind::attribute(std::u16string_view n) const {
    for (const AttrInfo& a : attrs)
        if (a.name == n) return &a;
    return nullptr;
}

const MetaRole* MetaKind::role(const std::u16string& n) const {
    auto it = roleByName.find(n);
    return it == roleByName.end() ? nullptr : it->second;
}

const std::vector<MetaRole*>* MetaKind::rolesForKindName(const std::u16string& n) const {
    auto it = rolesByKind.find(n);
    return it == rolesByKind.end() ? nullptr : &it->second;
}

MetaFolder* MetaFolder::legalFolder(const std::u16string& n) const {
    for (MetaFolder* f : legalFolders)
        if (f->name == n) return f;
    return nullptr;
}

MetaKind* MetaFolder::legalRootObject(const std::u16string& n) const {
    for (MetaKind* k : legalRoots)
        if (k->name == n) return k;
    return nullptr;
}

// Every meta object forwards its AddRef and Release here. The paradigm, and everything it owns in
// folders_ and kinds_, is deleted when the count reaches zero.
uint32_t ResolvedParadigm::Release() {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

namespace {

// Searches this model's own kinds first, then each nested model kind depth first, in definition
// order.
MetaKind* findKindInModel(const MetaKind& model, const std::u16string& name) {
    if (MetaKind* k = model.scope.find(name)) return k;
    for (MetaKind* k : model.scope.kinds)
        if (k->isModel())
            if (MetaKind* found = findKindInModel(*k, name)) return found;
    return nullptr;
}

// Order: this folder's own kinds, then each subfolder in full (with its models), then the models
// defined here. So a kind in a subfolder wins over one nested in a model of this folder.
MetaKind* findKindInFolder(const MetaFolder& folder, const std::u16string& name) {
    if (MetaKind* k = folder.scope.find(name)) return k;
    for (MetaFolder* f : folder.folders)
        if (MetaKind* found = findKindInFolder(*f, name)) return found;
    for (MetaKind* k : folder.scope.kinds)
        if (k->isModel())
            if (MetaKind* found = findKindInModel(*k, name)) return found;
    return nullptr;
}

// All direct children are compared before descending. Then each child's subtree is searched in
// order.
MetaFolder* findFolderIn(const MetaFolder& folder, const std::u16string& name) {
    for (MetaFolder* f : folder.folders)
        if (f->name == name) return f;
    for (MetaFolder* f : folder.folders)
        if (MetaFolder* found = findFolderIn(*f, name)) return found;
    return nullptr;
}

}  // namespace

MetaKind* ResolvedParadigm::findKindAnywhere(const std::u16string& n) const { return findKindInFolder(*root, n); }

MetaFolder* ResolvedParadigm::findFolderAnywhere(const std::u16string& n) const {
    // The root is in no folder's folders list, so it is compared first.
    if (root->name == n) return root;
    return findFolderIn(*root, n);
}

// Builds one paradigm; every failure names the paradigm and the place.
class ParadigmBuilder {
public:
    explicit ParadigmBuilder(const Paradigm& def) : def_(def), p_(new ResolvedParadigm) {}

    // Given numbers are collected before any object is built, so nextRef can skip them. Names are
    // resolved only after every folder and kind exists, which lets a definition name a kind
    // defined later or elsewhere.
    ComPtr<ResolvedParadigm> build() {
        if (def_.name.empty()) fail("a paradigm needs a name");
        p_->name = def_.name;
        p_->version = def_.version;
        collectGivenRefs(def_.root);
        p_->root = buildFolder(def_.root, nullptr);
        for (auto& f : p_->folders_) resolveFolder(*f);
        for (auto& k : p_->kinds_) resolveKind(*k);
        return p_;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        // Every error carries the paradigm's name as a prefix.
        throw std::invalid_argument("paradigm '" + def_.name + "': " + what);
    }

    void noteRef(int32_t ref, const std::string& owner) {
        // 0 means no number was given. A number given twice anywhere in the tree fails.
        if (ref == 0) return;
        if (!givenRefs_.insert(ref).second)
            fail("meta reference number " + std::to_string(ref) + " of '" + owner + "' is given twice");
    }
    void collectGivenRefs(const KindDef& k) {
        noteRef(k.metaRef, k.name);
        for (const KindDef& inner : k.kinds) collectGivenRefs(inner);
    }
    void collectGivenRefs(const FolderDef& f) {
        noteRef(f.metaRef, f.name);
        for (const KindDef& k : f.kinds) collectGivenRefs(k);
        for (const FolderDef& inner : f.folders) collectGivenRefs(inner);
    }
    // Unnumbered objects get the next free number from 1000 up, skipping given ones. With 1000 and
    // 1001 given, the first two unnumbered objects get 1002 and 1003.
    int32_t nextRef(int32_t given) {
        if (given != 0) return given;
        while (givenRefs_.count(nextRef_)) ++nextRef_;
        return nextRef_++;
    }

    // Builds depth first. The folder is stored in folders_ before its kinds and subfolders, so
    // folders_ holds folders in pre-order.
    MetaFolder* buildFolder(const FolderDef& def, MetaFolder* outer) {
        if (def.name.empty()) fail("a folder kind needs a name");
        auto folder = std::make_unique<MetaFolder>(p_.Get(), def);
        MetaFolder* f = folder.get();
        p_->folders_.push_back(std::move(folder));
        f->metaRef = nextRef(def.metaRef);
        f->outer = outer;
        // The folder's kind scope chains to the outer folder's scope, which lookup follows
        // outward.
        f->scope.outer = outer ? &outer->scope : nullptr;
        folderDefs_[f] = &def;
        for (const KindDef& k : def.kinds) addKind(k, f->scope, "folder kind '" + def.name + "'");
        for (const FolderDef& inner : def.folders) {
            MetaFolder* child = buildFolder(inner, f);
            // The duplicate check runs after the child is built. A clash throws, which ends the
            // whole build.
            for (MetaFolder* other : f->folders)
                if (other->name == child->name)
                    fail("folder kind '" + def.name + "' defines two folder kinds named '" + inner.name + "'");
            f->folders.push_back(child);
        }
        return f;
    }

    // Each kind is registered in its scope's map and list. Its own scope chains outward to the
    // scope it is defined in.
    void addKind(const KindDef& def, KindScope& scope, const std::string& where) {
        if (def.name.empty()) fail("a kind in " + where + " has no name");
        // Only object types from OBJTYPE_MODEL to OBJTYPE_SET are accepted as FCO kinds.
        if (def.objType < OBJTYPE_MODEL || def.objType > OBJTYPE_SET)
            fail("kind '" + def.name + "' has object type " + std::to_string(def.objType) + " (1 to 5 are FCO kinds)");
        auto kind = std::make_unique<MetaKind>(p_.Get(), def);
        MetaKind* k = kind.get();
        p_->kinds_.push_back(std::move(kind));
        k->metaRef = nextRef(def.metaRef);
        k->definedIn = &scope;
        k->scope.outer = &scope;
        if (!scope.byName.emplace(k->name, k).second) fail(where + " defines two kinds named '" + def.name + "'");
        scope.kinds.push_back(k);
        kindDefs_[k] = &def;
        // Checked after the kind is registered but before any inner kind is added.
        if (!def.kinds.empty() && !k->isModel()) fail("kind '" + def.name + "' defines kinds but is not a model");
        for (const KindDef& inner : def.kinds) addKind(inner, k->scope, "model kind '" + def.name + "'");
    }

    // Resolves a name from the innermost scope outward, then falls back to findKindAnywhere's
    // order. fail is noreturn, so no return value is missing at the end.
    MetaKind* lookup(const KindScope* from, const std::string& name, const std::string& user) const {
        std::u16string n = u16(name);
        for (const KindScope* s = from; s; s = s->outer)
            if (MetaKind* k = s->find(n)) return k;
        if (MetaKind* k = p_->findKindAnywhere(n)) return k;
        fail(user + " names kind '" + name + "', which is not defined");
    }

    MetaFolder* lookupFolder(MetaFolder* from, const std::string& name, const std::string& user) const {
        std::u16string n = u16(name);
        // At each level the folder's children are tried before the folder itself, and then the
        // walk moves outward.
        for (MetaFolder* f = from; f; f = f->outer) {
            for (MetaFolder* child : f->folders)
                if (child->name == n) return child;
            if (f->name == n) return f;
        }
        if (MetaFolder* f = p_->findFolderAnywhere(n)) return f;
        fail(user + " names folder kind '" + name + "', which is not defined");
    }

    void resolveFolder(MetaFolder& f) {
        const FolderDef& def = *folderDefs_.at(&f);
        std::string user = "folder kind '" + def.name + "'";
        // Child folder names and root object names resolve relative to this folder, in definition
        // order.
        for (const std::string& n : def.childFolders) f.legalFolders.push_back(lookupFolder(&f, n, user));
        for (const std::string& n : def.rootObjects) f.legalRoots.push_back(lookup(&f.scope, n, user));
    }

    std::vector<const MetaKind*> kindList(const MetaKind& k, const std::vector<std::string>& names, const char* what,
                                          int32_t onlyFor) {
        const KindDef& def = *kindDefs_.at(&k);
        // A list is allowed only on its own object type. A set kind naming source kinds fails,
        // while an empty list is fine on any kind.
        if (!names.empty() && k.objType != onlyFor)
            fail("kind '" + def.name + "' has " + what + " kinds but is not of object type " + std::to_string(onlyFor));
        std::vector<const MetaKind*> out;
        for (const std::string& n : names) out.push_back(lookup(&k.scope, n, "kind '" + def.name + "'"));
        return out;
    }

    void resolveKind(MetaKind& k) {
        const KindDef& def = *kindDefs_.at(&k);
        const std::string kind = "kind '" + def.name + "'";
        for (const AttributeDef& a : def.attributes) {
            AttrInfo info{u16(a.name), a.type, {}};
            if (a.name.empty()) fail(kind + " has an attribute without a name");
            // attribute scans only the attributes pushed so far, which catches a repeated name.
            if (k.attribute(info.name)) fail(kind + " has two attributes named '" + a.name + "'");
            // The default text must parse as the attribute's type. An empty default passes for
            // every type, giving "", false, 0 or 0.0.
            if (!parseAttrValue(a.type, u16(a.defaultValue), info.defaultValue))
                fail("attribute '" + a.name + "' of " + kind + " has the default '" + a.defaultValue + "', not a " +
                     attrTypeName(a.type));
            k.attrs.push_back(std::move(info));
        }
        // A kind without parts gets one part with an empty name.
        std::vector<std::string> parts = def.parts.empty() ? std::vector<std::string>{""} : def.parts;
        for (const std::string& n : parts) {
            // An empty name is allowed only for a lone part.
            if (n.empty() && parts.size() > 1) fail(kind + " has several parts; each needs a name");
            for (const auto& existing : k.parts)
                if (existing->name == u16(n)) fail(kind + " has two parts named '" + n + "'");
            if (n.find_first_of("();,") != std::string::npos)
                fail("part '" + n + "' of " + kind + " has a name with '(', ')', ',' or ';'");
            k.parts.push_back(std::make_unique<MetaPart>(p_.Get(), u16(n)));
        }
        if (!def.roles.empty() && !k.isModel()) fail(kind + " has meta roles but is not a model");
        for (const RoleDef& r : def.roles) {
            if (r.name.empty()) fail(kind + " has a meta role without a name");
            auto role = std::make_unique<MetaRole>(p_.Get(), u16(r.name), &k);
            role->kind = lookup(&k.scope, r.kind, "meta role '" + r.name + "' of " + kind);
            // Duplicate role names fail. Roles are also indexed by their kind's name, with several
            // roles allowed per kind.
            if (!k.roleByName.emplace(role->name, role.get()).second)
                fail(kind + " has two meta roles named '" + r.name + "'");
            k.rolesByKind[role->kind->name].push_back(role.get());
            k.roles.push_back(std::move(role));
        }
        // Each list is resolved from the kind's own scope, so its names follow lookup's outward
        // order.
        k.referable = kindList(k, def.referable, "referable", OBJTYPE_REFERENCE);
        k.memberKinds = kindList(k, def.memberKinds, "member", OBJTYPE_SET);
        k.srcKinds = kindList(k, def.srcKinds, "source", OBJTYPE_CONNECTION);
        k.dstKinds = kindList(k, def.dstKinds, "destination", OBJTYPE_CONNECTION);
    }

    // Held by reference, not copied: the definition must outlive the builder, as it does within
    // resolve.
    const Paradigm& def_;
    ComPtr<ResolvedParadigm> p_;
    std::set<int32_t> givenRefs_;
    int32_t nextRef_ = 1000;
    // Map each built object back to its definition for the resolve phase.
    std::map<const MetaFolder*, const FolderDef*> folderDefs_;
    std::map<const MetaKind*, const KindDef*> kindDefs_;
};

// The builder is a temporary; the returned pointer holds the paradigm.
ComPtr<ResolvedParadigm> ResolvedParadigm::resolve(const Paradigm& def) { return ParadigmBuilder(def).build(); }

}  // namespace Dravo
