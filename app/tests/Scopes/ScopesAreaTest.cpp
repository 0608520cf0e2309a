#include "Presentation/Scopes/ScopesWorker.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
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

} // namespace
