#include "BuildPaths.h"
#include "ClipSynth.h"
#include "Managers/ClipManager.h"
#include "Managers/ScopesManager.h"
#include "Managers/ViewerManager.h"
#include "Presentation/Scopes/ScopesModel.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Scopes/ScopesPresenter.h"
#include "Presentation/Scopes/ScopesView.h"
#include "Presentation/Viewer/MainViewerModel.h"
#include "Presentation/Viewer/VulkanMainViewerView.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "ShownApplication.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "../../support/EventsUntil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

bool waitForScopes(const std::function<bool()>& condition, int timeoutMs = 60000)
{
    return AppTestSupport::processEventsUntil(condition, timeoutMs);
}

// A Python that has numpy: the one on the path, else the system's.
QString numpyPython()
{
    for (const QString& python : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import numpy")});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return python;
    }
    return {};
}

// The oracle's figures of a snapshot (optionally cropped); an empty object when it could not run.
QJsonObject snapshotFigures(const QString& snapshot, const QStringList& crop = {})
{
    QProcess process;
    process.start(numpyPython(), QStringList{QString::fromUtf8(BuildPaths::snapshotFigures()), snapshot} + crop);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        ADD_FAILURE() << "snapshot_figures.py: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// The dock's figures of one channel (codes) against the oracle's.
void expectAgreement(const ScopesResult& result, const QJsonObject& oracle, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(result.statistics.pixels, static_cast<std::uint64_t>(oracle.value("pixels").toDouble()));
    const QJsonArray channels = oracle.value("channels").toArray();
    ASSERT_EQ(channels.size(), 4);
    const char* names[] = {"R", "G", "B", "Luma"};
    const double tolerance = 0.001 * static_cast<double>(result.statistics.pixels);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(names[c]);
        const QJsonObject expected = channels[c].toObject();
        const DalvAnalysis::ChannelStatistics& s = result.statistics.channels[static_cast<std::size_t>(c)];
        EXPECT_NEAR(s.min, expected.value("min").toDouble(), 1.0);
        EXPECT_NEAR(s.mean, expected.value("mean").toDouble(), 1.0);
        EXPECT_NEAR(s.max, expected.value("max").toDouble(), 1.0);
        EXPECT_NEAR(s.clippedPercent, expected.value("clipped").toDouble(), 0.05);
        EXPECT_NEAR(s.crushedPercent, expected.value("crushed").toDouble(), 0.05);
        const QJsonArray bins = expected.value("histogram").toArray();
        ASSERT_EQ(bins.size(), 1024);
        for (int code = 0; code < 1024; ++code) {
            ASSERT_NEAR(static_cast<double>(result.histogram.bins[static_cast<std::size_t>(c)][static_cast<std::size_t>(code)]),
                bins[code].toDouble(), tolerance)
                << "code " << code;
        }
    }
}

} // namespace

TEST(ScopesRun, TheDocksFiguresAgreeWithFfmpegAndNumpyOnASnapshotAndAClosedDockListensToNothing)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty() || numpyPython().isEmpty())
        GTEST_SKIP() << "ffmpeg, ffprobe and python3-numpy are needed (scripts/install-deps.sh installs them)";
    TestHome home;
    AppTestSupport::ShownApplication app;
    ASSERT_TRUE(app.build(AppTestSupport::ShownApplication::Look::Styled));
    auto& window = app.window;
    auto& builder = app.builder;
    auto* viewer = builder->findChild<ViewerManager*>();
    auto* scopes = builder->findChild<ScopesManager*>();
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(scopes, nullptr);
    std::vector<std::uint64_t> frames;
    QObject::connect(
        viewer, &ViewerManager::frameDisplayed, window.get(), [&frames](std::uint64_t f) { frames.push_back(f); },
        Qt::QueuedConnection);
    ASSERT_TRUE(app.show(1600, 1000));
    ASSERT_TRUE(waitForScopes([&] { return !frames.empty(); }));

    // Closed at first: nothing listens.
    QDockWidget* dock = scopes->dock();
    ASSERT_NE(dock, nullptr);
    EXPECT_FALSE(dock->isVisible());
    EXPECT_FALSE(scopes->isListening());

    // Window > Scopes.
    dock->toggleViewAction()->trigger();
    ScopesPresenter* presenter = scopes->presenter();
    ASSERT_TRUE(waitForScopes([&] { return presenter->lastResult().statistics.pixels > 0; }))
        << presenter->lastResult().message.toStdString();
    const ScopesResult display = presenter->lastResult();
    EXPECT_EQ(display.source.toStdString(), "Display");
    EXPECT_FALSE(display.colourSpace.isEmpty());

    const QString snapshot = home.root() + QStringLiteral("/frame.tif");
    viewer->onSnapshotTriggered(snapshot);
    ASSERT_TRUE(waitForScopes([&] { return QFileInfo(snapshot).size() > 0; }));
    expectAgreement(display, snapshotFigures(snapshot), "whole picture");

    // The statistics as text widgets, in codes, and on the clipboard with Copy.
    auto* maxR = window->findChild<QLabel*>(QStringLiteral("ScopesStatistic_R_Max"));
    ASSERT_NE(maxR, nullptr);
    EXPECT_EQ(maxR->text().toStdString(), std::to_string(display.statistics.channels[0].max));

    // An area: the figures of the snapshot cropped to it.
    auto* model = builder->findChild<ScopesModel*>();
    ASSERT_NE(model, nullptr);
    ScopesSettings settings = model->settings();
    const std::uint64_t pixels = display.statistics.pixels;
    settings.area = DalvAnalysis::Area{100, 60, 301, 173};
    model->setSettings(settings);
    ASSERT_TRUE(waitForScopes([&] { return presenter->lastResult().statistics.pixels == 301u * 173u; }));
    expectAgreement(presenter->lastResult(), snapshotFigures(snapshot, {"100", "60", "301", "173"}), "area");

    // The Log source: the camera's Tonra4 signal entering the look.
    settings.area.reset();
    settings.source = ScopeSource::Log;
    model->setSettings(settings);
    ASSERT_TRUE(waitForScopes([&] { return presenter->lastResult().source == QStringLiteral("Log"); }))
        << presenter->lastResult().message.toStdString();
    const ScopesResult log = presenter->lastResult();
    EXPECT_EQ(log.colourSpace.toStdString(), "Tonra4");
    EXPECT_GT(log.statistics.pixels, 0u);
    EXPECT_LE(log.statistics.pixels, pixels);

    // Save Image's corner: the clip's name and the frame's timecode (not only its number), the source and the
    // colour space. A clip whose timecode starts at 10:00:00:00 at 25 fps (as ffprobe reads it), stepped on.
    settings.source = ScopeSource::Display;
    model->setSettings(settings);
    const QString clipPath = home.root() + QStringLiteral("/timecoded.mxf");
    {
        DalvTools::SynthOptions options;
        options.frames = 40;
        options.rateNumerator = 25;
        options.startTimecode = 10u * 3600u * 25u;
        options.cameraMetadata = true;
        DalvTools::FileSink sink(clipPath.toStdString());
        DalvTools::writeSyntheticClip(options, sink);
        sink.close();
    }
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
        QStringLiteral("format_tags=timecode"), QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), clipPath});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QStringList start = QString::fromLatin1(probe.readAllStandardOutput()).trimmed().split(QLatin1Char(':'));
    ASSERT_EQ(start.size(), 4) << "ffprobe gave no timecode";
    constexpr int kStep = 30;
    const int startFrames = ((start[0].toInt() * 60 + start[1].toInt()) * 60 + start[2].toInt()) * 25 + start[3].toInt();
    const int at = startFrames + kStep;
    const QString expectedTimecode = QStringLiteral("%1:%2:%3:%4")
                                         .arg(at / (3600 * 25), 2, 10, QLatin1Char('0'))
                                         .arg(at / (60 * 25) % 60, 2, 10, QLatin1Char('0'))
                                         .arg(at / 25 % 60, 2, 10, QLatin1Char('0'))
                                         .arg(at % 25, 2, 10, QLatin1Char('0'));
    auto* clips = builder->findChild<ClipManager*>();
    ASSERT_NE(clips, nullptr);
    frames.clear();
    clips->onClipSelectionChanged(clipPath);
    ASSERT_TRUE(waitForScopes([&] { return !frames.empty(); }));
    emit viewer->playbackPresenter()->selectedFrameChanged(kStep);
    ASSERT_TRUE(waitForScopes([&] {
        const ScopesResult& r = presenter->lastResult();
        return r.frameNumber == kStep && r.source == QStringLiteral("Display") && r.statistics.pixels == 256u * 144u;
    })) << presenter->lastResult().message.toStdString();
    const QString caption = presenter->captionText();
    // mxfsynth's camera metadata names its clips A001C002 (not the file's name).
    EXPECT_TRUE(caption.startsWith(QStringLiteral("A001C002  ")))
        << caption.toStdString();
    EXPECT_TRUE(caption.contains(QStringLiteral("TC ") + expectedTimecode)) << caption.toStdString() << " wants "
                                                                            << expectedTimecode.toStdString();
    EXPECT_TRUE(caption.contains(QStringLiteral("frame %1").arg(kStep))) << caption.toStdString();
    EXPECT_TRUE(caption.contains(QStringLiteral("Display")) && caption.contains(presenter->lastResult().colourSpace))
        << caption.toStdString();
    auto* scopesView = window->findChild<ScopesView*>();
    ASSERT_NE(scopesView, nullptr);
    const QImage saved = presenter->savedImage();
    const QImage panes = scopesView->panesImage();
    ASSERT_FALSE(saved.isNull());
    ASSERT_EQ(saved.size(), panes.size());
    // The caption's box sits in the bottom right corner; the rest is the panes as shown.
    const QRect corner(saved.width() * 2 / 3, saved.height() - 24, saved.width() / 3, 24);
    EXPECT_NE(saved.copy(corner), panes.copy(corner));
    EXPECT_EQ(saved.copy(0, 0, saved.width(), saved.height() / 2), panes.copy(0, 0, panes.width(), panes.height() / 2));

    // Closed again: the listeners are gone.
    dock->toggleViewAction()->trigger();
    ASSERT_TRUE(waitForScopes([&] { return !dock->isVisible(); }));
    EXPECT_FALSE(scopes->isListening());

    EXPECT_EQ(app.end(), 0);
}

namespace {

// Where the image lies in the viewer's window: window = offset + image * scale (logical pixels, ratio 1).
struct Placement {
    double scale;
    double offsetX;
    double offsetY;
};

// The outline of an area of image pixels: one window pixel out from the pixels the area covers, found within a
// pixel of that place at the middle of each edge; why says what was not.
bool outlineShows(const QImage& screen, const VulkanMainViewerView& view, const Placement& p, const QRect& area,
    std::string& why)
{
    const QColor kOutline(255, 150, 0);
    const auto isOutline = [&](int x, int y) {
        const QRgb c = screen.pixel(view.mapToGlobal(QPoint(x, y)));
        return std::abs(qRed(c) - kOutline.red()) <= 2 && std::abs(qGreen(c) - kOutline.green()) <= 2
            && std::abs(qBlue(c) - kOutline.blue()) <= 2;
    };
    const int left = static_cast<int>(std::floor(p.offsetX + area.left() * p.scale)) - 1;
    const int right = static_cast<int>(std::ceil(p.offsetX + (area.right() + 1) * p.scale)) - 1 + 1;
    const int top = static_cast<int>(std::floor(p.offsetY + area.top() * p.scale)) - 1;
    const int bottom = static_cast<int>(std::ceil(p.offsetY + (area.bottom() + 1) * p.scale)) - 1 + 1;
    const int midX = (left + right) / 2;
    const int midY = (top + bottom) / 2;
    const struct {
        const char* name;
        int x, y;
        bool vertical;
    } edges[] = {{"left", left, midY, true}, {"right", right, midY, true}, {"top", midX, top, false},
        {"bottom", midX, bottom, false}};
    for (const auto& e : edges) {
        bool found = false;
        for (int d = -1; d <= 1 && !found; ++d)
            found = e.vertical ? isOutline(e.x + d, e.y) : isOutline(e.x, e.y + d);
        if (!found) {
            why = std::string(e.name) + " edge not at " + std::to_string(e.x) + "," + std::to_string(e.y);
            return false;
        }
    }
    return true;
}

bool anyOutline(const QImage& screen, const VulkanMainViewerView& view, const Placement& p, const QRect& area)
{
    std::string why;
    return outlineShows(screen, view, p, area, why);
}

} // namespace

// The dock's area tool on the real window: a rectangle dragged with the pointer is outlined on the image pixels
// it covers, at fit and at 200 % with a pan; the scopes' figures are then the snapshot's cropped to it (ffmpeg
// and numpy); a click clears it and the whole picture is measured again.
TEST(ScopesRun, AnAreaDraggedOnTheViewerIsOutlinedAndMeasuredUntilAClick)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() || numpyPython().isEmpty())
        GTEST_SKIP() << "ffmpeg and python3-numpy are needed (scripts/install-deps.sh installs them)";
    TestHome home;
    AppTestSupport::ShownApplication app;
    ASSERT_TRUE(app.build(AppTestSupport::ShownApplication::Look::Styled));
    auto& window = app.window;
    auto& builder = app.builder;
    auto* viewer = builder->findChild<ViewerManager*>();
    auto* scopes = builder->findChild<ScopesManager*>();
    auto* wrapper = builder->findChild<VulkanRendererWrapper*>();
    auto* model = builder->findChild<ScopesModel*>();
    auto* zoom = builder->findChild<MainViewerModel*>();
    ASSERT_TRUE(viewer && scopes && wrapper && model && zoom);
    std::vector<std::uint64_t> frames;
    QObject::connect(
        viewer, &ViewerManager::frameDisplayed, window.get(), [&frames](std::uint64_t f) { frames.push_back(f); },
        Qt::QueuedConnection);
    ASSERT_TRUE(app.show(1600, 1000));
    ASSERT_TRUE(waitForScopes([&] { return !frames.empty(); }));
    VulkanMainViewerView* view = nullptr;
    for (QWindow* w : QGuiApplication::allWindows())
        if (auto* v = dynamic_cast<VulkanMainViewerView*>(w))
            view = v;
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->devicePixelRatio(), 1.0);

    scopes->dock()->toggleViewAction()->trigger();
    ScopesPresenter* presenter = scopes->presenter();
    ASSERT_TRUE(waitForScopes([&] { return presenter->lastResult().statistics.pixels > 0; }));
    const std::uint64_t whole = presenter->lastResult().statistics.pixels;
    auto* tool = window->findChild<QPushButton*>(QStringLiteral("ScopesAreaTool"));
    ASSERT_NE(tool, nullptr);
    QTest::mouseClick(tool, Qt::LeftButton);
    ASSERT_TRUE(tool->isChecked());

    // The dock took room: the image is fitted again in the smaller window.
    UlvoVulkanLib::Renderer::ViewMapping fit;
    ASSERT_TRUE(waitForScopes([&] {
        fit = wrapper->viewMapping();
        return fit.valid && int(fit.viewWidth) == view->width() && int(fit.viewHeight) == view->height()
            && !view->redrawPending();
    }));
    Placement fitted{fit.scaleX, fit.offsetX, fit.offsetY};
    const int imageWidth = int(fit.imageWidth);
    const int imageHeight = int(fit.imageHeight);
    // A drag over the image's middle, from 45 % to 52 % of its sides.
    // A window pixel whose image coordinates lie clear of a pixel edge, so float and double agree on them.
    const auto clear = [&](int at, double offset) {
        for (;; ++at) {
            const double image = (at - offset) / fitted.scale;
            const double fraction = image - std::floor(image);
            if (fraction > 0.02 && fraction < 0.98)
                return at;
        }
    };
    const auto windowPoint = [&](double fx, double fy) {
        return QPoint(clear(int(std::lround(fitted.offsetX + fx * imageWidth * fitted.scale)), fitted.offsetX),
            clear(int(std::lround(fitted.offsetY + fy * imageHeight * fitted.scale)), fitted.offsetY));
    };
    const QPoint from = windowPoint(0.45, 0.45);
    const QPoint to = windowPoint(0.52, 0.52);
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    ASSERT_TRUE(waitForScopes([&] { return model->settings().area.has_value(); })) << "no area from the drag";
    const DalvAnalysis::Area chosen = *model->settings().area;
    // Each edge within a window pixel of where the pointer was: nobody drags finer than that. What is measured and
    // outlined from here on is the area the viewer chose.
    const UlvoVulkanLib::Renderer::ViewMapping drawn = wrapper->viewMapping();
    ASSERT_TRUE(drawn.valid);
    EXPECT_NEAR(drawn.scaleX, fit.scaleX, 0.01 * fit.scaleX) << "the picture was fitted again during the drag";
    const auto imageX = [&](int x) { return (x - fit.offsetX) / fit.scaleX; };
    const auto imageY = [&](int y) { return (y - fit.offsetY) / fit.scaleY; };
    const double slackX = 1.0 / fit.scaleX + 1.0;
    const double slackY = 1.0 / fit.scaleY + 1.0;
    const QRect area(int(chosen.x), int(chosen.y), int(chosen.width), int(chosen.height));
    const std::string said = "chosen " + std::to_string(chosen.x) + "," + std::to_string(chosen.y) + " "
        + std::to_string(chosen.width) + "x" + std::to_string(chosen.height) + " for a drag from "
        + std::to_string(from.x()) + "," + std::to_string(from.y()) + " to " + std::to_string(to.x()) + ","
        + std::to_string(to.y()) + "; before the drag scale " + std::to_string(fit.scaleX) + ","
        + std::to_string(fit.scaleY) + " offset " + std::to_string(fit.offsetX) + "," + std::to_string(fit.offsetY)
        + ", after " + std::to_string(drawn.scaleX) + "," + std::to_string(drawn.scaleY) + " offset "
        + std::to_string(drawn.offsetX) + "," + std::to_string(drawn.offsetY);
    EXPECT_NEAR(area.left(), imageX(from.x()), slackX) << said;
    EXPECT_NEAR(area.top(), imageY(from.y()), slackY) << said;
    EXPECT_NEAR(area.right() + 1, imageX(to.x()), slackX) << said;
    EXPECT_NEAR(area.bottom() + 1, imageY(to.y()), slackY) << said;
    fitted = Placement{drawn.scaleX, drawn.offsetX, drawn.offsetY};
    ASSERT_TRUE(waitForScopes(
        [&] { return presenter->lastResult().statistics.pixels == std::uint64_t(area.width()) * area.height(); }));
    const ScopesResult measured = presenter->lastResult();

    const QString snapshot = home.root() + QStringLiteral("/area.tif");
    viewer->onSnapshotTriggered(snapshot);
    ASSERT_TRUE(waitForScopes([&] { return QFileInfo(snapshot).size() > 0; }));
    expectAgreement(measured,
        snapshotFigures(snapshot,
            {QString::number(area.x()), QString::number(area.y()), QString::number(area.width()),
                QString::number(area.height())}),
        "dragged area");

    std::string why;
    const auto grab = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
    EXPECT_TRUE(waitForScopes([&] { return outlineShows(grab(), *view, fitted, area, why); }))
        << "fitted: " << why;

    // 200 % about the viewer's centre keeps the image point there; a drag with the tool off then pans by it.
    QTest::mouseClick(tool, Qt::LeftButton);
    ASSERT_FALSE(tool->isChecked());
    const QPointF centre(view->width() / 2, view->height() / 2);
    zoom->setFitToScreen(false);
    zoom->setZoomLevel(200);
    Placement zoomed{2.0, centre.x() - (centre.x() - fitted.offsetX) * 2.0 / fitted.scale,
        centre.y() - (centre.y() - fitted.offsetY) * 2.0 / fitted.scale};
    const QPoint grabAt = centre.toPoint();
    const QPoint shift(-60, -40);
    // Six pans make a redraw: a press, five moves and the release.
    QTest::mousePress(view, Qt::LeftButton, {}, grabAt);
    for (int i = 1; i <= 5; ++i)
        QTest::mouseMove(view, grabAt + shift * i / 5);
    QTest::mouseRelease(view, Qt::LeftButton, {}, grabAt + shift);
    zoomed.offsetX += shift.x();
    zoomed.offsetY += shift.y();
    EXPECT_TRUE(waitForScopes([&] { return outlineShows(grab(), *view, zoomed, area, why); }))
        << "200 % panned: " << why << "; the renderer has scale " << wrapper->viewMapping().scaleX << " offset "
        << wrapper->viewMapping().offsetX << "," << wrapper->viewMapping().offsetY << ", expected " << zoomed.offsetX
        << "," << zoomed.offsetY;
    EXPECT_EQ(model->settings().area, chosen) << "zoom and pan keep the area";

    // With the tool on, a click clears it: the whole picture again, and no outline.
    QTest::mouseClick(tool, Qt::LeftButton);
    QTest::mouseClick(view, Qt::LeftButton, {}, grabAt);
    ASSERT_TRUE(waitForScopes([&] { return !model->settings().area.has_value(); }));
    EXPECT_TRUE(waitForScopes([&] { return presenter->lastResult().statistics.pixels == whole; }));
    EXPECT_TRUE(waitForScopes([&] { return !anyOutline(grab(), *view, zoomed, area); })) << "outline left";

    EXPECT_EQ(app.end(), 0);
}

// While a clip plays at its rate the dock updates about 12 times a second (every second frame at 25 fps), not on
// every frame shown; once playback stops the frame left on screen is measured, and a step is measured at once.
TEST(ScopesRun, WhilePlayingTheDockUpdatesAboutTwelveTimesASecondAndAStepAtOnce)
{
    TestHome home;
    AppTestSupport::ShownApplication app;
    ASSERT_TRUE(app.build(AppTestSupport::ShownApplication::Look::Plain));
    auto& window = app.window;
    auto& builder = app.builder;
    auto* viewer = builder->findChild<ViewerManager*>();
    auto* scopes = builder->findChild<ScopesManager*>();
    auto* clips = builder->findChild<ClipManager*>();
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(scopes, nullptr);
    ASSERT_NE(clips, nullptr);
    std::vector<std::uint64_t> frames;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> shownAt;
    QObject::connect(
        viewer, &ViewerManager::frameDisplayed, window.get(),
        [&](std::uint64_t f) {
            frames.push_back(f);
            shownAt.push_back(clock.nsecsElapsed());
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(app.show(1600, 1000));
    ASSERT_TRUE(waitForScopes([&] { return !frames.empty(); }));
    QDockWidget* dock = scopes->dock();
    dock->toggleViewAction()->trigger();
    ScopesPresenter* presenter = scopes->presenter();
    ASSERT_TRUE(waitForScopes([&] { return presenter->lastResult().statistics.pixels > 0; }));

    // A 25 fps clip of 200 frames, every frame a picture of its own.
    // The same as ULVORAW for the Log source (the camera's log signal of a raw clip).
    const QString clipPath = home.root() + QStringLiteral("/paced.mxf");
    const QString rawPath = home.root() + QStringLiteral("/paced-raw.mxf");
    for (const auto& [path, picture] :
        {std::pair{clipPath, DalvTools::SynthPicture::ProRes}, std::pair{rawPath, DalvTools::SynthPicture::UlvoRaw}}) {
        DalvTools::SynthOptions options;
        options.frames = 200;
        options.rateNumerator = 25;
        options.cameraMetadata = true;
        options.picture = picture;
        DalvTools::FileSink sink(path.toStdString());
        DalvTools::writeSyntheticClip(options, sink);
        sink.close();
    }
    // Display, then the camera's log signal (which comes only on the frames the dock asks for while playing).
    auto* model = builder->findChild<ScopesModel*>();
    ASSERT_NE(model, nullptr);
    for (const ScopeSource source : {ScopeSource::Display, ScopeSource::Log}) {
        SCOPED_TRACE(source == ScopeSource::Log ? "Log" : "Display");
        ScopesSettings chosen = model->settings();
        chosen.source = source;
        frames.clear();
        model->setSettings(chosen);
        clips->onClipSelectionChanged(source == ScopeSource::Log ? rawPath : clipPath);
        ASSERT_TRUE(waitForScopes([&] {
            return !frames.empty() && presenter->lastResult().statistics.pixels == 256u * 144u
                && presenter->lastResult().source
                == (source == ScopeSource::Log ? QStringLiteral("Log") : QStringLiteral("Display"));
        })) << frames.size()
            << " frames shown; the last result: frame " << presenter->lastResult().frameNumber << ", "
            << presenter->lastResult().statistics.pixels << " pixels, "
            << presenter->lastResult().message.toStdString();

        // The results shown while 100 frames are shown, from the tenth frame of the run on.
        std::vector<std::pair<qint64, std::uint64_t>> results; // when shown, the frame measured
        const QMetaObject::Connection counting = QObject::connect(presenter, &ScopesPresenter::resultShown,
            window.get(), [&] { results.emplace_back(clock.nsecsElapsed(), presenter->lastResult().frameNumber); });
        frames.clear();
        shownAt.clear();
        viewer->playbackModel()->setPlayerState(PlayerEnums::PLAY);
        constexpr std::size_t kFirst = 10;
        constexpr std::size_t kShown = 100;
        ASSERT_TRUE(waitForScopes([&] { return frames.size() >= kFirst + kShown; }, 120000))
            << frames.size() << " frames shown";
        const qint64 from = shownAt[kFirst];
        const qint64 to = shownAt[kFirst + kShown - 1];
        const double seconds = static_cast<double>(to - from) / 1e9;
        const auto updates = static_cast<double>(std::count_if(
            results.begin(), results.end(), [&](const auto& r) { return r.first >= from && r.first <= to; }));
        const double shownPerSecond = static_cast<double>(kShown - 1) / seconds;
        RecordProperty("frames_shown_per_s", std::to_string(shownPerSecond));
        RecordProperty("updates_per_s", std::to_string(updates / seconds));
        // Starts at least 1/12 s apart: at most 12 a second (and one more at the window's edges); every frame would
        // be twice that. At least one frame in eight, so the dock follows the picture: its worker runs at a lower
        // priority than playback, and on two cores shared with a busy loop it measured 23 of 100.
        EXPECT_LE(updates, seconds * 12.0 + 2.0)
            << updates << " updates in " << seconds << " s, frames shown at " << shownPerSecond << " a second";
        EXPECT_GE(updates, static_cast<double>(kShown) / 8.0) << updates << " updates in " << seconds << " s";
        // The playback must have run faster than the cap for the count to mean anything.
        EXPECT_GT(shownPerSecond, 16.0) << "the clip did not play near its rate; the cap was not exercised";

        // Stopped: the frame left on screen is measured.
        QObject::disconnect(counting);
        viewer->playbackModel()->setPlayerState(PlayerEnums::STOP);
        ASSERT_TRUE(waitForScopes([&] { return presenter->lastResult().frameNumber == frames.back(); }))
            << presenter->lastResult().frameNumber << " measured, " << frames.back() << " shown";
        // Steps, each measured.
        for (const std::uint64_t step : {40u, 41u, 42u, 150u}) {
            emit viewer->playbackPresenter()->selectedFrameChanged(static_cast<int>(step));
            ASSERT_TRUE(waitForScopes([&] { return presenter->lastResult().frameNumber == step; }))
                << "step to " << step;
        }
        const QString measured = source == ScopeSource::Log ? QStringLiteral("Log") : QStringLiteral("Display");
        EXPECT_EQ(presenter->lastResult().source, measured);
        // Back to the first frame for the next source's run.
        emit viewer->playbackPresenter()->selectedFrameChanged(0);
        ASSERT_TRUE(waitForScopes([&] { return presenter->lastResult().frameNumber == 0u; }));
        frames.clear();
    }

    dock->toggleViewAction()->trigger();
    ASSERT_TRUE(waitForScopes([&] { return !dock->isVisible(); }));
    EXPECT_EQ(app.end(), 0);
}
