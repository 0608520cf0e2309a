#pragma once

#include "Object.h"

#include <optional>
#include <utility>
#include <vector>

// A dictionary of retained keys and values, looked up by CFEqual (a handful of entries: linear).
struct DalvCFDictionary final : DalvVT::Object {
    DalvCFDictionary() = default;
    ~DalvCFDictionary() override;

    const void* find(const void* key) const;
    void set(const void* key, const void* value);

    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
};

namespace DalvVT {

// Typed reads of a dictionary's entries; nullopt when the dictionary or key is absent. A value of
// another type sets `wrongType`.
std::optional<std::int64_t> integerValue(CFDictionaryRef dictionary, CFStringRef key, bool& wrongType);
std::optional<bool> boolValue(CFDictionaryRef dictionary, CFStringRef key, bool& wrongType);

} // namespace DalvVT
