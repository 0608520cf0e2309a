#include "Presentation/Viewer/GpuDevice.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "RendererProbe.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

using UlvoVulkanLib::Renderer::OffscreenFrame;
using UlvoVulkanLib::Renderer::RendererProbe;
using namespace ViewerTest;

namespace {

constexpr int kView = 16;

void expectNear(const std::array<int, 4>& actual, const std::array<int, 4>& expected, const std::string& where)
{
    for (int k = 0; k < 3; ++k) {
        EXPECT_LE(std::abs(actual[k] - expected[k]), 1) << where << " channel " << k;
    }
}

// The wrapper's shared renderer draws into a 16 x 16 offscreen target on lavapipe.
class VulkanRendererWrapperTest : public ViewerLavapipeTest {
protected:
    void SetUp() override
    {
        ViewerLavapipeTest::SetUp();
        mWrapper = std::make_unique<VulkanRendererWrapper>();
        RendererProbe::attachOffscreen(mWrapper->currentRenderer());
        select(GpuDevice::cpu());
        mWrapper->setActive(true);
    }

    void TearDown() override
    {
        mWrapper.reset();
        ViewerLavapipeTest::TearDown();
    }

    void select(const GpuDevice& device)
    {
        mWrapper->setGpuDevice(device);
        mWrapper->resize(kView, kView);
    }

    bool render(Frame& frame, DalvLib::Platform platform = DalvLib::Platform::CPU)
    {
        std::shared_ptr<DalvLib::IMemBlock> block = frame.block(platform);
        return mWrapper->render(block, frame.dynamicMetadata(), frame.staticMetadata());
    }

    UlvoVulkanLib::Renderer::VulkanRendererBase& renderer() { return mWrapper->currentRenderer(); }
    std::uint64_t presents() { return RendererProbe::presents(renderer()); }
    std::uint64_t imagesCached() { return RendererProbe::imagesCached(renderer()); }

    std::unique_ptr<VulkanRendererWrapper> mWrapper;
};

TEST_F(VulkanRendererWrapperTest, AFrameIsUploadedAndDrawnOnce)
{
    Frame frame = uniform(kView, kView, unorm(0.1), unorm(0.2), unorm(0.3));
    const std::uint64_t before = presents();
    EXPECT_TRUE(render(frame));
    EXPECT_EQ(presents(), before + 1);
    EXPECT_EQ(mWrapper->frameSize(), QSize(kView, kView));
    expectNear(RendererProbe::frame(renderer()).pixel(8, 8), {eight(unorm(0.1)), eight(unorm(0.2)), eight(unorm(0.3)), 255},
        "centre");
}

TEST_F(VulkanRendererWrapperTest, AMonoFrameShowsGrey)
{
    Frame frame = mono(kView, kView, unorm(0.25));
    ASSERT_TRUE(render(frame));
    expectNear(RendererProbe::frame(renderer()).pixel(3, 12), {64, 64, 64, 255}, "pixel");
}

struct RefusedCase {
    const char* name;
    bool active;
    GpuEnums::Platform selected;
    DalvLib::Platform block;
};

class RefusedFrameTest : public VulkanRendererWrapperTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFrameTest, ReturnsFalseAndUploadsNothing)
{
    const RefusedCase& c = GetParam();
    select(c.selected == GpuEnums::Platform::METAL ? GpuDevice::metal() : GpuDevice::cpu());
    mWrapper->setActive(c.active);
    Frame frame = gradient(kView, kView);
    const std::uint64_t presentsBefore = presents();
    const std::uint64_t cachedBefore = imagesCached();
    std::shared_ptr<DalvLib::IMemBlock> block = frame.block(c.block);
    const DalvLib::IMemBlock* held = block.get();
    EXPECT_FALSE(mWrapper->render(block, frame.dynamicMetadata(), frame.staticMetadata()));
    EXPECT_EQ(block.get(), held) << "the caller keeps its block";
    EXPECT_EQ(presents(), presentsBefore);
    EXPECT_EQ(imagesCached(), cachedBefore);
    EXPECT_EQ(mWrapper->frameSize(), QSize(-1, -1));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedFrameTest,
    ::testing::Values(RefusedCase{"Inactive", false, GpuEnums::Platform::CPU, DalvLib::Platform::CPU},
        RefusedCase{"HostBlockWhileMetalIsSelected", true, GpuEnums::Platform::METAL, DalvLib::Platform::CPU},
        RefusedCase{"MetalBlockWhileCpuIsSelected", true, GpuEnums::Platform::CPU, DalvLib::Platform::Metal},
        RefusedCase{"OpenClBlock", true, GpuEnums::Platform::CPU, DalvLib::Platform::OpenCL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VulkanRendererWrapperTest, AFrameItsBlockCannotHoldIsRefused)
{
    Frame frame = gradient(kView, kView);
    const std::uint64_t before = presents();
    for (int pitchFactor : {2, 0}) {
        DalvLib::DynamicMetadata dm = frame.dynamicMetadata();
        dm.pitch = std::uint64_t{frame.pitch()} * pitchFactor;
        std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
        if (pitchFactor == 0) {
            // A pitch beyond 32 bits.
            dm.pitch = std::uint64_t{1} << 33;
        }
        EXPECT_FALSE(mWrapper->render(block, dm, frame.staticMetadata())) << "pitch " << dm.pitch;
    }
    DalvLib::StaticMetadata sm = frame.staticMetadata();
    sm.imageSize.storedSize.height = 0;
    std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
    EXPECT_FALSE(mWrapper->render(block, frame.dynamicMetadata(), sm));
    EXPECT_EQ(presents(), before);
}

TEST_F(VulkanRendererWrapperTest, BothDevicesShowTheSamePicture)
{
    Frame frame = gradient(kView, kView);
    ASSERT_TRUE(render(frame));
    const OffscreenFrame cpu = RendererProbe::frame(renderer());

    select(GpuDevice::metal());
    MetalFrame metal(frame);
    std::shared_ptr<DalvLib::IMemBlock> block = metal.block();
    ASSERT_TRUE(mWrapper->render(block, frame.dynamicMetadata(), frame.staticMetadata()));
    const OffscreenFrame shown = RendererProbe::frame(renderer());
    ASSERT_EQ(shown.rgba.size(), cpu.rgba.size());
    EXPECT_EQ(shown.rgba, cpu.rgba);
}

TEST_F(VulkanRendererWrapperTest, APendingTransformWaitsForAFrameOfItsSize)
{
    Frame small = gradient(8, 8);
    Frame large = gradient(kView, kView);
    ASSERT_TRUE(render(small));
    const float fitted = renderer().zoom();

    mWrapper->setTransform(QSize(kView, kView), QPoint(-1, -1), 4.0f, 1.0f);
    mWrapper->setTransform(QSize(kView, kView), QPoint(-1, -1), 2.0f, 1.0f);
    EXPECT_TRUE(mWrapper->transformPending());
    ASSERT_TRUE(render(small));
    EXPECT_FLOAT_EQ(renderer().zoom(), fitted) << "a frame of another size leaves the transform waiting";
    EXPECT_TRUE(mWrapper->transformPending());

    ASSERT_TRUE(render(large));
    EXPECT_FALSE(mWrapper->transformPending());
    EXPECT_FLOAT_EQ(renderer().zoom(), 2.0f) << "only the second transform is applied";
}

TEST_F(VulkanRendererWrapperTest, TheFrameThatTakesAWaitingTransformIsShownWithIt)
{
    Frame small = gradient(8, 8);
    Frame large = gradient(kView, kView);
    ASSERT_TRUE(render(small));
    mWrapper->setTransform(QSize(8, 8), QPoint(-1, -1), 3.0f, 1.0f);
    mWrapper->setTransform(QSize(kView, kView), QPoint(-1, -1), 1.0f, 1.0f);
    ASSERT_TRUE(render(large));
    ASSERT_FLOAT_EQ(renderer().zoom(), 1.0f);

    // A later redraw changes nothing: the picture already has the new transform.
    const OffscreenFrame shown = RendererProbe::frame(renderer());
    mWrapper->resize(kView, kView);
    EXPECT_EQ(RendererProbe::frame(renderer()).rgba, shown.rgba);
}

TEST_F(VulkanRendererWrapperTest, ATransformForTheShownSizeAppliesAtOnce)
{
    Frame frame = gradient(kView, kView);
    ASSERT_TRUE(render(frame));
    mWrapper->setTransform(QSize(8, 8), QPoint(-1, -1), 4.0f, 1.0f);
    mWrapper->setTransform(QSize(kView, kView), QPoint(-1, -1), 3.0f, 1.0f);
    EXPECT_FALSE(mWrapper->transformPending()) << "the earlier pending transform is dropped";
    EXPECT_FLOAT_EQ(renderer().zoom(), 3.0f);
}

TEST_F(VulkanRendererWrapperTest, OtherPlatformsHaveNoRenderer)
{
    const GpuDevice cuda(GpuEnums::Platform::CUDA, QStringLiteral("Card"), 1, nullptr);
    mWrapper->setGpuDevice(cuda);
    for (const auto& call : std::initializer_list<std::function<void()>>{
             [&] { mWrapper->currentRenderer(); }, [&] { mWrapper->resize(kView, kView); }}) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "error");
        }
    }
    // A CUDA frame is taken as far as its size, then refused.
    Frame frame = gradient(8, 8);
    EXPECT_THROW(render(frame, DalvLib::Platform::CUDA), std::runtime_error);
    EXPECT_EQ(mWrapper->frameSize(), QSize(8, 8));
    // A transform for another size only waits.
    mWrapper->setTransform(QSize(4, 4), QPoint(0, 0), 1.0f, 1.0f);
    EXPECT_TRUE(mWrapper->transformPending());
}

TEST_F(VulkanRendererWrapperTest, ANewDeviceStartsFromAReleasedRenderer)
{
    Frame frame = gradient(kView, kView);
    ASSERT_TRUE(render(frame));
    EXPECT_EQ(renderer().currentImageInfo().width, std::uint64_t{kView});
    select(GpuDevice::metal());
    EXPECT_TRUE(renderer().isInitialised());
    EXPECT_EQ(renderer().currentImageInfo().width, 0u) << "the image went with cleanup";
}

} // namespace
