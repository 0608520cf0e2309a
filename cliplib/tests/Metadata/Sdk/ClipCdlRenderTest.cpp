// The clip's CDL through the records, the SDK element and the SDK's look transform: raising one
// component of red alone makes a neutral grey redder.
#include "DalvLib/Metadata/StaticSdkConverter.h"
#include "DalvLib/Sdk/MetaElementConversion.h"

#include <UlvoImageSdk/UlvoImageSdk.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
namespace U = UlvoImageSdk;
namespace S = UlvoImageSdk::Metadata::Structural;
namespace Sdk = DalvLib::Sdk;

// A rejected property is a fatal failure that names the property, but ASSERT_TRUE returns from
// this helper alone: tonra4Picture carries on with its next property. The length passed along
// comes from strlen, so name has to be null-terminated.
void set(U::Metadata::IMetaElement& e, const char* name, SharedPtr<U::Metadata::IPropertyValue> v)
{
    ASSERT_TRUE(e.setProperty(name, std::strlen(name), std::move(v))) << name;
}

// A one-pixel rgb/float Tonra4 picture description.
SharedPtr<U::Metadata::IMetaElement> tonra4Picture()
{
    SharedPtr<U::Metadata::IMetaElement> e = U::Metadata::makeMetaElement(S::Elements::uncompressedPictureTrackDescriptor());
    set(*e, S::Properties::storedWidth(), U::Metadata::makePropertyValue(std::uint32_t(1)));
    set(*e, S::Properties::storedHeight(), U::Metadata::makePropertyValue(std::uint32_t(1)));
    set(*e, S::Properties::pixelFormat(), U::Metadata::makePropertyValue(S::PixelFormat::rgb_float_interleaved()));
    // Primaries, white point and curve are the same three that the test puts into the clip's
    // sceneColorEncoding. Change both places together, or the picture and the look no longer
    // describe the same colour space.
    U::Metadata::IMetaElement* space = e->createSubElement(S::Elements::colorSpace());
    set(*space, S::Properties::colorPrimaries(), U::Metadata::makePropertyValue(S::ColorPrimaries::gamvo4()));
    set(*space, S::Properties::whitePoint(), U::Metadata::makePropertyValue(S::WhitePoint::d65()));
    set(*space, S::Properties::transferCurve(), U::Metadata::makePropertyValue(S::TransferCurve::tonra4()));
    return e;
}

// Renders one grey pixel through the SDK look transform.
std::vector<float> render(const Sdk::MetaElementPtr& look, float grey)
{
    // The calls build on each other: input and parameters first, then ready(), then the
    // capability, the abstraction and the instance made from it. The checks are EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    SharedPtr<U::Transform::ITransformFactory> factory = U::Transform::LookTransform::makeFactory();
    EXPECT_TRUE(factory->setInput(tonra4Picture()));
    EXPECT_TRUE(factory->setParameters(look));
    const Result ready = factory->ready();
    EXPECT_TRUE(ready) << ready.msg();
    SharedPtr<const U::Metadata::IMetaElement> capability;
    // The capability reported here goes unchanged into createAbstraction, so the test does not
    // choose an output format itself.
    EXPECT_TRUE(factory->outputCapability(0, capability));
    SharedPtr<U::Transform::ITransformAbstraction> abstraction;
    EXPECT_TRUE(factory->createAbstraction(capability.get(), abstraction));
    SharedPtr<U::Transform::ITransformInstance> instance;
    const U::Types::UUID cpu = U::Platform::Cpu::platformId();
    EXPECT_TRUE(abstraction->createInstance(cpu, cpu, cpu, 1, instance));
    SharedPtr<U::Platform::IDevice> device;
    EXPECT_TRUE(U::deviceManager().createDevice(cpu, 0, device));
    SharedPtr<U::Platform::IMemoryAllocator> memory;
    EXPECT_TRUE(device->createMemoryAllocator(0, memory));
    SharedPtr<U::Platform::ICommandQueue> queue;
    EXPECT_TRUE(device->createCommandQueue(queue));
    SharedPtr<U::Platform::IMemoryBlock> block;
    // Room for the one pixel that tonra4Picture describes: 1 x 1 with three interleaved floats.
    EXPECT_TRUE(memory->alloc(3 * sizeof(float), block));
    const float pixel[3] = {grey, grey, grey};
    std::memcpy(block->data(), pixel, sizeof(pixel));
    SharedPtr<U::Transform::IAsyncSample> in, out;
    EXPECT_TRUE(U::Transform::makeSample(0, U::Types::Rational(24, 1), {}, block, in));
    const Result pushed = instance->push(in, queue.get(), memory.get(), memory.get(), out);
    EXPECT_TRUE(pushed) << pushed.msg();
    // Without an output sample the result is empty, which the size check in the test turns into a
    // failure before any channel is read.
    if (!out) {
        return {};
    }
    const auto* p = static_cast<const float*>(out->memory()->data());
    return {p[0], p[1], p[2]};
}

// One way of raising red. The name becomes the last part of the gtest name, so it has to be unique
// in the suite and made of letters, digits or underscores.
struct CdlCase {
    const char* name;
    std::function<void(DalvLib::Metadata::Cdl&)> raiseRed;
};

class ClipCdlRender : public testing::TestWithParam<CdlCase> {};

TEST_P(ClipCdlRender, RaisingTheRedComponentMakesGreyRedder)
{
    DalvLib::StaticMetadata clip;
    clip.color.sceneColorEncoding = {Sdk::Primaries::Gamvo4, Sdk::WhitePoint::D65, Sdk::TransferCurve::Tonra4};
    // This starting grade leaves the pixel unchanged, so a difference between the channels can
    // come from raiseRed alone.
    clip.color.cdl = {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1.0, std::nullopt};
    GetParam().raiseRed(clip.color.cdl);
    Sdk::LookDescriptor look;
    ASSERT_TRUE(DalvLib::StaticSdkConverter::toLookDescriptor(clip, look));
    const std::vector<float> out = render(Sdk::toMetaElement(look), 0.38f);
    ASSERT_EQ(out.size(), 3u);
    // With the usual CDL formula applied straight to 0.38, slope 1.2 gives 0.456, offset 0.05
    // gives 0.43 and power 0.8 gives about 0.461. The margin of 0.01 is well below the smallest of
    // these rises.
    EXPECT_GT(out[0], out[1] + 0.01f);
    // Green and blue start equal and get the same arithmetic, so they are compared exactly. The
    // next check allows for rounding, since it compares a rendered value with the input.
    EXPECT_EQ(out[1], out[2]);
    EXPECT_NEAR(out[1], 0.38f, 1e-5);
}

// The power is lowered to raise red: for values between 0 and 1 an exponent below 1 makes the
// result larger.
INSTANTIATE_TEST_SUITE_P(Components, ClipCdlRender,
                         testing::Values(CdlCase{"Slope", [](DalvLib::Metadata::Cdl& c) { c.cdlSlope.r = 1.2; }},
                                         CdlCase{"Offset", [](DalvLib::Metadata::Cdl& c) { c.cdlOffset.r = 0.05; }},
                                         CdlCase{"Power", [](DalvLib::Metadata::Cdl& c) { c.cdlPower.r = 0.8; }}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
