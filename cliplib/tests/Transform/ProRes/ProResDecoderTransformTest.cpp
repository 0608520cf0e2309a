/*
 * Drives the CPU ProRes transform from factory to abstraction to instance, then compares the
 * images it produces byte for byte with the platform decoder's. Frames come from the platform
 * encoder or from ffmpeg, are wrapped with a picture track descriptor into a sample, and are
 * pushed with an allocator that can be told to refuse or to give blocks of the wrong size. The
 * tests also pin down how failures are reported: some calls return a Result, others throw an
 * ErrorValue. Decoder settings are shared state reached through free functions, so a test that
 * changes them does so inside a scope that restores them.
 */
#include "Input/ProResDecoder/ProResDecoderApple.h"
#include "Output/ProResEncoder/ProResEncoderApple.h"

#include "../../ProRes/Y416Scene.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Metadata/Sdk/PropertyAccess.h"
#include "DalvLib/Sdk/OwnNames.h"
#include "DalvLib/ToString.h"
#include "DalvLib/Transform/ProResDecoder/ProResDecoderCpu.h"
#include "DalvLib/Transform/ProResDecoder/ProResDecoderFactory.h"

#include <UlvoImageSdk/Names.h>
#include <UlvoImageSdk/Platform.h>
#include <VideoToolbox/VideoToolbox.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace DalvLib::Sdk::ProResDecoder {
namespace {

using Metadata::VideoCodec;
using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Types::UUID;
using UlvoImageSdk::Metadata::IMetaElement;
using UlvoImageSdk::Platform::IMemoryAllocator;
using UlvoImageSdk::Platform::IMemoryBlock;
using UlvoImageSdk::Transform::IAsyncSample;
using UlvoImageSdk::Transform::ITransformAbstraction;
using UlvoImageSdk::Transform::ITransformAbstractionSequence;
using UlvoImageSdk::Transform::ITransformInstance;
namespace P = UlvoImageSdk::Platform;
namespace Names = UlvoImageSdk::Metadata::Structural;

template <typename T>
T read(const IMetaElement& e, const char* name)
{
    // The metadata interface takes a name and its length, so the length is measured here and
    // callers can pass the plain C string constants.
    return UlvoImageSdk::Metadata::getPropertyValue<T>(e, name, std::strlen(name));
}

bool has(const IMetaElement& e, const char* name) { return e.property(name, std::strlen(name)) != nullptr; }

// A ProRes clip's picture track descriptor: the codec's display text and a stored size.
SharedPtr<IMetaElement> descriptor(const std::string& codec, std::uint32_t width, std::uint32_t height)
{
    using UlvoImageSdk::Metadata::makePropertyValue;
    auto element = UlvoImageSdk::Metadata::makeMetaElement(Elements::videoPictureTrackDescriptor());
    // The name length is given without the terminating null, matching the lookups in read() and
    // has().
    const auto set = [&](const char* name, SharedPtr<UlvoImageSdk::Metadata::IPropertyValue> value) {
        element->setProperty(name, std::strlen(name), std::move(value));
    };
    set(Properties::videoCodec(), makePropertyValue(codec.c_str()));
    set(Names::Properties::storedWidth(), makePropertyValue(width));
    set(Names::Properties::storedHeight(), makePropertyValue(height));
    return element;
}

// Goes through the codec's display text, for example "Apple ProRes 422 HQ". The string overload
// stays available for texts that name no ProRes codec, as the refusal tests need.
SharedPtr<IMetaElement> descriptor(VideoCodec codec, std::uint32_t width, std::uint32_t height)
{
    return descriptor(ToString(codec), width, height);
}

// A host block over a vector of its own.
class VectorBlock final : public IMemoryBlock {
public:
    // The vector is zero-filled, so bytes that nobody writes read as 0.
    explicit VectorBlock(std::uint64_t size) : mBytes(size) {}
    // Deletes itself, so a block has to be created with new, as newBlock() does; one on the stack
    // would break here.
    void release() override { delete this; }
    UUID interfaceId() const override { return defaultInterfaceId(); }
    UUID platformId() const override { return P::Cpu::platformId(); }
    std::uint64_t size() const override { return mBytes.size(); }
    void* data() override { return mBytes.data(); }
    const void* data() const override { return mBytes.data(); }
    void* nativeHandle(const UUID&) const override { return nullptr; }

private:
    std::vector<std::uint8_t> mBytes;
};

SharedPtr<IMemoryBlock> newBlock(std::uint64_t size) { return SharedPtr<IMemoryBlock>(new VectorBlock(size)); }

// Host blocks of exactly the size asked for, or `extra` bytes more, or `short_` bytes fewer; or a refusal.
class TestAllocator final : public IMemoryAllocator {
public:
    // Does nothing because the tests keep their allocators on the stack; deleting here would free
    // a local variable.
    void release() override {}
    UUID interfaceId() const override { return defaultInterfaceId(); }
    UUID platformId() const override { return P::Cpu::platformId(); }
    // Records the requested size, not the size handed out, so a test can check the request even
    // when extra or shortBy alters the block. A refusal returns before that and leaves both asked
    // and block untouched.
    Result alloc(std::uint64_t size, SharedPtr<IMemoryBlock>& block) override
    {
        if (refuse)
            return Result(ErrorCode::OutOfMemory, "test allocator: refused");
        asked = size;
        // With a request of 16384 bytes, extra = 1000 gives 17384 and shortBy = 1 gives 16383. The
        // arithmetic is unsigned, so shortBy must not exceed size + extra.
        block = newBlock(size + extra - shortBy);
        return Result::success();
    }
    // The alignment is ignored; the block has whatever alignment the vector's storage has.
    Result allocAligned(std::uint64_t size, std::uint64_t, SharedPtr<IMemoryBlock>& block) override
    {
        return alloc(size, block);
    }
    // Pitched requests are refused, so a push that succeeds with this allocator did not depend on
    // getting a pitched block.
    Result allocPitched(std::uint64_t, std::uint64_t, std::uint64_t&, SharedPtr<IMemoryBlock>&) override
    {
        return Result(ErrorCode::Unsupported, "no pitched blocks");
    }
    Result allocPitchedWithOffset(std::uint64_t, std::uint64_t, std::uint64_t&, std::uint64_t&,
                                  SharedPtr<IMemoryBlock>&) override
    {
        return Result(ErrorCode::Unsupported, "no pitched blocks");
    }
    // Nothing to do: each block owns its bytes and gives them up in its own release().
    Result free(SharedPtr<IMemoryBlock>) override { return Result::success(); }
    Result releaseCache() override { return Result::success(); }

    bool refuse = false;
    std::uint64_t extra = 0;
    std::uint64_t shortBy = 0;
    // Stays 0 until a request is granted, which lets a test show that decoding failed before any
    // output memory was obtained.
    std::uint64_t asked = 0;
};

// Copies the frame into a block of its own, so the sample does not depend on the caller's vector.
// Frame number 7 and rate 25/1 are arbitrary markers that the ffmpeg test looks for on the output
// sample.
SharedPtr<IAsyncSample> sampleOf(const std::vector<std::uint8_t>& frame, SharedPtr<const IMetaElement> metadata,
                                 std::uint64_t frameNumber = 7)
{
    SharedPtr<IMemoryBlock> block = newBlock(frame.size());
    std::memcpy(block->data(), frame.data(), frame.size());
    SharedPtr<IAsyncSample> sample;
    EXPECT_TRUE(UlvoImageSdk::Transform::makeSample(frameNumber, UlvoImageSdk::Types::Rational(25, 1), std::move(metadata),
                                                    std::move(block), sample));
    return sample;
}

// The constructor itself checks the codec and throws when it does not accept it, so this call can
// throw.
SharedPtr<ProResDecoderCpu> makeInstance(const IMetaElement& d) { return SharedPtr<ProResDecoderCpu>(new ProResDecoderCpu(d)); }

// Makes one coded frame from the synthetic scene. The source rows are tightly packed at 8 bytes a
// pixel, four 16-bit components, hence width * 8 as the row size.
std::vector<std::uint8_t> encodeScene(VideoCodec codec, std::uint32_t width, std::uint32_t height)
{
    Output::ProResEncoderApple encoder(codec);
    std::vector<std::uint8_t> image = DalvTest::y416Scene(width, height, 0);
    const HostMemBlock block(image.data(), image.size());
    const ByteView<const std::uint8_t> coded = encoder.encode(std::int32_t(width), std::int32_t(height), width * 8, block);
    // The encoder returns a view, not an owning buffer, so the bytes are copied out while the
    // encoder is still alive.
    return {coded.ptr, coded.ptr + coded.size};
}

// The platform decoder's own image of a frame.
std::vector<std::uint8_t> appleDecode(VideoCodec codec, std::uint32_t width, std::uint32_t height,
                                      std::vector<std::uint8_t>& frame)
{
    Input::ProResDecoderApple decoder(codec);
    const ByteView<const std::uint8_t> image =
        decoder.decode(std::int32_t(width), std::int32_t(height), HostMemBlock(frame.data(), frame.size()));
    // Copied for the same reason as in encodeScene(): the view must not outlive the local decoder.
    // The size includes any padding at the row ends, so comparisons with it cover the pitch too.
    return {image.ptr, image.ptr + image.size};
}

// Keeps the returned Result together with the output sample, so a test can check that a failed
// push left the output empty.
struct Pushed {
    Result result = Result::success();
    SharedPtr<IAsyncSample> output;
};

// Pushes one frame through the instance with a fresh sample. An ErrorValue thrown by the decoder
// is not caught here; it reaches the test, while allocation failures arrive in the result field.
Pushed push(ProResDecoderCpu& instance, const std::vector<std::uint8_t>& frame, SharedPtr<const IMetaElement> metadata,
            IMemoryAllocator& allocator)
{
    Pushed p;
    p.result = instance.push(sampleOf(frame, std::move(metadata)), nullptr, &allocator, nullptr, p.output);
    return p;
}

// Copies the whole block, including bytes beyond the image when the allocator gave more than was
// asked.
std::vector<std::uint8_t> bytesOf(const IMemoryBlock& block)
{
    const auto* bytes = static_cast<const std::uint8_t*>(block.data());
    return {bytes, bytes + block.size()};
}

// Changes the decoder settings for the length of a scope. The old settings are saved in the
// initializer list, before the constructor body installs the new ones, and the destructor puts
// them back even when an ASSERT leaves the test early.
class SettingsScope {
public:
    explicit SettingsScope(const DalvVTSettings& s) : mSaved(dalvVTSettings()) { dalvVTSetSettings(s); }
    ~SettingsScope() { dalvVTSetSettings(mSaved); }

private:
    DalvVTSettings mSaved;
};

// ---------------------------------------------------------------------------------------------
// Factory and abstraction.

SharedPtr<const IMetaElement> capabilityOf(UlvoImageSdk::Transform::ITransformFactory& factory)
{
    SharedPtr<const IMetaElement> capability;
    EXPECT_TRUE(factory.outputCapability(0, capability));
    return capability;
}

TEST(ProResDecoderFactory, OutputIsAnUncompressedAycbcrDescriptorWithoutTheCodec)
{
    const auto factory = makeFactory();
    const SharedPtr<const IMetaElement> input = descriptor(VideoCodec::AppleProRes422HQ, 1920, 1080);
    ASSERT_TRUE(factory->setInput(input));
    // Compares pointers: the factory must hand back the very descriptor it was given, not a copy.
    EXPECT_EQ(factory->input(), input.get());
    const SharedPtr<const IMetaElement> out = capabilityOf(*factory);
    ASSERT_TRUE(out);
    EXPECT_STREQ(out->tag(), "uncompressedPictureTrackDescriptor");
    EXPECT_EQ(read<std::string>(*out, Names::Properties::pixelFormat()), "aycbcr/ushort/interleaved");
    EXPECT_FALSE(has(*out, Properties::videoCodec()));
    EXPECT_EQ(read<std::uint32_t>(*out, Names::Properties::storedWidth()), 1920u);
    EXPECT_EQ(read<std::uint32_t>(*out, Names::Properties::storedHeight()), 1080u);
    // The input keeps its codec.
    EXPECT_EQ(read<std::string>(*input, Properties::videoCodec()), "Apple ProRes 422 HQ");
}

TEST(ProResDecoderFactory, AnswersBeforeAndAfterTheInput)
{
    const auto factory = makeFactory();
    EXPECT_EQ(factory->interfaceId(), UUID("fffa5b46-3f06-4411-b4de-73e24992917a"));
    const Result notReady = factory->ready();
    EXPECT_EQ(notReady.code(), ErrorCode::MissingData);
    EXPECT_STREQ(notReady.msg(), "Missing Metadata");
    // Without an input there are no capabilities, so even index 0 is an index error, with a
    // message different from the one for an index past the end.
    EXPECT_EQ(factory->outputCapabilityCount(), 0u);
    SharedPtr<const IMetaElement> capability;
    const Result none = factory->outputCapability(0, capability);
    EXPECT_EQ(none.code(), ErrorCode::Index);
    EXPECT_STREQ(none.msg(), "ProResDecoderFactory: No Metadata set");

    ASSERT_TRUE(factory->setInput(descriptor(VideoCodec::AppleProRes4444, 64, 32)));
    EXPECT_TRUE(factory->ready());
    EXPECT_EQ(factory->outputCapabilityCount(), 1u);
    const Result past = factory->outputCapability(1, capability);
    EXPECT_EQ(past.code(), ErrorCode::Index);
    EXPECT_STREQ(past.msg(), "ProResDecoderFactory: Index out of bounds");

    SharedPtr<ITransformAbstraction> abstraction;
    // The clone has the same content but is another object. The factory must reject it, so a
    // capability has to be one that the factory itself handed out.
    const SharedPtr<IMetaElement> copy = capabilityOf(*factory)->clone();
    EXPECT_STREQ(factory->createAbstraction(copy.get(), abstraction).msg(), "Invalid outputCapability");
    SharedPtr<ITransformAbstractionSequence> sequence;
    const SharedPtr<const IMetaElement> out = capabilityOf(*factory);
    ASSERT_TRUE(factory->createAbstractionSequence(out.get(), sequence));
    EXPECT_EQ(sequence->transformCount(), 1u);
    SharedPtr<const IMetaElement> produced;
    ASSERT_TRUE(sequence->transform(0, abstraction, produced));
    // The sequence returns the same capability object that it was created from, again checked by
    // pointer.
    EXPECT_EQ(produced.get(), out.get());
    EXPECT_EQ(abstraction->transformId(), UUID("d7241a79-3843-4301-a24f-51545c682672"));
    EXPECT_EQ(sequence->transform(1, abstraction, produced).code(), ErrorCode::Index);
}

// Runs the factory steps in the order they need: set the input, fetch capability 0, create the
// abstraction. The factory is released on return, so the abstraction has to work without it.
SharedPtr<ITransformAbstraction> abstractionOf(SharedPtr<const IMetaElement> input)
{
    const auto factory = makeFactory();
    EXPECT_TRUE(factory->setInput(std::move(input)));
    SharedPtr<ITransformAbstraction> abstraction;
    EXPECT_TRUE(factory->createAbstraction(capabilityOf(*factory).get(), abstraction));
    return abstraction;
}

TEST(ProResDecoderAbstraction, OffersTheCpuOnly)
{
    const auto abstraction = abstractionOf(descriptor(VideoCodec::AppleProRes422, 64, 32));
    ASSERT_EQ(abstraction->supportedPlatformCount(), 1u);
    EXPECT_EQ(abstraction->supportedPlatform(0), P::Cpu::platformId());
    EXPECT_TRUE(abstraction->isPlatformSupported(P::Cpu::platformId()));
    EXPECT_FALSE(abstraction->isPlatformSupported(P::Metal::platformId()));
    // Even input from the CPU to the CPU is answered with false here, although the CPU is the one
    // supported platform.
    EXPECT_FALSE(abstraction->acceptsInputFrom(P::Cpu::platformId(), P::Cpu::platformId()));
    EXPECT_FALSE(abstraction->acceptsInputFrom(P::Cpu::platformId(), P::Metal::platformId()));
    EXPECT_FALSE(abstraction->isTemporal());
    // A bad platform index throws instead of returning a Result, since the method returns the UUID
    // directly. The check on the source file shows that the error is raised in the shared base
    // class.
    try {
        abstraction->supportedPlatform(1);
        FAIL() << "index 1 accepted";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_ARGUMENT);
        EXPECT_STREQ(e.message(), "invalid supportedPlatformIndex: 1");
        EXPECT_NE(std::string(e.sourceFile()).find("Transform/DecoderTransform/DecoderAbstractionBase"), std::string::npos);
    }
    // Both decompressor factories are expected to throw, each with its own message; the transform
    // does its work through createInstance() instead.
    for (const bool gpu : {false, true}) {
        try {
            gpu ? abstraction->createGpuDecompressor() : abstraction->createCpuDecompressor();
            FAIL() << "decompressor made";
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::INVALID_STATE);
            EXPECT_STREQ(e.message(), gpu ? "GPU decompression not implemented" : "CPU decompression not implemented");
        }
    }
}

struct PlatformCase {
    const char* name;
    UUID input, processing, output;
};

TEST(ProResDecoderAbstraction, EveryPlatformMustBeTheCpu)
{
    const UUID cpu = P::Cpu::platformId(), metal = P::Metal::platformId();
    // Each row has at least one platform that is not the CPU. Taking input, processing and output
    // in turn shows that all three are checked, not just the processing platform.
    const std::vector<PlatformCase> cases = {
        {"metal processing", cpu, metal, cpu},
        {"metal processing and output", cpu, metal, metal},
        {"metal input", metal, cpu, cpu},
        {"metal output", cpu, cpu, metal},
    };
    const auto abstraction = abstractionOf(descriptor(VideoCodec::AppleProRes422, 64, 32));
    for (const PlatformCase& c : cases) {
        // A new empty pointer for each case, so the last check proves that a refused call did not
        // fill it.
        SharedPtr<ITransformInstance> instance;
        const Result r = abstraction->createInstance(c.input, c.processing, c.output, 1, instance);
        EXPECT_EQ(r.code(), ErrorCode::Unsupported) << c.name;
        EXPECT_STREQ(r.msg(), "ProResDecoder only supports Cpu platforms") << c.name;
        EXPECT_FALSE(instance) << c.name;
    }
    SharedPtr<ITransformInstance> instance;
    ASSERT_TRUE(abstraction->createInstance(cpu, cpu, cpu, 1, instance));
    EXPECT_EQ(instance->processingPlatform(), cpu);
    EXPECT_EQ(instance->outputBufferSize(), 0u);
    EXPECT_EQ(instance->latencyFrames(), 0u);
}

// The constructor throws on a codec it does not accept, but createInstance() must turn that into a
// failed Result with the same message. The factory and abstraction accept these descriptors; the
// refusal comes when the instance is made.
TEST(ProResDecoderAbstraction, CodecRefusalsBecomeResults)
{
    const UUID cpu = P::Cpu::platformId();
    SharedPtr<ITransformInstance> instance;
    const Result vrx = abstractionOf(descriptor("ULVORAW VRX", 64, 32))->createInstance(cpu, cpu, cpu, 1, instance);
    EXPECT_FALSE(vrx);
    EXPECT_STREQ(vrx.msg(), "Unexpected video codec value");
    EXPECT_FALSE(instance);

    // Covers a descriptor with no codec property at all, as opposed to one with an unsuitable
    // value.
    auto noCodec = descriptor(VideoCodec::AppleProRes422, 64, 32);
    noCodec->removeProperty(Properties::videoCodec(), std::strlen(Properties::videoCodec()));
    EXPECT_FALSE(abstractionOf(noCodec)->createInstance(cpu, cpu, cpu, 1, instance));
    EXPECT_FALSE(instance);
}

TEST(ProResDecoderCpu, RefusesCodecsThatAreNotProRes)
{
    try {
        makeInstance(*descriptor("ULVORAW VRX", 64, 32));
        FAIL() << "Vrx accepted";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_VALUE);
        EXPECT_STREQ(e.message(), "Unexpected video codec value");
    }
    // For text that names no known codec any exception will do; the exact error is not fixed by
    // this test.
    EXPECT_ANY_THROW(makeInstance(*descriptor("not a codec", 64, 32)));
}

// ---------------------------------------------------------------------------------------------
// Frames.

TEST(ProResDecoderCpu, FullHdFrameGivesRowsOf15360Bytes)
{
    std::vector<std::uint8_t> coded = encodeScene(VideoCodec::AppleProRes4444, 1920, 1080);
    const SharedPtr<const IMetaElement> d = descriptor(VideoCodec::AppleProRes4444, 1920, 1080);
    const auto instance = makeInstance(*d);
    TestAllocator allocator;
    const Pushed p = push(*instance, coded, d, allocator);
    ASSERT_TRUE(p.result) << p.result.msg();
    // 1920 pixels x 8 bytes = 15360 bytes a row, and 15360 x 1080 rows = 16588800 bytes, with no
    // padding because 15360 is already a multiple of 64.
    EXPECT_EQ(allocator.asked, 16588800u);
    EXPECT_EQ(p.output->memory()->size(), 16588800u);
    EXPECT_EQ(read<std::uint32_t>(*p.output->metadata(), Names::Properties::pitch()), 15360u);
}

TEST(ProResDecoderCpu, PaddedRowsGiveTheirOwnPitch)
{
    std::vector<std::uint8_t> coded = encodeScene(VideoCodec::AppleProRes422, 96, 54);
    DalvVTSettings padded;
    padded.extraBytesPerRow = 100;
    // Starts after the scene is encoded, so the padding applies to the two decodes below and not
    // to the encoder. Both decodes must run inside the scope to get the same row size.
    const SettingsScope scope(padded);
    const std::vector<std::uint8_t> apple = appleDecode(VideoCodec::AppleProRes422, 96, 54, coded);
    ASSERT_EQ(apple.size(), 896u * 54); // 768 + 100 bytes rounded up to 64
    const SharedPtr<const IMetaElement> d = descriptor(VideoCodec::AppleProRes422, 96, 54);
    TestAllocator allocator;
    const Pushed p = push(*makeInstance(*d), coded, d, allocator);
    ASSERT_TRUE(p.result) << p.result.msg();
    // The unpadded pitch would be 768, so 896 shows that the transform reports the decoder's real
    // row size and does not work it out from the width.
    EXPECT_EQ(read<std::uint32_t>(*p.output->metadata(), Names::Properties::pitch()), 896u);
    EXPECT_EQ(bytesOf(*p.output->memory()), apple);
}

TEST(ProResDecoderCpu, ALargerBlockGetsTheImageAndATooSmallOneIsRefused)
{
    std::vector<std::uint8_t> coded = encodeScene(VideoCodec::AppleProRes422LT, 64, 32);
    const std::vector<std::uint8_t> apple = appleDecode(VideoCodec::AppleProRes422LT, 64, 32, coded);
    const SharedPtr<const IMetaElement> d = descriptor(VideoCodec::AppleProRes422LT, 64, 32);
    const auto instance = makeInstance(*d);

    TestAllocator larger;
    larger.extra = 1000;
    const Pushed big = push(*instance, coded, d, larger);
    ASSERT_TRUE(big.result) << big.result.msg();
    const std::vector<std::uint8_t> bytes = bytesOf(*big.output->memory());
    ASSERT_EQ(bytes.size(), apple.size() + 1000);
    // Only the image part is compared. The 1000 bytes behind it belong to the oversized block and
    // their content is left open.
    EXPECT_TRUE(std::equal(apple.begin(), apple.end(), bytes.begin()));
    // 64 pixels x 8 bytes = 512; the larger block must not change the pitch.
    EXPECT_EQ(read<std::uint32_t>(*big.output->metadata(), Names::Properties::pitch()), 512u);

    TestAllocator smaller;
    // One byte less than the image needs is enough for a refusal, and no output sample may be
    // given. The same instance is used for all three pushes.
    smaller.shortBy = 1;
    const Pushed cut = push(*instance, coded, d, smaller);
    EXPECT_FALSE(cut.result);
    EXPECT_FALSE(cut.output);

    TestAllocator refusing;
    refusing.refuse = true;
    const Pushed refused = push(*instance, coded, d, refusing);
    EXPECT_EQ(refused.result.code(), ErrorCode::OutOfMemory);
    // The allocator's own error comes through unchanged, both code and message.
    EXPECT_STREQ(refused.result.msg(), "test allocator: refused");
}

// Decoder errors leave push() as exceptions, unlike codec refusals in createInstance(), which
// become Results.
TEST(ProResDecoderCpu, DecoderErrorsPassOut)
{
    std::vector<std::uint8_t> coded = encodeScene(VideoCodec::AppleProRes422, 64, 32);
    // The descriptor claims another size than the frame's own.
    const SharedPtr<const IMetaElement> d = descriptor(VideoCodec::AppleProRes422, 128, 32);
    TestAllocator allocator;
    try {
        push(*makeInstance(*d), coded, d, allocator);
        FAIL() << "a 64x32 frame decoded as 128x32";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_STATE);
    }
    // Nothing was requested from the allocator, so the decoder runs before the output block is
    // allocated.
    EXPECT_EQ(allocator.asked, 0u);
    const std::vector<std::uint8_t> garbage(300, 0x5A);
    EXPECT_THROW(push(*makeInstance(*d), garbage, d, allocator), ErrorValue);
}

// ---------------------------------------------------------------------------------------------
// ffmpeg's packets through the transform against the platform decoder.

bool haveFfmpeg()
{
#ifdef DALV_NO_INTEROP_TESTS
    return false;
#else
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
#endif
}

// Creates a directory for one test in one process. TEST_TMPDIR is used when set and not empty,
// otherwise the system's temporary directory; the process id keeps parallel runs apart.
std::filesystem::path scratchDir()
{
    const char* base = std::getenv("TEST_TMPDIR");
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string("prores_transform_") + test->name() + "_" + std::to_string(::getpid());
    // Names of parameterized tests contain a slash, as in
    // "PacketsDecodeAsThePlatformDecoderDoes/proxy", which would otherwise make a nested path.
    for (char& c : leaf)
        if (c == '/')
            c = '_';
    const std::filesystem::path dir =
        std::filesystem::path(base && *base ? base : std::filesystem::temp_directory_path().c_str()) / leaf;
    std::filesystem::create_directories(dir);
    return dir;
}

// One ffmpeg encoding setup: the codec to put in the descriptor, and the profile number and pixel
// format for the prores_ks encoder. codec and profile must describe the same ProRes flavour.
struct FfmpegKind {
    const char* name;
    VideoCodec codec;
    int profile;
    const char* pixFmt;
};

class ProResTransformFfmpeg : public testing::TestWithParam<FfmpegKind> {};

TEST_P(ProResTransformFfmpeg, PacketsDecodeAsThePlatformDecoderDoes)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg not found (or interop cases left to the normal build)";
    const FfmpegKind& k = GetParam();
    // Neither side is a multiple of 16 (98 = 6 x 16 + 2, 50 = 3 x 16 + 2), so the last macroblocks
    // in each direction are only partly visible.
    constexpr std::uint32_t W = 98, H = 50;
    const std::filesystem::path dir = scratchDir();
    const std::string mov = (dir / "clip.mov").string(), packet = (dir / "frame.bin").string();
    std::ostringstream make;
    make << "ffmpeg -v error -y -f lavfi -i testsrc2=s=" << W << "x" << H << " -frames:v 1 -pix_fmt " << k.pixFmt
         << " -c:v prores_ks -profile:v " << k.profile << " '" << mov << "'";
    ASSERT_EQ(std::system(make.str().c_str()), 0) << make.str();
    // Copies the coded packet out of the movie without re-encoding. The rawvideo output has no
    // container, so the file holds just the frame's bytes.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + mov + "' -c copy -f rawvideo '" + packet + "'").c_str()), 0);
    std::ifstream in(packet, std::ios::binary);
    std::vector<std::uint8_t> coded{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::error_code ignored;
    // The files are deleted before the checks, so a failed comparison leaves nothing behind. The
    // error_code overload keeps a failed deletion from throwing.
    std::filesystem::remove_all(dir, ignored);
    ASSERT_FALSE(coded.empty());

    const std::vector<std::uint8_t> apple = appleDecode(k.codec, W, H, coded);
    const SharedPtr<const IMetaElement> d = descriptor(k.codec, W, H);
    TestAllocator allocator;
    const Pushed p = push(*makeInstance(*d), coded, d, allocator);
    ASSERT_TRUE(p.result) << p.result.msg();
    // Compares whole blocks, row padding included: 832 bytes x 50 rows = 41600 bytes.
    EXPECT_EQ(bytesOf(*p.output->memory()), apple);
    // Frame number and rate are the ones sampleOf() put on the input sample; the transform has to
    // carry them over to the output.
    EXPECT_EQ(p.output->frameNumber(), 7u);
    EXPECT_EQ(p.output->rate().numerator, 25);
    const IMetaElement& out = *p.output->metadata();
    EXPECT_STREQ(out.tag(), "uncompressedPictureTrackDescriptor");
    EXPECT_EQ(read<std::uint32_t>(out, Names::Properties::pitch()), 832u); // 98 x 8 rounded up to 64
    EXPECT_EQ(read<std::uint32_t>(out, Names::Properties::storedWidth()), W);
}

// Covers both 4:2:2 and 4:4:4 sources; the p4444 row also has an alpha plane. The name field
// becomes part of the test name, so it must be unique and limited to letters, digits and
// underscores.
const FfmpegKind kFfmpegKinds[] = {
    {"proxy", VideoCodec::AppleProRes422Proxy, 0, "yuv422p10le"},
    {"hq", VideoCodec::AppleProRes422HQ, 3, "yuv422p10le"},
    {"p4444", VideoCodec::AppleProRes4444, 4, "yuva444p10le"},
    {"xq", VideoCodec::AppleProRes4444XQ, 5, "yuv444p10le"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ProResTransformFfmpeg, testing::ValuesIn(kFfmpegKinds),
                         [](const testing::TestParamInfo<FfmpegKind>& info) { return std::string(info.param.name); });

} // namespace
} // namespace DalvLib::Sdk::ProResDecoder
