// A copy by the model copier into an XML document that is refused part way
// leaves the document as it was: the objects it made are gone, and handles
// to them refused, and what it changed in the objects that were there before
// is back, in memory and in the saved file.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>

#include "ardo/copier.h"
#include "ardobase/removed_object.h"
#include "ardodom/dom_object.h"
#include "dom_test_support.h"

using namespace Ardo;
using ArdoTest::messageOf;
using domtest::derive;
using domtest::make;

namespace {

using testsupport::childNamed;
using testsupport::nameOf;

std::string pathOf(const ObjectHandle& o) {
    std::string path;
    for (ObjectHandle p = o; p; p = p.parent()) path = "/" + nameOf(p) + path;
    return path;
}

xercesc::DOMElement* elementOf(const ObjectHandle& h) {
    return static_cast<ArdoDom::DomObject*>(h.implementation())->element();
}

std::string idOf(const ObjectHandle& h) {
    return ArdoDom::fromX(static_cast<ArdoDom::DomObject*>(h.implementation())->ensureElementId());
}

// A document written elsewhere may name an element it does not hold in a
// link list: it opens, and a write of that list is refused.
void addDanglingPeer(const ObjectHandle& h, const std::string& role) {
    xercesc::DOMElement* e = elementOf(h);
    const ArdoDom::XString name = ArdoDom::toX(role);
    ArdoDom::XString list(e->getAttribute(name.c_str()));
    list += list.empty() ? u"id3ffffffe" : u" id3ffffffe";
    e->setAttribute(name.c_str(), list.c_str());
}

// The rows of the table below build on the fixture: its members are theirs.
class RefusedCopies : public domtest::DomTest {
public:
    using DomTest::d;
    using DomTest::network;
    using DomTest::path;

    void SetUp() override {
        DomTest::SetUp();
        out = created("out.xml");
        root = out->GetRootObject();
    }

    // The model under the root as the API reads it, one line per object in
    // document order: its path, values, links and archetype. A read that is
    // refused shows the refusal.
    std::vector<std::string> describe(const ObjectHandle& top) const {
        std::vector<std::string> lines;
        auto peers = [&](const ObjectHandle& o, const ::Uml::AssociationRole& role, int mode) {
            std::string out = " " + std::string(role.name()) + ":";
            try {
                for (const ObjectHandle& p : o.getAssociation(role, mode)) out += " " + pathOf(p);
            } catch (const ardo_exception& e) {
                out += std::string(" <") + e.what() + ">";
            }
            return out;
        };
        std::vector<ObjectHandle> stack{top};
        while (!stack.empty()) {
            ObjectHandle o = stack.back();
            stack.pop_back();
            std::string line = pathOf(o);
            const ::Uml::Class& cls = o.type();
            if (cls == d.Item) {
                line += " size=" + std::to_string(o.getIntegerAttribute(d.size)) +
                        " note=" + o.getStringAttribute(d.note) + peers(o, d.next, PEERS) + peers(o, d.prev, PEERS) +
                        peers(o, d.ref, PEERS) + peers(o, d.dst, LINKS);
            } else if (cls == d.Box) {
                line += " label=" + o.getStringAttribute(d.label) + peers(o, d.referrers, PEERS) +
                        peers(o, d.src, LINKS);
            } else if (cls == d.Link) {
                line += peers(o, d.src, TARGETFROMCLASS) + peers(o, d.dst, TARGETFROMCLASS);
            }
            if (ObjectHandle a = o.archetype()) line += (o.isSubtype() ? " subtype of " : " instance of ") + pathOf(a);
            lines.push_back(line);
            std::vector<ObjectImplementation*> children = o.implementation()->getChildren(noChildRole, ::Uml::Class());
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it);
        }
        return lines;
    }

    // The unique ids of the objects under the root.
    static std::set<uint32_t> idsUnder(const ObjectHandle& top) {
        std::set<uint32_t> ids;
        std::vector<ObjectHandle> stack{top};
        while (!stack.empty()) {
            ObjectHandle o = stack.back();
            stack.pop_back();
            ids.insert(o.uniqueId());
            for (const ObjectHandle& c : o.GetAllChildren()) stack.push_back(c);
        }
        return ids;
    }

    std::string saved(const std::string& name) {
        out->SaveAs(path(name));
        return domtest::readFile(path(name));
    }

    // The destination's own content: an archetype A with children c1 (with
    // a child g) and c2 linked in a row, its subtype D and D's subtype D2,
    // and an item X that links to D's g, refers to a box, and holds a link
    // object to it.
    void fill() {
        ObjectHandle a = make(root, d.Item, "A");
        a.setIntegerAttribute(d.size, 3);
        a.setStringAttribute(d.note, "archetype's note");
        ObjectHandle c1 = make(a, d.Item, "c1"), c2 = make(a, d.Item, "c2");
        make(c1, d.Item, "g");
        a.setAssociation(d.next, {c1});
        c1.setAssociation(d.next, {c2});
        ObjectHandle box = make(root, d.Box, "box");
        box.setStringAttribute(d.label, "L");
        dest = derive(root, a, true, "D");
        derive(root, dest, true, "D2");
        ObjectHandle x = make(root, d.Item, "X");
        x.setStringAttribute(d.note, "x's note");
        x.setAssociation(d.next, {childNamed(childNamed(dest, "c1"), "g")});
        x.setAssociation(d.ref, {box});
        ObjectHandle link = make(root, d.Link, "L", d.links);
        link.setAssociation(d.src, {x}, TARGETFROMCLASS);
        link.setAssociation(d.dst, {box}, TARGETFROMCLASS);
    }

    // What a row copies where, and the refusal it meets.
    struct Copy {
        ObjectHandle source, destination;
        std::string refusal;
    };

    // A subtype S of A beside D, copied onto D: its c1 deleted its inherited
    // g, which D's c1 loses with D2's and X's link to it; S has values of
    // its own, and a child s3, to which it and its c1 link, and S refers to
    // the box. `dangling` (given D) names the object that holds a dangling
    // id in the list `role` of which the copy reads or writes after it wrote
    // S's own simple links.
    Copy subtypeOntoD(const std::function<ObjectHandle(const ObjectHandle&)>& dangling, const std::string& role) {
        fill();
        ObjectHandle s = derive(root, childNamed(root, "A"), true, "S");
        ObjectHandle c1 = childNamed(s, "c1"), s3 = make(s, d.Item, "s3");
        childNamed(c1, "g").implementation()->detach();
        s.setIntegerAttribute(d.size, 9);
        s.setStringAttribute(d.note, "S's note");
        s.setAssociation(d.next, {c1, s3});
        s.setAssociation(d.ref, {childNamed(root, "box")});
        c1.setAssociation(d.next, {childNamed(s, "c2"), s3});
        const ObjectHandle holder = dangling(dest);
        addDanglingPeer(holder, role);
        return {s, dest, "Dangling id 'id3ffffffe' in attribute " + role + " of Item " + idOf(holder)};
    }

    std::unique_ptr<ArdoDom::DomDataNetwork> out;
    ObjectHandle root;
    ObjectHandle dest;  // D, once filled
};

// A document of its own to copy from, written elsewhere: a holder met
// first holds an instance I of D, a subtype of A, and I lacks the copy of
// D's child c that D holds. I's copy, derived from D's, gets one, which an
// instance's child can not lose. (Where D lacks c too, I's copy loses it
// with D's: that copy is taken.)
RefusedCopies::Copy instanceLackingAChild(RefusedCopies& t, std::shared_ptr<void>& keep) {
    const std::string file = t.path("source.xml");
    {
        auto n = t.network();
        n->CreateNew(file, "SealedTestDiagram.xsd", t.d.Root, CHANGES_LOST_DEFAULT);
        ObjectHandle root = n->GetRootObject();
        ObjectHandle a = make(root, t.d.Item, "A");
        make(a, t.d.Item, "c");
        ObjectHandle holder = make(root, t.d.Item, "holder");
        ObjectHandle dd = derive(root, a, true, "D");
        ObjectHandle i = derive(holder, dd, false, "I");
        // No call takes an instance's child away: the element goes, and
        // with it the token that names it in D's c.
        xercesc::DOMElement* lost = elementOf(childNamed(i, "c"));
        lost->getParentNode()->removeChild(lost);
        elementOf(childNamed(dd, "c"))->removeAttribute(ArdoDom::names::instances.c_str());
        n->CloseWithUpdate();
    }
    auto source = std::shared_ptr<ArdoDom::DomDataNetwork>(t.network().release());
    source->OpenExisting(file, "", CHANGES_LOST_DEFAULT);
    keep = source;
    return {source->GetRootObject(), t.root,
            "ArdoCopy: Item \"I\" in Root/holder cannot be copied: it holds no inherited copy of Item \"c\" in Root/D, "
            "which the destination cannot leave out (setParent: Instantiated objects can not be modified!)"};
}

// A model of the in-memory store, which takes a control character in a
// text, copied onto the root of the filled document: an archetype with a
// subtype, then an item whose grandchild's name XML can not hold.
RefusedCopies::Copy aValueXmlCanNotHold(RefusedCopies& t, std::shared_ptr<void>& keep) {
    t.fill();
    auto source = std::shared_ptr<StaticDataNetwork>(testsupport::openNetwork(t.d).release());
    keep = source;
    ObjectHandle root = source->GetRootObject();
    ObjectHandle a = make(root, t.d.Item, "M");
    ObjectHandle m = make(a, t.d.Item, "m");
    a.setAssociation(t.d.next, {m});
    derive(root, a, true, "MS");
    ObjectHandle p = make(root, t.d.Item, "p");
    make(make(p, t.d.Item, "q"), t.d.Item, "r").SetStrValue("name", std::string("bell\a"));
    return {root, t.root,
            "Cannot store the value of attribute name: it holds a control character that XML does not allow"};
}

// One refused copy. `build` fills the fixture's document, makes the source
// there or in a network it leaves in `keep`, and tells what to copy where.
struct Refusal {
    const char* name;
    std::function<RefusedCopies::Copy(RefusedCopies&, std::shared_ptr<void>& keep)> build;
    // At least how many objects the copy had paired with their copies when
    // it was refused: it had made objects by then.
    size_t pairedAtLeast;
};

const Refusal kRefusals[] = {
    // In the object pass, onto a document with content.
    {"AValueXmlCanNotHoldInTheObjectPass", aValueXmlCanNotHold, 5},
    // Deleting a copy's inherited child its source lacks, into a new document.
    {"AnInstanceLackingAnInheritedChild", instanceLackingAChild, 4},
    // In the link pass over link objects, after the simple links were
    // written.
    {"ADanglingIdAfterLinksWereWritten",
     [](RefusedCopies& t, std::shared_ptr<void>&) {
         return t.subtypeOntoD([](const ObjectHandle& d) { return d; }, "dst");
     },
     3},
    // Where the copy passes its writes on to an object derived from the
    // destination, outside the copy.
    {"ADanglingIdInAnObjectDerivedFromTheDestination",
     [](RefusedCopies& t, std::shared_ptr<void>&) {
         return t.subtypeOntoD(
             [](const ObjectHandle& d) { return childNamed(childNamed(d.parent(), "D2"), "c2"); }, "prev");
     },
     3},
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RefusedCopy : public RefusedCopies, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedCopy, LeavesTheDocumentAsItWas) {
    std::shared_ptr<void> keep;
    const Copy copy = GetParam().build(*this, keep);
    const std::vector<std::string> before = describe(root);
    const std::string file = saved("before.xml");
    const std::set<uint32_t> there = idsUnder(root);

    AssociationMap copies;
    EXPECT_EQ(messageOf([&] {
                  copyObjectHierarchy(copy.source.implementation(), copy.destination.implementation(), out.get(),
                                      copies);
              }),
              copy.refusal);
    EXPECT_GE(copies.size(), GetParam().pairedAtLeast);

    EXPECT_EQ(describe(root), before);
    EXPECT_EQ(saved("after.xml"), file);
    // The objects the copy made are gone, those it paired are there.
    size_t made = 0;
    for (const auto& [original, counterpart] : copies) {
        SCOPED_TRACE(pathOf(original));
        if (there.count(counterpart.uniqueId())) {
            EXPECT_EQ(messageOf([&] { (void)counterpart.isSubtype(); }), "<no exception>");
        } else {
            ++made;
            EXPECT_EQ(messageOf([&] { (void)counterpart.isSubtype(); }), removedObject);
            EXPECT_EQ(out->ObjectById(counterpart.uniqueId()), ObjectHandle());
        }
    }
    EXPECT_GT(made, 0u);
}

INSTANTIATE_TEST_SUITE_P(Copies, RefusedCopy, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Work run all or nothing keeps what it did when it succeeds; a failed run
// inside another takes back what it did itself before the outer work goes
// on, and the outer one, failing, what both did.
TEST_F(RefusedCopies, EachRunTakesBackWhatItDid) {
    fill();
    ObjectHandle x = childNamed(root, "X");
    out->allOrNothing([&] { make(root, d.Item, "kept").setAssociation(d.next, {x}); });
    const std::vector<std::string> before = describe(root);
    const std::string file = saved("before.xml");
    ASSERT_EQ(x.getAssociation(d.prev), std::set<ObjectHandle>{childNamed(root, "kept")});

    ObjectHandle outer, inner;
    EXPECT_EQ(messageOf([&] {
                  out->allOrNothing([&] {
                      outer = make(root, d.Item, "outer");
                      x.setStringAttribute(d.note, "changed");
                      EXPECT_EQ(messageOf([&] {
                                    out->allOrNothing([&] {
                                        inner = make(dest, d.Item, "inner");
                                        inner.setAssociation(d.next, {x});
                                        throw ardo_exception("inner refusal");
                                    });
                                }),
                                "inner refusal");
                      EXPECT_EQ(messageOf([&] { (void)inner.isSubtype(); }), removedObject);
                      EXPECT_EQ(x.getAssociation(d.prev), std::set<ObjectHandle>{childNamed(root, "kept")});
                      x.setAssociation(d.ref, {});
                      throw ardo_exception("outer refusal");
                  });
              }),
              "outer refusal");
    EXPECT_EQ(describe(root), before);
    EXPECT_EQ(saved("after.xml"), file);
    for (const ObjectHandle& gone : {outer, inner})
        EXPECT_EQ(messageOf([&] { (void)gone.isSubtype(); }), removedObject);
}

// The default values of an object made just before a run are written before
// it starts, and stay when the run is taken back. (A box: an item's
// non-persistent default has its values written at once.)
TEST_F(RefusedCopies, DefaultsHeldBeforeARunStay) {
    ObjectHandle late(createWithArchetype(d.Box, root, noChildRole, nullptr, false));
    EXPECT_EQ(messageOf([&] {
                  out->allOrNothing([&] {
                      make(root, d.Item, "gone");
                      throw ardo_exception("refused");
                  });
              }),
              "refused");
    EXPECT_EQ(late.getStringAttribute(d.label), "box");
    EXPECT_NE(saved("after.xml").find("<Box label=\"box\"/>"), std::string::npos);
}

// Work taken back puts back an object it moved out of an archetype, in its
// place, with the copy the move deleted in the archetype's subtype, which a
// handle kept reaches again, as does a link written afterwards.
TEST_F(RefusedCopies, AMoveOutOfAnArchetypeIsTakenBackWithItsCopies) {
    ObjectHandle a = make(root, d.Item, "A");
    ObjectHandle a0 = make(a, d.Item, "a0"), a1 = make(a, d.Item, "a1");
    ObjectHandle sub = derive(root, a, true, "D"), copy = childNamed(sub, "a0");
    const std::string file = saved("before.xml");
    EXPECT_EQ(messageOf([&] {
                  out->allOrNothing([&] {
                      a0.implementation()->setParent(root.implementation(), noParentRole, true);
                      a1.setAssociation(d.next, {a0});
                      throw ardo_exception("refused");
                  });
              }),
              "refused");
    EXPECT_EQ(saved("after.xml"), file);
    EXPECT_EQ(nameOf(copy), "a0");
    a1.setAssociation(d.next, {a0});
    EXPECT_EQ(childNamed(sub, "a1").getAssociation(d.next), std::set<ObjectHandle>{copy});
}

// Two siblings moved by one run that then fails lie where they lay again, in
// their order: each went back before the sibling that followed it, which
// must itself be back by then. The caller meets its own refusal.
TEST_F(RefusedCopies, SiblingsMovedOneAfterTheOtherGoBackInTheirOrder) {
    ObjectHandle a = make(root, d.Item, "A"), b = make(root, d.Item, "B");
    make(root, d.Item, "C");
    ObjectHandle target = make(root, d.Item, "T");
    const std::vector<std::string> before = describe(root);
    const std::string file = saved("before.xml");
    EXPECT_EQ(messageOf([&] {
                  out->allOrNothing([&] {
                      a.implementation()->setParent(target.implementation(), noParentRole, true);
                      b.implementation()->setParent(target.implementation(), noParentRole, true);
                      throw ardo_exception("refused");
                  });
              }),
              "refused");
    EXPECT_EQ(describe(root), before);
    EXPECT_EQ(saved("after.xml"), file);
}

// A value the schema supplied, written over and taken back, is the schema's
// again: a string reads as empty, a boolean as the schema's default.
TEST_F(RefusedCopies, ValuesTheSchemaSuppliedAreTheSchemasAgain) {
    auto n = opened(domtest::document("<Box/><Item/>"));
    ObjectHandle box = *n->GetRootObject().GetChildrenOfKind(d.Box).begin();
    ObjectHandle item = *n->GetRootObject().GetChildrenOfKind(d.Item).begin();
    n->SaveAs(path("before.xml"));
    EXPECT_EQ(messageOf([&] {
                  n->allOrNothing([&] {
                      box.setStringAttribute(d.label, "mine");
                      item.setBooleanAttribute(d.flag, false);
                      throw ardo_exception("refused");
                  });
              }),
              "refused");
    EXPECT_EQ(box.getStringAttribute(d.label), "");
    EXPECT_TRUE(item.getBooleanAttribute(d.flag));
    n->SaveAs(path("after.xml"));
    EXPECT_EQ(domtest::readFile(path("after.xml")), domtest::readFile(path("before.xml")));
}
}  // namespace
