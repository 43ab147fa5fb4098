// The null object: every operation but clone, release and uniqueId fails the
// same way.
#include "ardo/object_implementation.h"

namespace Ardo {

// The one null implementation, defined at namespace scope so it lives for the whole program.
NullObjectImplementation _null;

namespace {
// Marked noreturn so that the overrides below which return a value may end without a return
// statement.
[[noreturn]] void nullObject() {
    // Thrown as a copy of one pre-built exception, as cheap as it gets. Never
    // destroyed: null handles are used by exit-time destructors too.
    static const auto* nullObjectException = new ardo_exception("Object handle is null");
    // Each throw copies the stored exception; the original is never destroyed, so a throw during
    // exit still works.
    throw *nullObjectException;
}
}  // namespace

// Throws instead of returning null, so the null object never takes the "outside any data network"
// branch of nonpersistentEntry; it fails here instead.
DataNetwork* NullObjectImplementation::getDataNetwork() const { nullObject(); }
// checkedCast tests the handle for truth before it calls type(), so a cast of a null handle does
// not reach this throw.
const ::Uml::Class& NullObjectImplementation::type() const { nullObject(); }
std::string NullObjectImplementation::getStringAttribute(const ::Uml::Attribute&) const { nullObject(); }
// Every setter ignores its value and its trailing flag; it throws before looking at either.
void NullObjectImplementation::setStringAttribute(const ::Uml::Attribute&, const std::string&, bool) { nullObject(); }
bool NullObjectImplementation::getBooleanAttribute(const ::Uml::Attribute&) const { nullObject(); }
void NullObjectImplementation::setBooleanAttribute(const ::Uml::Attribute&, bool, bool) { nullObject(); }
int64_t NullObjectImplementation::getIntegerAttribute(const ::Uml::Attribute&) const { nullObject(); }
void NullObjectImplementation::setIntegerAttribute(const ::Uml::Attribute&, int64_t, bool) { nullObject(); }
double NullObjectImplementation::getRealAttribute(const ::Uml::Attribute&) const { nullObject(); }
void NullObjectImplementation::setRealAttribute(const ::Uml::Attribute&, double, bool) { nullObject(); }
std::vector<std::string> NullObjectImplementation::getStringArrayAttribute(const ::Uml::Attribute&) const {
    nullObject();
}
void NullObjectImplementation::setStringArrayAttribute(const ::Uml::Attribute&, const std::vector<std::string>&,
                                                       bool) {
    nullObject();
}
std::vector<bool> NullObjectImplementation::getBooleanArrayAttribute(const ::Uml::Attribute&) const { nullObject(); }
void NullObjectImplementation::setBooleanArrayAttribute(const ::Uml::Attribute&, const std::vector<bool>&, bool) {
    nullObject();
}
std::vector<int64_t> NullObjectImplementation::getIntegerArrayAttribute(const ::Uml::Attribute&) const {
    nullObject();
}
void NullObjectImplementation::setIntegerArrayAttribute(const ::Uml::Attribute&, const std::vector<int64_t>&, bool) {
    nullObject();
}
std::vector<double> NullObjectImplementation::getRealArrayAttribute(const ::Uml::Attribute&) const { nullObject(); }
void NullObjectImplementation::setRealArrayAttribute(const ::Uml::Attribute&, const std::vector<double>&, bool) {
    nullObject();
}
// Reached when parent() is called on a null handle, whatever role is passed.
ObjectImplementation* NullObjectImplementation::getParent(const ::Uml::CompositionParentRole&) const {
    nullObject();
}
void NullObjectImplementation::setParent(ObjectImplementation*, const ::Uml::CompositionParentRole&, bool) {
    nullObject();
}
// Detaching the null object fails like any other change.
void NullObjectImplementation::detach() { nullObject(); }
std::vector<ObjectImplementation*> NullObjectImplementation::getChildren(const ::Uml::CompositionChildRole&,
                                                                         const ::Uml::Class&) const {
    nullObject();
}
void NullObjectImplementation::setChildren(const ::Uml::CompositionChildRole&,
                                           const std::vector<ObjectImplementation*>&, bool) {
    nullObject();
}
// createWithArchetype calls createChild on the parent handle, so a null parent fails here even
// when the archetype is valid.
ObjectImplementation* NullObjectImplementation::createChild(const ::Uml::CompositionChildRole&, const ::Uml::Class&,
                                                            ObjectImplementation*, bool, bool, bool) {
    nullObject();
}
// The three archetype questions throw instead of answering false.
bool NullObjectImplementation::hasRealArchetype() const { nullObject(); }
bool NullObjectImplementation::isSubtype() const { nullObject(); }
bool NullObjectImplementation::isInstance() const { nullObject(); }
// Association reads and writes both fail, whatever mode or peer list is given.
std::vector<ObjectImplementation*> NullObjectImplementation::getAssociation(const ::Uml::AssociationRole&,
                                                                            int) const {
    nullObject();
}
void NullObjectImplementation::setAssociation(const ::Uml::AssociationRole&,
                                              const std::vector<ObjectImplementation*>&, int, bool) {
    nullObject();
}
// ObjectHandle::derived, instances and getCopies all end here for a null handle.
std::vector<ObjectImplementation*> NullObjectImplementation::getDerived() const { nullObject(); }
std::vector<ObjectImplementation*> NullObjectImplementation::getInstances() const { nullObject(); }
ObjectImplementation* NullObjectImplementation::getArchetype() const { nullObject(); }

}  // namespace Ardo
