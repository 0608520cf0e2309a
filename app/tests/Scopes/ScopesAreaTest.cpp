#include "Presentation/Scopes/ScopesWorker.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <DalvAnalysis/BandPool.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// A single-channel float picture whose every pixel has its own value: v = (1 + x + 10 y) / 100.
std::shared_ptr<ScopeFrame> numbered(std::uint32_t width, std::uint32_t height, ScopeSource source)
{
    auto samples = std::make_shared<std::vector<float>>(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            (*samples)[std::size_t(y) * width + x] = static_cast<float>((1 + x + 10 * y) / 100.0);
    auto frame = std::make_shared<ScopeFrame>();
    frame->image = DalvAnalysis::ImageView{reinterpret_cast<const std::uint8_t*>(samples->data()), samples->size() * 4,
        width, height, std::uint64_t(width) * 4, DalvAnalysis::PixelLayout::MonoF32};
    frame->memory = samples;
    frame->source = source;
    frame->colourSpace = QStringLiteral("Tonra4");
    frame->lumaName = QStringLiteral("Rec.709");
    return frame;
}

int code(double v)
{
    return static_cast<int>(std::floor(v * 1023.0 + 0.5));
}

struct AreaCase {
    const char* name;
    ScopeSource source;
    std::uint32_t width, height; // of the measured picture
    // The measured pixels: columns [x0, x1), rows [y0, y1).
    std::uint32_t x0, x1, y0, y1;
};

// The area the viewer chose (shown-image pixels 1, 0 to 2, 1; clip pixels the same, on a 4 x 2 clip): the Display
// source measures it as it is; the Log source carries the clip pixels onto its own picture (twice the clip's size).
TEST(ScopesAreaTest, EachSourceMeasuresTheChosenAreaOnItsOwnPixels)
{
    ensureApplication();
    ScopesSettings settings;
    settings.panes.fill(ScopeKind::None);
    settings.area = DalvAnalysis::Area{1, 0, 2, 1};
    settings.clipArea = DalvAnalysis::Area{1, 0, 2, 1};
    settings.clipWidth = 4;
    settings.clipHeight = 2;
    const AreaCase cases[] = {{"display", ScopeSource::Display, 4, 2, 1, 3, 0, 1},
        {"log at twice the clip's size", ScopeSource::Log, 8, 4, 2, 6, 0, 2},
        {"log at the clip's size", ScopeSource::Log, 4, 2, 1, 3, 0, 1}};
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopesResult result = ScopesWorker::measure(*numbered(c.width, c.height, c.source), settings);
        ASSERT_TRUE(result.message.isEmpty()) << result.message.toStdString();
        EXPECT_EQ(result.statistics.pixels, std::uint64_t(c.x1 - c.x0) * (c.y1 - c.y0));
        EXPECT_EQ(result.statistics.channels[0].min, code((1 + c.x0 + 10 * c.y0) / 100.0));
        EXPECT_EQ(result.statistics.channels[0].max, code((1 + (c.x1 - 1) + 10 * (c.y1 - 1)) / 100.0));
    }
}

// While playing the histogram is of the sampled copy (every second pixel of every second row of a picture of
// 750,000 pixels): with a parade pane or without, on the worker's threads or the caller's alone, every bin is
// that of the copy's pixels counted here from the float samples.
TEST(ScopesAreaTest, WhilePlayingTheHistogramCountsTheSampledPixelsWithOrWithoutAParade)
{
    ensureApplication();
    constexpr std::uint32_t kWidth = 1500;
    constexpr std::uint32_t kHeight = 500;
    auto samples = std::make_shared<std::vector<float>>(std::size_t(kWidth) * kHeight * 3);
    std::mt19937 random(41);
    std::uniform_real_distribution<float> value(-0.1f, 1.1f);
    for (float& v : *samples)
        v = value(random);
    ScopeFrame frame;
    frame.image = DalvAnalysis::ImageView{reinterpret_cast<const std::uint8_t*>(samples->data()), samples->size() * 4,
        kWidth, kHeight, std::uint64_t(kWidth) * 12, DalvAnalysis::PixelLayout::RgbF32};
    frame.memory = samples;
    frame.source = ScopeSource::Log;
    frame.colourSpace = QStringLiteral("Tonra3");
    frame.lumaName = QStringLiteral("Rec.709");
    frame.weights = DalvAnalysis::LumaWeights{0.2126, 0.7152, 0.0722};

    std::array<std::array<std::uint64_t, 1024>, 4> expected{};
    for (std::uint32_t y = 0; y < kHeight; y += 2) {
        for (std::uint32_t x = 0; x < kWidth; x += 2) {
            const float* p = &(*samples)[(std::size_t(y) * kWidth + x) * 3];
            double sixteen[3];
            for (int c = 0; c < 3; ++c) {
                sixteen[c] = std::floor(std::clamp(p[c], 0.0f, 1.0f) * 65535.0f + 0.5f);
                ++expected[c][static_cast<std::size_t>(std::lround(sixteen[c] * 1023.0 / 65535.0))];
            }
            const DalvAnalysis::LumaWeights& w = frame.weights;
            const double luma = w.r * 1023 / 65535.0 * sixteen[0] + w.g * 1023 / 65535.0 * sixteen[1]
                + w.b * 1023 / 65535.0 * sixteen[2] + 0.5;
            ++expected[3][static_cast<std::size_t>(std::clamp(std::floor(luma), 0.0, 1023.0))];
        }
    }
    ScopesSettings withParade;
    withParade.panes = {ScopeKind::Histogram, ScopeKind::Waveform, ScopeKind::Vectorscope, ScopeKind::Parade};
    ScopesSettings withoutParade;
    withoutParade.panes = {ScopeKind::Waveform, ScopeKind::Histogram, ScopeKind::None, ScopeKind::Vectorscope};
    DalvAnalysis::BandPool pool(2);
    for (const ScopesSettings* settings : {&withParade, &withoutParade}) {
        for (const ScopesWorker::Pass pass : {ScopesWorker::Pass::Sampled, ScopesWorker::Pass::Traces}) {
            for (DalvAnalysis::BandPool* threads : {&pool, static_cast<DalvAnalysis::BandPool*>(nullptr)}) {
                SCOPED_TRACE(testing::Message() << (settings == &withParade ? "parade" : "no parade")
                                                << (pass == ScopesWorker::Pass::Sampled ? ", sampled" : ", traces")
                                                << (threads ? ", pool" : ", one thread"));
                ScopesWorker::Scratch scratch;
                const ScopesResult result = ScopesWorker::measure(frame, *settings, threads, &scratch, pass);
                ASSERT_TRUE(result.message.isEmpty()) << result.message.toStdString();
                ASSERT_FALSE(result.exact);
                EXPECT_EQ(result.histogram.pixels, std::uint64_t(kWidth / 2) * (kHeight / 2));
                for (int c = 0; c < 4; ++c) {
                    for (int k = 0; k < 1024; ++k)
                        ASSERT_EQ(result.histogram.bins[c][k], expected[c][k]) << "channel " << c << " code " << k;
                }
            }
        }
    }
}

} // namespace
