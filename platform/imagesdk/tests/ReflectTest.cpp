/*
 * Checks the descriptor tree that describes the SDK's parameters: which root tags are known, and
 * which bounds, choices, lengths and defaults the properties report. Most tests walk from a root
 * tag to a property with path(), gather its constraints through a visitor, and compare them as
 * text or numbers. The text form carries the value's kind, so a bound of the right size but the
 * wrong type still fails. Descriptors and constraints are used by pointer or reference and are not
 * freed here.
 */
#include "UlvoImageSdk/Names.h"
#include "UlvoImageSdk/Reflect.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace UlvoImageSdk;
using namespace UlvoImageSdk::Metadata;
using namespace UlvoImageSdk::Metadata::Reflect;
namespace S = Structural;
namespace D = Transform::UlvoDecoder;
namespace R = Transform::UlvoRawDecoder;
namespace L = UlvoImageSdk::Look;

// Sorts a descriptor's constraints by kind through the visit overloads. A pointer that stays null
// means no constraint of that kind was visited; if a kind came twice, the last would win. The
// pointers refer to objects owned elsewhere.
struct Collected final : ISimpleTypeConstraintVisitor {
    const INumericRangeConstraint* range = nullptr;
    const IEnumConstraint* choice = nullptr;
    const ILengthConstraint* length = nullptr;
    void visit(const INumericRangeConstraint& c) override { range = &c; }
    void visit(const IEnumConstraint& c) override { choice = &c; }
    void visit(const ILengthConstraint& c) override { length = &c; }
};

Collected constraintsOf(const IMetaDescriptor& d)
{
    Collected c;
    d.visitConstraints(c);
    return c;
}

// Passing true to to_string puts the kind before the value, as in "uint32 16", while entries()
// passes false and gets bare text such as "off". An empty pointer becomes "<empty>", so a missing
// default can be compared like any other value.
std::string text(const SharedPtr<IPropertyValue>& v)
{
    return v ? std::string(to_string(*v, true).data()) : std::string("<empty>");
}

// Walks down from the root one child name at a time. Once a step finds nothing, d stays null and
// the remaining names are only reported. The name in a message is the child being looked for under
// a missing parent: for {A, B} with A absent, it says B.
const IMetaDescriptor& path(const char* root, std::vector<const char*> names)
{
    const IMetaDescriptor* d = metaDescriptor(root);
    for (const char* name : names) {
        EXPECT_TRUE(d) << name;
        d = d ? d->findChild(name) : nullptr;
    }
    // The result is a reference, so a null pointer can't be returned. The exception ends the test,
    // and GoogleTest reports it as a failure; it is also the only sign when just the last name is
    // missing.
    if (!d) {
        throw std::runtime_error("no descriptor");
    }
    return *d;
}

TEST(Reflect, RegistryKnowsTheFourParameterTags)
{
    for (const char* tag : {R::Elements::ulvoRawDecoderParameters(),
                            Transform::UlvoCoreDecoder::Elements::ulvoCoreDecoderParameters(),
                            L::Elements::lookDescriptor(),
                            Transform::PixelFormatConverter::Elements::pixelFormatConverterParameters()}) {
        const IMetaDescriptor* d = metaDescriptor(tag);
        ASSERT_NE(d, nullptr) << tag;
        EXPECT_STREQ(d->tag(), tag);
        EXPECT_TRUE(d->isAvailable());
    }
    // Unknown names and a null tag must give a null descriptor instead of an error, and a failed
    // findChild does the same.
    EXPECT_EQ(metaDescriptor("uncompressedPictureTrackDescriptor"), nullptr);
    EXPECT_EQ(metaDescriptor(nullptr), nullptr);
    EXPECT_EQ(metaDescriptor(R::Elements::ulvoRawDecoderParameters())->findChild("nothing"), nullptr);
}

// One property and its expected texts. The path runs from below the raw decoder root down to the
// property, and the three strings are in the form text() produces, kind included.
struct RangeCase {
    std::vector<const char*> path;
    std::string min;
    std::string max;
    std::string defaultValue;
};

class RawDecoderRanges : public ::testing::TestWithParam<RangeCase> {};

// Bounds and defaults carry the property's own kind: u32 sizes, i32 offsets, float tint.
TEST_P(RawDecoderRanges, HaveTheKindOfTheProperty)
{
    const IMetaDescriptor& d = path(R::Elements::ulvoRawDecoderParameters(), GetParam().path);
    const Collected c = constraintsOf(d);
    // Stops the case here if there is no range, because the next lines dereference it.
    ASSERT_NE(c.range, nullptr);
    EXPECT_EQ(text(c.range->minBound()), GetParam().min);
    EXPECT_EQ(text(c.range->maxBound()), GetParam().max);
    EXPECT_EQ(text(d.defaultPropertyValue()), GetParam().defaultValue);
}

// The offset limit 65519 is 65535 - 16, the largest width less the smallest. "<empty>" in the last
// place means the property has a range but reports no default. The paths differ in depth, from a
// property directly under the root to one two elements down.
INSTANTIATE_TEST_SUITE_P(
    Generic, RawDecoderRanges,
    ::testing::Values(
        RangeCase{{D::Elements::inputCrop(), D::Properties::displayWidthOverride()}, "uint32 16", "uint32 65535",
                  "uint32 4096"},
        RangeCase{{D::Elements::inputCrop(), D::Properties::displayXOffsetOverride()}, "int32 0", "int32 65519",
                  "int32 0"},
        RangeCase{{D::Elements::outputScaling(), D::Properties::targetHeight()}, "uint32 16", "uint32 8192",
                  "uint32 2160"},
        RangeCase{{D::Properties::exposureIndexOverride()}, "uint32 160", "uint32 6400", "uint32 800"},
        RangeCase{{D::Properties::colorTemperatureOverride()}, "uint32 2000", "uint32 11000", "<empty>"},
        RangeCase{{D::Properties::tintOverride()}, "float -16", "float 16", "<empty>"},
        RangeCase{{R::Elements::debayer(), R::Elements::vqd5SwParams(), R::Properties::finetuneBlue()}, "uint32 0",
                  "uint32 100", "uint32 50"},
        RangeCase{{R::Elements::textureGen1Override(), R::Properties::noiseReductionStrengthOverride()}, "float 1",
                  "float 3.5", "float 2.5"},
        RangeCase{{R::Elements::userPixelMask(), R::Elements::pixelCoordinate(), R::Properties::xPos()}, "uint32 0",
                  "uint32 65535", "<empty>"}));

// Reads the choices in index order, so comparisons against the result check order as well as
// content.
std::vector<std::string> entries(const IEnumConstraint& c)
{
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < c.count(); ++i) {
        out.push_back(to_string(*c.valueAt(i), false).data());
    }
    // One index past the end must give an empty pointer, not a repeated or invalid value.
    EXPECT_FALSE(c.valueAt(c.count()));
    return out;
}

TEST(Reflect, RawDecoderChoicesUseTheNameTexts)
{
    const IMetaDescriptor& mode = path(R::Elements::ulvoRawDecoderParameters(),
                                       {R::Elements::debayer(), R::Properties::debayerMode()});
    const Collected c = constraintsOf(mode);
    ASSERT_NE(c.choice, nullptr);
    EXPECT_EQ(entries(*c.choice), (std::vector<std::string>{"VQD5HW", "VQD5SW", "VQD7HW", "VQD7SW", "proxy4x4"}));
    EXPECT_EQ(text(mode.defaultPropertyValue()), "string VQD5SW");
    // A property with a list of choices must not report a range or a length as well.
    EXPECT_EQ(c.range, nullptr);
    EXPECT_EQ(c.length, nullptr);

    const IMetaDescriptor& binning = path(R::Elements::ulvoRawDecoderParameters(), {R::Properties::inputBinning()});
    EXPECT_EQ(entries(*constraintsOf(binning).choice), (std::vector<std::string>{"off", "bin2x2", "bin4x4"}));
}

TEST(Reflect, LookLengthsAndSharedLutDescriptor)
{
    const IMetaDescriptor& data =
        path(L::Elements::lookDescriptor(), {L::Elements::operatorList(), L::Elements::lut3d(), L::Properties::data()});
    const Collected c = constraintsOf(data);
    ASSERT_NE(c.length, nullptr);
    // Both limits follow the same pattern of six times an edge length cubed: 6 * 2 * 2 * 2 = 48 at
    // the bottom and 6 * 129 * 129 * 129 = 12880134 at the top.
    EXPECT_EQ(c.length->minLength(), 48u);
    EXPECT_EQ(c.length->maxLength(), 6u * 129 * 129 * 129);
    const IMetaDescriptor& drtLut = path(L::Elements::lookDescriptor(),
                                         {L::Elements::operatorList(), L::Elements::colorSpaceTransform(),
                                          L::Elements::customDrtLuts(), L::Elements::hdrLut3d(), L::Elements::lut3d()});
    // Compares addresses, not contents: the LUT reached through the custom DRT LUTs must lead to
    // the very same data descriptor as the one in the operator list. An equal copy would fail.
    EXPECT_EQ(drtLut.findChild(L::Properties::data()), &data);
    const IMetaDescriptor& primaries =
        path(L::Elements::lookDescriptor(), {L::Elements::sourceColorSpace(), S::Properties::colorPrimaries()});
    EXPECT_EQ(entries(*constraintsOf(primaries).choice),
              (std::vector<std::string>{"Gamvo3", "Gamvo4", "Rec.709", "Rec.2020", "P3", "AP0"}));
}

// The strings are mangled names in the Itanium C++ ABI form, where each part is preceded by its
// length: 12 for UlvoImageSdk, 8 for Metadata, 7 for Reflect. Renaming one of these types or
// moving it to another namespace changes the string and fails the test, even if the rest still
// compiles.
TEST(Reflect, ConstraintInterfacesHaveTheirRuntimeTypeNames)
{
    EXPECT_STREQ(typeid(INumericRangeConstraint).name(), "N12UlvoImageSdk8Metadata7Reflect23INumericRangeConstraintE");
    EXPECT_STREQ(typeid(IEnumConstraint).name(), "N12UlvoImageSdk8Metadata7Reflect15IEnumConstraintE");
    EXPECT_STREQ(typeid(ILengthConstraint).name(), "N12UlvoImageSdk8Metadata7Reflect17ILengthConstraintE");
    EXPECT_STREQ(typeid(Types::FloatArray).name(), "N12UlvoImageSdk5Types10FloatArrayE");
}

} // namespace
