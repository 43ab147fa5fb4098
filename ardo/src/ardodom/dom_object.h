// DomObject: the object implementation of the XML backend, a light wrapper
// of one element. Several wrappers may stand for one element; each belongs to
// one holder and is deleted by release(). Wrappers of one element are one
// object to the framework because their unique ids are equal.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "ardo/object_implementation.h"
#include "ardo/owned_refs.h"
#include "ardodom/dom_document.h"

namespace Ardo {
namespace ArdoDom {

class DomObject final : public ObjectImplementation {
public:
    // The class is the one the element's tag names ("Not found" otherwise).
    DomObject(xercesc::DOMElement* element, DomDocument* document);
    // The class is the one passed; it must outlive the wrapper, as the
    // document's own handles (DomDocument::classOf) do.
    DomObject(const ::Uml::Class& cls, xercesc::DOMElement* element, DomDocument* document);
    DomObject(const DomObject& other);
    DomObject& operator=(const DomObject&) = delete;
    // Wrappers are usually deleted by release(); short-lived ones may live on
    // the stack.
    ~DomObject();

    ObjectImplementation* clone() override;
    void release() override;
    DataNetwork* getDataNetwork() const override;
    const ::Uml::Class& type() const override { return *class_; }
    uint32_t uniqueId() const override;
    bool knownUniqueId(uint32_t& id) const override;

    std::string getStringAttribute(const ::Uml::Attribute& attr) const override;
    void setStringAttribute(const ::Uml::Attribute& attr, const std::string& value, bool direct) override;
    bool getBooleanAttribute(const ::Uml::Attribute& attr) const override;
    void setBooleanAttribute(const ::Uml::Attribute& attr, bool value, bool direct) override;
    int64_t getIntegerAttribute(const ::Uml::Attribute& attr) const override;
    void setIntegerAttribute(const ::Uml::Attribute& attr, int64_t value, bool direct) override;
    double getRealAttribute(const ::Uml::Attribute& attr) const override;
    void setRealAttribute(const ::Uml::Attribute& attr, double value, bool direct) override;
    // Arrays keep the interface's text forms, with the reals spelled as the
    // single ones are; each setter needs an attribute of its own type.
    void setStringArrayAttribute(const ::Uml::Attribute& attr, const std::vector<std::string>& values,
                                 bool direct) override;
    void setBooleanArrayAttribute(const ::Uml::Attribute& attr, const std::vector<bool>& values, bool direct) override;
    void setIntegerArrayAttribute(const ::Uml::Attribute& attr, const std::vector<int64_t>& values,
                                  bool direct) override;
    std::vector<double> getRealArrayAttribute(const ::Uml::Attribute& attr) const override;
    void setRealArrayAttribute(const ::Uml::Attribute& attr, const std::vector<double>& values, bool direct) override;

    ObjectImplementation* getParent(const ::Uml::CompositionParentRole& role) const override;
    void setParent(ObjectImplementation* parent, const ::Uml::CompositionParentRole& role, bool direct) override;
    void detach() override;
    std::vector<ObjectImplementation*> getChildren(const ::Uml::CompositionChildRole& role,
                                                   const ::Uml::Class& kind) const override;
    void setChildren(const ::Uml::CompositionChildRole& role, const std::vector<ObjectImplementation*>& children,
                     bool direct) override;
    ObjectImplementation* createChild(const ::Uml::CompositionChildRole& role, const ::Uml::Class& cls,
                                      ObjectImplementation* archetype, bool subtype, bool realArchetype,
                                      bool safeType) override;

    bool hasRealArchetype() const override;
    bool isSubtype() const override;
    bool holdsOwnValue(const ::Uml::Attribute& attr) const override;
    bool isInstance() const override;

    std::vector<ObjectImplementation*> getAssociation(const ::Uml::AssociationRole& role, int mode) const override;
    void setAssociation(const ::Uml::AssociationRole& role, const std::vector<ObjectImplementation*>& peers, int mode,
                        bool direct) override;

    std::vector<ObjectImplementation*> getDerived() const override;
    std::vector<ObjectImplementation*> getInstances() const override;
    ObjectImplementation* getArchetype() const override;
    uint64_t networkOrder() const noexcept override { return doc_->modelOrder(); }

    // The element as the document holds it, with any held values written.
    xercesc::DOMElement* element() const {
        return guardXerces("DomObject::element()", [&] {
            doc_->settle();
            return element_;
        });
    }
    DomDocument* document() const { return doc_; }
    // The element's "_id", written from the unique id first when missing.
    // The library's errors are left to the operation that asks.
    XString ensureElementId() const;
    // Removes every reference to this object and its subtree from the rest of
    // the document.
    void recursiveRemoveAssocs();

    // A borrowed object of the same document as a DomObject; "Object handle
    // is null" for the null object, `what` + " is not an object of this XML
    // document" for anything else, and the message of removed_object.h for a
    // deleted object.
    static DomObject* sameDocument(ObjectImplementation* impl, const DomDocument* document, const char* what);

private:
    // A deleted object serves its class and unique id, and refuses every
    // other use (removed_object.h): its element is out of the document, and
    // a change made there would reach no model, or leave the document naming
    // an element it does not hold.
    void refuseIfDeleted() const;
    // "attribute '<name>' of kind '<class>' is <type>, not <setter's type>"
    // when a setter of `kind` (String also takes Text; an array setter with
    // `array`) does not fit the attribute.
    void checkValueType(const AttributeInfo& info, ValueKind kind, bool array) const;
    void setArrayText(const ::Uml::Attribute& attr, ValueKind kind, const std::string& text, bool direct);
    // Writes an attribute's value without propagation.
    void writeValue(const AttributeInfo& info, const XString& value);
    // The archetype logic and the propagation shared by the four setters.
    void setTextForm(const AttributeInfo& info, const XString& value, bool direct);
    // This object's part of setTextForm.
    bool writeOwnValue(const AttributeInfo& info, const XString& value, bool direct);

    // Wrappers for the ids of a list attribute; "Dangling id ..." for an id
    // that names no element.
    std::vector<ObjectImplementation*> wrapList(const XString& attr) const;
    // A reserved archetype attribute of an element; empty, without a look,
    // while the document holds no archetype relations.
    XStringView archetypeAttr(const xercesc::DOMElement* e, const XString& name) const {
        return doc_->mayHoldArchetypes() ? attrValue(e, name) : XStringView();
    }
    xercesc::DOMElement* resolve(XStringView token, const XString& attr) const;
    // The same for the ids of a link list: each must name an object of
    // `expected` or of a class derived from it. A document written elsewhere
    // may name any element there, and the caller would take it for an object
    // of the role's class.
    std::vector<ObjectImplementation*> wrapPeers(const XString& attr, const ::Uml::Class& expected) const;
    DomObject* peerAt(XStringView token, const XString& attr, const ::Uml::Class& expected) const;
    // " in attribute <attr> of <class>[ <_id>]", for messages.
    std::string inAttribute(const XString& attr) const;
    bool elementIsInstance(const xercesc::DOMElement* e) const;
    bool isChildElement(const xercesc::DOMElement* e) const;
    // Whether a child element belongs to the composition's child role (any
    // role when there is none).
    bool inRole(const xercesc::DOMElement* e, const ::Uml::Class& cls, const CompositionInfo* ci) const;

    // createChild without the inherited copies in the tree of copies.
    DomObject* makeChild(const ::Uml::CompositionChildRole& role, const ::Uml::Class& cls,
                         ObjectImplementation* archetype, bool subtype, bool realArchetype);
    // The new child alone, without the copy of the archetype's subtree.
    DomObject* makeShallowChild(const CompositionInfo& ci, const ::Uml::Class& cls, DomObject* source, bool subtype,
                                bool realArchetype);
    void deleteObject(const ::Uml::CompositionParentRole& role, bool direct);
    // Moves the object as its plan says (tree_moves.h): its copies land, go
    // or, in a direct move, are made anew.
    void moveTo(DomObject* parent, const ::Uml::CompositionParentRole& role, bool direct);
    // The refusals of a direct move below `parent` that its plan does not
    // give: out of or into an instance, and an inherited copy. Whether
    // `parent` lies inside this object, which the move refuses as such.
    bool checkMovable(const DomObject& parent) const;
    // Whether a move below `parent` meets no archetype, so that its plan
    // would be empty: this object has no copies, and neither the new parent
    // nor an object above it is derived, instantiated or has copies. Most
    // moves are such.
    bool movesAlone(const DomObject& parent) const;
    // Whether objects derive from this one or are instances of it.
    bool hasCopies() const;
    // Where the copies of a list of children lie below derived roots
    // (dom_object_tree.cpp); the instances' and the subtypes'.
    class CopiesOfList;
    using CopiesOfLists = std::array<std::unique_ptr<CopiesOfList>, 2>;
    void checkCopiesOfNewChildren(const std::vector<ObjectImplementation*>& children, CopiesOfLists& copiesOfList);
    // No object derived from this one may lie inside a new child: it would get
    // a copy of the child that holds another copy of itself (copy_places.h).
    void checkCopiesStayOutsideNewChildren(const std::vector<ObjectImplementation*>& children) const;
    // The role written in "__child_as" for this object under the parent
    // (null where the classes tell it), after the checks of a move; the child
    // role of the placement goes to childRole when asked.
    const XString* placementRole(const DomObject& parent, const ::Uml::CompositionParentRole& role,
                                 const ::Uml::CompositionChildRole** childRole) const;
    void place(DomObject& parent, const XString* childAs);
    void removeWithCopies();
    std::vector<ObjectHandle> copiesOutside() const;
    // Whether this object, or one that a new child of it is passed on to (one
    // derived from it or instantiated of it, and so on), lies inside one of
    // `subtrees` (copy_places.h). Walks those objects and their ancestors,
    // not the document.
    bool copiesReachInto(const std::unordered_set<const xercesc::DOMNode*>& subtrees) const;
    // setChildren without the copies following; the children it set.
    // movedIn tells whether one of them came from elsewhere (another parent,
    // or another role of this one). The list set on the object itself (`top`)
    // may not name a child that goes with what it deletes (tree_moves.h).
    std::set<ObjectHandle> replaceChildren(const ::Uml::CompositionChildRole& role,
                                           const std::vector<ObjectImplementation*>& children, bool direct, bool top,
                                           bool& movedIn);
    void checkRemovable() const;
    // Removes the references to this object (not to its subtree).
    void removeOwnAssocs();
    void removeBackReferences(const XString& listAttr, const XString& backAttr, XStringView ownId);
    // Writes the links over a role without passing them on to copies; false
    // when they were as asked already.
    bool writeAssociation(const ::Uml::AssociationRole& role, const std::vector<ObjectImplementation*>& peers, int mode,
                          bool direct);

    DomDocument* doc_;
    xercesc::DOMElement* element_;
    const ::Uml::Class* class_;
    // The element's unique id once known: an element keeps its id for good,
    // and objects compare and sort by it often.
    mutable uint32_t id_ = 0;
    // A new element until it has its place and its default values: it has
    // no parent before it is placed, and no attributes to change in place,
    // no archetype and no copies while its defaults are written.
    bool fresh_ = false;
};

}  // namespace ArdoDom
}  // namespace Ardo
