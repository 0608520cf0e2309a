/*
 * Implements a small set of CoreFoundation calls on top of reference-counted DalvVT::Object
 * instances. Typed reads recover the concrete type with objectAs and answer false, null or 0 on a
 * mismatch. A dictionary holds its own references to keys and values and compares keys with
 * CFEqual, so two separately made strings with the same text find the same entry. integerValue and
 * boolValue build on CFDictionaryGetValue and tell an absent entry from one of the wrong type.
 */
#include "Dictionary.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {
const DalvCFAllocator gNullAllocator;
const DalvCFBoolean gTrue(true);
const DalvCFBoolean gFalse(false);
} // namespace

// The address is the meaning: CMBlockBufferCreateWithMemoryBlock compares its block allocator with
// this pointer to decide that the memory stays the caller's.
const CFAllocatorRef kCFAllocatorNull = &gNullAllocator;
const CFBooleanRef kCFBooleanTrue = &gTrue;
const CFBooleanRef kCFBooleanFalse = &gFalse;
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{0};

CFTypeRef CFRetain(CFTypeRef object)
{
    if (object)
        static_cast<const DalvVT::Object*>(object)->retain();
    return object;
}

void CFRelease(CFTypeRef object)
{
    if (object)
        static_cast<const DalvVT::Object*>(object)->release();
}

CFIndex CFGetRetainCount(CFTypeRef object)
{
    return object ? static_cast<const DalvVT::Object*>(object)->retainCount() : 0;
}

// Strings compare by text and numbers by value; other objects, booleans and dictionaries among
// them, are equal only when they are the same object.
Boolean CFEqual(CFTypeRef a, CFTypeRef b)
{
    if (a == b)
        return true;
    if (const auto* s = DalvVT::objectAs<DalvCFString>(a)) {
        const auto* t = DalvVT::objectAs<DalvCFString>(b);
        return t && s->text == t->text;
    }
    if (const auto* n = DalvVT::objectAs<DalvCFNumber>(a)) {
        const auto* m = DalvVT::objectAs<DalvCFNumber>(b);
        if (!m)
            return false;
        // Two integers are compared as integers because a double cannot tell large ones apart:
        // 9007199254740992 and 9007199254740993 have the same `real`. If either side has a
        // fraction, the doubles decide.
        return n->isIntegral && m->isIntegral ? n->integer == m->integer : n->real == m->real;
    }
    return false;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding)
{
    if (!text)
        return nullptr;
    return new (std::nothrow) DalvCFString(text);
}

const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding)
{
    const auto* s = DalvVT::objectAs<DalvCFString>(string);
    return s ? s->text.c_str() : nullptr;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value)
{
    if (!value)
        return nullptr;
    switch (type) {
    case kCFNumberSInt32Type: {
        std::int32_t v;
        std::memcpy(&v, value, sizeof v);
        return new (std::nothrow) DalvCFNumber(v, true, v);
    }
    case kCFNumberSInt64Type: {
        std::int64_t v;
        std::memcpy(&v, value, sizeof v);
        return new (std::nothrow) DalvCFNumber(static_cast<double>(v), true, v);
    }
    case kCFNumberDoubleType: {
        double v;
        std::memcpy(&v, value, sizeof v);
        // A whole double also gets an integer form, so 3.0 can be read back as SInt64 3 while 2.5
        // cannot. The bound stays below 2^63 (about 9.22e18), since casting a larger double to
        // int64 is undefined.
        const bool integral = std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.0e18;
        return new (std::nothrow) DalvCFNumber(v, integral, integral ? static_cast<std::int64_t>(v) : 0);
    }
    }
    return nullptr;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value)
{
    const auto* n = DalvVT::objectAs<DalvCFNumber>(number);
    if (!n || !value)
        return false;
    switch (type) {
    case kCFNumberSInt32Type: {
        // A value that does not fit is refused rather than truncated: 2147483648 fails here and
        // leaves `value` untouched, but still reads as SInt64.
        if (!n->isIntegral || n->integer < INT32_MIN || n->integer > INT32_MAX)
            return false;
        const auto v = static_cast<std::int32_t>(n->integer);
        std::memcpy(value, &v, sizeof v);
        return true;
    }
    case kCFNumberSInt64Type:
        if (!n->isIntegral)
            return false;
        std::memcpy(value, &n->integer, sizeof n->integer);
        return true;
    case kCFNumberDoubleType:
        std::memcpy(value, &n->real, sizeof n->real);
        return true;
    }
    return false;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean)
{
    const auto* b = DalvVT::objectAs<DalvCFBoolean>(boolean);
    return b && b->value;
}

DalvCFDictionary::~DalvCFDictionary()
{
    for (auto& [key, value] : entries) {
        CFRelease(key);
        CFRelease(value);
    }
}

// The result is borrowed: it stays valid while the dictionary holds the entry, so a caller that
// keeps it longer must retain it.
const void* DalvCFDictionary::find(const void* key) const
{
    for (const auto& [k, v] : entries)
        if (CFEqual(k, key))
            return v;
    return nullptr;
}

void DalvCFDictionary::set(const void* key, const void* value)
{
    // The new value is retained before the old one is released. When both are the same object, the
    // opposite order could free it before it is stored again.
    CFRetain(value);
    for (auto& [k, v] : entries)
        if (CFEqual(k, key)) {
            // A replaced entry keeps its first key object, so the new key is not retained.
            CFRelease(v);
            v = value;
            return;
        }
    try {
        entries.emplace_back(key, value);
    } catch (...) {
        // The failed insert leaves `entries` as it was; only the value's reference has to be
        // undone, because the key is retained after success.
        CFRelease(value);
        return;
    }
    CFRetain(key);
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*)
{
    auto* d = new (std::nothrow) DalvCFDictionary;
    // The capacity is only a hint for reserving space. Values outside 1 to 1023 are ignored, and a
    // failed reserve still gives a usable, growing dictionary.
    if (d && capacity > 0 && capacity < 1024) {
        try {
            d->entries.reserve(static_cast<std::size_t>(capacity));
        } catch (...) {
        }
    }
    return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFDictionaryRef source)
{
    const auto* s = DalvVT::objectAs<DalvCFDictionary>(source);
    if (!s)
        return nullptr;
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(allocator, capacity, nullptr, nullptr);
    // The copy is shallow: both dictionaries share the key and value objects, each with its own
    // references.
    if (d)
        for (const auto& [key, value] : s->entries)
            d->set(key, value);
    return d;
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    if (dictionary && key && value)
        dictionary->set(key, value);
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key)
{
    const auto* d = DalvVT::objectAs<DalvCFDictionary>(dictionary);
    return d && key ? d->find(key) : nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    const auto* d = DalvVT::objectAs<DalvCFDictionary>(dictionary);
    return d ? static_cast<CFIndex>(d->entries.size()) : 0;
}

namespace DalvVT {

std::optional<std::int64_t> integerValue(CFDictionaryRef dictionary, CFStringRef key, bool& wrongType)
{
    const void* v = CFDictionaryGetValue(dictionary, key);
    if (!v)
        return std::nullopt;
    std::int64_t out = 0;
    // A fractional number such as 2.5 counts as the wrong type too. `wrongType` is set but not
    // cleared here, so a caller can chain several reads and test it once.
    if (!CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &out)) {
        wrongType = true;
        return std::nullopt;
    }
    return out;
}

std::optional<bool> boolValue(CFDictionaryRef dictionary, CFStringRef key, bool& wrongType)
{
    const void* v = CFDictionaryGetValue(dictionary, key);
    if (!v)
        return std::nullopt;
    const auto* b = objectAs<DalvCFBoolean>(v);
    if (!b) {
        wrongType = true;
        return std::nullopt;
    }
    return b->value;
}

} // namespace DalvVT
