#include "DalvLib/Transform/LogSignalTap.h"
#include "Presentation/Overlays/FalseColourWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A small monochrome frame of the log signal at middle grey (Tonra4).
std::shared_ptr<const DalvLib::Sdk::LogSignalFrame> greyFrame(std::uint64_t number)
{
    constexpr std::uint32_t kWidth = 64;
    constexpr std::uint32_t kHeight = 32;
    const float grey = static_cast<float>(0.055996 * std::log2(0.18 + 0.0045) + 0.51654);
    auto log = std::make_shared<std::vector<float>>(std::size_t(kWidth) * kHeight, grey);
    auto frame = std::make_shared<DalvLib::Sdk::LogSignalFrame>();
    frame->frameNumber = number;
    frame->width = kWidth;
    frame->height = kHeight;
    frame->channels = 1;
    frame->pitch = std::uint64_t(kWidth) * 4;
    frame->data = reinterpret_cast<const std::uint8_t*>(log->data());
    frame->byteSize = log->size() * 4;
    frame->colorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    frame->memory = log;
    return frame;
}

struct Pictures {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint64_t> frames;

    // Whether count pictures were made within the time.
    bool waitFor(std::size_t count, std::chrono::milliseconds within)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, within, [&] { return frames.size() >= count; });
    }
    std::vector<std::uint64_t> made()
    {
        std::lock_guard lock(mutex);
        return frames;
    }
};

} // namespace

// While playing, the chain publishes frames the pacing may then drop: a picture made while no frame is drawn
// would never be seen. After a picture the worker takes the next frame only once a frame was drawn, and then the
// newest one published; with nothing waiting a frame drawn makes no picture.
TEST(FalseColourWorkerTest, APictureWaitsForAFrameDrawnSinceTheLast)
{
    auto tap = std::make_shared<DalvLib::Sdk::LogSignalTap>();
    Pictures pictures;
    FalseColourWorker worker(tap, [&](std::shared_ptr<const FalseColourPicture> picture) {
        std::lock_guard lock(pictures.mutex);
        pictures.frames.push_back(picture->frameNumber);
        pictures.changed.notify_all();
    });
    worker.setEnabled(true);
    tap->publish(greyFrame(1));
    ASSERT_TRUE(pictures.waitFor(1, 10s)) << "the first frame makes a picture at once";
    for (std::uint64_t number = 2; number <= 6; ++number) {
        tap->publish(greyFrame(number));
    }
    EXPECT_FALSE(pictures.waitFor(2, 1s)) << "a picture was made while no frame was drawn";
    worker.frameShown();
    ASSERT_TRUE(pictures.waitFor(2, 10s)) << "a frame drawn lets the newest frame through";
    EXPECT_EQ(pictures.made(), (std::vector<std::uint64_t>{1, 6}));
    worker.frameShown();
    worker.frameShown();
    tap->publish(greyFrame(7));
    ASSERT_TRUE(pictures.waitFor(3, 10s));
    EXPECT_EQ(pictures.made(), (std::vector<std::uint64_t>{1, 6, 7}));
    // Stopped: the still is taken without a frame drawn first, also when the worker already waits with it.
    tap->publish(greyFrame(8));
    EXPECT_FALSE(pictures.waitFor(4, 300ms)) << "a picture was made while no frame was drawn";
    worker.stillShown();
    ASSERT_TRUE(pictures.waitFor(4, 10s)) << "a still waits for no frame drawn";
    EXPECT_EQ(pictures.made().back(), 8u);
}

// The view shows the image smaller: the picture has the pixels the image spans there (at most the step's blocks),
// and is made again from the frame shown whenever that changes, also where the step stays.
TEST(FalseColourWorkerTest, APictureHasThePixelsTheImageSpansInTheView)
{
    struct Size {
        std::uint32_t width, height, step;
        bool operator==(const Size&) const = default;
    };
    auto tap = std::make_shared<DalvLib::Sdk::LogSignalTap>();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Size> sizes;
    FalseColourWorker worker(tap, [&](std::shared_ptr<const FalseColourPicture> picture) {
        std::lock_guard lock(mutex);
        sizes.push_back({picture->width, picture->height, picture->step});
        changed.notify_all();
    });
    const auto waitFor = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return sizes.size() >= count; });
    };
    worker.setEnabled(true);
    tap->publish(greyFrame(1)); // 64 x 32
    ASSERT_TRUE(waitFor(1));
    struct Case {
        double scale;
        Size want;
    };
    // 0.3 and 0.4 both at step 2 (3 divides neither side): 32 x 16 blocks, 19.2 x 9.6 and 25.6 x 12.8 pixels shown.
    const Case cases[] = {{0.75, {48, 24, 1}}, {0.3, {20, 10, 2}}, {0.4, {26, 13, 2}}, {0.5, {32, 16, 2}},
        {0.26, {17, 9, 2}}, {1.0, {64, 32, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale);
        std::size_t before = 0;
        {
            std::lock_guard lock(mutex);
            before = sizes.size();
        }
        worker.setShownScale(c.scale);
        ASSERT_TRUE(waitFor(before + 1)) << "not made again";
        std::lock_guard lock(mutex);
        EXPECT_EQ(sizes.back(), c.want) << sizes.back().width << " x " << sizes.back().height << " at step "
                                        << sizes.back().step;
    }
}
