/*
 * Checks the Metal decode path against the CPU decoder by comparing output bytes. GpuDecode
 * gathers the context, queue and buffers for one frame; run submits the decode, and result may be
 * read only after a waiting run or a drain. Other tests cover managed storage, status codes with
 * their detail places, and when pipelines are rebuilt. The last one swaps a spy into the kernel
 * registry, which outlives the test, so the real kernel has to be put back.
 */
#include "TestImages.h"

#include "Metal/Metal.h"
#include "tarsel_vrx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using MTL::Ref;

// Packs three fields: 0x050400 in the upper half, 8 from bit 16 and the place in the low 16 bits.
// The place must stay below 65536 or it would spill into the 8. For example, 289 gives
// 0x0005040000080121.
uint64_t detail(uint32_t place)
{
    return uint64_t{0x050400} << 32 | uint64_t{8} << 16 | place;
}

// With classOne the default GPU families stay; otherwise they are replaced by Mac2 and Common2.
// Each call makes a separate device, whose count of built pipelines starts afresh.
Ref<MTL::Device> makeDevice(bool classOne, uint32_t width = 32, uint32_t maxThreads = 1024)
{
    MTL::DeviceProperties props;
    if (!classOne)
        props.families = {MTL::GPUFamily::Mac2, MTL::GPUFamily::Common2};
    props.threadExecutionWidth = width;
    props.maxTotalThreadsPerThreadgroup = maxThreads;
    return Ref<MTL::Device>::adopt(MTL::Device::create(props));
}

Ref<MTL::Buffer> buffer(MTL::Device& device, uint64_t length, MTL::StorageMode mode, const void* bytes = nullptr)
{
    return Ref<MTL::Buffer>::adopt(device.newBuffer(bytes, length, mode));
}

// Everything one GPU decode needs, over one frame.
struct GpuDecode {
    // The order of the members matters: the queue is initialised from the device member, because
    // the constructor's argument has been moved from by then.
    Ref<MTL::Device> device;
    Ref<MTL::CommandQueue> queue;
    Ref<MTL::Buffer> params, input, output;
    tarsel_vrx_decode_ctx* ctx = nullptr;
    int createStatus = 0;
    uint64_t outSize = 0;

    // Makes a one-slice context and buffers of exactly the sizes the codec asks for, which lets
    // the failure tests go one step below them. The same offset must be given here and to run.
    GpuDecode(Ref<MTL::Device> dev, const std::vector<uint8_t>& frame, uint32_t type, uint64_t offset = 0,
              MTL::StorageMode outMode = MTL::StorageMode::Shared,
              MTL::StorageMode paramMode = MTL::StorageMode::Shared)
        : device(std::move(dev)), queue(Ref<MTL::CommandQueue>::adopt(device->newCommandQueue()))
    {
        createStatus = tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), type, 1);
        // A failed creation leaves the buffers empty, so a test must look at createStatus before
        // run. Status 105 can still come with a usable context.
        if (!ctx)
            return;
        uint32_t w, h;
        tarsel_vrx_decode_image_size(ctx, &w, &h);
        outSize = tarsel_vrx_decode_sizeof_output_buffer(type, w, h);
        params = buffer(*device, tarsel_vrx_decode_metal_sizeof_parameter_buffer(ctx), paramMode);
        // Filler of 0xEE stands before the frame, so a decode that ignored the offset would read
        // filler instead of the header.
        std::vector<uint8_t> in(offset, 0xEE);
        in.insert(in.end(), frame.begin(), frame.end());
        input = buffer(*device, in.size(), MTL::StorageMode::Shared, in.data());
        output = buffer(*device, outSize, outMode);
        // For managed storage the pattern goes into the GPU's copy; the host copy shows the
        // decoded bytes only once the two have been synchronised. Other modes are filled through
        // the host pointer, if there is one.
        if (outMode == MTL::StorageMode::Managed) {
            std::memset(output->gpuContents(), 0xA5, outSize);
        } else if (auto* host = output->contents()) {
            std::memset(host, 0xA5, outSize);
        }
    }
    ~GpuDecode() { tarsel_vrx_decode_destroy(ctx); }

    int run(bool wait, uint64_t offset = 0)
    {
        return tarsel_vrx_decode_metal_do(ctx, queue.get(), params.get(), input.get(), offset, output.get(), wait);
    }

    // Waits for the queue by a command buffer committed after the decode's.
    void drain()
    {
        // The marker holds no work. Command buffers of one queue run in the order they were
        // committed, so when it completes the decode before it has completed too.
        auto marker = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
        marker->commit();
        marker->waitUntilCompleted();
    }

    // Reads the host's view of the output, so the buffer needs a storage mode the CPU can see.
    std::vector<uint8_t> result() const
    {
        const auto* p = static_cast<const uint8_t*>(output->contents());
        return std::vector<uint8_t>(p, p + outSize);
    }
};

struct FrameCase {
    const char* name;
    uint32_t inputType, width, height;
    enum Damage { None, Tql0, ChunkWord, Truncated, Payload } damage;
};

// Encodes a noisy image and then applies the damage to the finished bytes, so the encoder itself
// sees only valid input. The seed follows from the size: 64x10 gives 64 * 3 + 10 = 202.
std::vector<uint8_t> makeFrame(const FrameCase& c)
{
    const uint32_t depth = c.inputType == 2 ? 13 : 12;
    const auto img = vrxtest::makeImage(c.width, c.height, depth, vrxtest::Scene::Noisy, c.width * 3 + c.height);
    auto frame = vrxtest::encode(vrxtest::packImage(img, c.inputType), c.inputType, c.width, c.height).frame;
    switch (c.damage) {
    case FrameCase::None:
        break;
    case FrameCase::Tql0:
        // The tag takes bytes 5 to 8 of the header; the payload stays as it was encoded.
        std::memcpy(frame.data() + 5, "TQL0", 4);
        break;
    case FrameCase::ChunkWord:
        // The header is 53 bytes long, so this is the third byte of the first chunk word.
        frame[53 + 2] ^= 0x40; // the first chunk's sequence number
        break;
    case FrameCase::Truncated:
        // Drops the last fifth, rounded down: a frame of 1004 bytes loses 200 and keeps 804.
        frame.resize(frame.size() - frame.size() / 5);
        break;
    case FrameCase::Payload:
        // Starting at 120 leaves the header and the start of the first chunk intact; the step of
        // 97 spreads the changes over the rest of the frame.
        for (size_t i = 120; i < frame.size(); i += 97)
            frame[i] ^= 0x33;
        break;
    }
    return frame;
}

class MetalMatchesCpuTest : public testing::TestWithParam<FrameCase> {};

// For every output type, both device classes and both dispatch forms, waiting and not: the GPU
// output equals the CPU decoder's byte for byte, damaged rows included.
TEST_P(MetalMatchesCpuTest, ByteIdenticalOutput)
{
    const FrameCase& c = GetParam();
    const std::vector<uint8_t> frame = makeFrame(c);
    for (uint32_t type = 0; type < 6; ++type) {
        const auto cpu = vrxtest::decode(frame, type);
        // 105 means the frame has damage but a context exists, so such a frame is compared as
        // well.
        if (!(cpu.createStatus == 0 || cpu.createStatus == 105))
            continue; // a type that cannot hold this frame
        for (bool classOne : {true, false}) {
            for (bool wait : {true, false}) {
                // The second device class also gets a narrower execution width of 16, and runs
                // that do not wait use a frame offset of 40. Four runs per output type thus vary
                // class with width, and waiting with offset.
                GpuDecode gpu(makeDevice(classOne, classOne ? 32 : 16), frame, type, wait ? 0 : 40);
                ASSERT_EQ(gpu.createStatus, cpu.createStatus);
                ASSERT_EQ(gpu.run(wait, wait ? 0 : 40), 0);
                // Without the wait, run returns once the work is submitted, and the output may
                // still be changing.
                if (!wait)
                    gpu.drain();
                ASSERT_EQ(gpu.result(), cpu.output)
                    << "type " << type << " class " << (classOne ? 1 : 2) << " wait " << wait;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, MetalMatchesCpuTest,
    testing::Values(FrameCase{"Type1Width64", 1, 64, 10, FrameCase::None},
                    FrameCase{"Type1Width34", 1, 34, 6, FrameCase::None},
                    FrameCase{"Type1Width100", 1, 100, 4, FrameCase::None},
                    FrameCase{"Type0Width32", 0, 32, 70, FrameCase::None},
                    FrameCase{"Type2Width40", 2, 40, 6, FrameCase::None},
                    FrameCase{"Tql0", 1, 48, 4, FrameCase::Tql0},
                    FrameCase{"DamagedChunkWord", 1, 64, 6, FrameCase::ChunkWord},
                    FrameCase{"Truncated", 1, 64, 12, FrameCase::Truncated},
                    FrameCase{"DamagedPayload", 2, 64, 8, FrameCase::Payload}),
    [](const testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

// A 32x4 image has planes of 16x2, so each plane row is a single group of 16 samples.
std::vector<uint8_t> smallFrame()
{
    const auto img = vrxtest::makeImage(32, 4, 12, vrxtest::Scene::Random, 1);
    return vrxtest::encode(vrxtest::packImage(img, 1), 1, 32, 4).frame;
}

TEST(MetalDecoderTest, ManagedBuffersAreSynchronised)
{
    const auto frame = smallFrame();
    const auto cpu = vrxtest::decode(frame, 4);
    // Both the parameter and the output buffer have separate host and GPU copies here. The test
    // passes only if the parameters travel to the GPU before the kernel and the output travels
    // back before result reads it.
    GpuDecode gpu(makeDevice(true), frame, 4, 0, MTL::StorageMode::Managed, MTL::StorageMode::Managed);
    ASSERT_EQ(gpu.run(true), 0);
    EXPECT_EQ(gpu.result(), cpu.output);
    // The parameter entries reached the GPU copy: plane 0, row 0 starts after header and chunk word.
    uint32_t first;
    std::memcpy(&first, gpu.params->gpuContents(), 4);
    // 53 header bytes plus the 8-byte chunk word make 61.
    EXPECT_EQ(first, 61u);
}

// Each call spoils one argument and leaves the others valid, so status and detail place belong to
// that argument alone. Missing objects give 201, and sizes or offsets that do not fit give 202.
TEST(MetalDecoderTest, FailureTable)
{
    const auto frame = smallFrame();
    GpuDecode gpu(makeDevice(true), frame, 4);
    auto* q = gpu.queue.get();
    EXPECT_EQ(tarsel_vrx_decode_metal_do(nullptr, q, gpu.params.get(), gpu.input.get(), 0, gpu.output.get(), 1), 201);
    EXPECT_EQ(tarsel_vrx_decode_metal_do(gpu.ctx, nullptr, gpu.params.get(), gpu.input.get(), 0, gpu.output.get(), 1),
              201);
    EXPECT_EQ(tarsel_vrx_decode_metal_do(gpu.ctx, q, nullptr, gpu.input.get(), 0, gpu.output.get(), 1), 201);
    EXPECT_EQ(tarsel_vrx_decode_metal_do(gpu.ctx, q, gpu.params.get(), nullptr, 0, gpu.output.get(), 1), 201);
    EXPECT_EQ(tarsel_vrx_decode_metal_do(gpu.ctx, q, gpu.params.get(), gpu.input.get(), 0, nullptr, 1), 201);

    auto shortParams = buffer(*gpu.device, gpu.params->length() - 4, MTL::StorageMode::Shared);
    EXPECT_EQ(tarsel_vrx_decode_metal_do(gpu.ctx, q, shortParams.get(), gpu.input.get(), 0, gpu.output.get(), 1), 202);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(289));
    const uint64_t length = gpu.input->length();
    // An offset past the end has its own place, 295. An offset equal to the length passes that
    // check but leaves no bytes, and offset 1 leaves one byte too few; both report 301.
    EXPECT_EQ(gpu.run(true, length + 1), 202);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(295));
    EXPECT_EQ(gpu.run(true, length), 202);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(301));
    EXPECT_EQ(gpu.run(true, 1), 202);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(301));
    auto shortOut = buffer(*gpu.device, gpu.outSize - 1, MTL::StorageMode::Shared);
    EXPECT_EQ(tarsel_vrx_decode_metal_do(gpu.ctx, q, gpu.params.get(), gpu.input.get(), 0, shortOut.get(), 1), 202);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(311));
    // The length is right here, but the CPU cannot write parameters into private storage, hence
    // 201 and not 202.
    auto privateParams = buffer(*gpu.device, gpu.params->length(), MTL::StorageMode::Private);
    EXPECT_EQ(tarsel_vrx_decode_metal_do(gpu.ctx, q, privateParams.get(), gpu.input.get(), 0, gpu.output.get(), 1),
              201);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(346));

    // Only the next command buffer fails. The run after it returns 0, which shows that the context
    // and queue remain usable after a GPU error.
    gpu.queue->failNextCommandBuffer("device lost");
    EXPECT_EQ(gpu.run(true), 300);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(436));
    EXPECT_EQ(gpu.run(true), 0);
}

TEST(MetalDecoderTest, ThreadLimitIsCheckedBeforeCommitting)
{
    const auto frame = smallFrame();
    // The limit of 16 threads per threadgroup is below the execution width of 32.
    GpuDecode gpu(makeDevice(true, 32, 16), frame, 4);
    EXPECT_EQ(gpu.run(true), 300);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(396));
    const auto* out = static_cast<const uint8_t*>(gpu.output->contents());
    // The fill pattern is still there, so the kernel has not written the first byte.
    EXPECT_EQ(out[0], 0xA5);
}

TEST(MetalDecoderTest, PlanesBeyondSixteenBitsAreRefused)
{
    vrxtest::FrameHeader h;
    // 65536 is the first width that does not fit in 16 bits. The frame is a bare header without
    // chunks, so creation reports 105 yet yields a context, and the refusal comes from run.
    h.planeWidth = 65536;
    h.planeHeight = 1;
    const auto frame = vrxtest::headerBytes(h);
    GpuDecode gpu(makeDevice(true), frame, 3);
    ASSERT_EQ(gpu.createStatus, 105);
    EXPECT_EQ(gpu.run(true), 203);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(320));
}

// The counts show that a thread remembers just its latest pipeline: type 4 builds one, type 3
// replaces it, and going back to type 4 builds again. A repeat with the same constants builds
// nothing.
TEST(MetalDecoderTest, PipelineIsRebuiltOnlyWhenTheConstantsChange)
{
    const auto frame = smallFrame();
    auto device = makeDevice(true);
    // Both contexts share one device, so its counter sees the builds of either.
    GpuDecode four(device, frame, 4), three(device, frame, 3);
    const uint64_t before = device->pipelineStatesBuilt();
    ASSERT_EQ(four.run(true), 0);
    ASSERT_EQ(four.run(true), 0);
    const uint64_t built = device->pipelineStatesBuilt();
    EXPECT_EQ(built - before, 1u);
    ASSERT_EQ(three.run(true), 0);
    EXPECT_EQ(device->pipelineStatesBuilt(), built + 1);
    ASSERT_EQ(four.run(true), 0);
    EXPECT_EQ(device->pipelineStatesBuilt(), built + 2);
    ASSERT_EQ(four.run(true), 0);
    EXPECT_EQ(device->pipelineStatesBuilt(), built + 2);
    // Another thread has a cache of its own.
    std::thread other([&] { EXPECT_EQ(four.run(true), 0); });
    // The join comes before the counter is read, so the other thread's build is included.
    other.join();
    EXPECT_EQ(device->pipelineStatesBuilt(), built + 3);
    // Another device misses too.
    GpuDecode elsewhere(makeDevice(true), frame, 4);
    ASSERT_EQ(elsewhere.run(true), 0);
    // The count is 1 and not a difference, because this device was made just for this decode.
    EXPECT_EQ(elsewhere.device->pipelineStatesBuilt(), 1u);
}

} // namespace

namespace {

// Records the constants the codec specialises its kernel with, then runs the real kernel.
MTL::KernelFunction gRealKernel = nullptr;
// Holds the constants of the latest spied dispatch, in index order.
std::vector<uint32_t> gSeenConstants;

// Each threadgroup in the top row clears the list before filling it, so it ends with eight values
// however many groups the dispatch has. The real kernel still runs, so the output can be checked
// as well.
void spyKernel(const MTL::KernelInvocation& inv)
{
    if (inv.threadgroupPosition.height == 0) {
        gSeenConstants.clear();
        for (uint32_t i = 0; i < 8; ++i)
            gSeenConstants.push_back(inv.constants->value(i));
    }
    gRealKernel(inv);
}

struct ConstantsCase {
    uint32_t inputType, width, height, outputType;
    bool tql0;
    std::vector<uint32_t> constants;
};

TEST(MetalDecoderTest, FunctionConstants)
{
    // Traced for the first case, 100x4 to type 4: plane width 50, plane height 2, output type 4,
    // pair swap 0, four groups of 16 to cover 50 samples, depth 12, 16 output bits, and 1 as the
    // last sample's index within its group, 49 % 16. The swap is 1 only in the cases with TQL0 and
    // output type 0 or 5.
    const std::vector<ConstantsCase> cases = {
        {1, 100, 4, 4, false, {50, 2, 4, 0, 4, 12, 16, 1}},
        {1, 64, 6, 1, false, {32, 3, 1, 0, 2, 12, 12, 15}},
        {1, 64, 2, 0, true, {32, 1, 0, 1, 2, 12, 12, 15}},
        {1, 64, 2, 5, true, {32, 1, 5, 1, 2, 12, 16, 15}},
        {1, 64, 2, 4, true, {32, 1, 4, 0, 2, 12, 16, 15}},
        {2, 40, 2, 2, false, {20, 1, 2, 0, 2, 13, 13, 3}},
        {2, 40, 2, 3, true, {20, 1, 3, 0, 2, 13, 16, 3}},
    };
    // A first decode registers the codec's kernels; then the spy takes the shuffle kernel's place
    // until the end of the test.
    const char* name = "decode_vrx_row_complete_shuffle_packing";
    const auto frame = smallFrame();
    GpuDecode warm(makeDevice(true), frame, 4);
    ASSERT_EQ(warm.run(true), 0);
    // The real kernel must be stored before the spy is registered, since the spy calls it and
    // Restore puts it back.
    gRealKernel = MTL::findKernel("tarsel_vrx", name);
    ASSERT_NE(gRealKernel, nullptr);
    MTL::registerKernel("tarsel_vrx", name, spyKernel);
    // The destructor also runs when an ASSERT leaves the test early, so later tests do not meet
    // the spy.
    struct Restore {
        const char* name;
        ~Restore() { MTL::registerKernel("tarsel_vrx", name, gRealKernel); }
    } restore{name};
    for (const ConstantsCase& c : cases) {
        const uint32_t depth = c.inputType == 2 ? 13 : 12;
        const auto img = vrxtest::makeImage(c.width, c.height, depth, vrxtest::Scene::Random, 3);
        auto f = vrxtest::encode(vrxtest::packImage(img, c.inputType), c.inputType, c.width, c.height).frame;
        if (c.tql0)
            std::memcpy(f.data() + 5, "TQL0", 4);
        // A new device for each case cannot reuse the pipeline built by the warm-up, so the kernel
        // is looked up while the spy is registered.
        GpuDecode gpu(makeDevice(true), f, c.outputType);
        ASSERT_EQ(gpu.run(true), 0);
        EXPECT_EQ(gSeenConstants, c.constants) << c.width << " type " << c.outputType;
        EXPECT_EQ(gpu.result(), vrxtest::decode(f, c.outputType).output);
    }
}

} // namespace
