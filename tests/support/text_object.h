// Test doubles for the framework core: an object that keeps every attribute
// as text, and a data network that holds such objects.
//
// TextObject keys its attributes by the ADDRESS of the Uml::Attribute handle
// passed in. Static meta handles have distinct addresses even while they are
// null, so a test can use Uml::Attribute::metaAttr_name & co. without any
// meta diagram: a "meta attribute" in a test is itself a TextObject whose
// name, type, ordered flag... are kept under those static handles.
//
// It overrides only the single-valued attribute operations, so the array
// operations run through the framework's default text forms. What it offers
// beyond that is deliberately small:
// - tree: children under a child role (matched by address; noChildRole means
//   all), each child held by one reference of its parent; getParent ignores
//   the role; setParent(null) / detach drops the parent's reference;
// - kinds: getChildren's kind matches when it is null, is the child's class
//   handle itself, or has the same unique id (no inheritance);
// - associations: one list per role and access mode, one-sided (nothing is
//   mirrored at the peer), kept as plain pointers (the test keeps them alive);
// - archetypes: derive() links an object to its archetype as a subtype or an
//   instance; createChild with an archetype does the same.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ardo/data_network.h"
#include "ardo/object_handle.h"
#include "ardo/text.h"
#include "ardo/uml.h"

namespace ArdoTest {

class TextObject final : public Ardo::ObjectImplementation {
public:
    // A new object (one reference, the caller's) of the class handle at `cls`
    // (may be null), in `network` (may be null), with the given unique id
    // (0: the next of a counter starting at 1).
    static TextObject* create(const ::Uml::Class* cls = nullptr, Ardo::DataNetwork* network = nullptr,
                              uint32_t id = 0) {
        return new TextObject(cls, network, id);
    }
    static Ardo::ObjectHandle make(const ::Uml::Class* cls = nullptr, Ardo::DataNetwork* network = nullptr,
                                   uint32_t id = 0) {
        return Ardo::ObjectHandle(create(cls, network, id));
    }
    // The TextObject behind a handle (null for any other implementation).
    static TextObject* of(const Ardo::ObjectHandle& h) { return dynamic_cast<TextObject*>(h.implementation()); }

    // Makes `object` a subtype (or an instance) of `archetype`.
    static void derive(const Ardo::ObjectHandle& archetype, const Ardo::ObjectHandle& object, bool subtype,
                       bool real = true) {
        of(object)->linkArchetype(of(archetype), subtype, real);
    }

    // The stored text, bypassing the object interface.
    const std::string& text(const ::Uml::Attribute& attr) const {
        static const std::string none;
        auto it = attrs_.find(&attr);
        return it == attrs_.end() ? none : it->second;
    }
    void setText(const ::Uml::Attribute& attr, std::string value) { attrs_[&attr] = std::move(value); }
    bool has(const ::Uml::Attribute& attr) const { return attrs_.count(&attr) != 0; }

    int references() const { return refs_; }
    int stringWrites = 0;     // calls of setStringAttribute
    bool lastDirect = false;  // direct flag of the last attribute write

    // ---- the object interface ----
    ObjectImplementation* clone() override {
        ++refs_;
        return this;
    }
    void release() override {
        if (--refs_ == 0) delete this;
    }
    Ardo::DataNetwork* getDataNetwork() const override { return network_; }
    const ::Uml::Class& type() const override { return cls_ ? *cls_ : noClass(); }
    uint32_t uniqueId() const override { return id_; }

    std::string getStringAttribute(const ::Uml::Attribute& attr) const override { return text(attr); }
    void setStringAttribute(const ::Uml::Attribute& attr, const std::string& value, bool direct) override {
        ++stringWrites;
        lastDirect = direct;
        attrs_[&attr] = value;
    }
    bool getBooleanAttribute(const ::Uml::Attribute& attr) const override { return text(attr) == "true"; }
    void setBooleanAttribute(const ::Uml::Attribute& attr, bool value, bool direct) override {
        lastDirect = direct;
        attrs_[&attr] = value ? "true" : "false";
    }
    int64_t getIntegerAttribute(const ::Uml::Attribute& attr) const override {
        return Ardo::text::leadingInt64(text(attr));
    }
    void setIntegerAttribute(const ::Uml::Attribute& attr, int64_t value, bool direct) override {
        lastDirect = direct;
        attrs_[&attr] = Ardo::text::formatInt64(value);
    }
    double getRealAttribute(const ::Uml::Attribute& attr) const override { return Ardo::text::leadingReal(text(attr)); }
    void setRealAttribute(const ::Uml::Attribute& attr, double value, bool direct) override {
        lastDirect = direct;
        attrs_[&attr] = Ardo::text::formatFixed(value, 15);
    }

    ObjectImplementation* getParent(const ::Uml::CompositionParentRole&) const override {
        return parent_ ? parent_->clone() : nullptr;
    }
    void setParent(ObjectImplementation* parent, const ::Uml::CompositionParentRole&, bool) override {
        Ardo::ObjectHandle self(clone());  // keeps this alive while it moves
        if (parent_) parent_->removeChild(this);
        if (!Ardo::isNullImpl(parent)) static_cast<TextObject*>(parent)->addChild(Ardo::noChildRole, this);
    }
    void detach() override { setParent(nullptr, Ardo::noParentRole, true); }
    std::vector<ObjectImplementation*> getChildren(const ::Uml::CompositionChildRole& role,
                                                   const ::Uml::Class& kind) const override {
        std::vector<ObjectImplementation*> result;
        for (const auto& [r, child] : children_) {
            if (&role != &Ardo::noChildRole && r != &role) continue;
            if (kind && &kind != child->cls_ && kind != child->type()) continue;
            result.push_back(child->clone());
        }
        return result;
    }
    void setChildren(const ::Uml::CompositionChildRole& role, const std::vector<ObjectImplementation*>& children,
                     bool) override {
        std::vector<TextObject*> old;
        for (const auto& [r, child] : children_)
            if (r == &role) old.push_back(child);
        for (TextObject* child : old) child->detach();
        for (ObjectImplementation* child : children) {
            auto* c = static_cast<TextObject*>(child);
            Ardo::ObjectHandle keep(c->clone());
            if (c->parent_) c->parent_->removeChild(c);
            addChild(role, c);
        }
    }
    ObjectImplementation* createChild(const ::Uml::CompositionChildRole& role, const ::Uml::Class& cls,
                                      ObjectImplementation* archetype, bool subtype, bool realArchetype,
                                      bool) override {
        TextObject* child = create(&cls, network_);
        addChild(role, child);
        if (!Ardo::isNullImpl(archetype))
            child->linkArchetype(static_cast<TextObject*>(archetype), subtype, realArchetype);
        return child;  // the creation's reference is the caller's
    }

    bool hasRealArchetype() const override {
        if (!archetype_) throw Ardo::ardo_exception("TextObject: no archetype");
        return realArchetype_;
    }
    bool isSubtype() const override { return archetype_ && subtype_; }
    bool isInstance() const override { return archetype_ && !subtype_; }

    std::vector<ObjectImplementation*> getAssociation(const ::Uml::AssociationRole& role, int mode) const override {
        std::vector<ObjectImplementation*> result;
        auto it = peers_.find({&role, mode});
        if (it != peers_.end())
            for (TextObject* p : it->second) result.push_back(p->clone());
        return result;
    }
    void setAssociation(const ::Uml::AssociationRole& role, const std::vector<ObjectImplementation*>& peers, int mode,
                        bool direct) override {
        lastDirect = direct;
        std::vector<TextObject*>& list = peers_[{&role, mode}];
        list.clear();
        for (ObjectImplementation* p : peers) list.push_back(static_cast<TextObject*>(p));
    }

    std::vector<ObjectImplementation*> getDerived() const override { return clones(derived_); }
    std::vector<ObjectImplementation*> getInstances() const override { return clones(instances_); }
    ObjectImplementation* getArchetype() const override { return archetype_ ? archetype_->clone() : nullptr; }

private:
    TextObject(const ::Uml::Class* cls, Ardo::DataNetwork* network, uint32_t id)
        : cls_(cls), network_(network), id_(id ? id : nextId()) {}

    ~TextObject() {
        for (auto& child : children_) {
            child.second->parent_ = nullptr;
            child.second->release();
        }
        if (archetype_) {
            erase(archetype_->derived_, this);
            erase(archetype_->instances_, this);
        }
        for (TextObject* d : derived_) d->archetype_ = nullptr;
        for (TextObject* d : instances_) d->archetype_ = nullptr;
    }

    static uint32_t nextId() {
        static uint32_t counter = 0;
        return ++counter;
    }
    static const ::Uml::Class& noClass() {
        static const ::Uml::Class none;
        return none;
    }
    static void erase(std::vector<TextObject*>& v, TextObject* o) {
        v.erase(std::remove(v.begin(), v.end(), o), v.end());
    }
    static std::vector<ObjectImplementation*> clones(const std::vector<TextObject*>& v) {
        std::vector<ObjectImplementation*> result;
        for (TextObject* o : v) result.push_back(o->clone());
        return result;
    }

    void addChild(const ::Uml::CompositionChildRole& role, TextObject* child) {
        children_.emplace_back(&role, child);
        child->clone();
        child->parent_ = this;
    }
    void removeChild(TextObject* child) {
        auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.second == child; });
        if (it == children_.end()) return;
        children_.erase(it);
        child->parent_ = nullptr;
        child->release();
    }
    void linkArchetype(TextObject* archetype, bool subtype, bool real) {
        archetype_ = archetype;
        subtype_ = subtype;
        realArchetype_ = real;
        (subtype ? archetype->derived_ : archetype->instances_).push_back(this);
    }

    const ::Uml::Class* cls_;
    Ardo::DataNetwork* network_;
    uint32_t id_;
    int refs_ = 1;
    std::map<const ::Uml::Attribute*, std::string> attrs_;
    TextObject* parent_ = nullptr;
    std::vector<std::pair<const ::Uml::CompositionChildRole*, TextObject*>> children_;
    std::map<std::pair<const ::Uml::AssociationRole*, int>, std::vector<TextObject*>> peers_;
    TextObject* archetype_ = nullptr;
    bool subtype_ = false;
    bool realArchetype_ = false;
    std::vector<TextObject*> derived_;
    std::vector<TextObject*> instances_;
};

// A diagram handle and descriptor for test networks: no meta diagram, no
// initialiser.
inline ::Uml::Diagram textDiagram;
inline const Ardo::DiagramDescriptor textDescriptor{&textDiagram, nullptr};

// A data network of TextObjects. CreateNew and OpenExisting make a root of the
// given class (OpenExisting of a name containing "fail" throws instead);
// closing drops the root; destruction drops it too unless keepRootOnDestroy.
class TextNetwork : public Ardo::DataNetwork {
public:
    explicit TextNetwork(const Ardo::DiagramDescriptor& diagram = textDescriptor, Ardo::ArdoProject* project = nullptr)
        : DataNetwork(diagram, project) {}
    ~TextNetwork() noexcept(false) override {
        if (!keepRootOnDestroy) rootobject = Ardo::null;
    }

    void CreateNew(const std::string& name, const std::string&, const ::Uml::Class& rootClass, int) override {
        systemName = name;
        rootobject = TextObject::make(&rootClass, this);
    }
    void OpenExisting(const std::string& name, const std::string&, int) override {
        if (name.find("fail") != std::string::npos) throw Ardo::ardo_exception("cannot open " + name);
        systemName = name;
        rootobject = TextObject::make(nullptr, this);
    }
    void CloseWithUpdate() override {
        ++closes;
        rootobject = Ardo::null;
    }
    void CloseNoUpdate() override {
        ++closes;
        rootobject = Ardo::null;
    }
    void CommitChanges() override {}
    void AbortChanges() override {}

    // Makes an open network without a backend (for tests of the base).
    void setRoot(const Ardo::ObjectHandle& root) { rootobject = root; }

    std::string systemName;
    int closes = 0;
    bool keepRootOnDestroy = false;
};

}  // namespace ArdoTest
