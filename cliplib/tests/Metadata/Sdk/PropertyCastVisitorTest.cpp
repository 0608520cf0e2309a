/*
 * Checks which kinds of property value PropertyCastVisitor converts to which target types, and
 * which values it refuses. A value accepts the visitor, which then holds a success flag and the
 * converted result. A table first crosses the 17 kinds with 15 targets, using small samples so
 * that range plays no part; a parameterised suite then tries exact values around the limits. The
 * closing tests tell results that point into the source value from results that own a copy.
 */
#include "DalvLib/Metadata/Sdk/PropertyCastVisitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace UlvoImageSdk;
using namespace UlvoImageSdk::Metadata;
using UlvoImageSdk::Metadata::detail::PropertyCastVisitor;

// Sends one visitor through the value and returns it with its outcome. With string_view as T the
// result points into the property value, so the caller must keep that value alive while using it.
template <typename T>
PropertyCastVisitor<T> cast(const SharedPtr<IPropertyValue>& value)
{
    PropertyCastVisitor<T> visitor;
    value->accept(visitor);
    return visitor;
}

// ---------------------------------------------------------------------------------------
// Which kinds convert to which targets, for a value every numeric target can hold.

enum Kind { Bool, I8, U8, I16, U16, I32, U32, I64, U64, Rat, Flt, Str, Blb, BlbArr, FltArr, U16Arr, Uid, KindCount };

// Indexed by Kind, so the order must follow the enum. A new kind without a name here would leave a
// null pointer at the end of the array.
const char* const kKindNames[KindCount] = {"bool",   "int8",     "uint8",    "int16", "uint16", "int32",
                                           "uint32", "int64",    "uint64",   "rational", "float", "string",
                                           "blob",   "blobArray", "floatArray", "uint16Array", "uuid"};

// Numeric kinds hold 1, which fits every numeric target, so a refusal comes from the kind and not
// from the range. The string is "1" for the same reason: it would parse as a number, yet numeric
// targets must refuse it.
SharedPtr<IPropertyValue> sample(Kind kind)
{
    const std::uint8_t bytes[] = {1, 2};
    const float floats[] = {1.0f};
    const std::uint16_t shorts[] = {1};
    Types::BlobArray blobs;
    blobs.append(Types::Blob(bytes, 2));
    switch (kind) {
    case Bool: return makePropertyValue(true);
    case I8: return makePropertyValue(std::int8_t(1));
    case U8: return makePropertyValue(std::uint8_t(1));
    case I16: return makePropertyValue(std::int16_t(1));
    case U16: return makePropertyValue(std::uint16_t(1));
    case I32: return makePropertyValue(std::int32_t(1));
    case U32: return makePropertyValue(std::uint32_t(1));
    case I64: return makePropertyValue(std::int64_t(1));
    case U64: return makePropertyValue(std::uint64_t(1));
    case Rat: return makePropertyValue(Types::Rational(1, 1));
    case Flt: return makePropertyValue(1.0f);
    case Str: return makePropertyValue("1", 1);
    case Blb: return makePropertyValue(Types::Blob(bytes, 2));
    case BlbArr: return makePropertyValue(blobs);
    case FltArr: return makePropertyValue(Types::FloatArray(floats, 1));
    case U16Arr: return makePropertyValue(Types::UInt16Array(shorts, 1));
    case Uid: return makePropertyValue(Types::UUID("fffa5b46-3f06-4411-b4de-73e24992917a"));
    // Listed to complete the switch. It yields an empty pointer, which cast() could not use, so
    // callers must stay below KindCount.
    case KindCount: break;
    }
    return {};
}

// One row of the table. The function object hides the target type, which lets rows for different
// types share a vector.
struct Target {
    std::string name;
    std::function<bool(const SharedPtr<IPropertyValue>&)> converts;
    // The complete list of kinds that convert; a kind left out of it is expected to fail.
    std::vector<Kind> accepted;
};

// Wraps cast for one target type and keeps just the success flag.
template <typename T>
std::function<bool(const SharedPtr<IPropertyValue>&)> converts()
{
    return [](const SharedPtr<IPropertyValue>& v) { return cast<T>(v).success; };
}

// Shared by the bool row and the integer rows. The float row spells out its own list because it
// leaves out Bool and adds Flt.
const std::vector<Kind> kBoolAndIntegers = {Bool, I8, U8, I16, U16, I32, U32, I64, U64};

// Rational, text, blob and array targets accept their own kind alone, and both text targets take
// Str. Uid appears in no row, so a UUID is expected to fail for every target listed. A float or
// rational source doesn't convert to bool or to an integer either.
std::vector<Target> targets()
{
    return {
        {"bool", converts<bool>(), kBoolAndIntegers},
        {"uint8", converts<std::uint8_t>(), kBoolAndIntegers},
        {"uint16", converts<std::uint16_t>(), kBoolAndIntegers},
        {"int32", converts<std::int32_t>(), kBoolAndIntegers},
        {"uint32", converts<std::uint32_t>(), kBoolAndIntegers},
        {"int64", converts<std::int64_t>(), kBoolAndIntegers},
        {"uint64", converts<std::uint64_t>(), kBoolAndIntegers},
        {"float", converts<float>(), {I8, U8, I16, U16, I32, U32, I64, U64, Flt}},
        {"Rational", converts<Types::Rational>(), {Rat}},
        {"string_view", converts<std::string_view>(), {Str}},
        {"string", converts<std::string>(), {Str}},
        {"Blob", converts<Types::Blob>(), {Blb}},
        {"BlobArray", converts<Types::BlobArray>(), {BlbArr}},
        {"FloatArray", converts<Types::FloatArray>(), {FltArr}},
        {"UInt16Array", converts<Types::UInt16Array>(), {U16Arr}},
    };
}

TEST(PropertyCastVisitor, CastTableOfKindsAndTargets)
{
    for (const Target& target : targets()) {
        for (int k = 0; k < KindCount; ++k) {
            // Looking the kind up in the accepted list gives an expectation for refusals too, so
            // all 255 pairs are checked.
            const bool expected =
                std::find(target.accepted.begin(), target.accepted.end(), static_cast<Kind>(k)) != target.accepted.end();
            EXPECT_EQ(target.converts(sample(static_cast<Kind>(k))), expected)
                << kKindNames[k] << " -> " << target.name;
        }
    }
}

TEST(PropertyCastVisitor, StartsEmptyAndUnsuccessful)
{
    // Before a visit the flag is false and the number is 0, so a caller that skips the flag would
    // take this for a real zero.
    const PropertyCastVisitor<std::uint32_t> number;
    EXPECT_FALSE(number.success);
    EXPECT_EQ(number.value, 0u);
    const PropertyCastVisitor<std::string> text;
    EXPECT_TRUE(text.value.empty());
    // A visit by a kind that doesn't convert leaves the flag false.
    EXPECT_FALSE(cast<std::uint32_t>(sample(Uid)).success);
}

// ---------------------------------------------------------------------------------------
// Range rules with exact values.

struct RangeCase {
    // Also the source of the generated test name, so labels must stay distinct after their
    // punctuation is replaced.
    std::string label;
    // Holds the typed comparison, which lets cases for different target types run in one suite.
    std::function<void()> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the object.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.label; }

// Builds a case from a source value and an expected result, where an empty optional means that the
// cast must fail. T is named at each call because it can't be deduced from nullopt.
template <typename T>
RangeCase expect(std::string label, SharedPtr<IPropertyValue> value, std::optional<T> expected)
{
    // The captures are copies because the check runs long after registration; the copied pointer
    // keeps the property value alive until then.
    return {label, [value, expected]() {
                const PropertyCastVisitor<T> v = cast<T>(value);
                // A fatal assertion, so that after a wrong success flag the value is not compared
                // as well.
                ASSERT_EQ(v.success, expected.has_value());
                if (expected) {
                    EXPECT_EQ(v.value, *expected);
                }
            }};
}

class PropertyCastRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PropertyCastRanges, FollowTheIntegerAndFloatRules) { GetParam().check(); }

constexpr auto kNone = std::nullopt;

// The signedness of the source picks the limit. An unsigned source is measured against the
// unsigned maximum of the target's width, and the bits are kept: uint64 4294967295 becomes int32
// -1, while 4294967296 fails. A signed source is measured against the signed maximum: int16 200 to
// uint8 fails at 127, while uint16 200 passes. Negative numbers don't convert to unsigned targets.
// Integers reach float up to 16777216 in either sign, and 16777217 is refused. For bool, nonzero
// values such as -1 and 2 give true.
INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyCastRanges,
    ::testing::Values(
        expect<std::int32_t>("bool true to int32 is 1", makePropertyValue(true), 1),
        expect<float>("bool true to float fails", makePropertyValue(true), kNone),
        expect<std::uint8_t>("bool false to uint8 is 0", makePropertyValue(false), 0),
        expect<std::int32_t>("uint64 4294967295 to int32 is -1", makePropertyValue(std::uint64_t(4294967295u)), -1),
        expect<std::int32_t>("uint64 4294967296 to int32 fails", makePropertyValue(std::uint64_t(4294967296u)), kNone),
        expect<std::uint8_t>("int16 200 to uint8 fails (limit 127)", makePropertyValue(std::int16_t(200)), kNone),
        expect<std::uint8_t>("int16 127 to uint8", makePropertyValue(std::int16_t(127)), 127),
        expect<std::uint8_t>("uint16 255 to uint8", makePropertyValue(std::uint16_t(255)), 255),
        expect<std::uint8_t>("uint16 256 to uint8 fails", makePropertyValue(std::uint16_t(256)), kNone),
        expect<std::uint8_t>("uint16 200 to uint8", makePropertyValue(std::uint16_t(200)), 200),
        expect<std::uint16_t>("int32 40000 to uint16 fails (limit 32767)", makePropertyValue(std::int32_t(40000)),
                              kNone),
        expect<std::uint16_t>("uint32 40000 to uint16", makePropertyValue(std::uint32_t(40000)), 40000),
        expect<std::uint32_t>("int64 3000000000 to uint32 fails", makePropertyValue(std::int64_t(3000000000)), kNone),
        expect<std::uint32_t>("uint64 3000000000 to uint32", makePropertyValue(std::uint64_t(3000000000u)),
                              3000000000u),
        expect<std::uint64_t>("int64 -1 to uint64 fails", makePropertyValue(std::int64_t(-1)), kNone),
        expect<std::int64_t>("uint64 max to int64 is -1",
                             makePropertyValue(std::numeric_limits<std::uint64_t>::max()), -1),
        expect<std::int32_t>("uint32 max to int32 keeps the bits",
                             makePropertyValue(std::numeric_limits<std::uint32_t>::max()), -1),
        expect<std::int32_t>("int8 -1 to int32 widens", makePropertyValue(std::int8_t(-1)), -1),
        expect<std::uint32_t>("int8 -1 to uint32 fails", makePropertyValue(std::int8_t(-1)), kNone),
        expect<std::int64_t>("int64 min to int64", makePropertyValue(std::numeric_limits<std::int64_t>::min()),
                             std::numeric_limits<std::int64_t>::min()),
        expect<float>("int32 16777216 to float", makePropertyValue(std::int32_t(16777216)), 16777216.0f),
        expect<float>("int32 -16777216 to float", makePropertyValue(std::int32_t(-16777216)), -16777216.0f),
        expect<float>("int32 16777217 to float fails", makePropertyValue(std::int32_t(16777217)), kNone),
        expect<float>("int32 -16777217 to float fails", makePropertyValue(std::int32_t(-16777217)), kNone),
        expect<float>("uint32 16777217 to float fails", makePropertyValue(std::uint32_t(16777217)), kNone),
        expect<float>("uint64 16777216 to float", makePropertyValue(std::uint64_t(16777216)), 16777216.0f),
        expect<float>("int64 -16777216 to float", makePropertyValue(std::int64_t(-16777216)), -16777216.0f),
        expect<float>("int16 -32768 to float", makePropertyValue(std::int16_t(-32768)), -32768.0f),
        expect<float>("float stays as is", makePropertyValue(0.1f), 0.1f),
        expect<std::int32_t>("float to int32 fails", makePropertyValue(1.0f), kNone),
        expect<bool>("float to bool fails", makePropertyValue(1.0f), kNone),
        expect<float>("rational to float fails", makePropertyValue(Types::Rational(1, 2)), kNone),
        expect<bool>("int8 -1 to bool is true", makePropertyValue(std::int8_t(-1)), true),
        expect<bool>("uint64 0 to bool is false", makePropertyValue(std::uint64_t(0)), false),
        expect<bool>("uint8 2 to bool is true", makePropertyValue(std::uint8_t(2)), true),
        expect<Types::Rational>("rational copies", makePropertyValue(Types::Rational(-24000, 1001)),
                                Types::Rational(-24000, 1001))),
    [](const ::testing::TestParamInfo<RangeCase>& info) {
        // Test names may hold just letters, digits and underscores, and must be unique. A minus
        // sign adds an underscore of its own, so "int32 16777216 to float" and "int32 -16777216 to
        // float" stay apart.
        std::string name;
        for (char c : info.param.label) {
            // isalnum is undefined for negative arguments other than EOF, which a plain char can
            // produce.
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(PropertyCastVisitor, StringViewPointsIntoTheValue)
{
    // The zero byte inside the text shows whether the given length or a terminator decides where
    // it ends.
    const SharedPtr<IPropertyValue> value = makePropertyValue("a\0bc", 4);
    const char* chars = nullptr;
    // A second visitor that records the address the value hands to its visitors, as a reference
    // point for the view. The other overloads do nothing, because the value here is text.
    struct Peek final : IPropertyValueVisitor {
        // A reference to the caller's pointer, so the address is available in chars once accept
        // returns.
        const char*& out;
        explicit Peek(const char*& o) : out(o) {}
        void visit(bool) override {}
        void visit(std::int8_t) override {}
        void visit(std::uint8_t) override {}
        void visit(std::int16_t) override {}
        void visit(std::uint16_t) override {}
        void visit(std::int32_t) override {}
        void visit(std::uint32_t) override {}
        void visit(std::int64_t) override {}
        void visit(std::uint64_t) override {}
        void visit(const Types::Rational&) override {}
        void visit(float) override {}
        void visit(const char* text, std::size_t) override { out = text; }
        void visit(const Types::Blob&) override {}
        void visit(const Types::BlobArray&) override {}
        void visit(const Types::FloatArray&) override {}
        void visit(const Types::UInt16Array&) override {}
        void visit(const Types::UUID&) override {}
    } peek(chars);
    value->accept(peek);
    const PropertyCastVisitor<std::string_view> view = cast<std::string_view>(value);
    ASSERT_TRUE(view.success);
    // The same address proves that the view refers to the value's own characters and not to a
    // temporary copy.
    EXPECT_EQ(view.value.data(), chars);
    EXPECT_EQ(view.value.size(), 4u);
    const PropertyCastVisitor<std::string> copy = cast<std::string>(value);
    // The string target owns its characters, so it stays usable after the property value is gone.
    EXPECT_NE(copy.value.data(), chars);
    EXPECT_EQ(copy.value, std::string("a\0bc", 4));
}

TEST(PropertyCastVisitor, ClassKindsAreCopied)
{
    const std::uint16_t shorts[] = {1, 2, 65535};
    // The property value is a temporary that ends with this statement. The comparison below
    // therefore works on elements that the visitor holds itself.
    const PropertyCastVisitor<Types::UInt16Array> v = cast<Types::UInt16Array>(
        makePropertyValue(Types::UInt16Array(shorts, 3)));
    ASSERT_TRUE(v.success);
    EXPECT_EQ(v.value, Types::UInt16Array(shorts, 3));
    // Array kinds don't convert into each other, even though a float can represent 1, 2 and 65535
    // exactly.
    EXPECT_FALSE(cast<Types::FloatArray>(makePropertyValue(Types::UInt16Array(shorts, 3))).success);
    // Text is not accepted as raw bytes either.
    EXPECT_FALSE(cast<Types::Blob>(makePropertyValue("text")).success);
}

} // namespace
