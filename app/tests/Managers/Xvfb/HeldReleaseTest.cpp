// The end of the whole application while the shown clip's source is let go on its volume's lane, that lane's
// work held inside the source's end: the release ends before any other object of the application goes, and
// one that does not end (a share that stopped answering) holds the end only for a bounded time.
#include "BoundaryLayer/Caches/CachingClipSource.h"
#include "DalvLib/Input/ClipSourceDecorator.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/Input/QrvSource.h"
#include "Managers/ApplicationBuilder.h"
#include "Managers/ClipManager.h"
#include "Managers/MetadataManager.h"
#include "Managers/ViewerManager.h"
#include "Presentation/FileSystem/FileSequence.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "QrvFrameWriter.h"
#include "ShownApplication.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "../../support/EventsUntil.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

// A named namespace: the unity build puts this file together with the other whole-program tests.
namespace held_release {

constexpr int kWaitMs = 60000;
// Far beyond the bounded wait: only the test lets a release that does not end go.
constexpr int kNeverMs = 30000;
// A release that ends: held this long, or until the application's objects began to go.
constexpr int kEndsAfterMs = 200;

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs)
{
    return AppTestSupport::processEventsUntil(condition, timeoutMs);
}

// Holds the end of a source made for a clip under a "held-end" folder, on any thread but the GUI thread,
// once armed: until let go, or for the time armed.
class HeldEnd {
public:
    static HeldEnd& instance()
    {
        static HeldEnd held;
        return held;
    }

    void arm(int holdMs)
    {
        std::lock_guard lock(mMutex);
        mGui = std::this_thread::get_id();
        mHoldMs = holdMs;
        mArmed = true;
        mLetGo = false;
        mHeld = 0;
    }
    void letGo()
    {
        {
            std::lock_guard lock(mMutex);
            mLetGo = true;
        }
        mChanged.notify_all();
    }
    void disarm()
    {
        letGo();
        std::lock_guard lock(mMutex);
        mArmed = false;
    }
    int held() const
    {
        std::lock_guard lock(mMutex);
        return mHeld;
    }

    void hold()
    {
        std::unique_lock lock(mMutex);
        if (!mArmed || std::this_thread::get_id() == mGui)
            return;
        ++mHeld;
        mChanged.wait_for(lock, std::chrono::milliseconds(mHoldMs), [this] { return mLetGo; });
    }

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::thread::id mGui;
    int mHoldMs = 0;
    bool mArmed = false;
    bool mLetGo = false;
    int mHeld = 0;
};

class HeldEndSource : public DalvLib::Input::ClipSourceDecorator {
public:
    using ClipSourceDecorator::ClipSourceDecorator;
    ~HeldEndSource() override { HeldEnd::instance().hold(); }
};

// Frame files under a "held-end" folder, read as the frame-file source reads them.
class HeldEndFactory : public DalvLib::Input::IClipSourceFactory {
public:
    std::unique_ptr<DalvLib::Input::IClipSource> create(std::string_view path) override
    {
        return std::make_unique<HeldEndSource>(std::make_shared<DalvLib::Input::QrvSource>(path, false));
    }
    bool canHandle(std::string_view path) override
    {
        return path.find("/held-end/") != std::string_view::npos && path.size() > 4
            && path.substr(path.size() - 4) == ".qrv";
    }
};

// Tried before the library's own factories (ascending names).
const DalvLib::Input::ClipSourceFactoryRegistration<HeldEndFactory> kRegistration("0-held-end");

struct HeldRelease {
    const char* name;
    bool ends;
};

// The application as main builds it, on the Xvfb display with lavapipe, showing a clip under "held-end".
class HeldReleaseTest : public testing::TestWithParam<HeldRelease> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.build(AppTestSupport::ShownApplication::Look::Plain));
        clips = builder->findChild<ClipManager*>();
        viewer = builder->findChild<ViewerManager*>();
        ASSERT_TRUE(clips != nullptr && viewer != nullptr);
        ASSERT_TRUE(app.show(1280, 800));
    }

    void TearDown() override
    {
        HeldEnd::instance().disarm();
        EXPECT_EQ(app.end(), 0);
    }

    TestHome home;
    AppTestSupport::ShownApplication app;
    std::unique_ptr<DalvMainWindow>& window = app.window;
    std::unique_ptr<ApplicationBuilder>& builder = app.builder;
    ClipManager* clips = nullptr;
    ViewerManager* viewer = nullptr;
};

TEST_P(HeldReleaseTest, TheApplicationsObjectsGoOnlyAfterTheShownClipsSourceOrTheBound)
{
    const HeldRelease& c = GetParam();
    DalvTools::QrvFrameDescription description;
    description.width = 256;
    description.height = 128;
    const QString folder = home.root() + QStringLiteral("/held-end");
    ASSERT_TRUE(QDir().mkpath(folder));
    DalvTools::writeClip(folder.toStdString(), description, 24);
    const std::string first = (folder + QLatin1Char('/')).toStdString() + DalvTools::frameFileName(description, 0);
    const QString path = QString::fromStdString(FileSequence::toFramePattern(first));
    int shown = 0;
    QObject counting;
    QObject::connect(viewer, &ViewerManager::frameDisplayed, &counting, [&] { ++shown; }, Qt::QueuedConnection);
    clips->onClipSelectionChanged(path);
    ASSERT_TRUE(waitUntil([&] {
        const auto& source = clips->cachingClipSource();
        return source && QString::fromStdString(std::string(source->getPath())) == path;
    })) << viewer->viewerMessage().toStdString();
    ASSERT_TRUE(waitUntil([&] { return shown > 0; }));
    // The metadata scan of the clip, which opens a source of its own, is over.
    auto* metadata = builder->findChild<MetadataManager*>();
    ASSERT_NE(metadata, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !metadata->isScanDelayed() && !metadata->isScanning(); }));

    // Told on the thread that ends the source, once everything of it but its QObject base has gone.
    const auto sourceEnded = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(clips->cachingClipSource().get(), &QObject::destroyed, [sourceEnded] { *sourceEnded = true; });
    ASSERT_FALSE(builder->children().isEmpty());
    QObject* firstToGo = builder->children().first();
    ASSERT_NE(firstToGo, clips);
    std::optional<bool> sourceGoneFirst;
    QObject::connect(firstToGo, &QObject::destroyed, [&] {
        sourceGoneFirst = sourceEnded->load();
        if (c.ends)
            HeldEnd::instance().letGo();
    });

    HeldEnd::instance().arm(c.ends ? kEndsAfterMs : kNeverMs);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    QElapsedTimer ending;
    ending.start();
    builder.reset();
    const qint64 endMs = ending.elapsed();
    HeldEnd::instance().letGo();
    RecordProperty("endMs", static_cast<int>(endMs));

    EXPECT_GE(HeldEnd::instance().held(), 1) << "no source's end was held";
    ASSERT_TRUE(sourceGoneFirst.has_value());
    if (c.ends) {
        EXPECT_TRUE(*sourceGoneFirst) << "the application's objects went while the shown clip's source ended";
    } else {
        EXPECT_FALSE(*sourceGoneFirst);
        EXPECT_LT(endMs, ClipManager::kReleaseWaitMs + 3000) << "the end waited for the held release";
    }
    EXPECT_TRUE(waitUntil([&] { return sourceEnded->load(); })) << "the held release never ended";
}

INSTANTIATE_TEST_SUITE_P(Ends, HeldReleaseTest,
    ::testing::Values(HeldRelease{"ReleaseEnds", true}, HeldRelease{"ReleaseHeld", false}),
    [](const ::testing::TestParamInfo<HeldRelease>& info) { return std::string(info.param.name); });

} // namespace held_release
