#include "Core/EmbeddedResources.h"
#include "Managers/ApplicationBuilder.h"
#include "Managers/ViewerManager.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Playback/PlaybackController.h"
#include "Presentation/Style/CustomStyle.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"
#include "Utils/UiHelpers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Processes events until the condition holds or the time is up; the condition's last answer.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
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

QString scratchFolder()
{
    const QString root = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath());
    QDir().mkpath(root);
    return root;
}

bool isUniform(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// The frames the viewer manager reports, collected on the GUI thread.
class FrameLog : public QObject {
public:
    void add(std::uint64_t frame) { frames.push_back(frame); }
    bool seen(std::uint64_t frame) const { return std::find(frames.begin(), frames.end(), frame) != frames.end(); }
    std::vector<std::uint64_t> frames;
};

TEST(FirstPicture, TheDefaultClipShowsFrameZeroWithoutUserActionLoopsAndQuitsCleanly)
{
    TestHome home;
    registerEmbeddedResources();
    ensureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(QFileInfo(AppPaths::defaultClipPath()).isFile()) << AppPaths::defaultClipPath().toStdString();
    QApplication::setStyle(new CustomStyle);
    QApplication::setPalette(QApplication::style()->standardPalette());
    loadApplicationFonts();
    // This version was welcomed already: no modal box over the viewer.
    AppSettings::setLastWelcomeVersion(QLatin1String(AppPaths::kVersion));

    auto window = std::make_unique<DalvMainWindow>();
    auto builder = std::make_unique<ApplicationBuilder>();
    builder->build();
    FrameLog log;
    builder->setup(window.get());
    auto* viewer = builder->findChild<ViewerManager*>();
    ASSERT_NE(viewer, nullptr);
    auto* wrapper = builder->findChild<VulkanRendererWrapper*>();
    ASSERT_NE(wrapper, nullptr);
    QObject::connect(viewer, &ViewerManager::frameDisplayed, &log, &FrameLog::add, Qt::QueuedConnection);
    window->resize(1600, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // Frame 0 is reported before it is drawn; the wrapper knows its size once it was drawn.
    ASSERT_TRUE(waitFor([&] { return log.seen(0) && wrapper->frameSize().width() > 0; }))
        << "frames shown: " << log.frames.size() << ", frame width " << wrapper->frameSize().width();
    QWidget* view = window->findChild<QWidget*>(QStringLiteral("CentralMainViewer"));
    ASSERT_NE(view, nullptr);
    QImage picture;
    const bool drawn = waitFor([&] {
        const QPoint origin = view->mapToGlobal(QPoint(0, 0));
        picture = view->screen()->grabWindow(0, origin.x(), origin.y(), view->width(), view->height()).toImage();
        return !picture.isNull() && !isUniform(picture);
    });
    const QString shot = scratchFolder() + QStringLiteral("/first-picture.png");
    window->screen()->grabWindow(0).save(shot);
    EXPECT_TRUE(drawn) << "the viewer shows one colour; screenshot " << shot.toStdString();
    // Uncovered viewer pixels are the background.
    EXPECT_EQ(QColor(picture.pixel(0, 0)), QColor(16, 16, 16)) << shot.toStdString();

    // Near the end by the timeline, then Loop at 5 fps: 45, 46, 47, then 0 again.
    emit viewer->playbackPresenter()->selectedFrameChanged(44);
    ASSERT_TRUE(waitFor([&] { return log.seen(44); }));
    viewer->playbackController()->onSelectedFrameRateChanged(PlayerEnums::FPS_5);
    viewer->playbackModel()->setRepeatMode(PlayerEnums::RepeatMode::REPEAT);
    log.frames.clear();
    viewer->playbackModel()->setPlayerState(PlayerEnums::PLAY);
    const bool looped = waitFor([&] { return log.frames.size() >= 5; }, 60000);
    viewer->playbackModel()->setPlayerState(PlayerEnums::STOP);
    QStringList shown;
    for (const auto frame : log.frames)
        shown << QString::number(frame);
    ASSERT_TRUE(looped) << "frames: " << shown.join(' ').toStdString();
    EXPECT_EQ(std::vector<std::uint64_t>(log.frames.begin(), log.frames.begin() + 5),
        (std::vector<std::uint64_t>{45, 46, 47, 0, 1}))
        << "frames: " << shown.join(' ').toStdString();

    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(builder->hasCleanedUp());
    builder.reset();
    window.reset();
}

} // namespace
