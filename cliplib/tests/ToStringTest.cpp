/*
 * Tests the conversion of enumerations to text and back, including the exact messages for values
 * that have no counterpart. The two enumeration tests differ in their error wording: one group
 * names the enumeration type, the other starts with a common "ToString() fails" prefix in both
 * directions. The last test covers the generic specialisations, which convert but also log an
 * error, caught here by a listener.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/ToString.h"

#include <gtest/gtest.h>

using namespace DalvLib;

namespace {

// Returns the message of the ErrorValue thrown by f, or an empty string if nothing was thrown, so
// a comparison with a real message fails when the call succeeds.
template <typename F>
std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_VALUE);
        return e.message();
    }
    return "";
}

TEST(ToString, TableEnumerations)
{
    EXPECT_EQ(ToString(Platform::CPU), "cpu");
    EXPECT_EQ(ToString(Platform::CUDA), "cuda");
    EXPECT_EQ(fromString<Platform>("metal"), Platform::Metal);
    // Text is matched with its case: "metal" is accepted just above, "Metal" is not.
    EXPECT_EQ(errorOf([] { fromString<Platform>("Metal"); }), "Invalid enum value string Metal for Platform");
    // The cast makes a value without an enumerator; the message then gives its number, as there is
    // no name to print.
    EXPECT_EQ(errorOf([] { ToString(static_cast<Platform>(7)); }), "Invalid enum value 7 for Platform");
    EXPECT_EQ(ToString(PictureEssenceDescriptorType::Ulvocore), "ulvocore");
    EXPECT_EQ(fromString<DataType>("f16"), DataType::F16);
    EXPECT_EQ(ToString(ExrCompression::DwabLossy), "exr_dwab_lossy");
    EXPECT_EQ(fromString<ExrCompression>("exr_piz"), ExrCompression::Piz);
}

TEST(ToString, JsonEnumerations)
{
    // This value gives the text "null" without an exception, whereas the VideoCodec value 10 below
    // throws.
    EXPECT_EQ(ToString(static_cast<PixelFormat>(12)), "null");
    EXPECT_EQ(fromString<PixelFormat>("rgb/float/interleaved"), PixelFormat::RgbFloatInterleaved);
    EXPECT_EQ(ToString(Metadata::ImageChecksumType::CRC32C), "CRC32C");
    EXPECT_EQ(fromString<Metadata::ImageChecksumType>("none"), Metadata::ImageChecksumType::None);
    EXPECT_EQ(ToString(Metadata::VideoCodec::UlvorawVrx), "ULVORAW VRX");
    EXPECT_EQ(errorOf([] { ToString(static_cast<Metadata::VideoCodec>(10)); }),
              "ToString() fails for invalid value: Unknown VideoCodec value: 10");
    EXPECT_EQ(errorOf([] { fromString<Metadata::FrameLayout>("progressive"); }),
              "ToString() fails for invalid value: Input JSON does not conform to schema!");
    EXPECT_EQ(errorOf([] { fromString<Mxf::CodingEquations>("abc"); }),
              "ToString() fails for invalid value: Invalid string value for Mxf::CodingEquations: \"abc\"");
    EXPECT_EQ(ToString(Mxf::CodingEquations::ITU2020NCL), "ITU-R BT.2020 Non-Constant Luminance Coding Equations");
    EXPECT_EQ(fromString<Metadata::The3DLutDrtType>("Custom"), Metadata::The3DLutDrtType::Custom);
    EXPECT_EQ(ToString(Metadata::FrameLineRectangleUsageType::Aux), "aux");
    EXPECT_EQ(ToString(Metadata::LensScaleRawEncoderSource::DRUVO), "DRUVO");
    EXPECT_EQ(ToString(Metadata::ImageProcessingModel::ImageProcessingGen2), "ImageProcessingGen2");
}

// Stores level and message at the same index, and copies the text so that it can be read after the
// log call has returned.
class CapturingListener : public ILogListener {
public:
    void log(LogLevel level, const char* message, const char*, std::int32_t) override
    {
        levels.push_back(level);
        messages.emplace_back(message);
    }
    std::vector<LogLevel> levels;
    std::vector<std::string> messages;
};

TEST(ToString, GenericSpecialisationsLogAndConvert)
{
    CapturingListener listener;
    // The listener is a local object, so it has to be unregistered before the test ends. An ASSERT
    // returns from the test on failure, which is why the first one stands after the reset.
    setLogListener(&listener);
    EXPECT_EQ(fromString<std::string>("x"), "x");
    // The leading blank is skipped, not rejected.
    EXPECT_EQ(fromString<unsigned int>(" 42"), 42u);
    EXPECT_FLOAT_EQ(fromString<float>("1.5"), 1.5f);
    resetLogListener();
    // Three conversions, one message each.
    ASSERT_EQ(listener.messages.size(), 3u);
    EXPECT_EQ(listener.levels[0], LogLevel::Error);
    EXPECT_EQ(listener.messages[0],
              "[DalvLib] std::string fromString(std::string_view) should not be called, only needed for linker. "
              "Converted string: x");
    // The error here is a standard exception, not an ErrorValue, so errorOf would not catch it.
    EXPECT_THROW(fromString<unsigned int>("x"), std::invalid_argument);
}

} // namespace
