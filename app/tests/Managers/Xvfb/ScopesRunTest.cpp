#include "Core/EmbeddedResources.h"
#include "ClipSynth.h"
#include "Managers/ApplicationBuilder.h"
#include "Managers/ClipManager.h"
#include "Managers/ScopesManager.h"
#include "Managers/ViewerManager.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Scopes/ScopesModel.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Scopes/ScopesPresenter.h"
#include "Presentation/Scopes/ScopesView.h"
#include "Presentation/Style/CustomStyle.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"
#include "Utils/UiHelpers.h"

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
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

bool waitForScopes(const std::function<bool()>& condition, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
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
    process.start(numpyPython(), QStringList{QStringLiteral(DALV_SNAPSHOT_FIGURES), snapshot} + crop);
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
    registerEmbeddedResources();
    ensureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QApplication::setStyle(new CustomStyle);
    QApplication::setPalette(QApplication::style()->standardPalette());
    loadApplicationFonts();
    AppSettings::setLastWelcomeVersion(QLatin1String(AppPaths::kVersion));

    auto window = std::make_unique<DalvMainWindow>();
    auto builder = std::make_unique<ApplicationBuilder>();
    builder->build();
    builder->setup(window.get());
    auto* viewer = builder->findChild<ViewerManager*>();
    auto* scopes = builder->findChild<ScopesManager*>();
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(scopes, nullptr);
    std::vector<std::uint64_t> frames;
    QObject::connect(
        viewer, &ViewerManager::frameDisplayed, window.get(), [&frames](std::uint64_t f) { frames.push_back(f); },
        Qt::QueuedConnection);
    window->resize(1600, 1000);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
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

    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    builder.reset();
    window.reset();
}
