#pragma once

// The few Core Foundation types the platform codec calls take: reference-counted opaque objects
// (strings, numbers, booleans, dictionaries of them). Every object starts with one reference owned by
// its creator; CFRelease of the last one frees it. The built-in constants are never freed. Objects may
// be retained and released on any thread; a mutable dictionary is used by one thread at a time.

#include <cstddef>
#include <cstdint>

using OSStatus = std::int32_t;
using OSType = std::uint32_t;
using FourCharCode = std::uint32_t;
using SInt32 = std::int32_t;
using UInt32 = std::uint32_t;
using Boolean = unsigned char;
using CFIndex = long;

constexpr OSStatus noErr = 0;

using CFTypeRef = const void*;
using CFAllocatorRef = const struct DalvCFAllocator*;
using CFStringRef = const struct DalvCFString*;
using CFNumberRef = const struct DalvCFNumber*;
using CFBooleanRef = const struct DalvCFBoolean*;
using CFDictionaryRef = const struct DalvCFDictionary*;
using CFMutableDictionaryRef = struct DalvCFDictionary*;

// The default allocator is null; kCFAllocatorNull allocates nothing and frees nothing.
constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;
extern const CFAllocatorRef kCFAllocatorNull;

CFTypeRef CFRetain(CFTypeRef object);
// Accepts null.
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);
// Strings by their text, numbers by their value, anything else by identity.
Boolean CFEqual(CFTypeRef a, CFTypeRef b);

enum CFStringBuiltInEncodings : std::uint32_t { kCFStringEncodingASCII = 0x0600, kCFStringEncodingUTF8 = 0x08000100 };
using CFStringEncoding = std::uint32_t;
// Null for a null text.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding);
// The zero-terminated text, valid while the string lives; null when not a string.
const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding);

enum CFNumberType : CFIndex { kCFNumberSInt32Type = 3, kCFNumberSInt64Type = 4, kCFNumberDoubleType = 13 };
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* value);
// False when the number is null or its value does not fit the type exactly.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value);

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
Boolean CFBooleanGetValue(CFBooleanRef boolean);

// Dictionaries always retain their keys and values (the callback records are accepted as given).
struct CFDictionaryKeyCallBacks {
    CFIndex version;
};
struct CFDictionaryValueCallBacks {
    CFIndex version;
};
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks);
// Null when the source is not a dictionary.
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity,
                                                     CFDictionaryRef source);
// Replaces the value of an equal key.
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value);
// The value, not retained; null when absent.
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);
CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
