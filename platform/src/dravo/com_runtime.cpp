// Apartment start-up and creation of the environment's classes by ProgID.
#include "collection.h"
#include "platform/text.h"
#include "project.h"

namespace Dravo {

namespace {

// These class ids are what CLSIDFromProgID answers and what CoCreateInstance matches against.
constexpr CLSID kProjectClass{0x51524200u, 0x7e11, 0x4d2a, {0x9c, 0x31, 0x44, 0x72, 0x61, 0x76, 0x6f, 0x02}};
constexpr CLSID kFCOsClass{0x51524201u, 0x7e11, 0x4d2a, {0x9c, 0x31, 0x44, 0x72, 0x61, 0x76, 0x6f, 0x02}};
constexpr CLSID kMetaRolesClass{0x51524202u, 0x7e11, 0x4d2a, {0x9c, 0x31, 0x44, 0x72, 0x61, 0x76, 0x6f, 0x02}};

struct ClassEntry {
    const char* progId;
    // This holds a reference to one of the namespace-scope constants above, which outlive every
    // lookup.
    const CLSID& clsid;
};

// "QARN.QarnProject" is the same class: ProgIDs ignore case.
const ClassEntry kClasses[] = {
    {"Qarn.QarnProject", kProjectClass},
    {"Qarn.QarnFCOs", kFCOsClass},
    {"Qarn.QarnMetaRoles", kMetaRolesClass},
};

// Holds the threading model this thread was initialised with, or -1 before the first successful
// CoInitializeEx on this thread.
thread_local int t_apartment = -1;

}  // namespace

HRESULT CoInitializeEx(void* reserved, DWORD model) {
    return guarded("CoInitializeEx", [&]() -> HRESULT {
        if (reserved) raise(E_INVALIDARG, "the reserved argument must be null");
        if (model != COINIT_APARTMENTTHREADED && model != COINIT_MULTITHREADED)
            raise(E_INVALIDARG, "unknown threading model " + std::to_string(model));
        // The first call records the model and answers S_OK. A repeat with the same model answers
        // S_FALSE, and a different model fails with RPC_E_CHANGED_MODE.
        if (t_apartment < 0) {
            t_apartment = static_cast<int>(model);
            return S_OK;
        }
        if (t_apartment != static_cast<int>(model))
            raise(RPC_E_CHANGED_MODE, "this thread was initialised for another threading model");
        return S_FALSE;
    });
}

HRESULT CLSIDFromProgID(const BStr& progId, CLSID* clsid) {
    return guarded("CLSIDFromProgID", [&] {
        CLSID& slot = result(clsid);
        // A null ProgID fails the isNull test on every entry, so it falls through to
        // CO_E_CLASSSTRING.
        std::string name = progId.utf8();
        for (const ClassEntry& c : kClasses)
            if (!progId.isNull() && platform::equalsIgnoreAsciiCase(name, c.progId)) {
                slot = c.clsid;
                return;
            }
        raise(CO_E_CLASSSTRING, "no class has the ProgID '" + name + "'");
    });
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD, const IID& iid, void** object) {
    return guarded("CoCreateInstance", [&]() -> HRESULT {
        void*& slot = result(object);
        // The slot is cleared before any check, so every failure leaves *object null.
        slot = nullptr;
        if (outer) raise(CLASS_E_NOAGGREGATION, "the environment's classes can not be aggregated");
        ComPtr<IUnknown> made;
        if (clsid == kProjectClass) {
            made = createProjectObject();
        } else if (clsid == kFCOsClass) {
            // Both collection ProgIDs create an empty collection of their item type.
            made = makeCollection<IQarnFCO>().Get();
        } else if (clsid == kMetaRolesClass) {
            made = makeCollection<IQarnMetaRole>().Get();
        } else {
            raise(REGDB_E_CLASSNOTREG, "the class is not one of the environment's");
        }
        // QueryInterface adds the caller's reference. When made goes out of scope, its own
        // reference is dropped, so the caller holds the only one. If the interface is refused, the
        // object is freed right there.
        HRESULT hr = made->QueryInterface(iid, &slot);
        if (FAILED(hr)) raise(hr, "the class does not have the interface asked for");
        return hr;
    });
}

}  // namespace Dravo
