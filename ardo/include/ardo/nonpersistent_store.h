// Values of non-persistent attributes: they belong to the open model but no
// backend keeps them. One store per data network, keyed by object id; each
// object's entry is keyed by "<attribute>@<declaring class><tag>".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Ardo {

// One stored value; only the field matching the key's tag is ever read.
struct StoredAttributeValue {
    explicit StoredAttributeValue(std::string v) : stringValue(std::move(v)) {}
    explicit StoredAttributeValue(int64_t v) : integerValue(v) {}
    explicit StoredAttributeValue(double v) : realValue(v) {}
    explicit StoredAttributeValue(bool v) : booleanValue(v) {}
    explicit StoredAttributeValue(std::vector<std::string> v) : stringArray(std::move(v)) {}
    explicit StoredAttributeValue(std::vector<int64_t> v) : integerArray(std::move(v)) {}
    explicit StoredAttributeValue(std::vector<double> v) : realArray(std::move(v)) {}
    explicit StoredAttributeValue(std::vector<bool> v) : booleanArray(std::move(v)) {}

    std::string stringValue;
    int64_t integerValue = 0;
    double realValue = 0.0;
    bool booleanValue = false;
    std::vector<std::string> stringArray;
    std::vector<int64_t> integerArray;
    std::vector<double> realArray;
    std::vector<bool> booleanArray;
};

using NonpersistentEntry = std::map<std::string, StoredAttributeValue>;

class NonpersistentAttributeStore {
public:
    // The object's entry; with create false an absent entry is a shared empty
    // one and nothing is inserted.
    NonpersistentEntry& entry(uint32_t objectId, bool create);

private:
    std::map<uint32_t, NonpersistentEntry> entries_;
};

}  // namespace Ardo
