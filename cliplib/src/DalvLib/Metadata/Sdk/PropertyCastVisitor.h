/*
 * Converts a stored property value to a target type fixed at compile time. The value's accept()
 * calls the visit overload for its stored kind, and that overload picks the rule for T with if
 * constexpr. Integers go through fromInteger, compound kinds through same, and each successful
 * path ends in store. A pair of kinds without a rule compiles to nothing, so success stays false.
 */
#pragma once

#include <UlvoImageSdk/Metadata.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace UlvoImageSdk::Metadata::detail {

// Converts the visited property value to T by the library's one cast table. After accept(),
// value is meaningful only when success is true. Never throws or logs; one visitor per value.
// A string_view result points into the property value's own characters.
template <typename T>
class PropertyCastVisitor final : public IPropertyValueVisitor {
    // bool counts as integral in the standard library, so it is excluded here: it has its own
    // non-zero rule, and std::make_signed_t does not accept it.
    static constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;
    // Stops an unlisted target at compile time; otherwise it could build and simply never succeed.
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
                      std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t> ||
                      std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t> ||
                      std::is_same_v<T, float> || std::is_same_v<T, Types::Rational> ||
                      std::is_same_v<T, std::string_view> || std::is_same_v<T, std::string> ||
                      std::is_same_v<T, Types::Blob> || std::is_same_v<T, Types::BlobArray> ||
                      std::is_same_v<T, Types::FloatArray> || std::is_same_v<T, Types::UInt16Array>,
                  "no cast rule for this target");

public:
    T value{};
    // Nothing sets this back to false, so a visitor used for a second value could show the success
    // of the first.
    bool success = false;

    // A bool becomes 1 or 0 for integer targets but is not converted to float, although integers
    // are.
    void visit(bool v) override
    {
        if constexpr (std::is_same_v<T, bool>) {
            store(v);
        } else if constexpr (kIsInteger) {
            store(static_cast<T>(v ? 1 : 0));
        }
    }
    void visit(std::int8_t v) override { fromInteger(v); }
    void visit(std::uint8_t v) override { fromInteger(v); }
    void visit(std::int16_t v) override { fromInteger(v); }
    void visit(std::uint16_t v) override { fromInteger(v); }
    void visit(std::int32_t v) override { fromInteger(v); }
    void visit(std::uint32_t v) override { fromInteger(v); }
    void visit(std::int64_t v) override { fromInteger(v); }
    void visit(std::uint64_t v) override { fromInteger(v); }
    void visit(const Types::Rational& v) override { same(v); }
    // A float converts only to float: 1.0f read as an integer or bool leaves success false.
    void visit(float v) override
    {
        if constexpr (std::is_same_v<T, float>) {
            store(v);
        }
    }
    void visit(const char* text, std::size_t length) override
    {
        if constexpr (std::is_same_v<T, std::string_view>) {
            // Only a view is kept here, while the std::string branch copies the characters and
            // does not depend on the property value.
            store(std::string_view(text, length));
        } else if constexpr (std::is_same_v<T, std::string>) {
            store(std::string(text, length));
        }
    }
    void visit(const Types::Blob& v) override { same(v); }
    void visit(const Types::BlobArray& v) override { same(v); }
    void visit(const Types::FloatArray& v) override { same(v); }
    void visit(const Types::UInt16Array& v) override { same(v); }
    // No target takes a UUID, so visiting one leaves success false.
    void visit(const Types::UUID&) override {}

private:
    // The one place that writes value and success, which keeps the two in step.
    template <typename V>
    void store(V&& v)
    {
        value = std::forward<V>(v);
        success = true;
    }

    template <typename V>
    void same(const V& v)
    {
        if constexpr (std::is_same_v<T, V>) {
            store(v);
        }
    }

    // Integer sources: the bounds are those of the target's width with the source's
    // signedness; the value is then reduced to the target's width.
    template <typename S>
    void fromInteger(S v)
    {
        if constexpr (std::is_same_v<T, bool>) {
            store(v != 0);
        } else if constexpr (kIsInteger) {
            using SignedOfWidth = std::make_signed_t<T>;
            using UnsignedOfWidth = std::make_unsigned_t<T>;
            if constexpr (std::is_signed_v<S>) {
                // A signed source is checked against the signed range: std::int32_t 40000 is
                // refused for std::uint16_t because it exceeds 32767, while std::uint32_t 40000 is
                // accepted below. Negative values are refused for unsigned targets.
                if (std::in_range<SignedOfWidth>(v) && (std::is_signed_v<T> || v >= 0)) {
                    store(static_cast<T>(v));
                }
            } else if (std::in_range<UnsignedOfWidth>(v)) {
                store(static_cast<T>(v));
            }
        } else if constexpr (std::is_same_v<T, float>) {
            // Integers up to 2^24 have an exact float.
            constexpr std::int64_t kExact = std::int64_t(1) << 24;
            // Sources of 8 or 16 bits reach at most 65535, far below 2^24, so they need no check.
            if constexpr (sizeof(S) <= 2) {
                store(static_cast<float>(v));
            } else if constexpr (std::is_signed_v<S>) {
                // Both ends are included: 16777216 passes, but 16777217 is refused because a float
                // would round it.
                if (v >= -kExact && v <= kExact) {
                    store(static_cast<float>(v));
                }
            } else if (v <= static_cast<std::uint64_t>(kExact)) {
                store(static_cast<float>(v));
            }
        }
    }
};

} // namespace UlvoImageSdk::Metadata::detail
