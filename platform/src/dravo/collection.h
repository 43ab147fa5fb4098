// The environment's collections: one template for every item interface.
#pragma once

#include <vector>

#include "com_support.h"
#include "dravo/qarn.h"

namespace Dravo {

// Declared but never defined in general, so Collection compiles only for the item types given a
// specialisation below.
template <class T>
struct CollectionName;
// The literals are joined at compile time. For example, IQarnFCOs gives the names
// "IQarnFCOs::get_Count", "IQarnFCOs::GetAll" and so on, which guarded() puts in error
// descriptions.
#define DRAVO_COLLECTION_NAME(T, N)                      \
    template <>                                          \
    struct CollectionName<T> {                           \
        static constexpr const char* count = N "::get_Count"; \
        static constexpr const char* all = N "::GetAll";  \
        static constexpr const char* item = N "::Item";   \
        static constexpr const char* append = N "::Append"; \
    }
DRAVO_COLLECTION_NAME(IQarnFCO, "IQarnFCOs");
DRAVO_COLLECTION_NAME(IQarnFolder, "IQarnFolders");
DRAVO_COLLECTION_NAME(IQarnConnPoint, "IQarnConnPoints");
DRAVO_COLLECTION_NAME(IQarnPart, "IQarnParts");
DRAVO_COLLECTION_NAME(IQarnMetaRole, "IQarnMetaRoles");
DRAVO_COLLECTION_NAME(IQarnMetaFCO, "IQarnMetaFCOs");
DRAVO_COLLECTION_NAME(IQarnMetaFolder, "IQarnMetaFolders");
#undef DRAVO_COLLECTION_NAME

template <class T>
class Collection final : public ComObject<IQarnCollection<T>> {
    using Names = CollectionName<T>;

public:
    // Each ComPtr in items_ owns one reference to its item, and the vector keeps the order the
    // items were given or appended in.
    explicit Collection(std::vector<ComPtr<T>> items = {}) : items_(std::move(items)) {}

    HRESULT get_Count(int32_t* count) override {
        return guarded(Names::count, [&] { result(count) = static_cast<int32_t>(items_.size()); });
    }
    HRESULT GetAll(int32_t count, T** items) override {
        return guarded(Names::all, [&] {
            // The caller must ask for exactly the stored count. With 3 items, a count of 2 or 4
            // fails with E_INVALIDARG before anything is written.
            if (count != static_cast<int32_t>(items_.size()))
                raise(E_INVALIDARG, "asked for " + std::to_string(count) + " items of " +
                                        std::to_string(items_.size()));
            // A null array is accepted only when there are no items to write.
            if (count > 0 && !items) raise(E_POINTER, "the array for the items is null");
            // give() adds a reference for each array entry, so the caller must release every item
            // it receives.
            for (size_t i = 0; i < items_.size(); ++i) give(items_[i], &items[i]);
        });
    }
    HRESULT Item(int32_t index, T** item) override {
        return guarded(Names::item, [&] {
            // The slot is cleared before the index check, so a failed call leaves the caller's
            // pointer null.
            T*& slot = interfaceResult(item);
            // Indices start at 1. With 3 items, indices 1 to 3 are valid, and 0 or 4 fails.
            if (index < 1 || index > static_cast<int32_t>(items_.size()))
                raise(E_INVALIDARG, "item " + std::to_string(index) + " of " + std::to_string(items_.size()) +
                                        " (items are counted from 1)");
            give(items_[index - 1], &slot);
        });
    }
    HRESULT Append(T* item) override {
        return guarded(Names::append, [&] {
            // Null items are allowed only in meta-role collections. Every other item type rejects
            // null with E_POINTER.
            if (!item && !std::is_same_v<T, IQarnMetaRole>) raise(E_POINTER, "the item is null");
            items_.push_back(ComPtr<T>(item));
        });
    }

private:
    std::vector<ComPtr<T>> items_;
};

template <class T>
ComPtr<IQarnCollection<T>> makeCollection(std::vector<ComPtr<T>> items = {}) {
    // The new Collection starts with no references. This ComPtr takes the first one, per the
    // ComObject rule.
    return ComPtr<IQarnCollection<T>>(new Collection<T>(std::move(items)));
}

// Detach passes that single reference to *out. out must be non-null: callers pass a slot already
// checked by interfaceResult.
template <class T>
void giveCollection(std::vector<ComPtr<T>> items, IQarnCollection<T>** out) {
    *out = makeCollection(std::move(items)).Detach();
}

// The items of a caller's collection (of any implementation); none for null.
template <class T>
std::vector<ComPtr<T>> itemsOf(IQarnCollection<T>* c) {
    std::vector<ComPtr<T>> out;
    if (!c) return out;
    int32_t count = 0;
    // A negative count is rejected before it is used as a vector size.
    if (FAILED(c->get_Count(&count)) || count < 0) raise(E_INVALIDARG, "a collection does not tell its count");
    std::vector<T*> raw(static_cast<size_t>(count), nullptr);
    // GetAll is skipped for an empty collection, so an implementation never sees a zero-length
    // request. A failure leaves raw all null and nothing is attached.
    if (count > 0 && FAILED(c->GetAll(count, raw.data()))) raise(E_INVALIDARG, "a collection does not give its items");
    for (T* p : raw) {
        ComPtr<T> item;
        // Attach adopts the reference GetAll handed over without adding another, so each ComPtr
        // ends up owning exactly one.
        item.Attach(p);
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace Dravo
