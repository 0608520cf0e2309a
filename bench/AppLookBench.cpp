// Start-up cost of the application look, and the cost of the style's drawing per repaint.
#include "Core/EmbeddedResources.h"
#include "Presentation/Style/CustomStyle.h"
#include "Presentation/Style/Icons.h"
#include "Utils/UiHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<QApplication> gApplication;
qint64 gStartupNanoseconds = 0;
qint64 gEveryIconNanoseconds = 0;

#define DALV_BENCH_TOUCH_Ref(name) benchmark::DoNotOptimize(&Icons::name());
#define DALV_BENCH_TOUCH_Value(name) benchmark::DoNotOptimize(Icons::name());
#define DALV_BENCH_TOUCH_Tinted(name) benchmark::DoNotOptimize(Icons::name());
#define DALV_BENCH_TOUCH_None(name)
#define DALV_BENCH_TOUCH(name, access, kind, code, colour, file) DALV_BENCH_TOUCH_##access(name)

// The first request of every icon: the whole set rendered.
void touchEveryIcon()
{
    DALV_ICONS(DALV_BENCH_TOUCH)
    for (int format = 0; format <= 4; ++format) {
        benchmark::DoNotOptimize(&Icons::clipFormat(static_cast<ClipFormat>(format)));
    }
}

// Start-up as main runs it, from the application object to the icon set being ready. Measured once
// before the benchmarks run: the icon set is built once per process.
void startUp(int& argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    registerEmbeddedResources();
    QElapsedTimer timer;
    timer.start();
    gApplication = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle(new CustomStyle);
    QApplication::setPalette(QApplication::style()->standardPalette());
    if (loadApplicationFonts() >= 0) {
        QApplication::setFont(QFontDatabase::font("Roboto", "Regular", scaledFontSize(12)));
    }
    benchmark::DoNotOptimize(&Icons::play());
    gStartupNanoseconds = timer.nsecsElapsed();
    timer.restart();
    touchEveryIcon();
    gEveryIconNanoseconds = timer.nsecsElapsed();
}

void BM_StartupToIconSetReady(benchmark::State& state)
{
    for (auto _ : state) {
        state.SetIterationTime(static_cast<double>(gStartupNanoseconds) * 1e-9);
    }
}
BENCHMARK(BM_StartupToIconSetReady)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EveryIconFirstUse(benchmark::State& state)
{
    for (auto _ : state) {
        state.SetIterationTime(static_cast<double>(gEveryIconNanoseconds) * 1e-9);
    }
}
BENCHMARK(BM_EveryIconFirstUse)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LoadApplicationFonts(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(loadApplicationFonts());
    }
}
BENCHMARK(BM_LoadApplicationFonts)->Unit(benchmark::kMillisecond);

// One state icon: eight 256 x 256 pixmaps of one glyph.
void BM_StateGlyphIcon(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(Icons::stateGlyphIcon(0xE90F, false));
    }
}
BENCHMARK(BM_StateGlyphIcon)->Unit(benchmark::kMillisecond);

void BM_RenderGlyph(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(Icons::renderGlyph(0xE90F, Qt::white, false));
    }
}
BENCHMARK(BM_RenderGlyph)->Unit(benchmark::kMicrosecond);

// A repaint of a few styled controls: push button, combo box with its caret, scroll bar.
void BM_StyledRepaint(benchmark::State& state)
{
    QPushButton button("Apply");
    button.setDefault(true);
    button.resize(120, 30);
    QComboBox combo;
    combo.addItem("Rec.709");
    combo.resize(160, 30);
    QScrollBar bar(Qt::Horizontal);
    bar.resize(300, 16);
    QImage image(320, 40, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        button.render(&image);
        combo.render(&image);
        bar.render(&image);
    }
    benchmark::DoNotOptimize(image.bits());
}
BENCHMARK(BM_StyledRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    startUp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gApplication.reset();
    return 0;
}
