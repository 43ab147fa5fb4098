// Writing MEM files: one record per object, the root first, then depth first
// in child order. What the reader could not read back is refused before the
// target is touched; the file is written beside the target and renamed over
// it only once it is complete.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "ardo/umlext.h"
#include "ardobase/atomic_write.h"
#include "ardobase/static_object.h"

namespace Ardo {
namespace mem {

namespace {

static_assert(std::numeric_limits<double>::is_iec559, "MEM files hold IEEE 754 doubles");

const char* const refusal = "Can not write MEM file: ";

void checkName(const std::string& name) {
    if (name.size() > maxNameLength)
        throw ardo_exception(refusal + std::string("the name ") + name + " is longer than 49 bytes");
    if (name.find('\0') != std::string::npos)
        throw ardo_exception(refusal + std::string("the name ") + name.c_str() + "... holds a zero byte");
}

void checkValue(std::string_view value, const std::string& attrName) {
    if (value.size() > maxValueLength)
        throw ardo_exception(refusal + std::string("a value of attribute ") + attrName + " is longer than 499 bytes");
    if (value.find('\0') != std::string::npos)
        throw ardo_exception(refusal + std::string("a value of attribute ") + attrName + " holds a zero byte");
}

uint32_t saveGeneration = 0;

struct PairHash {
    size_t operator()(const std::pair<uint32_t, uint32_t>& p) const {
        return std::hash<uint64_t>()((static_cast<uint64_t>(p.first) << 32) | p.second);
    }
};
// Names by (class id, meta object id). Every record asks for the names of
// its class, its roles and attributes, twice per save: the last answers
// stand in a small direct-mapped table in front of the map.
struct NameCache {
    struct Recent {
        uint32_t cls = 0;
        uint32_t meta = 0;
        const std::string* name = nullptr;
    };
    std::unordered_map<std::pair<uint32_t, uint32_t>, std::string, PairHash> names;
    std::array<Recent, 256> recent;

    static size_t slot(uint32_t cls, uint32_t meta) { return ((cls * 0x9E3779B1u) ^ (meta * 0x85EBCA77u)) >> 24; }
};

ObjectImplementation* metaObject(uint32_t id) {
    StaticObject* o = store::objectById(id);
    if (!o) throw ardo_exception("Corrupt StaticObject set. Object by pointer is not in set!");
    return o->clone();
}

// What one save needs to know of the meta objects the records name: the
// names they are written under, each checked once to lead back to the same
// meta object when read.
class Names {
public:
    explicit Names(const ::Uml::Diagram& diagram) : lookup_(diagram) {}

    const std::string& className(const ::Uml::Class& cls) {
        const uint32_t classId = cls.uniqueId();
        NameCache::Recent& recent = recentClasses_[NameCache::slot(classId, 0)];
        if (recent.name && recent.cls == classId) return *recent.name;
        auto it = classes_.find(classId);
        if (it == classes_.end()) {
            std::string name = cls.name();
            checkName(name);
            if (lookup_.classNamed(name) != cls)
                throw ardo_exception(refusal + std::string("the class ") + name +
                                     " is not the class of that name in the network's diagram");
            it = classes_.emplace(classId, std::move(name)).first;
        }
        recent = NameCache::Recent{classId, 0, &it->second};
        return it->second;
    }

    // A child role is written under its effective short name.
    const std::string& childRoleName(const ::Uml::Class& parentClass, uint32_t roleId) {
        return checkedName(
            childRoles_, parentClass, roleId, "the child role ", "role",
            [](const ObjectHandle& role) { return ::Uml::effectiveShortRoleName(::Uml::GenericRole(role.implementation()->clone())); },
            [&](const std::string& name) { return lookup_.childRoleNamed(parentClass, name) == roleId; });
    }

    // An association role is written under its plain name.
    const std::string& associationRoleName(const ::Uml::Class& cls, uint32_t roleId) {
        return checkedName(
            associationRoles_, cls, roleId, "the association role ", "role",
            [](const ObjectHandle& role) { return std::string(::Uml::GenericRole(role.implementation()->clone()).name()); },
            [&](const std::string& name) { return lookup_.associationRoleNamed(cls, name) == roleId; });
    }

    const std::string& attributeName(const ::Uml::Class& cls, uint32_t attrId) {
        return checkedName(
            attributes_, cls, attrId, "attribute ", "attribute",
            [](const ObjectHandle& attr) { return std::string(::Uml::Attribute(attr.implementation()->clone()).name()); },
            [&](const std::string& name) {
                const auto& table = lookup_.attributes(cls);
                auto found = table.find(name);
                return found != table.end() && found->second == attrId;
            });
    }

private:
    template <class NameOf, class LeadsBack>
    const std::string& checkedName(NameCache& cache, const ::Uml::Class& cls, uint32_t metaId, const char* what,
                                   const char* kind, NameOf nameOf, LeadsBack leadsBack) {
        const uint32_t classId = cls.uniqueId();
        NameCache::Recent& recent = cache.recent[NameCache::slot(classId, metaId)];
        if (recent.name && recent.cls == classId && recent.meta == metaId) return *recent.name;
        auto key = std::make_pair(classId, metaId);
        auto it = cache.names.find(key);
        if (it == cache.names.end()) {
            std::string name = nameOf(ObjectHandle(metaObject(metaId)));
            checkName(name);
            if (!leadsBack(name))
                throw ardo_exception(refusal + std::string(what) + name + " does not name one " + kind +
                                     " of class " + className(cls));
            it = cache.names.emplace(key, std::move(name)).first;
        }
        recent = NameCache::Recent{classId, metaId, &it->second};
        return it->second;
    }

    MetaNames lookup_;
    std::unordered_map<uint32_t, std::string> classes_;
    std::array<NameCache::Recent, 256> recentClasses_;
    NameCache childRoles_;
    NameCache associationRoles_;
    NameCache attributes_;
};

// Records are encoded into one buffer that keeps its storage from piece to
// piece; each field is copied in place, with no call per byte.
class RecordWriter {
public:
    explicit RecordWriter(size_t capacity) : buf_(capacity) {}

    void u8(uint8_t b) {
        room(1);
        buf_[used_++] = static_cast<char>(b);
    }
    void u32(uint32_t v) { little(v, 4); }
    void u64(uint64_t v) { little(v, 8); }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void f64(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        u64(bits);
    }
    void text(std::string_view s) {
        room(s.size() + 1);
        std::memcpy(buf_.data() + used_, s.data(), s.size());
        used_ += s.size();
        buf_[used_++] = 0;
    }
    void flag(bool b) { u8(b ? 1 : 0); }

    const char* data() const { return buf_.data(); }
    size_t size() const { return used_; }
    void clear() { used_ = 0; }

private:
    void room(size_t n) {
        if (buf_.size() - used_ < n) buf_.resize(std::max(2 * buf_.size(), used_ + n));
    }
    void little(uint64_t v, int n) {
        room(8);
        for (int i = 0; i < n; ++i) buf_[used_ + static_cast<size_t>(i)] = static_cast<char>(static_cast<uint8_t>(v >> (8 * i)));
        used_ += static_cast<size_t>(n);
    }

    std::vector<char> buf_;
    size_t used_ = 0;
};

}  // namespace

// The writer reads the objects' stored state as it is; a friend of
// StaticObject.
class FileWriter {
public:
    // The objects of the tree in file order: pre-order, children in map order.
    static std::vector<const StaticObject*> preOrder(const StaticObject* root) {
        std::vector<const StaticObject*> order{root};
        StaticObject::walkBelow(root, [&](const StaticObject* o) {
            order.push_back(o);
            return false;
        });
        return order;
    }

    // Refuses, before anything is written, every model the reader would reject.
    static void validate(const std::vector<const StaticObject*>& objects, Names& names) {
        uint32_t mark = ++saveGeneration;
        for (const StaticObject* o : objects) o->saveMark_ = mark;
        bool anyArchetype = false;
        for (const StaticObject* o : objects) {
            const ::Uml::Class& cls = o->type();
            names.className(cls);
            if (o->archetype_ && o->archetype_->saveMark_ != mark)
                throw ardo_exception(refusal + std::string("an archetype lies outside the saved tree"));
            anyArchetype = anyArchetype || o->archetype_;
            for (const auto& child : o->children_) names.childRoleName(cls, child.first);
            for (const auto& role : o->associations_) {
                names.associationRoleName(cls, role.first);
                for (const StaticObject::AssocEntry& e : role.second)
                    if (e.peer->saveMark_ != mark)
                        throw ardo_exception(refusal + std::string("a link leaves the saved tree"));
            }
            for (const StaticObject::AttrValue& v : o->attrs_) {
                const std::string& attrName = names.attributeName(cls, v.attr());
                if (v.kind() == StaticObject::StringKind) checkValue(v.textView(), attrName);
                if (v.kind() == StaticObject::StringArrayKind)
                    for (const std::string& item : v.texts()) checkValue(item, attrName);
            }
        }
        // The rules of archetypes the reader checks, over the same tree;
        // a tree without archetypes keeps them all.
        if (!anyArchetype) return;
        std::unordered_map<const StaticObject*, uint32_t> node;
        for (uint32_t i = 0; i < objects.size(); ++i) node.emplace(objects[i], i);
        TreeShape shape;
        shape.resize(objects.size());
        for (uint32_t i = 0; i < objects.size(); ++i) {
            const StaticObject* o = objects[i];
            if (o->parent_ && i != 0) shape.parent[i] = node.at(o->parent_);
            if (o->archetype_) shape.archetype[i] = node.at(o->archetype_);
            shape.classId[i] = o->type().uniqueId();
            shape.realArchetype[i] = o->realArchetype_;
            for (const auto& child : o->children_) shape.children[i].emplace_back(child.first, node.at(child.second));
        }
        if (const char* fault = archetypeFault(shape)) throw ardo_exception(refusal + std::string(fault));
    }

    static void writeRecord(RecordWriter& w, const StaticObject* o, Names& names) {
        const ::Uml::Class& cls = o->type();
        w.u32(o->id_);
        w.text(names.className(cls));
        w.u32(o->archetype_ ? o->archetype_->id_ : 0);
        w.flag(o->subtype_);
        w.flag(o->realArchetype_);

        w.u32(static_cast<uint32_t>(o->children_.size()));
        for (const auto& child : o->children_) {
            w.text(names.childRoleName(cls, child.first));
            w.u32(child.second->id_);
        }

        size_t links = 0;
        for (const auto& role : o->associations_) links += role.second.size();
        w.u32(static_cast<uint32_t>(links));
        for (const auto& role : o->associations_) {
            const std::string& name = names.associationRoleName(cls, role.first);
            for (const StaticObject::AssocEntry& e : role.second) {
                w.text(name);
                w.u32(e.peer->id_);
            }
        }

        // The eight sections in kind order; attrs_ is sorted that way already.
        auto it = o->attrs_.begin();
        for (size_t kind = 0; kind < StaticObject::KindCount; ++kind) {
            auto end = it;
            while (end != o->attrs_.end() && end->kind() == kind) ++end;
            w.u32(static_cast<uint32_t>(end - it));
            for (; it != end; ++it) {
                w.text(names.attributeName(cls, it->attr()));
                switch (it->kind()) {
                    case StaticObject::StringKind: w.text(it->textView()); break;
                    case StaticObject::BooleanKind: w.flag(it->boolean()); break;
                    case StaticObject::IntegerKind: w.i64(it->integer()); break;
                    case StaticObject::RealKind: w.f64(it->real()); break;
                    case StaticObject::StringArrayKind:
                        w.u32(static_cast<uint32_t>(it->texts().size()));
                        for (const std::string& item : it->texts()) w.text(item);
                        break;
                    case StaticObject::BooleanArrayKind:
                        w.u32(static_cast<uint32_t>(it->booleans().size()));
                        for (bool item : it->booleans()) w.flag(item);
                        break;
                    case StaticObject::IntegerArrayKind:
                        w.u32(static_cast<uint32_t>(it->integers().size()));
                        for (int64_t item : it->integers()) w.i64(item);
                        break;
                    default:
                        w.u32(static_cast<uint32_t>(it->reals().size()));
                        for (double item : it->reals()) w.f64(item);
                        break;
                }
                w.flag(o->isDesynched(it->attr()));
            }
        }
        w.u8(0xFF);
    }
};


void writeFile(const StaticObject* root, const ::Uml::Diagram& diagram, const std::string& path) {
    Names names(diagram);
    std::vector<const StaticObject*> objects = FileWriter::preOrder(root);
    FileWriter::validate(objects, names);

    writeFileAtomically(
        path,
        [&](platform::AtomicFile& file) {
            // Written in pieces of a size the heap keeps at hand: a buffer
            // the size of the file would take fresh pages on every save.
            const size_t chunk = 1 << 16;
            RecordWriter w(2 * chunk);
            for (const StaticObject* o : objects) {
                FileWriter::writeRecord(w, o, names);
                if (w.size() >= chunk) {
                    file.write(w.data(), w.size());
                    w.clear();
                }
            }
            file.write(w.data(), w.size());
        },
        "CloseWithUpdate() could not open file for writing!");
}

}  // namespace mem
}  // namespace Ardo