// What every FCO answers: kind, role, parent model, parts, attributes,
// derivation and the objects that point at it.
#include "collection.h"
#include "object_wrappers.h"

namespace Dravo {

template <class I>
HRESULT FCOWrapper<I>::get_Meta(IQarnMetaFCO** kind) {
    return guarded("IQarnFCO::get_Meta", [&] {
        IQarnMetaFCO*& slot = interfaceResult(kind);
        // The node's kind is stored const. It is handed out as its IQarnMetaFCO interface, and
        // give() adds the caller's reference.
        give(ComPtr<IQarnMetaFCO>(const_cast<MetaKind*>(this->node().kind)), &slot);
    });
}

template <class I>
HRESULT FCOWrapper<I>::get_MetaRole(IQarnMetaRole** role) {
    return guarded("IQarnFCO::get_MetaRole", [&] {
        IQarnMetaRole*& slot = interfaceResult(role);
        // If the node has no role, give() writes null and the call still answers S_OK.
        give(ComPtr<IQarnMetaRole>(const_cast<MetaRole*>(this->node().role)), &slot);
    });
}

template <class I>
HRESULT FCOWrapper<I>::get_ParentModel(IQarnModel** model) {
    return guarded("IQarnFCO::get_ParentModel", [&] {
        IQarnModel*& slot = interfaceResult(model);
        uint32_t parent = this->node().parent;
        // A parent of 0 or a folder parent is not an error. The call answers S_OK and the slot
        // stays null.
        if (!parent || this->st().node(parent).type != OBJTYPE_MODEL) return;
        give(ComPtr<IQarnModel>(static_cast<ModelObject*>(this->st().fco(parent).Get())), &slot);
    });
}

template <class I>
HRESULT FCOWrapper<I>::get_Parts(IQarnParts** parts) {
    return guarded("IQarnFCO::get_Parts", [&] {
        IQarnParts*& slot = interfaceResult(parts);
        std::vector<ComPtr<IQarnPart>> items;
        // Each PartObject keeps only the owner's serial and the part index, and it reads the node
        // again on every call.
        for (size_t i = 0; i < this->node().parts.size(); ++i) items.emplace_back(new PartObject(this->state, this->serial, i));
        giveCollection(std::move(items), &slot);
    });
}

template <class I>
template <class T>
HRESULT FCOWrapper<I>::getAttribute(const char* operation, const BStr& name, AttrType type, T* value) {
    return guarded(operation, [&] {
        T& slot = result(value);
        // attributeInfo checks the name against the expected type first. The stored variant
        // alternative is then read with std::get.
        const AttrValue& v = this->st().attribute(this->serial, this->st().attributeInfo(this->serial, name.str(), type));
        if constexpr (std::is_same_v<T, BStr>) {
            // Strings are stored as UTF-16 and wrapped in a new BStr.
            slot = BStr(std::get<std::u16string>(v));
        } else if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
            // A stored bool becomes VARIANT_TRUE or VARIANT_FALSE.
            slot = std::get<bool>(v) ? VARIANT_TRUE : VARIANT_FALSE;
        } else {
            // Integer and real attributes are read as the variant's int32_t or double.
            slot = std::get<T>(v);
        }
    });
}

template <class I>
HRESULT FCOWrapper<I>::putAttribute(const char* operation, const BStr& name, AttrType type, AttrValue value,
                                    const BStr* text) {
    return guarded(operation, [&] {
        // The name and type lookup, the text check and the store all run inside change(). A failed
        // check therefore raises from within the change.
        this->st().change([&] {
            const AttrInfo& info = this->st().attributeInfo(this->serial, name.str(), type);
            // Only string puts pass text, so only they get the storability check.
            if (text) ProjectState::checkStorable(*text, "the value");
            this->st().setAttribute(this->serial, info, std::move(value));
        });
    });
}

template <class I>
HRESULT FCOWrapper<I>::get_StrAttrByName(const BStr& name, BStr* value) {
    return getAttribute("IQarnFCO::get_StrAttrByName", name, AttrType::String, value);
}
template <class I>
HRESULT FCOWrapper<I>::put_StrAttrByName(const BStr& name, const BStr& value) {
    // The string is passed twice: once as the UTF-16 value to store, and once as the BStr that
    // checkStorable inspects.
    return putAttribute("IQarnFCO::put_StrAttrByName", name, AttrType::String, value.str(), &value);
}
template <class I>
HRESULT FCOWrapper<I>::get_BoolAttrByName(const BStr& name, VARIANT_BOOL* value) {
    return getAttribute("IQarnFCO::get_BoolAttrByName", name, AttrType::Boolean, value);
}
template <class I>
HRESULT FCOWrapper<I>::put_BoolAttrByName(const BStr& name, VARIANT_BOOL value) {
    // Any nonzero VARIANT_BOOL is stored as true.
    return putAttribute("IQarnFCO::put_BoolAttrByName", name, AttrType::Boolean, value != VARIANT_FALSE);
}
template <class I>
HRESULT FCOWrapper<I>::get_IntAttrByName(const BStr& name, int32_t* value) {
    return getAttribute("IQarnFCO::get_IntAttrByName", name, AttrType::Integer, value);
}
template <class I>
HRESULT FCOWrapper<I>::put_IntAttrByName(const BStr& name, int32_t value) {
    return putAttribute("IQarnFCO::put_IntAttrByName", name, AttrType::Integer, value);
}
template <class I>
HRESULT FCOWrapper<I>::get_FloatAttrByName(const BStr& name, double* value) {
    return getAttribute("IQarnFCO::get_FloatAttrByName", name, AttrType::Real, value);
}
template <class I>
HRESULT FCOWrapper<I>::put_FloatAttrByName(const BStr& name, double value) {
    return putAttribute("IQarnFCO::put_FloatAttrByName", name, AttrType::Real, value);
}
template <class I>
HRESULT FCOWrapper<I>::get_AttrIsOwnByName(const BStr& name, VARIANT_BOOL* own) {
    return guarded("IQarnFCO::get_AttrIsOwnByName", [&] {
        VARIANT_BOOL& slot = result(own);
        // Unlike the typed getters, this lookup takes only the name, with no attribute type.
        slot = this->st().ownAttribute(this->serial, name.str()) ? VARIANT_TRUE : VARIANT_FALSE;
    });
}
template <class I>
HRESULT FCOWrapper<I>::get_NameIsOwn(VARIANT_BOOL* own) {
    return guarded("IQarnFCO::get_NameIsOwn", [&] {
        VARIANT_BOOL& slot = result(own);
        slot = this->node().ownName ? VARIANT_TRUE : VARIANT_FALSE;
    });
}

template <class I>
HRESULT FCOWrapper<I>::get_ArcheType(IQarnFCO** archetype) {
    return guarded("IQarnFCO::get_ArcheType", [&] {
        IQarnFCO*& slot = interfaceResult(archetype);
        // The archetype serial is resolved through fco(). give() writes null when that yields no
        // wrapper.
        give(this->st().fco(this->node().archetype), &slot);
    });
}

template <class I>
HRESULT FCOWrapper<I>::get_DerivedObjects(IQarnFCOs** derived) {
    return guarded("IQarnFCO::get_DerivedObjects", [&] {
        IQarnFCOs*& slot = interfaceResult(derived);
        const Node& n = this->node();
        // Objects with no relations record answer an empty collection instead of failing.
        giveCollection(fcosOf(this->st(), n.rel ? n.rel->derived : std::vector<uint32_t>()), &slot);
    });
}

template <class I>
HRESULT FCOWrapper<I>::get_IsInstance(VARIANT_BOOL* instance) {
    return guarded("IQarnFCO::get_IsInstance", [&] {
        const Node& n = this->node();
        // The instance flag counts only while an archetype is set. An object with archetype 0
        // always answers VARIANT_FALSE.
        result(instance) = n.archetype && n.instance ? VARIANT_TRUE : VARIANT_FALSE;
    });
}

template <class I>
HRESULT FCOWrapper<I>::get_IsPrimaryDerived(VARIANT_BOOL* primary) {
    return guarded("IQarnFCO::get_IsPrimaryDerived", [&] {
        const Node& n = this->node();
        // The primary flag counts only while an archetype is set, just as the instance flag does.
        result(primary) = n.archetype && n.primary ? VARIANT_TRUE : VARIANT_FALSE;
    });
}

template <class I>
HRESULT FCOWrapper<I>::get_ConnPoints(IQarnConnPoints** points) {
    return guarded("IQarnFCO::get_ConnPoints", [&] {
        IQarnConnPoints*& slot = interfaceResult(points);
        std::vector<ComPtr<IQarnConnPoint>> items;
        // Each recorded connection end at this object becomes a ConnPointObject, naming the
        // connection and the side.
        if (const Relations* r = this->node().rel.get())
            for (const ConnPointRef& p : r->connPoints)
                items.emplace_back(new ConnPointObject(this->state, p.connection, p.side));
        giveCollection(std::move(items), &slot);
    });
}

template <class I>
HRESULT FCOWrapper<I>::get_Referrers(IQarnFCOs** references) {
    return guarded("IQarnFCO::get_Referrers", [&] {
        IQarnFCOs*& slot = interfaceResult(references);
        const Node& n = this->node();
        // Referrers are the references whose target is this object, kept in the reverse index by
        // setReferred.
        giveCollection(fcosOf(this->st(), n.rel ? n.rel->referrers : std::vector<uint32_t>()), &slot);
    });
}

template <class I>
HRESULT FCOWrapper<I>::get_ContainingSets(IQarnFCOs** sets) {
    return guarded("IQarnFCO::get_ContainingSets", [&] {
        IQarnFCOs*& slot = interfaceResult(sets);
        const Node& n = this->node();
        // inSets is kept in step with set membership by addMember and removeMember.
        giveCollection(fcosOf(this->st(), n.rel ? n.rel->inSets : std::vector<uint32_t>()), &slot);
    });
}

// The member templates are defined only in this file, so every interface that uses FCOWrapper is
// instantiated here.
template class FCOWrapper<IQarnFCO>;
template class FCOWrapper<IQarnModel>;
template class FCOWrapper<IQarnReference>;
template class FCOWrapper<IQarnSet>;
template class FCOWrapper<IQarnSimpleConnection>;

const MetaPart& PartObject::metaPart() const {
    const Node& n = state_->node(serial_);
    // at() throws std::out_of_range for an index past the kind's parts. guarded() reports that as
    // E_FAIL.
    return *n.kind->parts.at(index_);
}

HRESULT PartObject::get_MetaPart(IQarnMetaPart** part) {
    return guarded("IQarnPart::get_MetaPart", [&] {
        IQarnMetaPart*& slot = interfaceResult(part);
        give(ComPtr<IQarnMetaPart>(const_cast<MetaPart*>(&metaPart())), &slot);
    });
}

HRESULT PartObject::GetDravoAttrs(BStr* name, int32_t* x, int32_t* y) {
    return guarded("IQarnPart::GetDravoAttrs", [&] {
        // x and y are required out parameters. name is optional and is skipped when null.
        int32_t& xs = result(x);
        int32_t& ys = result(y);
        // The node's parts list is indexed with the same index as the kind's parts.
        const PartPos& pos = state_->node(serial_).parts.at(index_);
        if (name) *name = BStr(metaPart().name);
        xs = pos.x;
        ys = pos.y;
    });
}

HRESULT PartObject::SetDravoAttrs(const BStr& name, int32_t x, int32_t y) {
    return guarded("IQarnPart::SetDravoAttrs", [&] {
        state_->change([&] {
            // An empty name skips the check. Otherwise the name must equal the meta part's name
            // exactly, as UTF-16.
            if (!name.empty() && name.str() != metaPart().name)
                raise(E_INVALIDARG, "the part is named '" + BStr(metaPart().name).utf8() + "', not '" + name.utf8() + "'");
            state_->setPart(serial_, index_, PartPos{x, y});
        });
    });
}

const End& ConnPointObject::end() const {
    // end(side) may answer null. In that case one shared default End stands in for it.
    const End* e = state_->node(connection_).end(side_);
    static const End none;
    return e ? *e : none;
}

HRESULT ConnPointObject::get_Owner(IQarnConnection** connection) {
    return guarded("IQarnConnPoint::get_Owner", [&] {
        IQarnConnection*& slot = interfaceResult(connection);
        give(ComPtr<IQarnConnection>(static_cast<ConnectionObject*>(state_->fco(connection_).Get())), &slot);
    });
}

HRESULT ConnPointObject::get_ConnRole(BStr* role) {
    // The side is reported as the text "src" or "dst". Any side other than SRC reads as "dst".
    return guarded("IQarnConnPoint::get_ConnRole", [&] { result(role) = BStr(side_ == SRC ? "src" : "dst"); });
}

HRESULT ConnPointObject::get_Target(IQarnFCO** fco) {
    return guarded("IQarnConnPoint::get_Target", [&] {
        IQarnFCO*& slot = interfaceResult(fco);
        give(state_->fco(end().target), &slot);
    });
}

HRESULT ConnPointObject::get_References(IQarnFCOs** chain) {
    return guarded("IQarnConnPoint::get_References",
                   [&] { giveCollection(fcosOf(*state_, end().chain), &interfaceResult(chain)); });
}

}  // namespace Dravo
