/*
 * Builds descriptor elements for test clips and runs single frames through a decoder on the CPU. A
 * test fills a RawClip or CoreClip, turns it into an element tree, and hands that to decode with a
 * factory. Decode sets the input, then the parameters, then goes through instanceOf and push,
 * which share the device, allocator and queue made in SetUp. Errors on this path become test
 * failures, and the returned floats are then empty.
 */
#include "DecoderTestSupport.h"

#include <cstring>

namespace SdkTest {

using namespace UlvoImageSdk;
namespace S = Metadata::Structural;
using Metadata::IMetaElement;

// ASSERT_TRUE can only be used in a function returning void, and a failure leaves just this
// helper. The caller goes on to its next property, so one bad name fails the test without stopping
// the build-up of the element.
void setU32(IMetaElement& e, const char* name, std::uint32_t v)
{
    ASSERT_TRUE(e.setProperty(name, std::strlen(name), Metadata::makePropertyValue(v)));
}
void setText(IMetaElement& e, const char* name, const char* text)
{
    ASSERT_TRUE(e.setProperty(name, std::strlen(name), Metadata::makePropertyValue(text)));
}
void setFloat(IMetaElement& e, const char* name, float v)
{
    ASSERT_TRUE(e.setProperty(name, std::strlen(name), Metadata::makePropertyValue(v)));
}
void setBool(IMetaElement& e, const char* name, bool v)
{
    ASSERT_TRUE(e.setProperty(name, std::strlen(name), Metadata::makePropertyValue(v)));
}

namespace {

// Sampled and display areas both equal the stored size with zero offsets, so a 64 by 32 clip has
// nothing cropped. A test that needs cropping must overwrite these properties on the returned
// element.
void geometry(IMetaElement& e, std::uint32_t w, std::uint32_t h)
{
    setU32(e, S::Properties::storedWidth(), w);
    setU32(e, S::Properties::storedHeight(), h);
    for (const char* n : {S::Properties::sampledXOffset(), S::Properties::sampledYOffset(), S::Properties::displayXOffset(),
                          S::Properties::displayYOffset(), S::Properties::clipStartFrameNumber()}) {
        setU32(e, n, 0);
    }
    setU32(e, S::Properties::sampledWidth(), w);
    setU32(e, S::Properties::sampledHeight(), h);
    setU32(e, S::Properties::displayWidth(), w);
    setU32(e, S::Properties::displayHeight(), h);
    setText(e, S::Properties::sensorName(), "TEST");
}

// The primaries follow from the curve, so a clip names only one of the two: "Tonra3" gives Gamvo3,
// and any other string, even a misspelt one, gives Gamvo4.
void colourSpace(IMetaElement& e, const std::string& curve)
{
    IMetaElement* space = e.createSubElement(S::Elements::colorSpace());
    setText(*space, S::Properties::colorPrimaries(), curve == "Tonra3" ? "Gamvo3" : "Gamvo4");
    setText(*space, S::Properties::whitePoint(), "D65");
    setText(*space, S::Properties::transferCurve(), curve.c_str());
}

} // namespace

ElementPtr rawDescriptor(const RawClip& c)
{
    ElementPtr e = Metadata::makeMetaElement(S::Elements::ulvoRawPictureTrackDescriptor());
    geometry(*e, c.width, c.height);
    setText(*e, S::Properties::imageProcessingModel(), c.model.c_str());
    setText(*e, S::Properties::pictureEssenceCoding(), c.coding.c_str());
    // The flag changes only this packing text. The coding string above is passed through as given,
    // so a test that sets words16 must also pick a coding that fits it.
    setText(*e, S::Properties::bitPackingType(), c.words16 ? "unpacked_LSB_16bit" : "packed");
    setText(*e, S::Properties::colorFilterArrayLayout(), c.cfa.c_str());
    setText(*e, S::Properties::colorimetricDataSet(), c.colorimetricDataSet.c_str());
    setU32(*e, S::Properties::exposureIndex(), 800);
    colourSpace(*e, c.curve);
    return e;
}

ElementPtr coreDescriptor(const CoreClip& c)
{
    ElementPtr e = Metadata::makeMetaElement(S::Elements::ulvoCorePictureTrackDescriptor());
    geometry(*e, c.width, c.height);
    setText(*e, S::Properties::imageProcessingModel(), "ImageProcessingGen3");
    setText(*e, S::Properties::colorimetricDataSet(), "K4RevA");
    setU32(*e, S::Properties::maxSampleValue(), 4095);
    // The base image repeats the stored size with zero offsets, so the base and full picture areas
    // agree for any width and height.
    setU32(*e, S::Properties::baseImageStoredWidth(), c.width);
    setU32(*e, S::Properties::baseImageStoredHeight(), c.height);
    setU32(*e, S::Properties::baseImageSampledXOffset(), 0);
    setU32(*e, S::Properties::baseImageSampledYOffset(), 0);
    setU32(*e, S::Properties::baseImageSampledWidth(), c.width);
    setU32(*e, S::Properties::baseImageSampledHeight(), c.height);
    setU32(*e, S::Properties::exposureIndex(), 800);
    colourSpace(*e, c.curve);
    IMetaElement* texture = e->createSubElement(S::Elements::textureGen2());
    setBool(*texture, S::Properties::temporalProcessingApplied(), !c.temporal);
    return e;
}

ElementPtr parameters(const char* tag) { return Metadata::makeMetaElement(tag); }

IMetaElement& child(IMetaElement& e, const char* tag)
{
    // Looks up the first sub-element with the tag and creates one only if there is none. Repeated
    // calls therefore reach the same element, and nested calls build a path step by step without
    // duplicates.
    IMetaElement* c = e.findSubElement(tag, 0);
    return c ? *c : *e.createSubElement(tag);
}

// The base class goes first because the device manager is used right after it. The allocator and
// queue both come from the device, so a failed assertion returns before a null device is used, and
// GoogleTest then skips the test body.
void DecoderSession::SetUp()
{
    SdkSession::SetUp();
    ASSERT_TRUE(deviceManager().createDevice(Platform::Cpu::platformId(), 0, cpu));
    ASSERT_TRUE(cpu->createMemoryAllocator(0, memory));
    ASSERT_TRUE(cpu->createCommandQueue(queue));
}

SharedPtr<Transform::ITransformInstance> DecoderSession::instanceOf(Transform::ITransformFactory& f,
                                                                    std::uint64_t clipDuration)
{
    // A factory that is not ready reports its reason here. The checks are EXPECT because this
    // function returns a value, so later steps still run and add their own failures.
    const Result ready = f.ready();
    EXPECT_TRUE(ready) << ready.msg();
    SharedPtr<const IMetaElement> capability;
    EXPECT_TRUE(f.outputCapability(0, capability));
    SharedPtr<Transform::ITransformAbstraction> abstraction;
    EXPECT_TRUE(f.createAbstraction(capability.get(), abstraction));
    SharedPtr<Transform::ITransformInstance> instance;
    // Without an abstraction the instance stays null, which callers must check for. All three
    // platform ids are the CPU, matching the CPU queue and allocators that push hands over.
    if (abstraction) {
        EXPECT_TRUE(abstraction->createInstance(Platform::Cpu::platformId(), Platform::Cpu::platformId(),
                                                Platform::Cpu::platformId(), clipDuration, instance));
    }
    return instance;
}

Result DecoderSession::push(Transform::ITransformInstance& instance, const std::vector<std::uint8_t>& bytes,
                            std::uint64_t frame, std::vector<float>& out, ElementPtr metadata)
{
    // Cleared first, so a failure or a push without output can't leave an earlier frame's values
    // in the caller's vector.
    out.clear();
    SharedPtr<Platform::IMemoryBlock> block;
    // An empty frame still asks for one byte, so the decoder gets a real block instead of the
    // allocator seeing a zero size. The copy below is skipped then, since memcpy must not be given
    // the null pointer an empty vector may hold.
    if (Result r = memory->alloc(std::max<std::size_t>(1, bytes.size()), block); !r) {
        return r;
    }
    if (!bytes.empty()) {
        std::memcpy(block->data(), bytes.data(), bytes.size());
    }
    // The allocator may round up; the block must show exactly the frame's bytes.
    SharedPtr<Transform::IAsyncSample> sample, result;
    SharedPtr<const IMetaElement> meta = metadata;
    if (Result r = Transform::makeSample(frame, Types::Rational(24, 1), meta, block, sample); !r) {
        return r;
    }
    if (Result r = instance.push(sample, queue.get(), memory.get(), memory.get(), result); !r) {
        return r;
    }
    // A push may succeed without a result, in which case out stays empty and the call still
    // returns success. Otherwise the size in bytes is divided by four, so 48 bytes become 12
    // floats.
    if (result) {
        const auto* p = static_cast<const float*>(result->memory()->data());
        out.assign(p, p + result->memory()->size() / sizeof(float));
    }
    return Result::success();
}

std::vector<float> DecoderSession::decode(SharedPtr<Transform::ITransformFactory> f, ElementPtr input, ElementPtr params,
                                          const std::vector<std::uint8_t>& bytes)
{
    // Input and parameters have to be set before instanceOf asks the factory whether it is ready.
    // Null params leave setParameters uncalled.
    EXPECT_TRUE(f->setInput(input));
    if (params) {
        const Result r = f->setParameters(params);
        EXPECT_TRUE(r) << r.msg();
    }
    SharedPtr<Transform::ITransformInstance> instance = instanceOf(*f);
    std::vector<float> out;
    if (!instance) {
        return out;
    }
    const Result r = push(*instance, bytes, 0, out);
    EXPECT_TRUE(r) << r.msg();
    return out;
}

} // namespace SdkTest
