// A registered paradigm in the form projects use: its folder kinds, FCO
// kinds, meta roles and parts as environment meta objects, with every kind
// name resolved. Meta objects live as long as their paradigm and count their
// references on it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "com_support.h"
#include "dravo/paradigm.h"
#include "dravo/qarn.h"

namespace Dravo {

// An attribute value, one alternative per AttrType in its order.
using AttrValue = std::variant<std::u16string, bool, int32_t, double>;
using Registry = std::map<std::u16string, std::u16string>;

class ResolvedParadigm;
class MetaKind;
class MetaFolder;

template <class I>
class MetaObject : public ComObject<I> {
public:
    explicit MetaObject(ResolvedParadigm* owner) : owner_(owner) {}
    ~MetaObject() override = default;
    uint32_t AddRef() override;
    uint32_t Release() override;
    ResolvedParadigm* owner() const { return owner_; }

private:
    ResolvedParadigm* owner_;
};

// The kinds defined in one folder kind or model kind, looked up by name.
struct KindScope {
    KindScope* outer = nullptr;
    std::vector<MetaKind*> kinds;
    std::unordered_map<std::u16string, MetaKind*> byName;
    MetaKind* find(const std::u16string& name) const {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    }
};

struct AttrInfo {
    std::u16string name;
    AttrType type;
    AttrValue defaultValue;
};

class MetaPart final : public MetaObject<IQarnMetaPart> {
public:
    MetaPart(ResolvedParadigm* owner, std::u16string name) : MetaObject(owner), name(std::move(name)) {}
    HRESULT get_Name(BStr* name) override;

    const std::u16string name;
};

class MetaRole final : public MetaObject<IQarnMetaRole> {
public:
    MetaRole(ResolvedParadigm* owner, std::u16string name, MetaKind* parent)
        : MetaObject(owner), name(std::move(name)), parent(parent) {}
    HRESULT get_Name(BStr* name) override;
    HRESULT get_Kind(IQarnMetaFCO** kind) override;
    HRESULT get_ParentModel(IQarnMetaModel** model) override;

    const std::u16string name;
    MetaKind* kind = nullptr;
    MetaKind* const parent;
};

// Every FCO kind; it answers IQarnMetaModel only when it is a model kind.
class MetaKind final : public MetaObject<IQarnMetaModel> {
public:
    MetaKind(ResolvedParadigm* owner, const KindDef& def);
    HRESULT QueryInterface(const IID& iid, void** object) override;

    HRESULT get_Name(BStr* name) override;
    HRESULT get_MetaRef(int32_t* ref) override;
    HRESULT get_ObjType(int32_t* type) override;
    HRESULT get_RegistryValue(const BStr& path, BStr* value) override;
    HRESULT get_DefinedFCOByName(const BStr& name, VARIANT_BOOL inScope, IQarnMetaFCO** kind) override;
    HRESULT get_DefinedFCOs(IQarnMetaFCOs** kinds) override;
    HRESULT get_Roles(IQarnMetaRoles** roles) override;
    HRESULT get_RoleByName(const BStr& name, IQarnMetaRole** role) override;
    HRESULT LegalConnectionRoles(IQarnMetaFCO* kind, IQarnMetaRoles** roles) override;

    bool isModel() const { return objType == OBJTYPE_MODEL; }
    const AttrInfo* attribute(std::u16string_view name) const;
    const MetaRole* role(const std::u16string& name) const;
    // The meta roles of this model kind that take kinds of that name.
    const std::vector<MetaRole*>* rolesForKindName(const std::u16string& name) const;

    const std::u16string name;
    const std::string nameUtf8;
    int32_t metaRef = 0;
    const int32_t objType;
    Registry registry;
    std::vector<AttrInfo> attrs;
    std::vector<std::unique_ptr<MetaPart>> parts;
    std::vector<std::unique_ptr<MetaRole>> roles;
    std::unordered_map<std::u16string, MetaRole*> roleByName;
    std::unordered_map<std::u16string, std::vector<MetaRole*>> rolesByKind;
    KindScope scope;  // kinds defined inside this model kind
    KindScope* definedIn = nullptr;
    std::vector<const MetaKind*> referable, memberKinds, srcKinds, dstKinds;
};

class MetaFolder final : public MetaObject<IQarnMetaFolder> {
public:
    MetaFolder(ResolvedParadigm* owner, const FolderDef& def);

    HRESULT get_Name(BStr* name) override;
    HRESULT get_MetaRef(int32_t* ref) override;
    HRESULT get_ObjType(int32_t* type) override;
    HRESULT get_RegistryValue(const BStr& path, BStr* value) override;
    HRESULT get_ChildFolders(IQarnMetaFolders** folders) override;
    HRESULT get_DefinedFCOs(IQarnMetaFCOs** kinds) override;
    HRESULT get_DefinedFCOByName(const BStr& name, VARIANT_BOOL inScope, IQarnMetaFCO** kind) override;
    HRESULT get_LegalChildFolderByName(const BStr& name, IQarnMetaFolder** folder) override;
    HRESULT get_LegalRootObjectByName(const BStr& name, IQarnMetaFCO** kind) override;

    MetaFolder* legalFolder(const std::u16string& name) const;
    MetaKind* legalRootObject(const std::u16string& name) const;

    const std::u16string name;
    const std::string nameUtf8;
    int32_t metaRef = 0;
    Registry registry;
    MetaFolder* outer = nullptr;
    std::vector<MetaFolder*> folders;  // defined inside
    KindScope scope;                   // FCO kinds defined here
    std::vector<MetaFolder*> legalFolders;
    std::vector<MetaKind*> legalRoots;
};

class MetaProject final : public MetaObject<IQarnMetaProject> {
public:
    using MetaObject::MetaObject;
    HRESULT get_Name(BStr* name) override;
    HRESULT get_RootFolder(IQarnMetaFolder** folder) override;
};

class ResolvedParadigm {
public:
    // Throws std::invalid_argument naming what is wrong.
    static ComPtr<ResolvedParadigm> resolve(const Paradigm& def);

    uint32_t AddRef() { return ++refs_; }
    uint32_t Release();

    // The first kind of that name in the order the environment searches
    // (folders depth first, then the models defined in them), or null.
    MetaKind* findKindAnywhere(const std::u16string& name) const;
    MetaFolder* findFolderAnywhere(const std::u16string& name) const;

    std::string name;
    std::string version;
    MetaProject project{this};
    MetaFolder* root = nullptr;

private:
    ResolvedParadigm() = default;
    friend class ParadigmBuilder;

    uint32_t refs_ = 0;
    std::vector<std::unique_ptr<MetaFolder>> folders_;
    std::vector<std::unique_ptr<MetaKind>> kinds_;
};

// The paradigm of that name: registered, else from the provider (and then
// registered); null when neither knows it. Throws EnvError(DRAVO_E_PARADIGM)
// when the provider's paradigm can not be used.
ComPtr<ResolvedParadigm> findParadigm(const std::string& name);

// Attribute values as text (defaults, project files): false on bad text.
bool parseAttrValue(AttrType type, std::u16string_view text, AttrValue& value);
std::u16string attrValueText(const AttrValue& value);
const char* attrTypeName(AttrType type);

}  // namespace Dravo
