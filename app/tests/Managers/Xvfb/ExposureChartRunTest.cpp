#include "ClipSynth.h"
#include "DalvAnalysis/FalseColour.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Core/Look/UlvoLookSource.h"
#include "Managers/ApplicationBuilder.h"
#include "Managers/ClipManager.h"
#include "Managers/LookSourceManager.h"
#include "Managers/ViewerManager.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackController.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Viewer/MainViewerModel.h"
#include "Presentation/Viewer/VulkanMainViewerView.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "ShownApplication.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "../../support/EventsUntil.h"

#include <iostream>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ExposureChart {

constexpr int kPatches = 14; // -6 .. +6 stops and the clipped one
constexpr int kChartWidth = 560;
constexpr int kChartHeight = 160;

using Rgb = std::array<int, 3>;

// The false-colour bands the viewer promises, by the patch's stops from middle grey (whole-stop patches sit
// inside their band: bands are cut at half stops). Nothing: between bands, shown as grey.
std::optional<Rgb> bandColour(int patch)
{
    if (patch == kPatches - 1)
        return Rgb{255, 0, 0}; // clipped
    const int stops = patch - 6;
    if (stops >= 5)
        return Rgb{255, 128, 0}; // +5 stops and over
    if (stops >= 2)
        return Rgb{255, 230, 0}; // +2 to +5
    if (stops == 1)
        return Rgb{255, 140, 200}; // +1 (skin highlights)
    if (stops == 0)
        return Rgb{0, 200, 80}; // middle grey +-1/3 stop
    if (stops == -1)
        return std::nullopt;
    if (stops >= -4)
        return Rgb{0, 110, 255}; // -2 to -5
    return Rgb{100, 0, 170};     // -5 and under
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    return AppTestSupport::processEventsUntil(condition, timeoutMs);
}

// What a patch looks like on screen: the pixels of its inner box (a fifth of its width in from each side, the
// upper half of the picture, clear of the false-colour legend at the bottom left).
struct PatchPixels {
    std::vector<Rgb> pixels;

    // The colour most of its pixels have.
    Rgb typical() const
    {
        std::vector<Rgb> sorted = pixels;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? Rgb{-1, -1, -1} : sorted[sorted.size() / 2];
    }
    double share(const Rgb& colour, int tolerance) const
    {
        if (pixels.empty())
            return 0;
        std::size_t n = 0;
        for (const Rgb& p : pixels)
            n += std::abs(p[0] - colour[0]) <= tolerance && std::abs(p[1] - colour[1]) <= tolerance
                && std::abs(p[2] - colour[2]) <= tolerance;
        return double(n) / double(pixels.size());
    }
};

std::string text(const Rgb& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

std::string describe(const UlvoVulkanLib::Renderer::ViewMapping& m)
{
    std::ostringstream s;
    s << (m.valid ? "" : "(invalid) ") << m.imageWidth << "x" << m.imageHeight << " in " << m.viewWidth << "x"
      << m.viewHeight << " at " << m.offsetX << "," << m.offsetY << " scaled " << m.scaleX << "," << m.scaleY;
    return s.str();
}

class ExposureChartRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.build(AppTestSupport::ShownApplication::Look::Styled));
        viewer = builder->findChild<ViewerManager*>();
        wrapper = builder->findChild<VulkanRendererWrapper*>();
        ASSERT_TRUE(viewer && wrapper);
        QObject::connect(
            viewer, &ViewerManager::frameDisplayed, window.get(), [this](std::uint64_t f) { frames.push_back(f); },
            Qt::QueuedConnection);
        ASSERT_TRUE(app.show(1600, 1000));
        ASSERT_TRUE(waitFor([&] { return !frames.empty(); }, 60000));
        for (QWindow* w : QGuiApplication::allWindows())
            if (auto* v = dynamic_cast<VulkanMainViewerView*>(w))
                view = v;
        ASSERT_NE(view, nullptr);
    }

    void TearDown() override
    {
        EXPECT_EQ(app.end(), 0);
    }

    QAction* action(const char* name) const { return app.action(name); }

    // Opens a clip and waits for it fitted in the viewer.
    void openClip(const QString& path, int width, int height)
    {
        frames.clear();
        builder->findChild<ClipManager*>()->onClipSelectionChanged(path);
        ASSERT_TRUE(waitFor([&] {
            mapping = wrapper->viewMapping();
            return !frames.empty() && mapping.valid && int(mapping.imageWidth) == width
                && int(mapping.imageHeight) == height && int(mapping.viewWidth) == view->width()
                && !view->redrawPending();
        }, 60000)) << "the clip was not shown";
        ASSERT_GT(mapping.scaleX, 0.5f);
    }

    // Writes a chart clip of four frames of the coding (changed by `change`), opens it and waits for it fitted
    // in the viewer.
    void openChart(const QString& path, DalvTools::SynthPicture picture = DalvTools::SynthPicture::UlvoCore,
                   const std::function<void(DalvTools::SynthOptions&)>& change = {})
    {
        DalvTools::SynthOptions options;
        options.picture = picture;
        options.width = kChartWidth;
        options.height = kChartHeight;
        options.frames = 4;
        options.cameraMetadata = true;
        options.chart = true;
        if (change)
            change(options);
        {
            DalvTools::FileSink sink(path.toStdString());
            DalvTools::writeSyntheticClip(options, sink);
            sink.close();
        }
        openClip(path, kChartWidth, kChartHeight);
    }

    // A CDL of slope 2 on every channel made the active look and applied: the picture it gives, once it
    // differs from the plain one at patch 6.
    void applySlopeTwo(const std::vector<Rgb>& plain, const std::string& what, std::vector<Rgb>& graded)
    {
        DalvLib::Sdk::Cdl cdl;
        cdl.slope = {2.0f, 2.0f, 2.0f};
        cdl.offset = {0.0f, 0.0f, 0.0f};
        cdl.power = {1.0f, 1.0f, 1.0f};
        cdl.saturation = 1.0f;
        auto* looks = builder->findChild<LookSourceManager*>();
        ASSERT_NE(looks, nullptr);
        looks->ulvoLookSource()->setCdl(cdl);
        looks->coordinator()->setActiveSource(looks->ulvoLookSource()->id());
        ASSERT_EQ(looks->coordinator()->activeSource(), looks->ulvoLookSource());
        QAction* applyLook = action("ApplyLookButton");
        ASSERT_NE(applyLook, nullptr);
        ASSERT_TRUE(waitFor([&] { return applyLook->isEnabled() && applyLook->isChecked(); }));
        graded = settledPicture([&](const std::vector<Rgb>& now) { return now[6] != plain[6]; }, what);
        ASSERT_NE(graded[6], plain[6]) << "the grade did not change the picture";
    }

    // Each patch's inner box as the screen shows it now (count patches side by side over the picture).
    std::vector<PatchPixels> patches(int count = kPatches) const
    {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // Where the picture is now: the viewer may be laid out again after the clip opened.
        UlvoVulkanLib::Renderer::ViewMapping mapping = wrapper->viewMapping();
        if (!mapping.valid)
            mapping = this->mapping;
        std::vector<PatchPixels> out(static_cast<std::size_t>(count));
        const double patchWidth = double(mapping.imageWidth) / count;
        for (int p = 0; p < count; ++p) {
            const int x0 = int(std::ceil(mapping.offsetX + (p + 0.2) * patchWidth * mapping.scaleX));
            const int x1 = int(std::floor(mapping.offsetX + (p + 0.8) * patchWidth * mapping.scaleX));
            const int y0 = int(std::ceil(mapping.offsetY + 0.1 * mapping.imageHeight * mapping.scaleY));
            const int y1 = int(std::floor(mapping.offsetY + 0.45 * mapping.imageHeight * mapping.scaleY));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const QRgb c = screen.pixel(view->mapToGlobal(QPoint(x, y)));
                    out[std::size_t(p)].pixels.push_back({qRed(c), qGreen(c), qBlue(c)});
                }
        }
        return out;
    }

    // Every patch one flat colour, waited for until accept takes the colours.
    std::vector<Rgb> settledPicture(
        const std::function<bool(const std::vector<Rgb>&)>& accept, const std::string& what, int count = kPatches)
    {
        std::vector<Rgb> colours;
        const bool settled = waitFor([&] {
            const std::vector<PatchPixels> now = patches(count);
            colours.clear();
            for (const PatchPixels& p : now) {
                colours.push_back(p.typical());
                if (p.share(colours.back(), 1) < 0.99)
                    return false;
            }
            return accept(colours);
        });
        EXPECT_TRUE(settled) << what << ": the chart did not settle";
        return colours;
    }

    // The picture again as it was.
    void expectPicture(const std::vector<Rgb>& picture, const std::string& what)
    {
        settledPicture([&](const std::vector<Rgb>& now) { return now == picture; }, what);
    }

    // False colour on: every patch shows its band's colour (a patch between bands a flat grey).
    void expectBands(const std::string& what)
    {
        std::string why;
        const bool shown = waitFor([&] {
            const std::vector<PatchPixels> now = patches();
            for (int p = 0; p < kPatches; ++p) {
                const Rgb got = now[std::size_t(p)].typical();
                const std::optional<Rgb> want = bandColour(p);
                const bool flat = now[std::size_t(p)].share(got, 2) >= 0.99;
                const bool right = want ? std::abs(got[0] - (*want)[0]) <= 2 && std::abs(got[1] - (*want)[1]) <= 2
                        && std::abs(got[2] - (*want)[2]) <= 2
                                        : got[0] == got[1] && got[1] == got[2];
                if (!flat || !right) {
                    why = "patch " + std::to_string(p - 6) + " stops shows " + text(got)
                        + (want ? ", wants " + text(*want) : ", wants a grey");
                    return false;
                }
            }
            return true;
        });
        EXPECT_TRUE(shown) << what << ": " << why << "; " << screenshot(what);
    }

    // The whole screen as a PNG in the scratch folder; its path.
    std::string screenshot(const std::string& name) const
    {
        const QString shot = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()) + QStringLiteral("/chart-")
            + QString::fromStdString(name).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".png");
        QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
        return shot.toStdString();
    }

    // Zebras on at their default level: striped (a share of black pixels beside the patch's own colour) are
    // exactly the patches whose Rec.709 luma of the display code shown is at or above 95 %; patches within a code
    // of the level are left out.
    void expectZebras(const std::vector<Rgb>& plain, const std::string& what)
    {
        std::vector<bool> want(kPatches);
        std::vector<bool> sure(kPatches);
        int above = 0;
        for (int p = 0; p < kPatches; ++p) {
            const Rgb& c = plain[std::size_t(p)];
            const double luma = (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255.0;
            want[std::size_t(p)] = luma >= 0.95;
            sure[std::size_t(p)] = std::abs(luma - 0.95) > 1.0 / 255.0;
            above += want[std::size_t(p)] && sure[std::size_t(p)];
        }
        ASSERT_GT(above, 0) << what << ": no patch is clearly above the zebra level";
        ASSERT_LT(above, kPatches - 1) << what << ": every patch is above the zebra level";
        std::string why;
        const bool striped = waitFor([&] {
            const std::vector<PatchPixels> now = patches();
            for (int p = 0; p < kPatches; ++p) {
                if (!sure[std::size_t(p)])
                    continue;
                const double black = now[std::size_t(p)].share({0, 0, 0}, 2);
                const double own = now[std::size_t(p)].share(plain[std::size_t(p)], 2);
                const bool stripes = black > 0.25 && own > 0.25 && black + own > 0.98;
                const bool clean = own > 0.99;
                if (want[std::size_t(p)] ? !stripes : !clean) {
                    std::ostringstream s;
                    s << "patch " << p - 6 << " (" << text(plain[std::size_t(p)]) << ") black " << black << ", own "
                      << own << (want[std::size_t(p)] ? ", wants stripes" : ", wants none");
                    why = s.str();
                    return false;
                }
            }
            return true;
        });
        EXPECT_TRUE(striped) << what << ": " << why << "; " << screenshot(what);
    }

    TestHome home;
    AppTestSupport::ShownApplication app;
    std::unique_ptr<DalvMainWindow>& window = app.window;
    std::unique_ptr<ApplicationBuilder>& builder = app.builder;
    ViewerManager* viewer = nullptr;
    VulkanRendererWrapper* wrapper = nullptr;
    VulkanMainViewerView* view = nullptr;
    std::vector<std::uint64_t> frames;
    UlvoVulkanLib::Renderer::ViewMapping mapping;
};

// The exposure chart (ULVOCORE, Tonra4) in the viewer: false colour shows each patch in its band; a CDL with
// slope 2 changes the picture but no band (the bands come from the log signal before the grade); zebras stripe
// exactly the patches at or above their level on the picture shown, graded or not.
TEST_F(ExposureChartRun, FalseColourBandsHoldThroughAGradeAndZebrasFollowThePictureShown)
{
    ASSERT_NO_FATAL_FAILURE(openChart(home.root() + QStringLiteral("/chart.mxf")));
    QAction* falseColour = action("FalseColourAction");
    QAction* zebras = action("ZebrasAction");
    ASSERT_TRUE(falseColour && zebras);

    const std::vector<Rgb> plain = settledPicture([](const std::vector<Rgb>&) { return true; }, "plain");
    ASSERT_EQ(plain.size(), std::size_t(kPatches));
    zebras->trigger();
    ASSERT_TRUE(zebras->isChecked());
    expectZebras(plain, "ungraded");
    zebras->trigger();
    expectPicture(plain, "zebras off");

    falseColour->trigger();
    ASSERT_TRUE(falseColour->isChecked());
    expectBands("ungraded");
    EXPECT_EQ(wrapper->overlays().falseColourScale(), DalvAnalysis::FalseColourScale::LogStops);
    falseColour->trigger();
    expectPicture(plain, "false colour off");

    std::vector<Rgb> graded;
    ASSERT_NO_FATAL_FAILURE(applySlopeTwo(plain, "graded", graded));
    falseColour->trigger();
    expectBands("graded");
    falseColour->trigger();
    expectPicture(graded, "graded, false colour off");
    zebras->trigger();
    expectZebras(graded, "graded");
    zebras->trigger();
}

// The overlay keys pressed in the window as a user does: f, ., c, z and i each switch their control on (its action
// checked) and the picture shows what it promises (the frame line in its colour at its clip pixels, the info box in
// the viewer's corner, the stop bands, zebra stripes, the probe's dock); pressed again, the control is off and the
// picture is as it was.
TEST_F(ExposureChartRun, OverlayKeysSwitchTheirControlsAndThePicture)
{
    ASSERT_NO_FATAL_FAILURE(openChart(home.root() + QStringLiteral("/keys-chart.mxf"), DalvTools::SynthPicture::UlvoCore,
                                      [](DalvTools::SynthOptions& o) { o.frameLines.push_back({"Key line", 40, 20, 480, 120}); }));
    const std::vector<Rgb> plain = settledPicture([](const std::vector<Rgb>&) { return true; }, "keys plain");
    ASSERT_EQ(plain.size(), std::size_t(kPatches));
    QWindow* handle = window->windowHandle();
    ASSERT_NE(handle, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const auto press = [&](char key) { QTest::keyClick(handle, key); };
    const auto grab = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };

    // f: the frame line's left edge (clip column 40, rows 20 to 139) in the first frame line's colour.
    QAction* lines = action("ShowFramelinesButton");
    ASSERT_NE(lines, nullptr);
    ASSERT_FALSE(lines->isChecked());
    const auto lineShown = [&] {
        const QImage screen = grab();
        const int x = int(std::lround(mapping.offsetX + 40 * mapping.scaleX));
        const int y = int(std::lround(mapping.offsetY + 80 * mapping.scaleY));
        for (int dx = -2; dx <= 2; ++dx) {
            const QRgb c = screen.pixel(view->mapToGlobal(QPoint(x + dx, y)));
            if (std::abs(qRed(c) - 255) <= 2 && std::abs(qGreen(c) - 214) <= 2 && qBlue(c) <= 2)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(lineShown()) << screenshot("keys no line");
    press('f');
    EXPECT_TRUE(lines->isChecked());
    EXPECT_TRUE(waitFor(lineShown, 10000)) << "f: no frame line; " << screenshot("keys f");
    press('f');
    EXPECT_FALSE(lines->isChecked());
    EXPECT_TRUE(waitFor([&] { return !lineShown(); }, 10000)) << "f again: the line stays; " << screenshot("keys f off");

    // .: the info box in the viewer's top-left corner.
    QAction* info = action("ShowInfoButton");
    ASSERT_NE(info, nullptr);
    ASSERT_FALSE(info->isChecked());
    const QRect corner(view->mapToGlobal(QPoint(0, 0)), QSize(240, 48));
    const QImage cornerBefore = grab().copy(corner);
    const auto cornerChanged = [&] {
        const QImage now = grab().copy(corner);
        int changed = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                changed += now.pixel(x, y) != cornerBefore.pixel(x, y);
        return changed;
    };
    press('.');
    EXPECT_TRUE(info->isChecked());
    EXPECT_TRUE(waitFor([&] { return cornerChanged() > 200; }, 10000)) << ".: no info box; " << screenshot("keys info");
    press('.');
    EXPECT_FALSE(info->isChecked());
    EXPECT_TRUE(waitFor([&] { return cornerChanged() == 0; }, 10000)) << ". again: the box stays; " << screenshot("keys info off");

    // c: the stop bands; again, the picture.
    QAction* falseColour = action("FalseColourAction");
    ASSERT_NE(falseColour, nullptr);
    press('c');
    EXPECT_TRUE(falseColour->isChecked());
    expectBands("c");
    press('c');
    EXPECT_FALSE(falseColour->isChecked());
    expectPicture(plain, "c again");

    // z: zebras on the patches at or above 95 %.
    QAction* zebras = action("ZebrasAction");
    ASSERT_NE(zebras, nullptr);
    press('z');
    EXPECT_TRUE(zebras->isChecked());
    expectZebras(plain, "z");
    press('z');
    EXPECT_FALSE(zebras->isChecked());
    expectPicture(plain, "z again");

    // i: the probe's dock.
    QAction* probe = action("PixelProbeAction");
    auto* probeDock = window->findChild<QWidget*>(QStringLiteral("PixelProbeDock"));
    ASSERT_TRUE(probe && probeDock);
    press('i');
    EXPECT_TRUE(probe->isChecked());
    EXPECT_TRUE(waitFor([&] { return probeDock->isVisible(); }, 10000)) << "i: no probe dock";
    press('i');
    EXPECT_FALSE(probe->isChecked());
    EXPECT_TRUE(waitFor([&] { return !probeDock->isVisible(); }, 10000)) << "i again: the dock stays";
    expectPicture(plain, "every overlay off");
}

// The chart as a ULVORAW clip: +6 stops (raw white at EI 800) one code under the sensor's white level, the last
// patch at it. Its log codes stay far under the top code, so only the raw samples tell the clip: false colour shows
// the last patch red and the one under it not, graded or not.
TEST_F(ExposureChartRun, RawFalseColourShowsClippedWhereTheSamplesReachWhite)
{
    ASSERT_NO_FATAL_FAILURE(openChart(home.root() + QStringLiteral("/raw-chart.mxf"), DalvTools::SynthPicture::UlvoRaw));
    QAction* falseColour = action("FalseColourAction");
    ASSERT_NE(falseColour, nullptr);
    const std::vector<Rgb> plain = settledPicture([](const std::vector<Rgb>&) { return true; }, "raw plain");
    ASSERT_EQ(plain.size(), std::size_t(kPatches));

    const Rgb red{255, 0, 0};
    const auto expectClipBands = [&](const std::string& what) {
        std::string why;
        const bool shown = waitFor([&] {
            const std::vector<PatchPixels> now = patches();
            const PatchPixels& atWhite = now[kPatches - 1];
            const PatchPixels& under = now[kPatches - 2];
            // Shown in false colour at all: the middle-grey patch no longer its plain grey.
            if (now[6].share(plain[6], 2) > 0.5) {
                why = "false colour not shown";
                return false;
            }
            if (atWhite.share(red, 2) < 0.99) {
                why = "the patch at white shows " + text(atWhite.typical()) + ", wants red";
                return false;
            }
            if (under.share(red, 40) > 0.0 || under.share(under.typical(), 2) < 0.99) {
                why = "the patch one code under white shows " + text(under.typical()) + ", wants a band not red";
                return false;
            }
            return true;
        });
        EXPECT_TRUE(shown) << what << ": " << why << "; " << screenshot(what);
    };

    falseColour->trigger();
    ASSERT_TRUE(falseColour->isChecked());
    EXPECT_EQ(wrapper->overlays().falseColourScale(), DalvAnalysis::FalseColourScale::LogStops);
    expectClipBands("raw ungraded");
    falseColour->trigger();
    expectPicture(plain, "raw, false colour off");

    std::vector<Rgb> graded;
    ASSERT_NO_FATAL_FAILURE(applySlopeTwo(plain, "raw graded", graded));
    falseColour->trigger();
    expectClipBands("raw graded");

    // Played at half size: the pictures hold one pixel in four and, after the first, are made with clip planes of
    // only those pixels; the bands stay where they were, playing and stopped.
    viewer->mainViewerModel()->setZoomLevel(50);
    PlaybackControlModel* model = viewer->playbackModel();
    viewer->playbackController()->onSelectedFrameRateChanged(PlayerEnums::FPS_24);
    model->setRepeatMode(PlayerEnums::RepeatMode::REPEAT);
    model->setPlayerState(PlayerEnums::PLAY);
    EXPECT_TRUE(waitFor([&] { return wrapper->falseColourStep() == 2u && wrapper->falseColourPlaneStep() == 2u; }, 60000))
        << "picture step " << wrapper->falseColourStep() << ", plane step " << wrapper->falseColourPlaneStep();
    expectClipBands("raw graded, played at 50 %");
    model->setPlayerState(PlayerEnums::STOP);
    ASSERT_TRUE(waitFor([&] { return model->playerState() == PlayerEnums::STOP; }));
    expectClipBands("raw graded, stopped at 50 %");
    falseColour->trigger();
}

// A raw chart whose frames each roll the columns by one patch (frame k: column c shows patch (c + k) mod 14),
// played with false colour on and stopped: the bands on screen are those of the frame left shown (the first
// frame's bands rolled by how far it is from it), not of a frame shown before it, whichever frame the stop
// lands on. The frame left shown may have come without its clip plane, which false colour
// needs: it is shown again for false colour.
TEST_F(ExposureChartRun, StoppedWithFalseColourOnTheBandsAreOfTheFrameLeftShown)
{
    ASSERT_NO_FATAL_FAILURE(openChart(home.root() + QStringLiteral("/raw-rolled-chart.mxf"), DalvTools::SynthPicture::UlvoRaw,
                                      [](DalvTools::SynthOptions& o) {
                                          o.frames = 2 * kPatches;
                                          o.chartRoll = true;
                                      }));
    const std::vector<Rgb> plain = settledPicture([](const std::vector<Rgb>&) { return true; }, "rolled plain");
    ASSERT_EQ(plain.size(), std::size_t(kPatches));
    QAction* falseColour = action("FalseColourAction");
    ASSERT_NE(falseColour, nullptr);
    falseColour->trigger();
    ASSERT_TRUE(falseColour->isChecked());
    // The first frame in false colour, over the still: the reference the other frames are rolls of.
    const std::uint64_t firstFrame = frames.back();
    const std::vector<Rgb> first = settledPicture(
        [&](const std::vector<Rgb>& now) { return wrapper->falseColourShown() && now[6] != plain[6]; },
        "first frame in false colour");
    ASSERT_EQ(first.size(), std::size_t(kPatches));
    // Rolls of it differ from each other: the picture tells the frame.
    for (int roll = 1; roll < kPatches; ++roll) {
        bool differs = false;
        for (int c = 0; c < kPatches; ++c)
            differs = differs || first[std::size_t((c + roll) % kPatches)] != first[std::size_t(c)];
        ASSERT_TRUE(differs) << "roll " << roll << " looks like the first frame";
    }
    const auto expectedFor = [&](std::uint64_t frame) {
        const auto roll = static_cast<int>((frame - firstFrame) % kPatches);
        std::vector<Rgb> want(kPatches);
        for (int c = 0; c < kPatches; ++c)
            want[std::size_t(c)] = first[std::size_t((c + roll) % kPatches)];
        return want;
    };

    PlaybackControlModel* model = viewer->playbackModel();
    viewer->playbackController()->onSelectedFrameRateChanged(PlayerEnums::FPS_24);
    model->setRepeatMode(PlayerEnums::RepeatMode::REPEAT);
    const std::uint64_t before = wrapper->falseColourPictures();
    for (int stop = 0; stop < 3; ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        const std::size_t shown = frames.size();
        model->setPlayerState(PlayerEnums::PLAY);
        // Played far enough that frames came without their clip plane and pictures were made while playing.
        ASSERT_TRUE(waitFor([&] { return frames.size() >= shown + 12 + std::size_t(stop) * 5; }, 60000))
            << "the clip did not play";
        model->setPlayerState(PlayerEnums::STOP);
        std::vector<Rgb> last;
        std::uint64_t leftShown = 0;
        const bool matched = waitFor([&] {
            if (model->playerState() != PlayerEnums::STOP || frames.empty())
                return false;
            leftShown = frames.back();
            const std::vector<PatchPixels> now = patches();
            last.clear();
            for (const PatchPixels& p : now) {
                last.push_back(p.typical());
                if (p.share(last.back(), 1) < 0.99)
                    return false;
            }
            return last == expectedFor(leftShown);
        });
        std::string got;
        for (const Rgb& c : last)
            got += " " + text(c);
        EXPECT_TRUE(matched) << "frame " << leftShown << " left shown (roll " << (leftShown - firstFrame) % kPatches
                             << "), the screen shows" << got << "; " << screenshot("rolled-stop-" + std::to_string(stop));
        if (!matched)
            break;
    }
    EXPECT_GT(wrapper->falseColourPictures(), before + 3) << "false colour made no pictures while playing";
    falseColour->trigger();
}

// False colour switched on at the moment playback starts (in the same turn of the event loop, before or after the
// play, or once the first frame played is shown) and right after another clip is opened, round after round: each
// time the bands of the frames shown follow within a few frames, never the legend alone.
TEST_F(ExposureChartRun, FalseColourSwitchedOnAsPlaybackStartsShowsItsBandsWithinAFewFrames)
{
    QString paths[2];
    for (int i = 0; i < 2; ++i) {
        paths[i] = home.root() + QStringLiteral("/raw-chart-%1.mxf").arg(i);
        DalvTools::SynthOptions options;
        options.picture = DalvTools::SynthPicture::UlvoRaw;
        options.width = kChartWidth;
        options.height = kChartHeight;
        options.frames = 6 + 2 * i;
        options.cameraMetadata = true;
        options.chart = true;
        DalvTools::FileSink sink(paths[i].toStdString());
        DalvTools::writeSyntheticClip(options, sink);
        sink.close();
    }
    ASSERT_NO_FATAL_FAILURE(openClip(paths[0], kChartWidth, kChartHeight));
    const std::vector<Rgb> plain = settledPicture([](const std::vector<Rgb>&) { return true; }, "raw plain");
    ASSERT_EQ(plain.size(), std::size_t(kPatches));
    QAction* falseColour = action("FalseColourAction");
    ASSERT_NE(falseColour, nullptr);
    PlaybackControlModel* model = viewer->playbackModel();
    viewer->playbackController()->onSelectedFrameRateChanged(PlayerEnums::FPS_24);
    model->setRepeatMode(PlayerEnums::RepeatMode::REPEAT);

    const Rgb grey = *bandColour(6);
    const Rgb red{255, 0, 0};
    const auto bandsShown = [&] {
        const std::vector<PatchPixels> now = patches();
        return now[6].share(grey, 3) > 0.9 && now[kPatches - 1].share(red, 2) > 0.9;
    };
    enum class Order { OnThenPlay, PlayThenOn, OnAfterTheFirstFramePlayed, OnAndPlayRightAfterAnotherClip };
    const struct {
        const char* name;
        Order order;
    } cases[] = {
        {"on, then play", Order::OnThenPlay},
        {"play, then on", Order::PlayThenOn},
        {"on once the first frame played is shown", Order::OnAfterTheFirstFramePlayed},
        {"another clip, then on and play", Order::OnAndPlayRightAfterAnotherClip},
    };
    // Frames shown from the switch to the bands: the asked frame's way through the chain, and a frame or two to
    // draw the picture.
    constexpr std::size_t kMostFrames = 16;
    constexpr int kRounds = 24;
    std::size_t slowest = 0;
    int clip = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto& c = cases[round % std::size(cases)];
        SCOPED_TRACE(std::string("round ") + std::to_string(round) + ": " + c.name);
        ASSERT_FALSE(falseColour->isChecked());
        std::size_t from = frames.size();
        switch (c.order) {
        case Order::OnThenPlay:
            falseColour->trigger();
            model->setPlayerState(PlayerEnums::PLAY);
            break;
        case Order::PlayThenOn:
            model->setPlayerState(PlayerEnums::PLAY);
            falseColour->trigger();
            break;
        case Order::OnAfterTheFirstFramePlayed:
            model->setPlayerState(PlayerEnums::PLAY);
            ASSERT_TRUE(waitFor([&] { return frames.size() > from; }, 60000)) << "the clip did not play";
            from = frames.size();
            falseColour->trigger();
            break;
        case Order::OnAndPlayRightAfterAnotherClip:
            clip = 1 - clip;
            builder->findChild<ClipManager*>()->onClipSelectionChanged(paths[clip]);
            falseColour->trigger();
            model->setPlayerState(PlayerEnums::PLAY);
            break;
        }
        ASSERT_TRUE(falseColour->isChecked());
        std::size_t taken = 0;
        const bool shown = waitFor([&] {
            taken = frames.size() - from;
            return bandsShown();
        }, 60000);
        EXPECT_TRUE(shown && taken <= kMostFrames)
            << (shown ? "the bands came after " : "no bands after ") << taken << " frames shown; "
            << screenshot("switched-on-round-" + std::to_string(round));
        slowest = std::max(slowest, taken);
        if (!shown)
            break;
        model->setPlayerState(PlayerEnums::STOP);
        falseColour->trigger();
        PlayerEnums::PlayerState state = PlayerEnums::STOP;
        Rgb got{};
        double share = 0;
        ASSERT_TRUE(waitFor([&] {
            state = model->playerState();
            const PatchPixels middle = patches()[6];
            got = middle.typical();
            share = middle.share(plain[6], 2);
            return state == PlayerEnums::STOP && share > 0.9;
        })) << "false colour did not go: player " << PlayerEnums::toString(state).toStdString() << ", middle grey shows "
            << text(got) << " (" << share << " of it " << text(plain[6]) << "), view mapping " << describe(wrapper->viewMapping())
            << ", view at " << view->mapToGlobal(QPoint(0, 0)).x() << "," << view->mapToGlobal(QPoint(0, 0)).y() << "; "
            << screenshot("switched-off-round-" + std::to_string(round));
    }
    std::cout << "frames shown before the bands, at most: " << slowest << std::endl;
}

// Switched on while a raw chart plays (the clipped patch's raw samples at the sensor's white level, which decodes
// under the top code: only the raw samples tell it is clipped), round after round: every frame drawn with the
// false-colour legend has a false-colour picture over it that shows that patch in the clipped band and middle grey
// in its own, the frames on their way through the chain at the switch included (until a picture comes they show
// the plain image, without the legend).
TEST_F(ExposureChartRun, SwitchedOnWhilePlayingEveryFrameWithFalseColourHasTheClippedBand)
{
    ASSERT_NO_FATAL_FAILURE(openChart(home.root() + QStringLiteral("/raw-playing-chart.mxf"),
        DalvTools::SynthPicture::UlvoRaw, [](DalvTools::SynthOptions& o) { o.frames = 24; }));
    QAction* falseColour = action("FalseColourAction");
    ASSERT_NE(falseColour, nullptr);
    struct Picture {
        std::uint64_t frame = 0;
        std::uint32_t step = 0;
        std::uint32_t planeStep = 0;
        Rgb clipped{};   // a pixel of the clipped patch's inner box that is not red
        double red = 0;  // the share of that box in the clipped band's red
        double grey = 0; // the share of middle grey's inner box in its band's green
    };
    struct Drawn {
        std::uint64_t frame = 0;
        bool legend = false;
        std::uint64_t picture = 0; // the count of the picture over it, 0: none
    };
    struct Record {
        std::mutex mutex;
        std::map<std::uint64_t, Picture> pictures; // by count
        std::vector<Drawn> drawn;
        bool on = false; // frames are recorded from the first switch-on
    };
    // Shared with the hooks, which the drawing thread may call until the wrapper goes.
    auto record = std::make_shared<Record>();
    wrapper->setFalseColourShownHook([record](const FalseColourPicture& picture, std::uint64_t count) {
        Picture p;
        p.frame = picture.frameNumber;
        p.step = picture.step;
        p.planeStep = picture.planeStep;
        const double patchWidth = double(kChartWidth) / kPatches;
        // The share of a patch's inner box (as the chart tests read the screen) in a colour.
        const auto share = [&](int patch, const Rgb& colour, Rgb* other) {
            std::size_t in = 0;
            std::size_t all = 0;
            for (std::uint32_t j = 0; j < picture.height; ++j) {
                const double y = std::min<double>(j * picture.step + picture.step / 2, kChartHeight - 1);
                if (y < 0.1 * kChartHeight || y > 0.45 * kChartHeight)
                    continue;
                for (std::uint32_t i = 0; i < picture.width; ++i) {
                    const double x = std::min<double>(i * picture.step + picture.step / 2, kChartWidth - 1);
                    if (x < (patch + 0.2) * patchWidth || x > (patch + 0.8) * patchWidth)
                        continue;
                    const std::uint8_t* px = picture.rgba.data() + (std::size_t(j) * picture.width + i) * 4;
                    const bool same = std::abs(px[0] - colour[0]) <= 2 && std::abs(px[1] - colour[1]) <= 2
                        && std::abs(px[2] - colour[2]) <= 2 && px[3] == 255;
                    in += same;
                    ++all;
                    if (!same && other)
                        *other = Rgb{px[0], px[1], px[2]};
                }
            }
            return all == 0 ? 0.0 : double(in) / double(all);
        };
        if (picture.rgba.size() >= std::size_t(picture.width) * picture.height * 4) {
            p.red = share(kPatches - 1, Rgb{255, 0, 0}, &p.clipped);
            p.grey = share(6, *bandColour(6), nullptr);
        }
        std::lock_guard lock(record->mutex);
        record->pictures[count] = p;
    });
    wrapper->setFrameDrawnHook([record](std::uint64_t frame, bool legend, std::uint64_t picture) {
        std::lock_guard lock(record->mutex);
        if (record->on)
            record->drawn.push_back({frame, legend, picture});
    });
    const auto picturesShown = [&] {
        std::lock_guard lock(record->mutex);
        return record->pictures.size();
    };

    PlaybackControlModel* model = viewer->playbackModel();
    viewer->playbackController()->onSelectedFrameRateChanged(PlayerEnums::FPS_24);
    model->setRepeatMode(PlayerEnums::RepeatMode::REPEAT);
    model->setPlayerState(PlayerEnums::PLAY);
    constexpr int kRounds = 6;
    constexpr std::size_t kPicturesARound = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Playing, with frames on their way through the chain, before the switch.
        const std::size_t playing = frames.size();
        ASSERT_TRUE(waitFor([&] { return frames.size() >= playing + 4 + std::size_t(round); }, 60000))
            << "the clip did not play";
        const std::size_t before = picturesShown();
        {
            std::lock_guard lock(record->mutex);
            record->on = true;
        }
        falseColour->trigger();
        ASSERT_TRUE(falseColour->isChecked());
        ASSERT_TRUE(waitFor([&] { return picturesShown() >= before + kPicturesARound; }, 60000))
            << "false colour showed " << picturesShown() - before << " pictures while playing";
        falseColour->trigger();
        ASSERT_FALSE(falseColour->isChecked());
        ASSERT_TRUE(waitFor([&] { return !wrapper->falseColourShown(); }));
    }
    model->setPlayerState(PlayerEnums::STOP);
    ASSERT_TRUE(waitFor([&] { return model->playerState() == PlayerEnums::STOP; }));

    std::lock_guard lock(record->mutex);
    ASSERT_GE(record->pictures.size(), kRounds * kPicturesARound);
    int wrongPictures = 0;
    for (const auto& [count, p] : record->pictures) {
        if (p.red < 1.0 || p.grey < 1.0) {
            ++wrongPictures;
            ADD_FAILURE() << "picture " << count << " (frame " << p.frame << ", step " << p.step
                          << ", clip plane step " << p.planeStep << "): clipped patch " << p.red * 100
                          << " % red (else " << text(p.clipped) << "), middle grey " << p.grey * 100
                          << " % in its band";
        }
    }
    std::size_t withLegend = 0;
    int claimed = 0;
    for (const Drawn& d : record->drawn) {
        if (!d.legend)
            continue;
        ++withLegend;
        const auto p = record->pictures.find(d.picture);
        if (p == record->pictures.end() || p->second.red < 1.0) {
            if (++claimed <= 10)
                ADD_FAILURE() << "frame " << d.frame << " was drawn with the false-colour legend and "
                              << (d.picture == 0 ? std::string("no false-colour picture")
                                                 : "picture " + std::to_string(d.picture) + ", which lacks the clipped band");
        }
    }
    EXPECT_EQ(claimed, 0) << claimed << " of " << withLegend << " frames with the legend lack the clipped band";
    EXPECT_GE(withLegend, std::size_t(kRounds)) << "hardly any frame was drawn with false colour";
    std::cout << "frames drawn from the first switch-on: " << record->drawn.size() << ", with the legend: "
              << withLegend << "; pictures: " << record->pictures.size() << ", without the clipped band: "
              << wrongPictures << std::endl;
}

namespace {

// The IRE-style bands the viewer promises for display code: IRE the Rec.709 luma of the code in percent of the top.
std::optional<Rgb> ireBandColour(const Rgb& shown)
{
    const double ire = (0.2126 * shown[0] + 0.7152 * shown[1] + 0.0722 * shown[2]) / 255.0 * 100.0;
    if (shown[0] == 255 && shown[1] == 255 && shown[2] == 255)
        return Rgb{255, 0, 0}; // clipped (100 IRE)
    if (ire >= 93 && ire < 99.5)
        return Rgb{255, 230, 0}; // highlights
    if (ire >= 52 && ire < 58)
        return Rgb{255, 140, 200}; // skin
    if (ire >= 41 && ire < 48)
        return Rgb{0, 200, 80}; // middle grey
    if (ire >= 2 && ire < 10)
        return Rgb{0, 110, 255}; // shadows
    if (ire < 2)
        return Rgb{40, 0, 70}; // crushed
    return std::nullopt;
}

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ": " << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

} // namespace

// A ProRes .mov (made by ffmpeg) of flat greys at known display code, a patch inside each IRE band, below and
// above all of them and between two: false colour shows each in its band of the code the screen shows, and says
// that it measures display code (the clip has no log signal).
TEST_F(ExposureChartRun, ProResFalseColourShowsIreBandsOfTheDisplayCode)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is needed (scripts/install-deps.sh installs it)";
    constexpr int kCount = 8;
    constexpr int kWidth = 384;
    constexpr int kHeight = 96;
    const double levels[kCount] = {0.0, 0.06, 0.25, 0.445, 0.55, 0.75, 0.96, 1.0};
    QByteArray raw(kWidth * kHeight * 6, Qt::Uninitialized);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto v = static_cast<std::uint16_t>(std::lround(levels[x * kCount / kWidth] * 65535.0));
            for (int k = 0; k < 3; ++k) {
                raw[(y * kWidth + x) * 6 + 2 * k] = char(v & 0xFF);
                raw[(y * kWidth + x) * 6 + 2 * k + 1] = char(v >> 8);
            }
        }
    const QString rawPath = home.root() + QStringLiteral("/greys.rgb48");
    {
        QFile file(rawPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(raw), raw.size());
    }
    const QString mov = home.root() + QStringLiteral("/greys.mov");
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb48le"),
            QStringLiteral("-s"), QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-r"),
            QStringLiteral("25"), QStringLiteral("-stream_loop"), QStringLiteral("3"), QStringLiteral("-i"), rawPath,
            QStringLiteral("-c:v"), QStringLiteral("prores_ks"), QStringLiteral("-profile:v"), QStringLiteral("3"),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv422p10le"), QStringLiteral("-color_range"),
            QStringLiteral("tv"), QStringLiteral("-colorspace"), QStringLiteral("bt709"),
            QStringLiteral("-timecode"), QStringLiteral("01:00:00:00"),
            QStringLiteral("-metadata:s:v:0"), QStringLiteral("encoder=Apple ProRes 422 HQ"),
            QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.CameraModel=ULVO Test"),
            QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.SupVersion=4.2"),
            QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.CameraSerialNumber=K2"),
            QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.CameraIndex=A"),
            QStringLiteral("-metadata"), QStringLiteral("com.ulvo.camera.CameraClipName=A001"),
            QStringLiteral("-movflags"), QStringLiteral("use_metadata_tags"), mov}));
    ASSERT_NO_FATAL_FAILURE(openClip(mov, kWidth, kHeight));
    QAction* falseColour = action("FalseColourAction");
    ASSERT_NE(falseColour, nullptr);

    const std::vector<Rgb> plain
        = settledPicture([](const std::vector<Rgb>&) { return true; }, "plain greys", kCount);
    ASSERT_EQ(plain.size(), std::size_t(kCount));
    // The screen's greys are the levels written, within two codes.
    for (int p = 0; p < kCount; ++p)
        ASSERT_NEAR(plain[std::size_t(p)][1], levels[p] * 255.0, 2.0) << "patch " << p;

    falseColour->trigger();
    ASSERT_TRUE(falseColour->isChecked());
    std::string why;
    const bool shown = waitFor([&] {
        const std::vector<PatchPixels> now = patches(kCount);
        for (int p = 0; p < kCount; ++p) {
            const Rgb got = now[std::size_t(p)].typical();
            const std::optional<Rgb> want = ireBandColour(plain[std::size_t(p)]);
            const bool flat = now[std::size_t(p)].share(got, 2) >= 0.99;
            const bool right = want ? std::abs(got[0] - (*want)[0]) <= 2 && std::abs(got[1] - (*want)[1]) <= 2
                    && std::abs(got[2] - (*want)[2]) <= 2
                                    : got == plain[std::size_t(p)];
            if (!flat || !right) {
                why = "patch " + std::to_string(p) + " (" + text(plain[std::size_t(p)]) + ") shows " + text(got)
                    + (want ? ", wants " + text(*want) : ", wants its own grey");
                return false;
            }
        }
        return true;
    });
    EXPECT_TRUE(shown) << why << "; " << screenshot("prores");
    EXPECT_EQ(wrapper->overlays().falseColourScale(), DalvAnalysis::FalseColourScale::DisplayIre);
    falseColour->trigger();
    settledPicture([&](const std::vector<Rgb>& now) { return now == plain; }, "false colour off", kCount);
}

} // namespace ExposureChart
