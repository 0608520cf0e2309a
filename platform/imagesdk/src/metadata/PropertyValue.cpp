/*
 * Stores typed property values behind one interface and names their kinds. Each makePropertyValue
 * overload puts its argument into a holder for that exact type, and the holder's accept passes it
 * to the matching visitor overload. The kind is not stored: kindOf finds it by sending a visitor
 * through accept. The value cannot change after construction, which is what lets cloned elements
 * share it.
 */
#include "UlvoImageSdk/Metadata.h"

#include "core/Object.h"
#include "metadata/PropertyKind.h"

#include <array>
#include <cstring>
#include <string>

namespace UlvoImageSdk::Metadata {

namespace detail {

namespace {

template <typename T>
class PropertyValue final : public UlvoImageSdk::detail::Object<IPropertyValue> {
public:
    explicit PropertyValue(T value) : mValue(std::move(value)) {}

    void accept(IPropertyValueVisitor& visitor) const override
    {
        // Visitors take text as pointer and length, so a std::string needs its own call; zero
        // bytes inside it are passed on.
        if constexpr (std::is_same_v<T, std::string>) {
            visitor.visit(mValue.data(), mValue.size());
        } else {
            visitor.visit(mValue);
        }
    }

private:
    // Visitors receive references into this member, so a pointer kept from a visit is good only
    // while the holder lives.
    const T mValue;
};

// Built from the same list as the enum, so a kind's number is its index here: UInt16 is 5 and
// entry 5 is "uint16". The empty first entry stands for None.
constexpr std::array<const char*, kLastPropertyKind + 1> kKindNames = {
    "",
#define ULVO_KIND_NAME(e, name) name,
    ULVO_PROPERTY_KINDS(ULVO_KIND_NAME)
#undef ULVO_KIND_NAME
};

// The overload that accept selects identifies the kind. A new kind needs its own overload here as
// well as an entry in the kind list.
struct KindVisitor final : IPropertyValueVisitor {
    PropertyKind kind = PropertyKind::None;
    void visit(bool) override { kind = PropertyKind::Bool; }
    void visit(std::int8_t) override { kind = PropertyKind::Int8; }
    void visit(std::uint8_t) override { kind = PropertyKind::UInt8; }
    void visit(std::int16_t) override { kind = PropertyKind::Int16; }
    void visit(std::uint16_t) override { kind = PropertyKind::UInt16; }
    void visit(std::int32_t) override { kind = PropertyKind::Int32; }
    void visit(std::uint32_t) override { kind = PropertyKind::UInt32; }
    void visit(std::int64_t) override { kind = PropertyKind::Int64; }
    void visit(std::uint64_t) override { kind = PropertyKind::UInt64; }
    void visit(const Types::Rational&) override { kind = PropertyKind::Rational; }
    void visit(float) override { kind = PropertyKind::Float; }
    void visit(const char*, std::size_t) override { kind = PropertyKind::String; }
    void visit(const Types::Blob&) override { kind = PropertyKind::Blob; }
    void visit(const Types::BlobArray&) override { kind = PropertyKind::BlobArray; }
    void visit(const Types::FloatArray&) override { kind = PropertyKind::FloatArray; }
    void visit(const Types::UInt16Array&) override { kind = PropertyKind::UInt16Array; }
    void visit(const Types::UUID&) override { kind = PropertyKind::Uuid; }
};

// Deduces the plain type even from a const reference, so the argument is copied once into the
// parameter and then moved into the holder.
template <typename T>
SharedPtr<IPropertyValue> make(T value)
{
    return UlvoImageSdk::detail::makeObject<PropertyValue<T>, IPropertyValue>(std::move(value));
}

} // namespace

const char* kindName(PropertyKind kind) noexcept
{
    const auto index = static_cast<std::size_t>(kind);
    // A number beyond the table, such as a kind cast from an unchecked byte, gives an empty name.
    return index < kKindNames.size() ? kKindNames[index] : "";
}

PropertyKind kindFromName(std::string_view name) noexcept
{
    // Starts at 1 so that the entry for None is not a name to match. The comparison is exact, so
    // "UInt8" is not found while "uint8" gives 3.
    for (std::size_t i = 1; i < kKindNames.size(); ++i) {
        if (name == kKindNames[i]) {
            return static_cast<PropertyKind>(i);
        }
    }
    return PropertyKind::None;
}

PropertyKind kindOf(const IPropertyValue& value)
{
    KindVisitor visitor;
    value.accept(visitor);
    return visitor.kind;
}

// Moving into make's by-value parameter is what avoids the copy that the const reference overload
// of makePropertyValue makes.
SharedPtr<IPropertyValue> makeMovedValue(Types::UInt16Array&& value) { return make(std::move(value)); }

} // namespace detail

using detail::make;

// The argument's static type picks the stored kind: std::uint8_t(1) is stored as UInt8,
// std::int32_t(1) as Int32. A double does not compile, being equally convertible to several
// overloads; cast it to float first.
SharedPtr<IPropertyValue> makePropertyValue(bool value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(std::int8_t value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(std::uint8_t value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(std::int16_t value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(std::uint16_t value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(std::int32_t value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(std::uint32_t value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(std::int64_t value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(std::uint64_t value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(const Types::Rational& value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(float value) { return make(value); }

// Keeps zero bytes within the length. Null text gives an empty string value, whatever the length
// says.
SharedPtr<IPropertyValue> makePropertyValue(const char* text, std::size_t length)
{
    if (!text) {
        return make(std::string());
    }
    return make(std::string(text, length));
}

// The text ends at its first zero byte; use the overload with a length to keep such bytes.
SharedPtr<IPropertyValue> makePropertyValue(const char* text)
{
    return make(text ? std::string(text) : std::string());
}

SharedPtr<IPropertyValue> makePropertyValue(const Types::Blob& value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(const Types::BlobArray& value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(const Types::FloatArray& value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(const Types::UInt16Array& value) { return make(value); }
SharedPtr<IPropertyValue> makePropertyValue(const Types::UUID& value) { return make(value); }

} // namespace UlvoImageSdk::Metadata
