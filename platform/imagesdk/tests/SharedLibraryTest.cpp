/*
 * Exercises the library as a loaded shared object, from its mapped file name to a complete
 * conversion. The metadata test sends an element through XML and back and catches a Result by its
 * type. The last test opens its own session, builds a converter from descriptor and parameters,
 * and pushes two float pixels through it on the CPU.
 */
#include "UlvoImageSdk/UlvoImageSdk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

TEST(SharedLibrary, IsLoadedUnderItsSoname)
{
    // Linux lists the files mapped into the process here, so a program with the library linked in
    // statically would not show the name.
    std::ifstream maps("/proc/self/maps");
    bool found = false;
    for (std::string line; std::getline(maps, line);) {
        // The match is on part of the line, so a longer file name that starts with this one, such
        // as one ending in .so.9.0.1, counts too.
        found = found || line.find("libUlvoImageSdk.so.9") != std::string::npos;
    }
    EXPECT_TRUE(found);
    EXPECT_STREQ(UlvoImageSdk::versionString(), "9.0.1");
}

TEST(SharedLibrary, ExportsTheSurface)
{
    using namespace UlvoImageSdk::Metadata;
    UlvoImageSdk::SharedPtr<IMetaElement> e = makeMetaElement(Structural::Elements::colorSpace());
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->setProperty("p", 1, makePropertyValue(std::uint32_t(3))));
    // The text is passed on by pointer and size, and the tag read back below shows that the
    // element survived the round trip.
    const UlvoImageSdk::Types::StringWrapper xml = to_xml(*e, false);
    UlvoImageSdk::SharedPtr<IMetaElement> back;
    ASSERT_TRUE(from_xml(xml.data(), xml.size(), back));
    EXPECT_STREQ(back->tag(), "colorSpace");
    EXPECT_NE(Reflect::metaDescriptor(UlvoImageSdk::Look::Elements::lookDescriptor()), nullptr);
    // A Result thrown in here is caught as the library's type.
    try {
        throw UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::NoData, "none");
    } catch (const UlvoImageSdk::Result& r) {
        EXPECT_EQ(r.code(), UlvoImageSdk::ErrorCode::NoData);
    }
}

TEST(SharedLibrary, ExportsDevicesExecutorsAndTheConverter)
{
    using namespace UlvoImageSdk;
    ASSERT_TRUE(initialize(nullptr, 0, {}, "shared library test"));
    EXPECT_TRUE(deviceManager().isPlatformAvailable(Platform::Metal::platformId()));
    SharedPtr<Platform::IDevice> cpu;
    ASSERT_TRUE(deviceManager().createDevice(Platform::Cpu::platformId(), 0, cpu));
    SharedPtr<Platform::ICommandQueue> queue;
    ASSERT_TRUE(cpu->createCommandQueue(queue));
    SharedPtr<Platform::IMemoryAllocator> memory;
    ASSERT_TRUE(cpu->createMemoryAllocator(0, memory));
    EXPECT_TRUE(Threading::makeTaskExecutor(2));

    namespace S = Metadata::Structural;
    SharedPtr<Metadata::IMetaElement> input = Metadata::makeMetaElement(S::Elements::uncompressedPictureTrackDescriptor());
    const auto set = [](Metadata::IMetaElement& e, const char* name, SharedPtr<Metadata::IPropertyValue> v) {
        ASSERT_TRUE(e.setProperty(name, std::strlen(name), std::move(v)));
    };
    set(*input, S::Properties::storedWidth(), Metadata::makePropertyValue(std::uint32_t(2)));
    set(*input, S::Properties::storedHeight(), Metadata::makePropertyValue(std::uint32_t(1)));
    set(*input, S::Properties::pixelFormat(), Metadata::makePropertyValue(S::PixelFormat::monochrome_float()));
    SharedPtr<Metadata::IMetaElement> parameters =
        Metadata::makeMetaElement(Transform::PixelFormatConverter::Elements::pixelFormatConverterParameters());
    set(*parameters, Transform::PixelFormatConverter::Properties::targetPixelFormat(),
        Metadata::makePropertyValue(S::PixelFormat::monochrome_ushort()));
    SharedPtr<Transform::ITransformFactory> factory = Transform::PixelFormatConverter::makeFactory();
    // The steps build on one another: input and parameters go in first, the capability at index 0
    // then selects the abstraction, and the abstraction makes the instance that does the work.
    ASSERT_TRUE(factory->setInput(input));
    ASSERT_TRUE(factory->setParameters(parameters));
    SharedPtr<const Metadata::IMetaElement> capability;
    ASSERT_TRUE(factory->outputCapability(0, capability));
    SharedPtr<Transform::ITransformAbstraction> abstraction;
    ASSERT_TRUE(factory->createAbstraction(capability.get(), abstraction));
    SharedPtr<Transform::ITransformInstance> instance;
    const Types::UUID c = Platform::Cpu::platformId();
    ASSERT_TRUE(abstraction->createInstance(c, c, c, 1, instance));
    SharedPtr<Platform::IMemoryBlock> block;
    // Two pixels of one 4-byte float, for the 2 by 1 picture described above, take 8 bytes.
    ASSERT_TRUE(memory->alloc(8, block));
    const float values[2] = {1.0f, 0.5f};
    std::memcpy(block->data(), values, 8);
    SharedPtr<Transform::IAsyncSample> in, out;
    ASSERT_TRUE(Transform::makeSample(0, Types::Rational(24, 1), {}, block, in));
    ASSERT_TRUE(instance->push(in, queue.get(), memory.get(), memory.get(), out));
    const auto* codes = static_cast<const std::uint16_t*>(out->memory()->data());
    // Full scale maps 1.0 to 65535. For 0.5 the product is 32767.5, which is expected to round up
    // to 32768 rather than be cut to 32767.
    EXPECT_EQ(codes[0], 65535);
    EXPECT_EQ(codes[1], 32768);
    uninitialize();
}

} // namespace
