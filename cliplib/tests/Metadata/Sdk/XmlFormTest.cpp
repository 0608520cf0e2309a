/*
 * Checks that the SDK records survive conversion to metadata elements and to XML and back. Each
 * filled() specialisation supplies a populated sample, two typed suites send the samples there and
 * back, and expectSame compares the result with the input. The plain tests cover size extremes,
 * input without a terminator and the two ways a read can fail: text the SDK refuses arrives as
 * ErrorValue, a valid element of another record as the SDK's own Result.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Sdk/MetaElementConversion.h"
#include "DalvLib/Sdk/XmlForm.h"
#include "SdkRecordSamples.h"

#include <gtest/gtest.h>

#include <string>

using namespace DalvLib;
using namespace DalvLib::Sdk;
using namespace DalvLibTest;

namespace {

// Has no general definition, so a type added to a list below without its own specialisation does
// not build, instead of testing an empty record.
template <typename T>
T filled();
template <> UlvoRawPictureTrackDescriptor filled() { return filledRawDescriptor(); }
template <> UlvoCorePictureTrackDescriptor filled() { return filledCoreDescriptor(); }
template <> UncompressedPictureTrackDescriptor filled() { return filledUncompressedDescriptor(); }
template <> VideoPictureTrackDescriptor filled() { return filledVideoDescriptor(); }
template <> UlvoRawDecoderParameters filled() { return filledRawParameters(); }
template <> UlvoCoreDecoderParameters filled() { return filledCoreParameters(); }
template <> PixelFormatConverterParameters filled() { return filledConverterParameters(); }
template <> UlvoRawFrameCaptureSet filled() { return filledRawCaptureSet(); }
template <> UlvoCoreFrameCaptureSet filled() { return filledCoreCaptureSet(); }
template <> UncompressedFrameCaptureSet filled() { return filledUncompressedCaptureSet(); }
template <> VideoFrameCaptureSet filled() { return filledVideoCaptureSet(); }
template <> LookDescriptor filled() { return filledLook(5, 100); }
template <> Lut3d filled() { return sampleLut(4, true); }

template <typename T>
class ElementRoundTrip : public testing::Test {};
using ElementRecords =
    testing::Types<UlvoRawPictureTrackDescriptor, UlvoCorePictureTrackDescriptor, UncompressedPictureTrackDescriptor,
                   VideoPictureTrackDescriptor, UlvoRawDecoderParameters, UlvoCoreDecoderParameters,
                   PixelFormatConverterParameters, UlvoRawFrameCaptureSet, UlvoCoreFrameCaptureSet,
                   UncompressedFrameCaptureSet, VideoFrameCaptureSet, LookDescriptor, Lut3d>;
TYPED_TEST_SUITE(ElementRoundTrip, ElementRecords);

TYPED_TEST(ElementRoundTrip, EveryMappedFieldSurvives)
{
    const TypeParam record = filled<TypeParam>();
    const MetaElementPtr element = toMetaElement(record);
    ASSERT_TRUE(element);
    // A count above one would mean the conversion still holds a reference besides the one it
    // returned.
    EXPECT_EQ(element.useCount(), 1u);
    expectSame(fromMetaElement<TypeParam>(*element), record);
}

// The XML list is shorter than the element list: the two video records and a bare Lut3d are tested
// as elements only.
template <typename T>
class XmlRoundTrip : public testing::Test {};
using XmlRecords =
    testing::Types<UlvoRawPictureTrackDescriptor, UlvoCorePictureTrackDescriptor, UncompressedPictureTrackDescriptor,
                   UlvoRawDecoderParameters, UlvoCoreDecoderParameters, LookDescriptor, PixelFormatConverterParameters,
                   UlvoRawFrameCaptureSet, UlvoCoreFrameCaptureSet, UncompressedFrameCaptureSet>;
TYPED_TEST_SUITE(XmlRoundTrip, XmlRecords);

TYPED_TEST(XmlRoundTrip, EveryMappedFieldSurvives)
{
    const TypeParam record = filled<TypeParam>();
    const std::string xml = toXml(record);
    ASSERT_FALSE(xml.empty());
    expectSame(fromXml<TypeParam>(xml), record);
}

TEST(XmlForm, LooksWithTheLargestAndEmptyLutsSurvive)
{
    // 129 points per axis and the largest design blob a look file holds.
    const LookDescriptor large = filledLook(129, 5242880);
    expectSame(fromXml<LookDescriptor>(toXml(large)), large);
    const LookDescriptor empty = filledLook(0, 0);
    expectSame(fromXml<LookDescriptor>(toXml(empty)), empty);
}

TEST(XmlForm, BytesNeedNoTerminator)
{
    // The seven letters of "garbage" follow the document in the same buffer, and the view stops
    // just before them. A reader that ignored the view's size would run into them.
    const std::string xml = toXml(filledRawCaptureSet()) + "garbage";
    const std::string_view exact(xml.data(), xml.size() - 7);
    expectSame(fromXml<UlvoRawFrameCaptureSet>(exact), filledRawCaptureSet());
}

TEST(XmlForm, RefusedTextGivesTheSdkMessageUnchanged)
{
    // A default view with a null pointer and size 0, a tag cut short, and a complete document with
    // a foreign root.
    for (std::string_view text : {std::string_view(), std::string_view("<MetaElement"),
                                  std::string_view("<?xml version=\"1.0\"?><other/>")}) {
        UlvoImageSdk::SharedPtr<UlvoImageSdk::Metadata::IMetaElement> out;
        // Asking the SDK directly gives the expected message, so the test holds no copy of its
        // wording.
        const UlvoImageSdk::Result sdk = UlvoImageSdk::Metadata::from_xml(text.data(), text.size(), out);
        ASSERT_FALSE(sdk) << text;
        try {
            fromXml<LookDescriptor>(text);
            FAIL() << "accepted: " << text;
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::UNKNOWN_ERROR);
            EXPECT_STREQ(e.message(), sdk.msg());
        }
    }
}

TEST(XmlForm, ElementOfAnotherRecordFailsInItsConversion)
{
    const std::string xml = toXml(filledLook(2, 0));
    try {
        // The XML itself parses, so the mismatch shows only when the element is turned into a
        // record and a property is missing.
        fromXml<UlvoRawFrameCaptureSet>(xml);
        FAIL() << "accepted";
    } catch (const UlvoImageSdk::Result& r) {
        EXPECT_STREQ(r.msg(), "Element 'lookDescriptor' doesn't have 'exposureIndex' property value set.");
    }
}

} // namespace
