/*
 * Checks how looks and their operators turn into element trees and back: which sub-elements and
 * properties are written, in what order, and which faults the reader reports with what text. Small
 * builders make valid looks, toMetaElement converts them and fromMetaElement reads them again. For
 * the faulty cases a table pairs a valid look with a function that spoils its element. One
 * parameterized test then reads each spoilt element directly and through XML, and expects the same
 * error both ways.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Sdk/MetaElementConversion.h"
#include "DalvLib/Sdk/XmlForm.h"
#include "ElementEditing.h"
#include "SdkRecordSamples.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace DalvLib;
using namespace DalvLib::Sdk;
using namespace DalvLibTest;
using UlvoImageSdk::Metadata::IMetaElement;
using UlvoImageSdk::Metadata::makePropertyValue;

namespace {

// Sets both color spaces because the reader refuses a look that lacks either one. Tests that need
// them missing take them out of the element afterwards.
LookDescriptor lookOf(std::initializer_list<LookOperator> operators)
{
    LookDescriptor look;
    look.operators.assign(operators);
    look.sourceColorSpace = ColorSpace::gamvo4Tonra4();
    look.targetColorSpace = ColorSpace::rec709Bt1886();
    return look;
}

// Red, green and blue slopes all differ (1.2, 1.0, 0.8), so channels read back in the wrong order
// would show.
Cdl warmCdl() { return Cdl{{1.2f, 1.0f, 0.8f}, {0, 0, 0}, {1, 1, 1}, 1.0f}; }

// Both halves are made from the same sample LUT arguments; their target color spaces are what
// tells them apart after a round trip.
ColorSpaceTransform drtPair()
{
    return ColorSpaceTransform(CustomDrtLuts{DrtLut{sampleLut(2, false), ColorSpace::rec709Bt1886()},
                                             DrtLut{sampleLut(2, false), ColorSpace::rec2020Pq()}});
}

// Lists direct children only, in tree order and with repeats, so comparing the result checks order
// and count at once.
std::vector<std::string> subElementTags(const IMetaElement& e)
{
    std::vector<std::string> tags;
    for (std::size_t i = 0; i < e.subElementCount(); ++i)
        tags.emplace_back(e.subElementAt(i)->tag());
    return tags;
}

// Runs f and returns the message of the ErrorValue it throws, for the caller to compare. A wrong
// code is recorded without stopping, so the text is still checked. An SDK Result counts as a
// failure even if its text would match, because callers expect the library's own error here.
std::string errorText(const std::function<void()>& f, ResultCode expected)
{
    try {
        f();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), expected) << e.message();
        return e.message();
    } catch (const UlvoImageSdk::Result& r) {
        ADD_FAILURE() << "SDK result: " << r.msg();
        return r.msg();
    }
    ADD_FAILURE() << "the look was accepted";
    // The empty text also makes the caller's comparison with the expected message fail.
    return {};
}

// The first two elements lack the color spaces as well, yet the message speaks of the operator
// list, which fixes the order of the reader's checks. An empty list and an absent list give the
// same text.
TEST(LookElementConversion, EmptyOperatorListIsReportedBeforeMissingColorSpaces)
{
    const SharedPtr<IMetaElement> e = UlvoImageSdk::Metadata::makeMetaElement("lookDescriptor");
    e->createSubElement("operatorList");
    EXPECT_EQ(errorText([&] { fromMetaElement<LookDescriptor>(*e); }, ResultCode::INVALID_FORMAT),
              "Invalid look descriptor: operator list is missing or empty.");
    const SharedPtr<IMetaElement> noList = UlvoImageSdk::Metadata::makeMetaElement("lookDescriptor");
    EXPECT_EQ(errorText([&] { fromMetaElement<LookDescriptor>(*noList); }, ResultCode::INVALID_FORMAT),
              "Invalid look descriptor: operator list is missing or empty.");
    // From here on the operator list is valid, so removing one color space at a time reaches the
    // second check.
    const MetaElementPtr good = toMetaElement(lookOf({warmCdl()}));
    for (const char* tag : {"sourceColorSpace", "targetColorSpace"}) {
        const SharedPtr<IMetaElement> bad = without(*good, {tag});
        EXPECT_EQ(errorText([&] { fromMetaElement<LookDescriptor>(*bad); }, ResultCode::INVALID_FORMAT),
                  "Invalid look descriptor: source or target color space is missing.");
    }
}

// The three operators have different types, so their tags alone prove that the list keeps its
// order. Within a CDL, satNode is written ahead of sopNode.
TEST(LookElementConversion, OperatorsKeepTheirOrderAndCdlHoldsSaturationFirst)
{
    const LookDescriptor look = lookOf({warmCdl(), sampleLut(3, true), drtPair()});
    const MetaElementPtr e = toMetaElement(look);
    EXPECT_EQ(subElementTags(*e), (std::vector<std::string>{"operatorList", "sourceColorSpace", "targetColorSpace"}));
    const IMetaElement* list = e->findSubElement("operatorList", 0);
    EXPECT_EQ(subElementTags(*list), (std::vector<std::string>{"cdl", "lut3d", "colorSpaceTransform"}));
    EXPECT_EQ(subElementTags(*list->subElementAt(0)), (std::vector<std::string>{"satNode", "sopNode"}));
    const LookDescriptor back = fromMetaElement<LookDescriptor>(*e);
    expectSame(back, look);
    // Red first: the slope reads back as it was written.
    EXPECT_EQ(std::get<Cdl>(back.operators.front()).slope, (std::array<float, 3>{1.2f, 1.0f, 0.8f}));
}

TEST(LookElementConversion, BareLutWritesOnlyItsThreeRequiredProperties)
{
    const Lut3d lut = sampleLut(2, false);
    const MetaElementPtr e = toMetaElement(lut);
    EXPECT_STREQ(e->tag(), "lut3d");
    // Stops the test here if the count is off, since the lines below index the properties 0 to 2.
    ASSERT_EQ(e->propertyCount(), 3u);
    EXPECT_STREQ(e->propertyNameAt(0), "meshPoints");
    EXPECT_STREQ(e->propertyNameAt(1), "scalingFactor");
    EXPECT_STREQ(e->propertyNameAt(2), "data");
    const Lut3d back = fromMetaElement<Lut3d>(*e);
    expectSame(back, lut);
    // Optional fields that were not set are not written, and they read back as unset rather than
    // as defaults.
    EXPECT_FALSE(back.designKey || back.lutFileName || back.lutIntensity);
}

TEST(LookElementConversion, ALutNamingItsEndSpaceHoldsItAsASubElement)
{
    Lut3d lut = sampleLut(2, false);
    lut.targetColorSpace = ColorSpace::rec709Bt1886();
    const MetaElementPtr e = toMetaElement(lut);
    // The color space is a sub-element, so the number of properties stays at the three required
    // ones.
    EXPECT_EQ(e->propertyCount(), 3u);
    ASSERT_EQ(e->subElementCount(), 1u);
    EXPECT_STREQ(e->subElementAt(0)->tag(), "targetColorSpace");
    const Lut3d back = fromMetaElement<Lut3d>(*e);
    expectSame(back, lut);
    // A LUT written without an end space reads back without one.
    EXPECT_FALSE(fromMetaElement<Lut3d>(*toMetaElement(sampleLut(2, false))).targetColorSpace);
}

// The file name is the look's own field and is not written, so a look read from an element has
// none, whatever the source held.
TEST(LookElementConversion, FileNameStaysOutOfTheElement)
{
    LookDescriptor look = lookOf({warmCdl()});
    look.fileName = "warm.qvk4";
    EXPECT_FALSE(fromMetaElement<LookDescriptor>(*toMetaElement(look)).fileName);
}

// The transform holds either a color space or a pair of custom LUTs. With the color space chosen,
// nothing of the pair is written, not even an empty element.
TEST(LookElementConversion, TransformToAColorSpaceHoldsOnlyThatColorSpace)
{
    const MetaElementPtr e = toMetaElement(lookOf({ColorSpaceTransform(ColorSpace::p3D65Pq())}));
    const IMetaElement* transform = e->findSubElement("operatorList", 0)->subElementAt(0);
    EXPECT_STREQ(transform->tag(), "colorSpaceTransform");
    EXPECT_EQ(subElementTags(*transform), (std::vector<std::string>{"ulvoColorSpace"}));
    EXPECT_EQ(transform->propertyCount(), 0u);
}

// A hostile look: a good one with one part taken out or changed.
struct HostileLook {
    // Also becomes the name of the test instance, so it must be unique and made of letters and
    // digits only.
    const char* name;
    LookDescriptor look;
    // Gets the intact element and returns a changed copy; the original is const and stays as it
    // was.
    std::function<SharedPtr<IMetaElement>(const IMetaElement&)> spoil;
    const char* message;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const HostileLook& h, std::ostream* os) { *os << h.name; }

// The last tag of the path is what disappears; the tags before it only lead there, through the
// first match on each level.
SharedPtr<IMetaElement> dropping(const IMetaElement& e, std::vector<std::string> path) { return without(e, path); }

// The path must lead to an existing element, because the pointer that along returns is used
// directly. Setting a property that is already there replaces its value.
SharedPtr<IMetaElement> changing(const IMetaElement& e, std::vector<std::string> path, const char* name,
                                 UlvoImageSdk::Types::FloatArray values)
{
    SharedPtr<IMetaElement> copy = e.clone();
    (void)along(*copy, path)->setProperty(name, std::strlen(name), makePropertyValue(values));
    return copy;
}

// The new operator goes to the end of the list and is left empty. "curve" then fails by its name,
// while "colorSpaceTransform" is a known name that fails for having no content.
SharedPtr<IMetaElement> appendingOperator(const IMetaElement& e, const char* tag)
{
    SharedPtr<IMetaElement> copy = e.clone();
    along(*copy, {"operatorList"})->createSubElement(tag);
    return copy;
}

class HostileLooks : public testing::TestWithParam<HostileLook> {};

// Each case is read twice with one expected message, which shows that going through XML neither
// hides the fault nor changes how it is reported.
TEST_P(HostileLooks, AreInvalidFormatNamingTheCulprit)
{
    const HostileLook& h = GetParam();
    const SharedPtr<IMetaElement> bad = h.spoil(*toMetaElement(h.look));
    EXPECT_EQ(errorText([&] { fromMetaElement<LookDescriptor>(*bad); }, ResultCode::INVALID_FORMAT), h.message);
    // The same through the XML form.
    const UlvoImageSdk::Types::StringWrapper xml = UlvoImageSdk::Metadata::to_xml(*bad, false);
    // Without text there is nothing to read, so the test stops instead of reporting a misleading
    // error from the XML reader.
    ASSERT_FALSE(xml.empty());
    EXPECT_EQ(errorText([&] { fromXml<LookDescriptor>(std::string_view(xml.data(), xml.size())); },
                        ResultCode::INVALID_FORMAT),
              h.message);
}

// These arrays are at namespace scope, so the lambdas in the table can use them without a capture.
// Each is one value short: two for a slope that needs three, eight for a matrix that needs nine.
const float kTwo[] = {1.0f, 2.0f};
const float kEight[] = {1, 0, 0, 0, 1, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Table, HostileLooks,
    testing::Values(
        HostileLook{"CdlWithoutSatNode", lookOf({warmCdl()}),
                    [](const IMetaElement& e) { return dropping(e, {"operatorList", "cdl", "satNode"}); },
                    "Invalid look descriptor: 'cdl' has no 'satNode'."},
        HostileLook{"CdlWithoutSopNode", lookOf({warmCdl()}),
                    [](const IMetaElement& e) { return dropping(e, {"operatorList", "cdl", "sopNode"}); },
                    "Invalid look descriptor: 'cdl' has no 'sopNode'."},
        HostileLook{"PairWithoutSdr", lookOf({drtPair()}),
                    [](const IMetaElement& e) {
                        return dropping(e, {"operatorList", "colorSpaceTransform", "customDrtLuts", "sdrLut3d"});
                    },
                    "Invalid look descriptor: 'customDrtLuts' has no 'sdrLut3d'."},
        HostileLook{"PairWithoutHdr", lookOf({drtPair()}),
                    [](const IMetaElement& e) {
                        return dropping(e, {"operatorList", "colorSpaceTransform", "customDrtLuts", "hdrLut3d"});
                    },
                    "Invalid look descriptor: 'customDrtLuts' has no 'hdrLut3d'."},
        HostileLook{"SdrWithoutLut", lookOf({drtPair()}),
                    [](const IMetaElement& e) {
                        // The sdrLut3d element itself stays and loses only its inner lut3d, so the
                        // error names the level below that of PairWithoutSdr.
                        return dropping(e, {"operatorList", "colorSpaceTransform", "customDrtLuts", "sdrLut3d", "lut3d"});
                    },
                    "Invalid look descriptor: 'sdrLut3d' has no 'lut3d'."},
        HostileLook{"HdrWithoutTarget", lookOf({drtPair()}),
                    [](const IMetaElement& e) {
                        return dropping(e, {"operatorList", "colorSpaceTransform", "customDrtLuts", "hdrLut3d",
                                            "targetColorSpace"});
                    },
                    "Invalid look descriptor: 'hdrLut3d' has no 'targetColorSpace'."},
        HostileLook{"ShortSlope", lookOf({warmCdl()}),
                    [](const IMetaElement& e) {
                        // The length passed with the array is what the message reports: 2 values
                        // held, 3 needed.
                        return changing(e, {"operatorList", "cdl", "sopNode"}, "cdlSlope", {kTwo, 2});
                    },
                    "Invalid look descriptor: 'cdlSlope' of 'sopNode' holds 2 values, 3 needed."},
        HostileLook{"EmptyPower", lookOf({warmCdl()}),
                    [](const IMetaElement& e) {
                        // An empty array is still a property that is set, so the reader counts 0
                        // values rather than calling it missing.
                        return changing(e, {"operatorList", "cdl", "sopNode"}, "cdlPower", {});
                    },
                    "Invalid look descriptor: 'cdlPower' of 'sopNode' holds 0 values, 3 needed."},
        HostileLook{"ShortMatrix", lookOf({Matrix{}}),
                    [](const IMetaElement& e) {
                        return changing(e, {"operatorList", "matrix"}, "data", {kEight, 8});
                    },
                    "Invalid look descriptor: 'data' of 'matrix' holds 8 values, 9 needed."},
        HostileLook{"UnknownOperator", lookOf({warmCdl()}),
                    [](const IMetaElement& e) { return appendingOperator(e, "curve"); },
                    "Invalid look descriptor: unknown operator 'curve'."},
        HostileLook{"EmptyTransform", lookOf({warmCdl()}),
                    [](const IMetaElement& e) { return appendingOperator(e, "colorSpaceTransform"); },
                    "Invalid look descriptor: 'colorSpaceTransform' has neither 'customDrtLuts' nor "
                    "'ulvoColorSpace'."}),
    [](const testing::TestParamInfo<HostileLook>& info) { return std::string(info.param.name); });

// A missing LUT property surfaces as the SDK's own Result, unlike the look faults above, which are
// ErrorValues. Code that reads elements has to expect both kinds.
TEST(LookElementConversion, MissingRequiredLutPropertyIsTheSdkResult)
{
    const SharedPtr<IMetaElement> e = toMetaElement(sampleLut(2, false))->clone();
    // The second argument is the length of the name, 10 characters for "meshPoints".
    e->removeProperty("meshPoints", 10);
    try {
        fromMetaElement<Lut3d>(*e);
        // Reached only if the read succeeds. An exception of another type is not caught below and
        // fails the test through GoogleTest.
        FAIL() << "accepted";
    } catch (const UlvoImageSdk::Result& r) {
        EXPECT_STREQ(r.msg(), "Element 'lut3d' doesn't have 'meshPoints' property value set.");
    }
}

} // namespace
