/*
 * Turns the environment's call statuses into exceptions and gives the backend a few shared reads.
 * A guarded call fails on any nonzero status and throws dravo_exc with the status in hex. A
 * wrapped call fails only on a negative status; it asks the object, through the interface used for
 * the call, for the environment's last error description and puts that text in the message when
 * there is one. The name, meta-ref, type and kind readers all pass their status through comCall.
 */
#include "ardodravo/dravo_support.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "ardo/umlext.h"

namespace Ardo {
namespace ArdoDravo {

namespace {

// The double cast prints a negative status as its unsigned 32-bit pattern, so -1 gives "ffffffff";
// eight digits and the terminator fit in buf.
std::string hexCode(Dravo::HRESULT hr) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(static_cast<uint32_t>(hr)));
    return buf;
}

}  // namespace

dravo_exc::dravo_exc(Dravo::HRESULT hr) : ardo_exception("DRAVO error: " + hexCode(hr)) {
    // code_ holds the same lower-case hex text as the message, so callers can test the status
    // without parsing what().
    std::snprintf(code_, sizeof code_, "%x", static_cast<unsigned>(static_cast<uint32_t>(hr)));
}

dravo_exc::dravo_exc(Dravo::HRESULT hr, const std::string& cause)
    : ardo_exception(cause + " (DRAVO error: " + hexCode(hr) + ")") {
    std::snprintf(code_, sizeof code_, "%x", static_cast<unsigned>(static_cast<uint32_t>(hr)));
}

dravo_exc::dravo_exc(const dravo_exc& other) : ardo_exception(other) { std::memcpy(code_, other.code_, sizeof code_); }

void checkHresult(Dravo::HRESULT hr) {
    if (hr != Dravo::S_OK) throw dravo_exc(hr);
}

namespace {

bool describedFailure(Dravo::IUnknown* object, const Dravo::IID& iid, Dravo::BStr& description) {
    Dravo::ComPtr<Dravo::ISupportErrorInfo> support = viewAs<Dravo::ISupportErrorInfo>(object);
    // Error info is read only when the object declares it for this interface; otherwise this
    // answers false and callers fall back to the bare status.
    if (!support || support->InterfaceSupportsErrorInfo(iid) != Dravo::S_OK) return false;
    Dravo::ComPtr<Dravo::IErrorInfo> info;
    // A success from GetErrorInfo with no info object, or a null description, also counts as no
    // description.
    return Dravo::GetErrorInfo(0, info.GetAddressOf()) == Dravo::S_OK && info &&
           Dravo::SUCCEEDED(info->GetDescription(&description)) && !description.isNull();
}

}  // namespace

std::string environmentCause(Dravo::IUnknown* object, const Dravo::IID& iid) {
    Dravo::BStr description;
    if (!describedFailure(object, iid, description)) return std::string();
    std::string text = description.utf8();
    // Drops the text up to the first ": ", so "SetName: name taken" gives "name taken"; text
    // without ": " comes back whole.
    const size_t colon = text.find(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

void throwComError(Dravo::HRESULT hr, Dravo::IUnknown* object, const Dravo::IID& iid) {
    Dravo::BStr description;
    if (describedFailure(object, iid, description)) throw ardo_exception("Com exception: " + description.utf8() + "\n");
    char buf[40];
    // Eight zero-padded upper-case digits, unlike the unpadded lower-case code of dravo_exc.
    std::snprintf(buf, sizeof buf, "Com exception: #%08X\n", static_cast<unsigned>(static_cast<uint32_t>(hr)));
    throw ardo_exception(buf);
}

void throwNoCollection() {
    throw ardo_exception("The modeling environment answered no collection, or one with a negative count");
}

std::string connectionKindName(const ::Uml::Association& assoc, bool generate) {
    ::Uml::Class cls = assoc.assocClass();
    if (cls) return cls.name();
    std::string name = assoc.name();
    // Without generate, the name is returned as it is, even when empty.
    if (!generate || !name.empty()) return name;
    std::set<::Uml::AssociationRole> roles = assoc.roles();
    std::string out = "noname_";
    // The first two roles in the set's order give A and B; a missing role leaves its part empty,
    // as in "noname__to_".
    auto it = roles.begin();
    if (it != roles.end()) {
        ::Uml::Class a = it->target();
        out += std::string(a.name());
        ++it;
    }
    out += "_to_";
    if (it != roles.end()) {
        ::Uml::Class b = it->target();
        out += std::string(b.name());
    }
    return out;
}

std::string nameOf(Dravo::IQarnMetaBase* kind) {
    Dravo::BStr name;
    comCall(kind->get_Name(&name), kind);
    return name.utf8();
}

std::string nameOf(Dravo::IQarnMetaRole* role) {
    Dravo::BStr name;
    comCall(role->get_Name(&name), role);
    return name.utf8();
}

int32_t metaRefOf(Dravo::IQarnMetaBase* kind) {
    // ref stays 0 when a successful call does not write it, because comCall throws only on a
    // failing status.
    int32_t ref = 0;
    comCall(kind->get_MetaRef(&ref), kind);
    return ref;
}

int32_t objTypeOf(Dravo::IQarnObject* object) {
    int32_t type = 0;
    comCall(object->get_ObjType(&type), object);
    return type;
}

Dravo::ComPtr<Dravo::IQarnMetaFCO> kindOf(Dravo::IQarnFCO* fco) {
    Dravo::ComPtr<Dravo::IQarnMetaFCO> kind;
    comCall(fco->get_Meta(kind.GetAddressOf()), fco);
    return kind;
}

}  // namespace ArdoDravo
}  // namespace Ardo
