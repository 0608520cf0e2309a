/*
 * Tests the core frame decoder from whole frames down to single rows. Encoded frames go through a
 * factory and an instance and come back as floats, while the precharge planner, the frame decoder,
 * the temporal average and the colour row are also driven directly. The temporal cases depend on
 * push order: the instance is asked which frame it needs next, gets that frame, and is asked again
 * until the requested one gives output. Frames are made from fixed seeds, so a frame number stands
 * for the same bytes in each instance it is pushed to, and outputs can be compared bit for bit.
 */
#include "DecoderTestSupport.h"

#include "CoreFrameEncoder.h"
#include "Scene.h"
#include "colour/TransferCurve.h"
#include "transform/coredecoder/CoreCoding.h"
#include "transform/coredecoder/CoreColourRow.h"
#include "transform/coredecoder/CoreDecodeSetup.h"
#include "transform/coredecoder/CoreFrameDecoder.h"
#include "transform/coredecoder/CoreTemporalAverage.h"
#include "transform/coredecoder/PrechargePlanner.h"
#include "threading/TaskExecutor.h"

#include "Metal/Buffer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using namespace UlvoImageSdk;
using namespace SdkTest;
namespace S = Metadata::Structural;
namespace C = Transform::UlvoCoreDecoder;
namespace T = Transform::detail;
using Metadata::IMetaElement;

// Small, but divisible by 4 both ways, as the quarter proxy needs. The picture has 64 * 32 * 3 =
// 6144 codes of 12 bits, which makes the 9216 bytes named in one of the expected errors below;
// changing the size changes that text and the width message.
constexpr std::uint32_t kW = 64, kH = 32;

// Adds to the session a chart picture of the common size, as Tonra4 codes with three per pixel.
class CoreDecoderTest : public DecoderSession {
protected:
    std::vector<std::uint16_t> picture() const
    {
        return SdkKit::corePicture(SdkKit::Scene::chart(kW, kH).image(), T::kCoreCurveTonra4);
    }
};

TEST_F(CoreDecoderTest, ConstantAndVariableSizeFramesDecodeToTheirCodes)
{
    const std::vector<std::uint16_t> codes = picture();
    // Without deflate the payload has a constant size; with it, the size depends on the picture.
    // Both must decode to the same codes.
    for (bool deflate : {false, true}) {
        const std::vector<std::uint8_t> frame = SdkKit::encodeCoreFrame(codes, kW, kH, T::kCoreCurveTonra4, deflate);
        const std::vector<float> out = decode(C::makeFactory(), coreDescriptor(CoreClip{}), {}, frame);
        ASSERT_EQ(out.size(), codes.size()) << "deflate " << deflate;
        int worst = 0;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            // Output floats are codes divided by 4095, so multiplying and rounding returns to the
            // code scale. A worst error of 1 allows for the trip through float without hiding a
            // shift of the picture.
            worst = std::max(worst, std::abs(int(std::lround(out[i] * 4095.0f)) - int(codes[i])));
        }
        EXPECT_LE(worst, 1) << "deflate " << deflate;
    }
}

TEST_F(CoreDecoderTest, ProxyModesHalveAndQuarter)
{
    const std::vector<std::uint8_t> frame = SdkKit::encodeCoreFrame(picture(), kW, kH, T::kCoreCurveTonra4, false);
    for (const auto& [mode, factor] : {std::pair{"halfBase", 2u}, std::pair{"quarterBase", 4u}, std::pair{"fullBase", 1u}}) {
        ElementPtr p = parameters(C::Elements::ulvoCoreDecoderParameters());
        setText(*p, C::Properties::proxyMode(), mode);
        // Only the output size is checked: 64 x 32 gives 32 * 16 * 3 = 1536 floats at half and 16
        // * 8 * 3 = 384 at quarter size, from the same full-size frame.
        EXPECT_EQ(decode(C::makeFactory(), coreDescriptor(CoreClip{}), p, frame).size(),
                  std::size_t(kW / factor) * (kH / factor) * 3)
            << mode;
    }
}

TEST_F(CoreDecoderTest, ExposureIndexOverrideDoublesSceneLight)
{
    const std::vector<std::uint16_t> grey(std::size_t(kW) * kH * 3, 1556); // 0.380 x 4095: 18 % grey
    const std::vector<std::uint8_t> frame = SdkKit::encodeCoreFrame(grey, kW, kH, T::kCoreCurveTonra4, false);
    ElementPtr p = parameters(C::Elements::ulvoCoreDecoderParameters());
    setU32(*p, Transform::UlvoDecoder::Properties::exposureIndexOverride(), 1600);
    const std::vector<float> out = decode(C::makeFactory(), coreDescriptor(CoreClip{}), p, frame);
    ASSERT_FALSE(out.empty());
    // The codes are logarithmic, so a doubling of light is not a doubling of the output value.
    // Both codes are decoded to linear light before the ratio is taken.
    const double a = Colour::logDecode(Colour::kTonra4, 1556.0 / 4095.0);
    const double b = Colour::logDecode(Colour::kTonra4, out[0]);
    EXPECT_NEAR(b / a, 2.0, 0.01);
    EXPECT_NEAR(out[0], out[1], 1e-4); // a neutral stays neutral
}

// One way to spoil a good frame, with the error it must cause. The change is a plain function
// pointer, so the lambdas in the case list cannot capture anything.
struct Damage {
    const char* name;
    void (*change)(std::vector<std::uint8_t>& frame);
    ErrorCode code;
    const char* text;
};

// Takes the parameter through WithParamInterface because the fixture already derives from a test
// class; TestWithParam would bring in a second one.
class CoreDamage : public CoreDecoderTest, public testing::WithParamInterface<Damage> {};

TEST_P(CoreDamage, FailsWithTheFieldNamed)
{
    std::vector<std::uint8_t> frame = SdkKit::encodeCoreFrame(picture(), kW, kH, T::kCoreCurveTonra4, true);
    GetParam().change(frame);
    SharedPtr<Transform::ITransformFactory> f = C::makeFactory();
    // The descriptor is intact and must be accepted; the damage sits in the frame's bytes alone
    // and is reported by the push.
    ASSERT_TRUE(f->setInput(coreDescriptor(CoreClip{})));
    SharedPtr<Transform::ITransformInstance> instance = instanceOf(*f);
    std::vector<float> out;
    const Result r = push(*instance, frame, 0, out);
    ASSERT_FALSE(r) << "accepted";
    EXPECT_EQ(r.code(), GetParam().code);
    // The text is looked for as a part of the message, so a case needs to state only the field and
    // the values that matter to it.
    EXPECT_NE(std::string(r.msg()).find(GetParam().text), std::string::npos) << r.msg();
}

// Each case breaks one property of a valid deflated frame. Changing the first byte makes it no
// core frame at all, so that case expects Unsupported where the others expect InvalidFormat. The
// width case replaces the low byte of 64 with 62, and the checksum case flips one bit in the last
// payload byte and leaves the length as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreDamage,
    testing::Values(
        Damage{"CameraBitstream", [](std::vector<std::uint8_t>& f) { f[0] = 'X'; }, ErrorCode::Unsupported,
               "ULVOCORE decoding of camera bitstreams is not available in the stand-in image SDK"},
        Damage{"CutInTheHeader", [](std::vector<std::uint8_t>& f) { f.resize(20); }, ErrorCode::InvalidFormat,
               "smaller than the 32-byte core frame header"},
        Damage{"CutInThePayload", [](std::vector<std::uint8_t>& f) { f.resize(f.size() - 5); }, ErrorCode::InvalidFormat,
               "field 'payloadSize'"},
        Damage{"DeflatedPayloadTooShortForTheImage",
               [](std::vector<std::uint8_t>& f) {
                   // Leaves the 32-byte header and 8 bytes of payload.
                   f.resize(40);
                   // Sets the little-endian payload size to 8 to match the cut, so the size check
                   // passes and the later one is reached. Deflate expands by at most about 1032 to
                   // 1, so 8 bytes can give some 8256 bytes, fewer than the 9216 needed.
                   f[20] = 8;
                   f[21] = f[22] = f[23] = 0;
               },
               ErrorCode::InvalidFormat, "too few to inflate to the 9216 bytes of the image"},
        Damage{"CrcBroken", [](std::vector<std::uint8_t>& f) { f.back() ^= 0x40; }, ErrorCode::InvalidFormat,
               "field 'crc32'"},
        Damage{"OtherWidth", [](std::vector<std::uint8_t>& f) { f[8] = 62; }, ErrorCode::InvalidFormat,
               "field 'baseStoredWidth' is 62, the clip's baseImageStoredWidth is 64"},
        Damage{"OtherCurve", [](std::vector<std::uint8_t>& f) { f[17] = 3; }, ErrorCode::InvalidFormat, "field 'curve'"},
        Damage{"NewerVersion", [](std::vector<std::uint8_t>& f) { f[4] = 2; }, ErrorCode::InvalidFormat, "field 'version'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreDecoderTest, CameraBitstreamTextIsExact)
{
    SharedPtr<Transform::ITransformFactory> f = C::makeFactory();
    ASSERT_TRUE(f->setInput(coreDescriptor(CoreClip{})));
    SharedPtr<Transform::ITransformInstance> instance = instanceOf(*f);
    std::vector<float> out;
    // 4000 bytes that do not begin like a core frame. The whole message is compared here, not a
    // part of it, so any change of wording fails.
    const Result r = push(*instance, std::vector<std::uint8_t>(4000, 0x11), 0, out);
    EXPECT_EQ(r.code(), ErrorCode::Unsupported);
    EXPECT_EQ(std::string(r.msg()), "ULVOCORE decoding of camera bitstreams is not available in the stand-in image SDK");
}

// Precharge plans over a clip of 100 frames: what referencedSamples yields, push by push.
struct PlanCase {
    const char* name;
    std::vector<std::uint64_t> played; // frames played first, in order
    // The frame whose plan is recorded once the played ones are done.
    std::uint64_t requested;
    std::vector<std::uint64_t> expected; // precharge frames, then the frame itself
};

class PrechargePlans : public testing::TestWithParam<PlanCase> {};

TEST_P(PrechargePlans, FollowTheWalk)
{
    // The planner is driven as an instance would drive it: nextFor names the frame to push, and
    // record reports that push and tells whether it was only precharge. Without record the planner
    // would not learn of the push.
    T::PrechargePlanner planner(100);
    for (std::uint64_t f : GetParam().played) {
        // Plays a frame completely, its own precharge included, so the planner starts the measured
        // request in the state real playback leaves.
        while (planner.record(planner.nextFor(f)) == T::PrechargePlanner::Push::Precharge) {
        }
    }
    std::vector<std::uint64_t> pushed;
    for (;;) {
        const std::uint64_t next = planner.nextFor(GetParam().requested);
        pushed.push_back(next);
        // record stands first so that each listed push is also reported. The size limit ends the
        // loop after nine pushes if the planner never finishes; the longest plan expected has
        // five.
        if (planner.record(next) != T::PrechargePlanner::Push::Precharge || pushed.size() > 8) {
            break;
        }
    }
    EXPECT_EQ(pushed, GetParam().expected);
}

// Four frames are pushed ahead of the requested one, approaching it from the side of the last
// frame: from 2 to 50 the walk is 46 to 49, from 79 to 50 it is 54 down to 51. The position of the
// last frame decides, not the direction played before, so after 10 and 11 frame 1 is reached from
// 5 downwards. A rebuilt planner starts from above. Frame 1 in forward play has just one frame
// before it, so the walk comes down 3, 2, 1, 0 and then turns to 1.
INSTANTIATE_TEST_SUITE_P(
    Clip100, PrechargePlans,
    testing::Values(PlanCase{"AfterRebuild", {}, 0, {4, 3, 2, 1, 0}},
                    PlanCase{"ForwardJump", {0, 1, 2}, 50, {46, 47, 48, 49, 50}},
                    PlanCase{"BackwardJump", {80, 79}, 50, {54, 53, 52, 51, 50}},
                    PlanCase{"NextFrameNeedsNone", {0, 1, 2}, 3, {3}},
                    PlanCase{"FrameOneForwardAfterRebuild", {}, 1, {3, 2, 1, 0, 1}},
                    PlanCase{"FrameOneBackFromLater", {10, 11}, 1, {5, 4, 3, 2, 1}},
                    PlanCase{"LastFrame", {10, 11}, 99, {95, 96, 97, 98, 99}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrechargePlanner, NeverPlansOutsideShortClips)
{
    T::PrechargePlanner single(1);
    // A clip of one frame has no neighbours to take history from, so the planner is off and names
    // the frame itself.
    EXPECT_FALSE(single.enabled());
    EXPECT_EQ(single.nextFor(0), 0u);
    // These clips are too short for four different frames around the requested one. The test fixes
    // only that each planned frame exists, not which frames are chosen.
    for (std::uint64_t count : {2u, 3u, 4u}) {
        // One planner serves all requests of a clip, so the later ones start from the state the
        // earlier ones left.
        T::PrechargePlanner planner(count);
        for (std::uint64_t requested = 0; requested < count; ++requested) {
            for (int i = 0; i < 5; ++i) {
                const std::uint64_t next = planner.nextFor(requested);
                EXPECT_LT(next, count) << "clip of " << count << ", frame " << requested;
                if (planner.record(next) != T::PrechargePlanner::Push::Precharge) {
                    break;
                }
            }
        }
    }
}

// A temporal clip: a static noisy grey with a bar moving 4 pixels a frame.
class TemporalTest : public CoreDecoderTest {
protected:
    // Long enough for a jump to frame 50 with frames left on both sides of it.
    static constexpr std::uint32_t kFrames = 60;
    std::vector<std::uint8_t> frame(std::uint64_t n, bool moving) const
    {
        // The seed depends on the frame number alone, so frame n has the same noise whenever it is
        // made. Tests that reach a frame by different routes rely on this.
        std::mt19937 rng(static_cast<std::uint32_t>(1000 + n));
        std::normal_distribution<double> noise(0.0, 6.0);
        std::vector<std::uint16_t> codes(std::size_t(kW) * kH * 3);
        for (std::uint32_t y = 0; y < kH; ++y) {
            for (std::uint32_t x = 0; x < kW; ++x) {
                // The bar is 8 pixels wide, starts at x = 4n modulo 64 and wraps at the right
                // edge. For frame 20 it starts at 80 % 64 = 16 and covers x = 16 to 23: x = 16
                // gives 16 + 256 - 16 = 256, which leaves 0. Adding 4 * kW keeps the sum above
                // zero.
                const bool bar = moving && (x + 4 * kW - 4 * n % kW) % kW < 8;
                for (int c = 0; c < 3; ++c) {
                    const double v = (bar ? 3000.0 : 1556.0) + noise(rng);
                    // lround returns long, and clamp needs all its arguments of one type, hence
                    // the long limits.
                    codes[(std::size_t(y) * kW + x) * 3 + c] = static_cast<std::uint16_t>(std::clamp(std::lround(v), 0l, 4095l));
                }
            }
        }
        return SdkKit::encodeCoreFrame(codes, kW, kH, T::kCoreCurveTonra4, true);
    }

    // Makes an instance for a clip of the given length and leaves its factory in the fixture,
    // where a second call replaces it. EXPECT is used because ASSERT cannot stand in a function
    // that returns a value.
    SharedPtr<Transform::ITransformInstance> temporalInstance(std::uint64_t frames, bool temporal = true)
    {
        CoreClip clip;
        clip.temporal = temporal;
        factory = C::makeFactory();
        EXPECT_TRUE(factory->setInput(coreDescriptor(clip)));
        return instanceOf(*factory, frames);
    }

    // Pushes what the instance asks for until `requested` gives output, as the render chain does.
    std::vector<float> request(Transform::ITransformInstance& instance, std::uint64_t requested, bool moving,
                               std::vector<std::uint64_t>* pushed = nullptr)
    {
        std::vector<float> out;
        // Four precharge pushes and the frame itself make five, so six rounds leave one spare and
        // still end if no output comes.
        for (int guard = 0; guard < 6; ++guard) {
            // Without precharge the requested frame is pushed directly; otherwise the iterator
            // overwrites this value.
            std::uint64_t next = requested;
            if (instance.hasPrechargeFutures()) {
                SharedPtr<Transform::IReferencedSamplesIterator> it;
                EXPECT_TRUE(instance.referencedSamples(requested, 0, it));
                // Only the first entry is taken. The push changes what the instance needs next, so
                // the question is asked anew in each round instead of walking the iterator to its
                // end.
                EXPECT_TRUE(it->next(next));
            }
            if (pushed) {
                pushed->push_back(next);
            }
            const Result r = push(instance, frame(next, moving), next, out);
            EXPECT_TRUE(r) << r.msg();
            // Precharge pushes fill the history and return nothing, so the first output must
            // belong to the requested frame.
            if (!out.empty()) {
                EXPECT_EQ(next, requested);
                return out;
            }
        }
        ADD_FAILURE() << "no output for frame " << requested;
        return out;
    }

    SharedPtr<Transform::ITransformFactory> factory;
};

TEST_F(TemporalTest, FrameAfterAJumpEqualsTheFramePlayedFromTheStart)
{
    SharedPtr<Transform::ITransformInstance> played = temporalInstance(kFrames);
    ASSERT_TRUE(played->hasPrechargeFutures());
    std::vector<std::uint64_t> pushed;
    std::vector<float> fromStart = request(*played, 0, true, &pushed);
    EXPECT_EQ(pushed, (std::vector<std::uint64_t>{4, 3, 2, 1, 0}));
    for (std::uint64_t f = 1; f <= 50; ++f) {
        fromStart = request(*played, f, true);
    }
    SharedPtr<Transform::ITransformInstance> jumped = temporalInstance(kFrames);
    // Gives the instance a position below 50, so that the jump runs forward. A fresh instance
    // would approach the frame from above and average other neighbours.
    request(*jumped, 0, true);
    // request appends to the list, so the pushes of the earlier run have to go first.
    pushed.clear();
    const std::vector<float> afterJump = request(*jumped, 50, true, &pushed);
    EXPECT_EQ(pushed, (std::vector<std::uint64_t>{46, 47, 48, 49, 50}));
    // Compared without tolerance: both instances hold frames 46 to 49 when frame 50 arrives, one
    // from playing them and one from precharge, and must produce identical floats.
    EXPECT_EQ(afterJump, fromStart);
}

// On the Metal queues a push only queues its work, as a GPU does: frames pushed round robin on
// three queues, none waited for before the last push, still reach the temporal ring in push order.
TEST_F(TemporalTest, FramesQueuedOnThreeMetalQueuesGiveTheCpuQueuesBytes)
{
    constexpr std::uint64_t kPlayed = 30;
    SharedPtr<Transform::ITransformInstance> onCpu = temporalInstance(kFrames);
    std::vector<std::vector<float>> want;
    // The CPU instance renders frames 20 to 49 one after another; these are the bytes the Metal
    // run must match. The first request also brings the precharge.
    want.push_back(request(*onCpu, 20, true));
    for (std::uint64_t f = 21; f < 20 + kPlayed; ++f) {
        want.push_back(request(*onCpu, f, true));
    }

    SharedPtr<Platform::IDevice> metal;
    ASSERT_TRUE(deviceManager().createDevice(Platform::Metal::platformId(), 0, metal));
    std::vector<SharedPtr<Platform::ICommandQueue>> queues(3);
    for (auto& q : queues) {
        ASSERT_TRUE(metal->createCommandQueue(q));
    }
    SharedPtr<Platform::IMemoryAllocator> host, render;
    ASSERT_TRUE(metal->createHostMemoryAllocator(Platform::kHostMemory, host));
    ASSERT_TRUE(metal->createMemoryAllocator(Platform::kRenderMemory, render));
    // Uses the factory left by temporalInstance, so both instances share one input descriptor and
    // differ in platform.
    ASSERT_TRUE(factory->ready());
    SharedPtr<const IMetaElement> capability;
    ASSERT_TRUE(factory->outputCapability(0, capability));
    SharedPtr<Transform::ITransformAbstraction> abstraction;
    ASSERT_TRUE(factory->createAbstraction(capability.get(), abstraction));
    SharedPtr<Transform::ITransformInstance> onMetal;
    ASSERT_TRUE(abstraction->createInstance(Platform::Cpu::platformId(), Platform::Metal::platformId(),
                                            Platform::Metal::platformId(), kFrames, onMetal));

    // Frame n in host memory of the Metal device, as the chain reads frames, pushed on the queue.
    const auto pushFrame = [&](std::uint64_t n, Platform::ICommandQueue& queue, SharedPtr<Transform::IAsyncSample>& out) {
        const std::vector<std::uint8_t> bytes = frame(n, true);
        SharedPtr<Platform::IMemoryBlock> block;
        SharedPtr<Transform::IAsyncSample> sample;
        // Failures are returned as a Result because ASSERT cannot be used in a lambda with a
        // return value; the caller asserts on it.
        if (!host->alloc(bytes.size(), block) || !block) {
            return Result(ErrorCode::OutOfMemory, "no host block");
        }
        // The encoded bytes are local to this lambda, while the work may run after it returns, so
        // they are copied into a block that the sample keeps alive.
        std::memcpy(block->data(), bytes.data(), bytes.size());
        if (Result r = Transform::makeSample(n, Types::Rational(24, 1), {}, std::move(block), sample); !r) {
            return r;
        }
        return onMetal->push(std::move(sample), &queue, render.get(), render.get(), out);
    };
    std::vector<SharedPtr<Transform::IAsyncSample>> outputs;
    std::size_t pushes = 0;
    for (std::uint64_t requested = 20; requested < 20 + kPlayed; ++requested) {
        for (int guard = 0; guard < 6; ++guard) {
            SharedPtr<Transform::IReferencedSamplesIterator> it;
            ASSERT_TRUE(onMetal->referencedSamples(requested, 0, it));
            std::uint64_t next = requested;
            ASSERT_TRUE(it->next(next));
            SharedPtr<Transform::IAsyncSample> out;
            // The counter includes precharge pushes, so consecutive pushes go to different queues.
            // Frame 20 comes fifth, after 24, 23, 22 and 21, with count 4, and lands on queue 1.
            // Nothing is waited for here; if the ring took frames in order of completion,
            // histories could mix.
            const Result r = pushFrame(next, *queues[pushes++ % 3], out);
            ASSERT_TRUE(r) << r.msg();
            // An output sample comes back for the requested frame alone. It must carry a future,
            // since its memory may not be filled yet.
            if (out) {
                ASSERT_TRUE(out->future());
                outputs.push_back(out);
                break;
            }
        }
    }
    ASSERT_EQ(outputs.size(), kPlayed);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Waiting comes before reading: until the future is done, the buffer's contents are not
        // the finished frame.
        ASSERT_EQ(outputs[i]->future()->wait(), 2u) << outputs[i]->future()->result().msg();
        // On Metal, data() gives the buffer object and not its bytes; contents() is the pointer
        // the CPU can read.
        auto* buffer = static_cast<MTL::Buffer*>(outputs[i]->memory()->data());
        ASSERT_EQ(buffer->length(), want[i].size() * sizeof(float));
        EXPECT_EQ(std::memcmp(buffer->contents(), want[i].data(), buffer->length()), 0) << "frame " << 20 + i;
    }
    // Queued work keeps what it reads, and the instance goes only after its work: both may be
    // dropped right after a push.
    outputs.clear();
    SharedPtr<Transform::IAsyncSample> out;
    // One more push, of frame 50, exists to be abandoned: instance and output are released at
    // once, without a wait.
    ASSERT_TRUE(pushFrame(20 + kPlayed, *queues[0], out));
    onMetal.reset();
    out.reset();
}

TEST_F(TemporalTest, OneFrameClipRendersWithoutPrecharge)
{
    SharedPtr<Transform::ITransformInstance> instance = temporalInstance(1);
    EXPECT_FALSE(instance->hasPrechargeFutures());
    EXPECT_EQ(request(*instance, 0, false).size(), std::size_t(kW) * kH * 3);
}

// Standard deviation of the second channel over all pixels. It measures noise on a flat picture
// only, since any structure in the image would count as well.
double noiseOf(const std::vector<float>& out)
{
    double sum = 0.0, sum2 = 0.0;
    for (std::size_t i = 1; i < out.size(); i += 3) {
        sum += out[i];
        sum2 += double(out[i]) * out[i];
    }
    const double n = double(out.size() / 3);
    // Rounding can make the variance of a nearly constant picture slightly negative; the max keeps
    // the square root from returning NaN.
    return std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)));
}

TEST_F(TemporalTest, StaticNoiseFallsAndMovingEdgesStaySharp)
{
    SharedPtr<Transform::ITransformInstance> temporal = temporalInstance(kFrames);
    SharedPtr<Transform::ITransformInstance> intra = temporalInstance(kFrames, false);
    EXPECT_FALSE(intra->hasPrechargeFutures());
    std::vector<float> a, b;
    // By frame 10 the history is full, so the result is an average of up to five frames.
    for (std::uint64_t f = 0; f <= 10; ++f) {
        a = request(*temporal, f, false);
        b = request(*intra, f, false);
    }
    // Averaging five frames of independent noise brings the deviation down to 1 / sqrt(5), about
    // 0.45 of the single frame's. The limit of 0.6 leaves room for samples the threshold rejects.
    EXPECT_LE(noiseOf(a), 0.6 * noiseOf(b)) << "temporal " << noiseOf(a) << ", intra " << noiseOf(b);

    SharedPtr<Transform::ITransformInstance> movingTemporal = temporalInstance(kFrames);
    SharedPtr<Transform::ITransformInstance> movingIntra = temporalInstance(kFrames, false);
    for (std::uint64_t f = 0; f <= 10; ++f) {
        a = request(*movingTemporal, f, true);
        b = request(*movingIntra, f, true);
    }
    // The bar's pixels are the current frame's own wherever the bar moved.
    int differing = 0;
    for (std::uint32_t x = 0; x < kW; ++x) {
        const std::size_t i = (std::size_t(kH / 2) * kW + x) * 3 + 1;
        // One second-channel sample per column of the middle row, against a limit of 40 codes. If
        // a single bar sample of 3000 were averaged with four background samples of 1556, the
        // result would be about 289 codes off, so mixing across the edge is caught while noise of
        // deviation 6 passes.
        differing += std::fabs(a[i] - b[i]) > 40.0f / 4095.0f;
    }
    EXPECT_EQ(differing, 0);
}

// The full-size row kernel against the averaging written out per sample, as at every proxy size:
// the same float for every sample, for every history length.
TEST(CoreTemporalAverage, FullSizeRowGivesThePerSampleAveragesBits)
{
    using namespace UlvoImageSdk::Transform::detail;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> code(0, 4095), jitter(-40, 40);
    // One sample, one pixel, an odd length and a long row, so short and left-over ends are covered
    // as well as long runs.
    for (const std::uint32_t samples : {1u, 3u, 47u, 3u * 1031u}) {
        std::vector<std::uint16_t> cur(samples);
        for (auto& v : cur)
            v = static_cast<std::uint16_t>(code(random));
        // Earlier frames near the current one (some within the threshold, some not) and far from it.
        std::vector<std::vector<std::uint16_t>> past(kTemporalFrames, std::vector<std::uint16_t>(samples));
        for (std::size_t k = 0; k < past.size(); ++k)
            for (std::uint32_t i = 0; i < samples; ++i)
                past[k][i] = static_cast<std::uint16_t>(
                    k == 3 ? code(random) : std::clamp(int(cur[i]) + jitter(random), 0, 4095));
        const std::uint16_t* earlier[kTemporalFrames] = {past[0].data(), past[1].data(), past[2].data(), past[3].data()};
        // Starts at 0, where the row is just the current codes, and goes up to a full ring;
        // entries beyond the history must not be read into the result.
        for (std::uint32_t history = 0; history <= kTemporalFrames; ++history) {
            // Both rows start at 0.25 and not at 0, which shows that the kernel adds to what is
            // there instead of overwriting it.
            std::vector<float> expected(samples, 0.25f), got(samples, 0.25f);
            for (std::uint32_t i = 0; i < samples; ++i) {
                const std::int32_t v = cur[i];
                // The current sample always counts, so n is at least 1 and the division is
                // defined.
                std::int32_t sum = v, n = 1;
                for (std::uint32_t k = 0; k < history; ++k) {
                    const std::int32_t p = earlier[k][i];
                    // An earlier code counts only if it lies strictly within the threshold, and
                    // otherwise leaves both sum and count. With v = 1000, an accepted 1010 and a
                    // rejected 3000, the sum is 2010 and n is 2, giving 1005. Integer sums also
                    // make the result independent of the order of the earlier frames.
                    const bool near = std::abs(p - v) < kTemporalThreshold;
                    sum += near ? p : 0;
                    n += near ? 1 : 0;
                }
                expected[i] += float(sum) / float(n);
            }
            accumulateFullRow(cur.data(), earlier, history, samples, got.data());
            // Compares bits, not values, so even a last-digit rounding difference in the kernel
            // fails.
            ASSERT_EQ(std::memcmp(got.data(), expected.data(), samples * sizeof(float)), 0)
                << samples << " samples, history " << history;
        }
    }
}

// Crops on and off the stored code pairs, frame after frame through the ring: every output float
// is the blend of the crop's codes written out per sample, on one and several threads.
TEST_F(CoreDecoderTest, CroppedRingFramesGiveTheCropsCodesBits)
{
    struct Case {
        T::CropRect crop;
        bool deflate;
    };
    constexpr std::uint32_t kStoredW = 70, kStoredH = 40, kFrames = 7;
    // Two 12-bit codes share three bytes, so a crop whose first sample has an odd index starts
    // inside a pair: x = 7 starts at sample 21, x = 2 at sample 6. The last two crops end exactly
    // at the right and bottom edges of the stored image.
    const std::vector<Case> cases = {
        {{0, 0, kStoredW, kStoredH}, false}, {{0, 0, kStoredW, kStoredH}, true}, {{2, 3, 36, 17}, false},
        {{4, 1, 41, 20}, true},              {{1, 0, 48, 16}, false},           {{7, 5, 23, 33}, true},
        {{54, 24, 16, 16}, false},           {{53, 23, 17, 17}, false},
    };
    std::mt19937 random(11);
    std::uniform_int_distribution<int> code(0, 4095), jitter(-40, 40);
    // Frames near each other (within the blend's threshold or not) and one far off.
    std::vector<std::vector<std::uint16_t>> codes(kFrames, std::vector<std::uint16_t>(std::size_t(kStoredW) * kStoredH * 3));
    for (auto& v : codes[0])
        v = static_cast<std::uint16_t>(code(random));
    // Each frame varies from the one before it, except frame 3, which is drawn anew. Frames 4 to 6
    // are again close to frame 3, so histories hold matching and unrelated frames at once.
    for (std::uint32_t n = 1; n < kFrames; ++n)
        for (std::size_t i = 0; i < codes[n].size(); ++i)
            codes[n][i] = static_cast<std::uint16_t>(n == 3 ? code(random) : std::clamp(codes[n - 1][i] + jitter(random), 0, 4095));
    for (const std::uint32_t threads : {1u, 3u}) {
        const auto executor = Threading::detail::TaskExecutor::create(threads);
        ASSERT_TRUE(executor);
        for (const Case& c : cases) {
            const T::CropRect& r = c.crop;
            SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.x) + "," +
                         std::to_string(r.y) + ", threads " + std::to_string(threads));
            T::CoreDecodeSetup s;
            s.frame = {kStoredW, kStoredH, T::kCoreCurveTonra4};
            s.crop = r;
            // Decoded and output sizes equal the crop, so no scaling takes part and each output
            // sample has exactly one stored position.
            s.decodedWidth = s.outputWidth = r.width;
            s.decodedHeight = s.outputHeight = r.height;
            s.temporal = true;
            // One decoder per crop, kept for all seven frames: its ring must start empty and then
            // carry the history from frame to frame.
            T::CoreFrameDecoder decoder(s);
            std::vector<float> out(std::size_t(r.width) * r.height * 3);
            for (std::uint32_t n = 0; n < kFrames; ++n) {
                const std::vector<std::uint8_t> frame =
                    SdkKit::encodeCoreFrame(codes[n], kStoredW, kStoredH, T::kCoreCurveTonra4, c.deflate);
                const Result loaded = decoder.load(frame.data(), frame.size(), *executor, "");
                ASSERT_TRUE(loaded) << loaded.msg();
                // Expected values are never negative, so a sample that render leaves unwritten
                // stands out as -7.
                std::fill(out.begin(), out.end(), -7.0f);
                // The row stride is given in bytes, so the float count is multiplied by the size
                // of a float.
                ASSERT_TRUE(decoder.render(T::CoreFrameColour{}, *executor, reinterpret_cast<std::uint8_t*>(out.data()),
                                           std::uint64_t(r.width) * 3 * sizeof(float)));
                // The ring fills up gradually: frame 0 has no history, frame 2 has two earlier
                // frames, and from kTemporalFrames on the length stays the same.
                const std::uint32_t history = std::min(n, T::kTemporalFrames);
                // The scale is a product with a rounded reciprocal. Dividing by 4095 instead could
                // differ in the last bit and fail the bitwise comparison, and the same holds for
                // regrouping the expression for the expected value.
                const float k = (1.0f / 4095.0f) / float(1);
                for (std::uint32_t y = 0; y < r.height; ++y) {
                    for (std::uint32_t i = 0; i < r.width * 3; ++i) {
                        // Maps a crop sample to its place in the stored picture. For the crop at
                        // 7, 5 the first sample is 5 * 70 * 3 + 7 * 3 = 1071.
                        const std::size_t at = std::size_t(r.y + y) * kStoredW * 3 + std::size_t(r.x) * 3 + i;
                        const std::int32_t v = codes[n][at];
                        std::int32_t sum = v, count = 1;
                        for (std::uint32_t h = 1; h <= history; ++h) {
                            // h is at most n, so this index stays at frame 0 or later.
                            const std::int32_t p = codes[n - h][at];
                            const bool near = std::abs(p - v) < T::kTemporalThreshold;
                            sum += near ? p : 0;
                            count += near ? 1 : 0;
                        }
                        const float expected = (0.0f + float(sum) / float(count)) * k;
                        const float got = out[std::size_t(y) * r.width * 3 + i];
                        ASSERT_EQ(std::memcmp(&got, &expected, sizeof(float)), 0)
                            << "frame " << n << ", row " << y << ", sample " << i << ": " << got << " vs " << expected;
                    }
                }
            }
        }
    }
}

// The row's colour kernel gives the baseline's floats on every instruction set, mirrored or not, at
// widths around the vector's.
TEST(CoreColourRow, EveryInstructionSetGivesTheBaselinesBits)
{
    using namespace UlvoImageSdk::Transform::detail;
    namespace C = UlvoImageSdk::Colour;
    // Inside this test C is the colour namespace and hides the decoder alias of the same name. The
    // two shapers need not invert each other: results are compared between kernels, not with a
    // formula.
    const C::UniformShaper toLinear([](double v) { return std::exp2((v - 0.4) * 12.0) * 0.18; }, 0.0, 1.0);
    const C::OctaveShaper toLog([](double x) { return std::log2(x / 0.18 + 0.01) / 14.0 + 0.4; }, 3.5);
    // Each row adds up to 1, while the negative entries can push strong colours below zero, which
    // reaches the log shaper's handling of negative light.
    const float matrix[9] = {1.2f, -0.15f, -0.05f, -0.1f, 1.3f, -0.2f, 0.02f, -0.3f, 1.28f};
    std::mt19937 random(9);
    // Codes run past both ends of 0..4095, so values outside the linear shaper's range of 0 to 1
    // occur too.
    std::uniform_real_distribution<float> code(-200.0f, 4400.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Widths just below, at and above 8, a single pixel and a long odd row, so whole steps and the
    // pixels left over are both used.
    for (const std::uint32_t w : {1u, 7u, 8u, 9u, 17u, 1031u}) {
        std::vector<float> acc(3 * std::size_t(w));
        for (auto& v : acc)
            v = code(random);
        const float edges[] = {0.0f, -0.0f, 4095.0f, 4096.0f, nan, -1.0f, 1e-30f};
        // The edge values replace the first random ones as far as they fit; a width of 1 has room
        // for three of the seven.
        for (std::size_t i = 0; i < std::size(edges) && i < acc.size(); ++i)
            acc[i] = edges[i];
        for (const bool reverse : {false, true}) {
            std::vector<float> expected(acc.size()), got(acc.size());
            coreColourRowRunnerBaseline()(acc.data(), 1.0f / 4095.0f, matrix, toLinear, toLog, expected.data(), w, reverse);
            // The runner picked for this machine is always tested, besides any added explicitly.
            std::vector<CoreColourRowRunner> runners{coreColourRowRunner()};
#if defined(__x86_64__)
            // The AVX2 kernel is added only where the processor has it, as its instructions would
            // fault elsewhere.
            if (__builtin_cpu_supports("avx2"))
                runners.push_back(coreColourRowRunnerAvx2());
#endif
            for (const CoreColourRowRunner run : runners) {
                run(acc.data(), 1.0f / 4095.0f, matrix, toLinear, toLog, got.data(), w, reverse);
                // A comparison of bits also accepts a NaN that both kernels write alike, which a
                // comparison of values would reject, and it tells 0 from -0.
                ASSERT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0)
                    << "width " << w << (reverse ? ", mirrored" : "");
            }
        }
    }
}

} // namespace
