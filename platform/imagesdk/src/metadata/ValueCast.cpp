/*
 * Reads property values as a few common C++ types, so callers need not know which integer or float
 * kind was written. One visitor sorts a value into number, text, float array or 16-bit array, and
 * each reader returns the slot it is after. The readers by property name add the lookup, and
 * u32Property narrows the number further.
 */
#include "metadata/ValueCast.h"

#include "metadata/IgnoringVisitor.h"

#include <cmath>
#include <cstring>

namespace UlvoImageSdk::Metadata::detail {

namespace {

class CastVisitor final : public IPropertyValueVisitor {
public:
    // At most one of these is set by a visit; rationals, blobs and UUIDs leave them all empty.
    std::optional<double> number;
    std::optional<std::string> text;
    std::optional<std::vector<float>> floats;
    std::optional<std::vector<std::uint16_t>> uint16s;

    void visit(bool v) override { number = v ? 1.0 : 0.0; }
    void visit(std::int8_t v) override { number = v; }
    void visit(std::uint8_t v) override { number = v; }
    void visit(std::int16_t v) override { number = v; }
    void visit(std::uint16_t v) override { number = v; }
    void visit(std::int32_t v) override { number = v; }
    void visit(std::uint32_t v) override { number = v; }
    // A double holds integers exactly up to 2^53; beyond that the value is rounded, so
    // 9007199254740993 reads as 9007199254740992.
    void visit(std::int64_t v) override { number = static_cast<double>(v); }
    void visit(std::uint64_t v) override { number = static_cast<double>(v); }
    void visit(const Types::Rational&) override {}
    void visit(float v) override { number = v; }
    void visit(const char* t, std::size_t n) override { text = std::string(t, n); }
    void visit(const Types::Blob&) override {}
    void visit(const Types::BlobArray&) override {}
    void visit(const Types::FloatArray& a) override { floats.emplace(a.data(), a.data() + a.size()); }
    void visit(const Types::UInt16Array& a) override { uint16s.emplace(a.data(), a.data() + a.size()); }
    void visit(const Types::UUID&) override {}
};

} // namespace

std::optional<double> numberOf(const IPropertyValue& value)
{
    CastVisitor v;
    value.accept(v);
    return v.number;
}

std::optional<std::string> textOf(const IPropertyValue& value)
{
    CastVisitor v;
    value.accept(v);
    return v.text;
}

std::optional<std::vector<float>> floatsOf(const IPropertyValue& value)
{
    CastVisitor v;
    value.accept(v);
    // A member of a local is not moved implicitly on return, so the move saves copying the array.
    return std::move(v.floats);
}

std::optional<std::vector<std::uint16_t>> uint16sOf(const IPropertyValue& value)
{
    CastVisitor v;
    value.accept(v);
    return std::move(v.uint16s);
}

const Types::UInt16Array* uint16ArrayOf(const IPropertyValue& value)
{
    // Keeps the address of the array inside the value instead of copying it, which matters for
    // large tables.
    class ArrayVisitor final : public IgnoringVisitor {
    public:
        using IgnoringVisitor::visit;
        const Types::UInt16Array* array = nullptr;
        void visit(const Types::UInt16Array& a) override { array = &a; }
    };
    ArrayVisitor v;
    value.accept(v);
    return v.array;
}

std::optional<double> numberProperty(const IMetaElement& element, const char* name)
{
    // The name must not be null, as strlen reads it.
    SharedPtr<IPropertyValue> value = element.property(name, std::strlen(name));
    return value ? numberOf(*value) : std::nullopt;
}

std::optional<std::string> textProperty(const IMetaElement& element, const char* name)
{
    SharedPtr<IPropertyValue> value = element.property(name, std::strlen(name));
    return value ? textOf(*value) : std::nullopt;
}

std::optional<std::uint32_t> u32Property(const IMetaElement& element, const char* name)
{
    const std::optional<double> n = numberProperty(element, name);
    // Written as !(n >= 0) so that NaN is refused too. The upper bound is 2^32, and the floor test
    // refuses fractions: 3.0 gives 3, while 3.5 and -1 give empty. The cast below is defined only
    // for values that pass these tests.
    if (!n || !(*n >= 0.0) || *n >= 4294967296.0 || std::floor(*n) != *n) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*n);
}

} // namespace UlvoImageSdk::Metadata::detail
