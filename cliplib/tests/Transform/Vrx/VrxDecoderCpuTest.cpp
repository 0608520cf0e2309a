/*
 * Checks the CPU decoder for Vrx frames, from construction to the bytes it delivers. A descriptor
 * fixes the coding and image size, and keepPacked selects the packed layout or 16-bit samples.
 * push() then takes a compressed sample, splits the work into slices on an executor and returns a
 * new sample in memory from the given allocator. Errors in construction are thrown as ErrorValue,
 * whereas errors in push() come back as a failed Result. Fake executors, queues and allocators
 * make thread counts, refusals and allocations visible.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderCpu.h"
#include "DalvLib/Transform/VrxEncoder/VrxEncoder.h"

#include "VrxTestFrames.h"

#include <RawMosaic.h>
#include <tarsel_vrx.h>

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace DalvLib::Sdk::VrxDecoder {
namespace {

using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Metadata::IMetaElement;
using UlvoImageSdk::Transform::IAsyncSample;
using Coding = UlvorawPictureEssenceCoding;

// Instances are SDK objects: held by the SDK's pointer, released through release().
SharedPtr<VrxDecoderCpu> makeDecoder(const IMetaElement& descriptor, bool keepPacked)
{
    return SharedPtr<VrxDecoderCpu>(new VrxDecoderCpu(descriptor, keepPacked));
}

struct ConstructionCase {
    std::string coding;
    bool keepPacked;
    std::uint32_t outputType;
    std::uint64_t outputBufferSize;
};

TEST(VrxDecoderCpu, OutputTypeAndSizeFollowTheCodingAndPacking)
{
    // 16-bit output takes two bytes a sample: 4096 x 3072 x 2 = 25165824. Packed output takes 12
    // or 13 bits a sample, so 12 bits give 4096 x 3072 x 12 / 8 = 18874368. The output type
    // depends on both the coding and the packing, and reverse 12-bit and 13-bit share type 4 once
    // unpacked.
    const std::vector<ConstructionCase> cases = {
        {"ulvoraw_compressed_12bit_vrx", false, 5, 25165824},
        {"ulvoraw_compressed_12bit_vrx", true, 0, 18874368},
        {"ulvoraw_compressed_12bit_reverse_vrx", false, 4, 25165824},
        {"ulvoraw_compressed_12bit_reverse_vrx", true, 1, 18874368},
        {"ulvoraw_compressed_13bit_vrx", false, 4, 25165824},
        {"ulvoraw_compressed_13bit_vrx", true, 2, 4096ull * 3072 * 13 / 8},
    };
    for (const ConstructionCase& c : cases) {
        const auto decoder = makeDecoder(*VrxTest::descriptor(c.coding, 4096, 3072), c.keepPacked);
        EXPECT_EQ(decoder->outputType(), c.outputType) << c.coding << " packed " << c.keepPacked;
        EXPECT_EQ(decoder->outputBufferSize(), c.outputBufferSize) << c.coding << " packed " << c.keepPacked;
    }
}

TEST(VrxDecoderCpu, ConstructionRefusals)
{
    try {
        makeDecoder(*VrxTest::descriptor("ulvoraw_uncompressed_13bit", 64, 32), false);
        FAIL() << "uncompressed coding accepted";
    } catch (const ErrorValue& e) {
        // An unsuitable coding is an invalid value that names the coding. An empty image is
        // noticed only through the codec's output size of 0, and so has a different code.
        EXPECT_EQ(e.code(), ResultCode::INVALID_VALUE);
        EXPECT_STREQ(e.message(), "Invalid essence coding for VRX transform: ulvoraw_uncompressed_13bit");
        // The error must also carry the place where it was thrown, which is the decoder's own
        // source.
        EXPECT_NE(std::string(e.sourceFile()).find("Transform/VrxDecoder/VrxDecoderCpu"), std::string::npos);
    }
    try {
        makeDecoder(*VrxTest::descriptor("ulvoraw_compressed_12bit_vrx", 0, 32), true);
        FAIL() << "empty image accepted";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::UNKNOWN_ERROR);
        EXPECT_STREQ(e.message(), "VrxDecoderCpu: tarsel_vrx_decode_sizeof_output_buffer() returned 0 for 0x32");
    }
}

// The three fields describe one format to three users: the encoder's clip, the test picture with
// the codec, and the decoder's descriptor. They have to agree within a row.
struct RoundTripCase {
    Coding raw;
    std::uint32_t imageType;
    const char* vrxCoding;
};

const std::vector<RoundTripCase> kCodings = {
    {Coding::PictureCoding12bit, 0, "ulvoraw_compressed_12bit_vrx"},
    {Coding::PictureCoding12bitReverse, 1, "ulvoraw_compressed_12bit_reverse_vrx"},
    {Coding::PictureCoding13bit, 2, "ulvoraw_compressed_13bit_vrx"},
};

// The width must stay a multiple of 8, or the packed decoders used below could not create their
// context.
constexpr std::uint32_t kWidth = 96, kHeight = 40;

TEST(VrxDecoderCpu, EncoderAndPackedDecoderRoundTripTheSceneByteForByte)
{
    const VrxTest::Device cpu = VrxTest::cpuDevice();
    for (const RoundTripCase& c : kCodings) {
        VrxEncoder encoder(VrxTest::rawClip(c.raw, kWidth, kHeight));
        const SharedPtr<const IMetaElement> descriptor = VrxTest::descriptor(c.vrxCoding, kWidth, kHeight);
        const auto decoder = makeDecoder(*descriptor, true);
        // Both frames pass through the same encoder and decoder, so anything left over from the
        // first push would spoil the second.
        for (std::uint64_t frame = 0; frame < 2; ++frame) {
            const std::vector<std::uint8_t> packed = VrxTest::packedMosaic(c.imageType, kWidth, kHeight, frame);
            // Guards the byte comparison below: 96 x 40 samples are 5760 bytes at 12 bits and 6240
            // at 13 bits.
            ASSERT_EQ(packed.size(), decoder->outputBufferSize());
            const span<const std::uint8_t> encoded = encoder.encode(packed);
            // encode() returns only a view, so the bytes are copied and no longer depend on the
            // encoder's next call.
            const std::vector<std::uint8_t> vrx(encoded.begin(), encoded.end());
            // Numbers from 7 upwards show that the frame number is taken from the input and is not
            // a default or a count of pushes.
            const SharedPtr<IAsyncSample> in = VrxTest::sampleOf(vrx, *cpu.memory, descriptor, 7 + frame);
            SharedPtr<IAsyncSample> out;
            ASSERT_TRUE(decoder->push(in, cpu.queue.get(), cpu.memory.get(), nullptr, out));
            ASSERT_TRUE(out);
            EXPECT_EQ(out->frameNumber(), 7 + frame);
            EXPECT_EQ(out->rate(), in->rate());
            // Compares pointers, not contents: the metadata has to be passed on and not copied.
            EXPECT_EQ(out->metadata().get(), descriptor.get()) << "the input's own element";
            // Without a future there is nothing to wait for, so the decoded bytes must be complete
            // when push() returns.
            EXPECT_FALSE(out->future());
            EXPECT_EQ(VrxTest::bytesOf(*out->memory()), packed) << "image type " << c.imageType << " frame " << frame;
        }
    }
}

TEST(VrxDecoderCpu, SixteenBitOutputIsTheCodecsOwnDecode)
{
    const VrxTest::Device cpu = VrxTest::cpuDevice();
    for (const RoundTripCase& c : kCodings) {
        VrxEncoder encoder(VrxTest::rawClip(c.raw, kWidth, kHeight));
        const span<const std::uint8_t> encoded = encoder.encode(VrxTest::packedMosaic(c.imageType, kWidth, kHeight));
        const std::vector<std::uint8_t> vrx(encoded.begin(), encoded.end());
        const SharedPtr<const IMetaElement> descriptor = VrxTest::descriptor(c.vrxCoding, kWidth, kHeight);
        const auto decoder = makeDecoder(*descriptor, false);
        SharedPtr<IAsyncSample> out;
        ASSERT_TRUE(decoder->push(VrxTest::sampleOf(vrx, *cpu.memory, descriptor), cpu.queue.get(), cpu.memory.get(),
                                  nullptr, out));
        // The packed original cannot serve as the reference for 16-bit output. The codec is asked
        // for the matching 16-bit type, and its direct decode of the same frame is compared
        // instead.
        const std::uint32_t type16 = std::uint32_t(tarsel_vrx_native_image_type_to_16bit(c.imageType));
        EXPECT_EQ(out->memory()->size(), decoder->outputBufferSize());
        EXPECT_EQ(VrxTest::bytesOf(*out->memory()), VrxTest::codecDecode(vrx, type16)) << "image type " << c.imageType;
    }
}

// A Vrx frame of the scene in 12-bit reverse coding.
std::vector<std::uint8_t> sceneFrame(std::uint32_t width, std::uint32_t height)
{
    return DalvTools::encodeVrx(VrxTest::packedMosaic(1, width, height), width, height);
}

TEST(VrxDecoderCpu, FrameOfAnotherSizeIsRefusedBeforeAllocation)
{
    const VrxTest::Device cpu = VrxTest::cpuDevice();
    const SharedPtr<const IMetaElement> descriptor =
        VrxTest::descriptor("ulvoraw_compressed_12bit_reverse_vrx", kWidth, kHeight);
    // Both layouts are tried, and the frame's width of 64 is itself a multiple of 8, so it is the
    // mismatch with the stored 96 that causes the refusal.
    for (const bool keepPacked : {false, true}) {
        const auto decoder = makeDecoder(*descriptor, keepPacked);
        VrxTest::CountingAllocator counting(*cpu.memory);
        SharedPtr<IAsyncSample> out;
        const Result r = decoder->push(VrxTest::sampleOf(sceneFrame(64, 40), *cpu.memory, descriptor), cpu.queue.get(),
                                       &counting, nullptr, out);
        EXPECT_EQ(r.code(), ErrorCode::Generic);
        EXPECT_STREQ(r.msg(), "VRX frame size 64x40 differs from the stored size 96x40");
        // The output buffer is sized from the descriptor, so the frame's size has to be compared
        // before any memory is requested.
        EXPECT_EQ(counting.allocs, 0);
        EXPECT_FALSE(out);
    }
}

TEST(VrxDecoderCpu, TwoSlicesPerExecutorThread)
{
    const VrxTest::Device cpu = VrxTest::cpuDevice();
    const SharedPtr<const IMetaElement> descriptor =
        VrxTest::descriptor("ulvoraw_compressed_12bit_reverse_vrx", kWidth, kHeight);
    const std::vector<std::uint8_t> vrx = sceneFrame(kWidth, kHeight);
    VrxTest::FakeExecutor executor(8);
    VrxTest::FakeCpuQueue queue(executor);
    const auto decoder = makeDecoder(*descriptor, true);
    SharedPtr<IAsyncSample> out;
    ASSERT_TRUE(decoder->push(VrxTest::sampleOf(vrx, *cpu.memory, descriptor), &queue, cpu.memory.get(), nullptr, out));
    // 8 threads with two slices each make 16 jobs, numbered 0 to 15.
    std::vector<std::uint32_t> expected(16);
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_EQ(executor.jobs, expected);
    // Each of the 16 tasks is waited for once; the byte comparison below then shows that the
    // slices together cover the whole picture.
    EXPECT_EQ(executor.waits.load(), 16);
    EXPECT_EQ(VrxTest::bytesOf(*out->memory()), VrxTest::packedMosaic(1, kWidth, kHeight));
}

TEST(VrxDecoderCpu, ExecutorWithoutThreadsGivesNoContext)
{
    const VrxTest::Device cpu = VrxTest::cpuDevice();
    const SharedPtr<const IMetaElement> descriptor =
        VrxTest::descriptor("ulvoraw_compressed_12bit_reverse_vrx", kWidth, kHeight);
    // With two slices per thread, no threads means no slices. The push has to report the failed
    // context instead of returning a sample that nobody filled.
    VrxTest::FakeExecutor executor(0);
    VrxTest::FakeCpuQueue queue(executor);
    SharedPtr<IAsyncSample> out;
    // The decoder is a temporary and is released at the end of this statement, so the result's
    // message must not depend on it when it is read below.
    const Result r = makeDecoder(*descriptor, false)
                         ->push(VrxTest::sampleOf(sceneFrame(kWidth, kHeight), *cpu.memory, descriptor), &queue,
                                cpu.memory.get(), nullptr, out);
    EXPECT_EQ(r.code(), ErrorCode::Generic);
    EXPECT_STREQ(r.msg(), "Error creating VRX context, code: 201");
    EXPECT_FALSE(out);
}

TEST(VrxDecoderCpu, FailedEnqueueStillWaitsForTheTasksBefore)
{
    const VrxTest::Device cpu = VrxTest::cpuDevice();
    const SharedPtr<const IMetaElement> descriptor =
        VrxTest::descriptor("ulvoraw_compressed_12bit_reverse_vrx", kWidth, kHeight);
    VrxTest::FakeExecutor executor(4);
    // Of the 8 slices for 4 threads, jobs 0 and 1 are accepted and the third is refused.
    executor.refuseEnqueue = 2;
    VrxTest::FakeCpuQueue queue(executor);
    SharedPtr<IAsyncSample> out;
    const Result r = makeDecoder(*descriptor, false)
                         ->push(VrxTest::sampleOf(sceneFrame(kWidth, kHeight), *cpu.memory, descriptor), &queue,
                                cpu.memory.get(), nullptr, out);
    EXPECT_STREQ(r.msg(), "Error queuing VRX Job");
    EXPECT_EQ(executor.jobs, (std::vector<std::uint32_t>{0, 1}));
    // The two accepted tasks may still be using the frame and the output memory, so push() has to
    // wait for both before it returns the error.
    EXPECT_EQ(executor.waits.load(), 2);
    EXPECT_FALSE(out);
}

TEST(VrxDecoderCpu, FailedTaskGivesItsResult)
{
    const VrxTest::Device cpu = VrxTest::cpuDevice();
    const SharedPtr<const IMetaElement> descriptor =
        VrxTest::descriptor("ulvoraw_compressed_12bit_reverse_vrx", kWidth, kHeight);
    VrxTest::FakeExecutor executor(1);
    // Here the tasks are accepted and fail while running, unlike the refused enqueue above. The
    // task's own message must reach the caller unchanged.
    executor.failTasks = true;
    VrxTest::FakeCpuQueue queue(executor);
    SharedPtr<IAsyncSample> out;
    const Result r = makeDecoder(*descriptor, false)
                         ->push(VrxTest::sampleOf(sceneFrame(kWidth, kHeight), *cpu.memory, descriptor), &queue,
                                cpu.memory.get(), nullptr, out);
    EXPECT_STREQ(r.msg(), "task failed");
    EXPECT_FALSE(out);
}

// Passes no queue at all, so there is no executor to borrow from the caller; the picture must
// still come out byte for byte the same.
TEST(VrxDecoderCpu, OtherQueuesUseTheInstancesOwnExecutor)
{
    const VrxTest::Device cpu = VrxTest::cpuDevice();
    const SharedPtr<const IMetaElement> descriptor =
        VrxTest::descriptor("ulvoraw_compressed_12bit_reverse_vrx", kWidth, kHeight);
    const auto decoder = makeDecoder(*descriptor, true);
    const std::vector<std::uint8_t> vrx = sceneFrame(kWidth, kHeight);
    // No queue, twice: the executor made on the first push serves the second.
    for (int round = 0; round < 2; ++round) {
        SharedPtr<IAsyncSample> out;
        ASSERT_TRUE(decoder->push(VrxTest::sampleOf(vrx, *cpu.memory, descriptor), nullptr, cpu.memory.get(), nullptr, out));
        EXPECT_EQ(VrxTest::bytesOf(*out->memory()), VrxTest::packedMosaic(1, kWidth, kHeight));
    }
}

TEST(VrxDecoderCpu, PackedTypesNeedWidthsThatAreAMultipleOfEight)
{
    // A 12-bit frame 20 samples wide decodes to 16 bits, but not into the packed word layout.
    const VrxTest::Device cpu = VrxTest::cpuDevice();
    const std::vector<std::uint8_t> vrx = sceneFrame(20, 8);
    const SharedPtr<const IMetaElement> descriptor = VrxTest::descriptor("ulvoraw_compressed_12bit_vrx", 20, 8);
    SharedPtr<IAsyncSample> out;
    // The 16-bit output accepts a width of 20, which proves that the frame itself is sound and
    // that the refusal below comes from the packed layout alone.
    EXPECT_TRUE(makeDecoder(*descriptor, false)
                    ->push(VrxTest::sampleOf(vrx, *cpu.memory, descriptor), cpu.queue.get(), cpu.memory.get(), nullptr,
                           out));
    // Here out may still hold the sample from the successful push, so only the message is checked.
    const Result r = makeDecoder(*descriptor, true)
                         ->push(VrxTest::sampleOf(vrx, *cpu.memory, descriptor), cpu.queue.get(), cpu.memory.get(),
                                nullptr, out);
    EXPECT_STREQ(r.msg(), "Error creating VRX context, code: 203");
}

TEST(VrxDecoderCpu, DamagedFrameFailsWithTheCodecStatus)
{
    const VrxTest::Device cpu = VrxTest::cpuDevice();
    const SharedPtr<const IMetaElement> descriptor =
        VrxTest::descriptor("ulvoraw_compressed_12bit_reverse_vrx", kWidth, kHeight);
    std::vector<std::uint8_t> vrx = sceneFrame(kWidth, kHeight);
    // Changing the first byte is enough: the codec already rejects the frame while its context is
    // created, and its status 101 has to appear in the message. The codes 201 and 203 in the tests
    // above stand for other refusals at the same step.
    vrx[0] = 'X';
    SharedPtr<IAsyncSample> out;
    const Result r = makeDecoder(*descriptor, false)
                         ->push(VrxTest::sampleOf(vrx, *cpu.memory, descriptor), cpu.queue.get(), cpu.memory.get(),
                                nullptr, out);
    EXPECT_STREQ(r.msg(), "Error creating VRX context, code: 101");
}

} // namespace
} // namespace DalvLib::Sdk::VrxDecoder
