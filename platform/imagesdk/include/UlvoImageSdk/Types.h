/*
 * Owning value types for text, identifiers, fractions and arrays. The classes keep their contents
 * in standard containers or a fixed array, so copying an object copies its contents. Pointers from
 * data() lead into that storage and hold only until the object is changed or destroyed. The arrays
 * grow through append, which takes in copies of the items or moves a whole blob, and their
 * equality compares contents, not addresses.
 */
#pragma once

#include "UlvoImageSdk/Export.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace UlvoImageSdk::Types {

// Text returned by the library; owns its characters.
class StringWrapper {
public:
    StringWrapper() = default;
    explicit StringWrapper(std::string text) : mText(std::move(text)) {}
    // Takes exactly size characters, so the source needs no terminator and may contain zero bytes.
    StringWrapper(const char* text, std::size_t size) : mText(text, size) {}

    // The text is followed by a zero byte that size() does not count; if it has zero bytes inside,
    // strlen stops early and size() is the true length.
    const char* data() const noexcept { return mText.c_str(); }
    std::size_t size() const noexcept { return mText.size(); }
    bool empty() const noexcept { return mText.empty(); }

private:
    std::string mText;
};

// 128-bit identifier; texts are the canonical 8-4-4-4-12 hexadecimal form.
class ULVO_SDK_API UUID {
public:
    constexpr UUID() noexcept = default;
    constexpr explicit UUID(const std::array<std::uint8_t, 16>& bytes) noexcept : mBytes(bytes) {}
    // A malformed text gives the nil UUID; use parse() to tell.
    explicit UUID(const char* text) noexcept;

    static bool parse(const char* text, std::size_t length, UUID& out) noexcept;

    const std::array<std::uint8_t, 16>& bytes() const noexcept { return mBytes; }
    bool isNil() const noexcept;
    StringWrapper toString() const;

    friend bool operator==(const UUID& a, const UUID& b) noexcept { return a.mBytes == b.mBytes; }
    friend bool operator!=(const UUID& a, const UUID& b) noexcept { return a.mBytes != b.mBytes; }
    // Compares unsigned bytes from the first one on, so the first difference decides: 01 ff sorts
    // before 02 00.
    friend bool operator<(const UUID& a, const UUID& b) noexcept { return a.mBytes < b.mBytes; }

private:
    std::array<std::uint8_t, 16> mBytes{};
};

// Kept as given, neither reduced nor checked: 1/2 and 2/4 compare unequal.
struct Rational {
    Rational() = default;
    Rational(std::int64_t n, std::int64_t d) : numerator(n), denominator(d) {}

    std::int64_t numerator = 0;
    std::int64_t denominator = 1;

    friend bool operator==(const Rational&, const Rational&) = default;
};

class Blob {
public:
    Blob() = default;
    Blob(const void* data, std::size_t size) { append(data, size); }

    const std::uint8_t* data() const noexcept { return mBytes.data(); }
    std::size_t size() const noexcept { return mBytes.size(); }
    bool empty() const noexcept { return mBytes.empty(); }
    void append(const void* data, std::size_t size)
    {
        // memcpy must not get a null pointer even for size 0, so the test lets Blob(nullptr, 0)
        // make an empty blob.
        if (size > 0) {
            const std::size_t old = mBytes.size();
            // Resizing may move the storage, so data must not point into this blob. The old size
            // is an offset and stays valid: with 4 bytes held and 3 added, the copy fills offsets
            // 4 to 6.
            mBytes.resize(old + size);
            std::memcpy(mBytes.data() + old, data, size);
        }
    }
    void clear() noexcept { mBytes.clear(); }

    friend bool operator==(const Blob&, const Blob&) = default;

private:
    std::vector<std::uint8_t> mBytes;
};

class BlobArray {
public:
    BlobArray() = default;

    std::size_t size() const noexcept { return mBlobs.size(); }
    bool empty() const noexcept { return mBlobs.empty(); }
    // Throws std::out_of_range when index is not below size().
    const Blob& at(std::size_t index) const { return mBlobs.at(index); }
    void append(const Blob& blob) { mBlobs.push_back(blob); }
    void append(Blob&& blob) { mBlobs.push_back(std::move(blob)); }
    void clear() noexcept { mBlobs.clear(); }

    friend bool operator==(const BlobArray&, const BlobArray&) = default;

private:
    std::vector<Blob> mBlobs;
};

// Array of plain values: from items, data + size, append.
template <typename T>
class PlainArray {
public:
    PlainArray() = default;
    PlainArray(const T* items, std::size_t count) { append(items, count); }

    const T* data() const noexcept { return mItems.data(); }
    std::size_t size() const noexcept { return mItems.size(); }
    bool empty() const noexcept { return mItems.empty(); }
    T at(std::size_t index) const { return mItems.at(index); }
    void append(T item) { mItems.push_back(item); }
    void append(const T* items, std::size_t count)
    {
        if (count > 0) {
            const std::size_t old = mItems.size();
            mItems.resize(old + count);
            // A bytewise copy, so T must be trivially copyable; items must not point into this
            // array, as the resize may have moved it.
            std::memcpy(mItems.data() + old, items, count * sizeof(T));
        }
    }
    void reserve(std::size_t count) { mItems.reserve(count); }
    void clear() noexcept { mItems.clear(); }

    // Item by item; for floats NaN differs from everything.
    friend bool operator==(const PlainArray&, const PlainArray&) = default;

private:
    std::vector<T> mItems;
};

class FloatArray : public PlainArray<float> {
public:
    using PlainArray<float>::PlainArray;
};

class UInt16Array : public PlainArray<std::uint16_t> {
public:
    using PlainArray<std::uint16_t>::PlainArray;
};

} // namespace UlvoImageSdk::Types
