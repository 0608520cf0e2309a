#include "Managers/ClipManager.h"
#include "BoundaryLayer/Caches/CachingClipSource.h"
#include "BoundaryLayer/Caches/ClipCache.h"
#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryLayer/ClipInfoFactory.h"
#include "BoundaryLayer/ClipSettingsModelHandler.h"
#include "BoundaryLayer/GpuDeviceHandler.h"
#include "BoundaryLayer/SdkConfigHandler.h"
#include "BoundaryLayer/SnapshotHandler.h"
#include "BoundaryTestSupport.h"
#include "Core/Clip/ProResClipInfo.h"
#include "Core/Clip/UlvoClipInfo.h"
#include "FakeRenderWrapper.h"
#include "GatedSdkAdapter.h"
#include "GlobalPoolSupport.h"
#include "GuiHeartbeat.h"
#include "Input/MxfClipSupport.h"
#include "Input/QuicktimeMovieWriter.h"
#include "Managers/ViewerManager.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"
#include "Presentation/ClipSettings/ClipSettingsPresenter.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "StallingShare.h"
#include "StubClipCache.h"
#include "TestHome.h"
#include "Utils/DalvQtErrorValue.h"
#include "Utils/VolumeLanes.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolButton>
#include <QUndoGroup>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include <cstdio>
#include <unistd.h>

namespace {

using BoundaryTesting::MessageLog;
using BoundaryTesting::TestClips;
using namespace DalvQt::Types;

// The decoder's choice for every raw clip; failParameters makes the settings initialisation fail.
class ClipAdapter : public BoundaryTesting::GatedSdkAdapter {
public:
    std::atomic<bool> failParameters{false};
    std::atomic<int> parameterReads{0};
    std::atomic<int> sources{0};
    std::mutex heldMutex;
    std::shared_ptr<DalvLib::Input::IClipSource> held; // guarded by heldMutex

    // Held until the next reset, as the render chain holds its clip's source.
    void setClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source) override
    {
        ++sources;
        const std::lock_guard lock(heldMutex);
        held = std::move(source);
    }
    void reset() override
    {
        std::shared_ptr<DalvLib::Input::IClipSource> dropped;
        const std::lock_guard lock(heldMutex);
        dropped = std::move(held);
    }
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> currentDecoderParameters() override
    {
        ++parameterReads;
        if (failParameters)
            throw DalvQt::DalvQtErrorValue(
                DalvQt::Result(DalvQt::ErrorCode::INVALID_STATE, "decoder not configured", "test", 1, ""));
        return GatedSdkAdapter::currentDecoderParameters();
    }
};

// The decoder parameters and constraints of a raw clip.
void configureRawDecoder(ClipAdapter& adapter)
{
    auto current = std::make_unique<DalvLib::Sdk::UlvoRawDecoderParameters>();
    current->outputScaling = DalvLib::Sdk::OutputScaling{1920, 1080};
    current->exposureIndexOverride = 800;
    adapter.current = std::move(current);
    adapter.validator = [](DalvLib::Sdk::DecoderParameters&, DalvLib::Sdk::DecoderConstraints& c) {
        c.exposureIndexOverride.minValue = 100;
        c.exposureIndexOverride.maxValue = 6400;
        c.outputScaling.targetWidth.maxValue = 10000;
        c.outputScaling.targetHeight.maxValue = 10000;
        return true;
    };
}

// Clip infos by name: "prores" gives a clip without settings (Tonra3), "noinfo" none at all.
class TestClipInfoFactory : public DalvQt::ClipInfoFactory {
public:
    using ClipInfoFactory::ClipInfoFactory;
    IClipInfo* createClipInfo(const QString& path) override
    {
        if (path.contains(QLatin1String("noinfo")))
            return nullptr;
        ClipDescription d;
        d.name = path.section('/', -1);
        d.path = path;
        d.frameCount = 3;
        d.storedSize = QSize(4096, 2160);
        d.displaySize = QSize(3840, 2160);
        d.tonraEncoding = Tonra_WideGamut_V3;
        if (path.contains(QLatin1String("prores")))
            return new ProResClipInfo(d);
        return new UlvoClipInfo(d);
    }
};

// Every opening the manager started has ended and been taken.
bool openingsEnded(const ClipManager& manager)
{
    for (const auto* watcher : manager.findChildren<QFutureWatcherBase*>())
        if (!watcher->isFinished())
            return false;
    return true;
}

struct Application {
    Application()
    {
        ensureApplication();
        BoundaryTesting::registerTestClipFactory();
    }
};

class ClipManagerTest : public ::testing::Test {
protected:
    ClipManagerTest()
    {
        configureRawDecoder(adapter);
        manager.setFrameCacheSizeGiB(0);
        manager.init(&window);
        QObject::connect(&manager, &ClipManager::activeClipInfoChanged, [this](const IClipInfo* clip) {
            log << (clip ? QStringLiteral("active ") + clip->clipName() : QStringLiteral("active null"));
            active = clip;
            ++activations;
        });
        QObject::connect(&manager, &ClipManager::activeClipGeometryChanged, [this](ClipGeometries g) {
            log << QStringLiteral("geometry");
            geometry = g;
        });
        QObject::connect(&manager, &ClipManager::clipSettingsUpdated,
            [this](const ClipSettingsModel*) { log << QStringLiteral("settings"); });
        QObject::connect(&manager, &ClipManager::tonraChanged,
            [this](ColorSpace tonra) { log << QStringLiteral("tonra %1").arg(tonra); });
    }
    ~ClipManagerTest() override { TestClips::instance().openGate(); }

    QString clipPath(const QString& name) const { return QStringLiteral("/clips/") + name; }

    void addClip(const QString& path)
    {
        DalvLib::DynamicMetadata first;
        first.sensorState.exposureIndex = 1280;
        stub.addClip(path, DalvLib::StaticMetadata{}, DalvLib::CodecFamily::UlvorawVrx, 3, first);
    }

    // Selects the path and waits until it is active (or, for a failing clip, until nothing is).
    bool open(const QString& name, bool expectClip = true)
    {
        const QString path = clipPath(name);
        addClip(path);
        const int before = activations;
        manager.onClipSelectionChanged(path);
        return BoundaryTesting::processEventsUntil([&] {
            return activations > before && (expectClip ? active != nullptr && active->clipPath() == path : true);
        });
    }

    QAction* undoAction() const
    {
        for (auto* action : manager.findChildren<QAction*>())
            if (action->text().startsWith(QLatin1String("Undo")))
                return action;
        return nullptr;
    }

    Application application;
    ClipAdapter adapter;
    BoundaryTesting::StubClipCache stub;
    DalvQt::SdkConfigHandler config{&adapter};
    DalvQt::ClipSettingsModelHandler handler{&adapter, &stub};
    TestClipInfoFactory factory{&stub};
    DalvQt::ClipSourceCache sources;
    QMainWindow window;
    ClipManager manager{&config, &handler, &factory, &sources, &stub};
    const IClipInfo* active = nullptr;
    int activations = 0;
    ClipGeometries geometry;
    QStringList log;
};

TEST_F(ClipManagerTest, TheFrameCacheIsThreeGiBUnlessTestsSetIt)
{
    DalvQt::ClipSourceCache otherSources;
    ClipManager other(&config, &handler, &factory, &otherSources, &stub);
    EXPECT_EQ(other.frameCacheSizeGiB(), 3.0);
}

TEST_F(ClipManagerTest, AClipWithSettingsIsInstalledBoundAndAnnouncedInOrder)
{
    ASSERT_TRUE(open(QStringLiteral("testclip-a.mxf")));
    EXPECT_EQ(adapter.sources.load(), 1);
    ASSERT_NE(manager.cachingClipSource(), nullptr);
    EXPECT_EQ(manager.cachingClipSource()->getPath(), clipPath(QStringLiteral("testclip-a.mxf")).toStdString());
    EXPECT_EQ(manager.clipSettingsPresenter()->model()->exposure(), std::optional<int>(1280));
    EXPECT_EQ(log, (QStringList{"active testclip-a.mxf", "geometry", "settings", "tonra 2"}));
    EXPECT_FALSE(manager.resetButton()->isEnabled());
    EXPECT_NE(manager.undoGroup()->activeStack(), nullptr);
    EXPECT_NE(window.findChild<QDockWidget*>(QStringLiteral("ImageProcessingDock")), nullptr);
    EXPECT_NE(window.findChild<QDockWidget*>(QStringLiteral("FileSystemDock")), nullptr);
}

TEST_F(ClipManagerTest, TheActivePathAgainOpensNothing)
{
    ASSERT_TRUE(open(QStringLiteral("testclip-a.mxf")));
    const int activationsBefore = activations;
    manager.onClipSelectionChanged(clipPath(QStringLiteral("testclip-a.mxf")));
    QCoreApplication::processEvents();
    EXPECT_EQ(activations, activationsBefore);
    EXPECT_EQ(adapter.sources.load(), 1);
}

TEST_F(ClipManagerTest, ASecondSelectionBeforeTheFirstOpensKeepsOnlyTheSecond)
{
    const QString a = clipPath(QStringLiteral("testclip-a.mxf"));
    const QString b = clipPath(QStringLiteral("testclip-b.mxf"));
    addClip(a);
    addClip(b);
    TestClips::instance().closeGate();
    manager.onClipSelectionChanged(a);
    manager.onClipSelectionChanged(b);
    TestClips::instance().openGate();
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return openingsEnded(manager) && active != nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(active->clipPath(), b);
    EXPECT_EQ(adapter.sources.load(), 1);
    EXPECT_FALSE(manager.hasBundle(a));
}

TEST_F(ClipManagerTest, SelectingTheFirstClipAgainBeforeItOpensOpensItOnce)
{
    const QString a = clipPath(QStringLiteral("testclip-a.mxf"));
    const QString b = clipPath(QStringLiteral("testclip-b.mxf"));
    addClip(a);
    addClip(b);
    int settings = 0;
    QObject::connect(&manager, &ClipManager::clipSettingsUpdated, [&](const ClipSettingsModel*) { ++settings; });
    TestClips::instance().closeGate();
    manager.onClipSelectionChanged(a);
    manager.onClipSelectionChanged(b);
    manager.onClipSelectionChanged(a);
    TestClips::instance().openGate();
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return openingsEnded(manager) && active != nullptr; }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(active->clipPath(), a);
    EXPECT_EQ(adapter.sources.load(), 1) << "one chain reset";
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(manager.bundleCount(), 1);
    EXPECT_FALSE(manager.hasBundle(b));
}

// What leaves no clip active after a clip with an undo history.
struct NoActiveClipCase {
    const char* name;
    const char* clip; // opened after the edited clip; null: an empty selection
    bool failSettings;
};

class ClipManagerNoActiveClipTest : public ClipManagerTest, public ::testing::WithParamInterface<NoActiveClipCase> { };

TEST_P(ClipManagerNoActiveClipTest, LeavesNoUndoHistoryActiveAndKeepsTheClipsOwn)
{
    const NoActiveClipCase& c = GetParam();
    MessageLog messages;
    ASSERT_TRUE(open(QStringLiteral("testclip-a.mxf")));
    manager.clipSettingsPresenter()->onExposureEdited(1600);
    ASSERT_NE(undoAction(), nullptr);
    ASSERT_TRUE(undoAction()->isEnabled());

    if (c.clip == nullptr) {
        manager.onClipSelectionChanged(QString());
    } else {
        adapter.failParameters = c.failSettings;
        ASSERT_TRUE(open(QString::fromLatin1(c.clip), false));
        adapter.failParameters = false;
    }
    EXPECT_EQ(active, nullptr);
    EXPECT_EQ(manager.undoGroup()->activeStack(), nullptr);
    EXPECT_FALSE(undoAction()->isEnabled());
    undoAction()->trigger();

    // The edited clip comes back with its edit and the undo step that belongs to it.
    ASSERT_TRUE(open(QStringLiteral("testclip-a.mxf")));
    EXPECT_EQ(manager.clipSettingsPresenter()->model()->exposure(), std::optional<int>(1600));
    ASSERT_TRUE(undoAction()->isEnabled());
    EXPECT_EQ(undoAction()->text(), QStringLiteral("Undo set clip property: exposure"));
    undoAction()->trigger();
    EXPECT_EQ(manager.clipSettingsPresenter()->model()->exposure(), std::optional<int>(1280));
    EXPECT_FALSE(undoAction()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipManagerNoActiveClipTest,
    ::testing::Values(NoActiveClipCase{"EmptySelection", nullptr, false},
        NoActiveClipCase{"ClipWithoutClipInfo", "testclip-noinfo.mxf", false},
        NoActiveClipCase{"FailedSettings", "testclip-b.mxf", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipManagerTest, AnEmptySelectionAnnouncesNoClipAndNoGeometry)
{
    ASSERT_TRUE(open(QStringLiteral("testclip-a.mxf")));
    manager.clipSettingsPresenter()->onExposureEdited(1600);
    ASSERT_TRUE(manager.resetButton()->isEnabled());
    const auto caching = manager.cachingClipSource();
    log.clear();
    manager.onClipSelectionChanged(QString());
    EXPECT_EQ(log, (QStringList{"active null", "geometry"}));
    EXPECT_EQ(geometry, (ClipGeometries{QSize(-1, -1), QPoint(0, 0), QSize(-1, -1)}));
    EXPECT_EQ(manager.clipSettingsPresenter()->model(), nullptr);
    EXPECT_FALSE(manager.resetButton()->isEnabled());
    // The render chain keeps the last clip's source.
    EXPECT_EQ(manager.cachingClipSource(), caching);
}

TEST_F(ClipManagerTest, AFailedOpenLeavesNoBundleAndTheNextOpenStartsAfresh)
{
    MessageLog messages;
    adapter.failParameters = true;
    ASSERT_TRUE(open(QStringLiteral("testclip-a.mxf"), false));
    EXPECT_EQ(active, nullptr);
    EXPECT_FALSE(manager.hasBundle(clipPath(QStringLiteral("testclip-a.mxf"))));
    EXPECT_EQ(manager.undoGroup()->activeStack(), nullptr);
    const QString debugs = messages.debugs().join('\n');
    EXPECT_TRUE(debugs.contains(QStringLiteral("decoder not configured"))) << debugs.toStdString();
    EXPECT_TRUE(debugs.contains(QStringLiteral("Update SettingsBundle dependencies with an empty SettingsBundle.")));

    adapter.failParameters = false;
    manager.onClipSelectionChanged(QString());
    ASSERT_TRUE(open(QStringLiteral("testclip-a.mxf")));
    EXPECT_EQ(manager.clipSettingsPresenter()->model()->exposure(), std::optional<int>(1280));
}

TEST_F(ClipManagerTest, AClipWithoutClipInfoEndsWithNoActiveClip)
{
    MessageLog messages;
    ASSERT_TRUE(open(QStringLiteral("testclip-noinfo.mxf"), false));
    EXPECT_EQ(active, nullptr);
    EXPECT_EQ(manager.bundleCount(), 0);
    EXPECT_TRUE(messages.debugs().join('\n').contains(QStringLiteral("Error creating clip bundle.")));
}

struct RefusedOpen {
    const char* name;
    const char* file;
    bool failSettings;
    const char* message;
};

class ClipManagerRefusal : public ClipManagerTest, public ::testing::WithParamInterface<RefusedOpen> { };

// Every failed open tells why, naming the file, right after the empty activation; nothing stays active.
TEST_P(ClipManagerRefusal, AFailedOpenSaysWhyAfterTheEmptyActivation)
{
    const RefusedOpen& c = GetParam();
    QObject::connect(&manager, &ClipManager::clipRefused, [this](const QString& path, const QString& message) {
        log << QStringLiteral("refused ") + path + QStringLiteral(": ") + message;
    });
    adapter.failParameters = c.failSettings;
    const QString path = clipPath(QString::fromUtf8(c.file));
    if (QString::fromUtf8(c.file).startsWith(QLatin1String("testclip")))
        addClip(path);
    log.clear();
    manager.onClipSelectionChanged(path);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return log.join('\n').contains(QLatin1String("refused")); }))
        << log.join('\n').toStdString();
    EXPECT_EQ(active, nullptr);
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.at(log.size() - 2), QStringLiteral("geometry"));
    EXPECT_TRUE(log.contains(QStringLiteral("active null")));
    EXPECT_EQ(log.last().toStdString(), ("refused " + path + ": ").toStdString() + c.message);
}

INSTANTIATE_TEST_SUITE_P(Opens, ClipManagerRefusal,
    ::testing::Values(RefusedOpen{"NoSourceTakesIt", "notes.xyz", false,
                          "\u201cnotes.xyz\u201d cannot be shown: it is not a clip of a supported kind."},
        RefusedOpen{"MissingFile", "gone.mxf", false,
            "\u201cgone.mxf\u201d cannot be shown: the file cannot be read (No such file or directory)."},
        RefusedOpen{"NoClipInfo", "testclip-noinfo.mxf", false,
            "\u201ctestclip-noinfo.mxf\u201d cannot be shown: it is damaged or not a clip."},
        RefusedOpen{"SettingsFail", "testclip-a.mxf", true,
            "\u201ctestclip-a.mxf\u201d cannot be shown: the viewer failed to prepare it (decoder not configured)."}),
    [](const ::testing::TestParamInfo<RefusedOpen>& info) { return std::string(info.param.name); });

TEST_F(ClipManagerTest, AClipWithoutSettingsTakesGeometryAndTonraFromItsClipInfo)
{
    ASSERT_TRUE(open(QStringLiteral("testclip-a.mxf")));
    log.clear();
    ASSERT_TRUE(open(QStringLiteral("testclip-prores.mov")));
    EXPECT_EQ(log, (QStringList{"active testclip-prores.mov", "geometry", "tonra 1"}));
    EXPECT_EQ(geometry, (ClipGeometries{QSize(3840, 2160), QPoint(0, 0), QSize(4096, 2160)}));
    EXPECT_EQ(manager.undoGroup()->activeStack(), nullptr);
    ASSERT_NE(undoAction(), nullptr);
    EXPECT_FALSE(undoAction()->isEnabled());
}

TEST_F(ClipManagerTest, AnEditIsUndoneByName)
{
    ASSERT_TRUE(open(QStringLiteral("testclip-a.mxf")));
    log.clear();
    manager.clipSettingsPresenter()->onExposureEdited(1600);
    ASSERT_NE(undoAction(), nullptr);
    EXPECT_EQ(undoAction()->text(), QStringLiteral("Undo set clip property: exposure"));
    EXPECT_TRUE(log.contains(QStringLiteral("settings")));
    EXPECT_TRUE(manager.resetButton()->isEnabled());
    undoAction()->trigger();
    EXPECT_EQ(manager.clipSettingsPresenter()->model()->exposure(), std::optional<int>(1280));
    EXPECT_FALSE(manager.resetButton()->isEnabled());
}

TEST_F(ClipManagerTest, AnEditedClipKeepsItsSettingsWhenSelectedAgain)
{
    ASSERT_TRUE(open(QStringLiteral("testclip-a.mxf")));
    manager.clipSettingsPresenter()->onExposureEdited(1600);
    ASSERT_TRUE(open(QStringLiteral("testclip-b.mxf")));
    const int reads = adapter.parameterReads;
    ASSERT_TRUE(open(QStringLiteral("testclip-a.mxf")));
    EXPECT_EQ(adapter.parameterReads.load(), reads);
    EXPECT_EQ(manager.clipSettingsPresenter()->model()->exposure(), std::optional<int>(1600));
    EXPECT_TRUE(manager.resetButton()->isEnabled());
}

TEST_F(ClipManagerTest, TheHundredAndFirstClipEvictsTheLeastRecentlyUsed)
{
    for (int i = 0; i <= ClipManager::kMaxBundles; ++i)
        ASSERT_TRUE(open(QStringLiteral("testclip-%1.mxf").arg(i))) << i;
    EXPECT_EQ(manager.bundleCount(), ClipManager::kMaxBundles);
    EXPECT_FALSE(manager.hasBundle(clipPath(QStringLiteral("testclip-0.mxf"))));
    EXPECT_TRUE(manager.hasBundle(clipPath(QStringLiteral("testclip-1.mxf"))));

    const int reads = adapter.parameterReads;
    ASSERT_TRUE(open(QStringLiteral("testclip-0.mxf")));
    EXPECT_EQ(adapter.parameterReads.load(), reads + 1);
    EXPECT_FALSE(manager.hasBundle(clipPath(QStringLiteral("testclip-1.mxf"))));
}

TEST_F(ClipManagerTest, ATonraEditIsAnnouncedEvenWhenTheValueRepeats)
{
    ASSERT_TRUE(open(QStringLiteral("testclip-a.mxf")));
    log.clear();
    manager.clipSettingsPresenter()->onTonraEdited(ClipEnums::Tonra::TONRA4);
    EXPECT_TRUE(log.contains(QStringLiteral("tonra 2"))) << log.join(", ").toStdString();
    log.clear();
    manager.clipSettingsPresenter()->onTonraEdited(ClipEnums::Tonra::TONRA3);
    EXPECT_TRUE(log.contains(QStringLiteral("tonra 1"))) << log.join(", ").toStdString();
}

} // namespace

namespace {

// The clip manager over the real clip source cache and clip cache, the way the application wires them;
// the clip infos come by name (TestClipInfoFactory), the render chain is the test's.
class ClipManagerOpeningTest : public ::testing::Test {
protected:
    ClipManagerOpeningTest()
    {
        TestClips::instance().resetCounters();
        configureRawDecoder(adapter);
        manager.setFrameCacheSizeGiB(0);
        manager.init(&window);
        QObject::connect(&manager, &ClipManager::activeClipInfoChanged,
            [this](const IClipInfo* clip) { activePath = clip ? clip->clipPath() : QString(); });
        QObject::connect(&manager, &ClipManager::clipRefused,
            [this](const QString& path, const QString& message) { refusals << path + QStringLiteral(": ") + message; });
    }
    ~ClipManagerOpeningTest() override
    {
        TestClips::instance().openStall();
        TestClips::instance().openGate();
    }

    bool select(const QString& path)
    {
        manager.onClipSelectionChanged(path);
        return BoundaryTesting::processEventsUntil([&] { return activePath == path; });
    }

    Application application;
    BoundaryTesting::ScratchFolder dir{"clipmanager-opening"};
    ClipAdapter adapter;
    DalvQt::ClipSourceCache sources;
    DalvQt::ClipCache cache{&sources};
    DalvQt::SdkConfigHandler config{&adapter};
    DalvQt::ClipSettingsModelHandler handler{&adapter, &cache};
    TestClipInfoFactory factory{&cache};
    QMainWindow window;
    ClipManager manager{&config, &handler, &factory, &sources, &cache};
    QString activePath;
    QStringList refusals;
};

// One clip whose open stalls and one whose frame reads stall, as on a share that stopped answering,
// while Qt's own pool is busy: the local clips chosen after them are shown at once, the window never
// waits, and the stalled ones, once they answer, do not replace the clip chosen last.
TEST_F(ClipManagerOpeningTest, AClipWaitingOnAStalledShareHoldsNeitherTheWindowNorALaterClip)
{
    const GlobalPoolTesting::Held busy(QThreadPool::globalInstance()->maxThreadCount());
    ASSERT_TRUE(busy.held());
    TestClips::instance().closeStall();
    // Releases the stall should the window be held by it (the test then fails instead of hanging).
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 400 && !ended.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        TestClips::instance().openStall();
    });
    struct Join {
        std::atomic<bool>& ended;
        std::thread& thread;
        ~Join()
        {
            ended = true;
            thread.join();
        }
    } join{ended, watchdog};

    GuiHeartbeat heartbeat;
    manager.onClipSelectionChanged(dir.file(QStringLiteral("testclip-stalledread.mxf")));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([] { return TestClips::instance().stalled.load() == 1; }));
    manager.onClipSelectionChanged(dir.file(QStringLiteral("testclip-stalledopen.mxf")));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([] { return TestClips::instance().stalled.load() == 2; }));
    const QString local = dir.file(QStringLiteral("testclip-local.mxf"));
    ASSERT_TRUE(select(local));
    const QString later = dir.file(QStringLiteral("testclip-later.mxf"));
    ASSERT_TRUE(select(later));
    const qint64 longestGap = heartbeat.longestGapMs();
    RecordProperty("longestGuiGapMs", static_cast<int>(longestGap));
    EXPECT_LE(longestGap, kGuiGapBoundMs) << heartbeat.told();
    EXPECT_EQ(TestClips::instance().guiThreadOpens.load(), 0);
    EXPECT_EQ(TestClips::instance().guiThreadReads.load(), 0);
    EXPECT_EQ(TestClips::instance().stalled.load(), 2) << "the stall ended before the local clips were shown";

    TestClips::instance().openStall();
    ASSERT_TRUE(BoundaryTesting::processEventsUntil(
        [&] { return TestClips::instance().stalled.load() == 0 && openingsEnded(manager); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(activePath, later);
    EXPECT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
    // Only the clip shown keeps its file open.
    EXPECT_EQ(sources.cachedPaths(), QList<QString>{later});
}

// The same on a real share whose every call waits a minute: the window's thread makes no call on it.
TEST_F(ClipManagerOpeningTest, AClipOnAStalledShareIsNeverWaitedForByTheWindow)
{
    const DalvLib::MxfInitializer library;
    const QString card = dir.file(QStringLiteral("card"));
    ASSERT_TRUE(QDir().mkpath(card));
    const QString local = dir.file(QStringLiteral("prores-local.mxf"));
    for (const QString& path : {card + QStringLiteral("/prores-S1.mxf"), local})
        DalvLib::Testing::writeMxfClip(
            path.toStdString(), DalvLib::Testing::smallClip(DalvTools::SynthPicture::ProRes));
    StallingShare share(card, dir.file(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    share.setDelay(60000);
    share.clearCalls();

    GuiHeartbeat heartbeat;
    manager.onClipSelectionChanged(share.mountPoint() + QStringLiteral("/prores-S1.mxf"));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !share.calls().isEmpty(); }));
    EXPECT_TRUE(select(local));
    const qint64 longestGap = heartbeat.longestGapMs();
    RecordProperty("longestGuiGapMs", static_cast<int>(longestGap));
    EXPECT_LE(longestGap, kGuiGapBoundMs) << heartbeat.told();
    EXPECT_EQ(share.callsFromThread(currentThreadId()), 0) << share.calls().join('\n').toStdString();

    share.setDelay(0);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return openingsEnded(manager); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(activePath, local);
    EXPECT_EQ(share.callsFromThread(currentThreadId()), 0) << share.calls().join('\n').toStdString();
}

// ---- The clip shown, its file replaced, chosen again ---------------------------------------------------

// What ffprobe reads of a clip: its first video stream's start timecode as a frame number (25 frames a
// second, no drop frame) and its frames counted; empty when ffprobe is not there or fails.
struct Probed {
    QString timecode;
    qint64 startFrame = -1;
    qint64 frames = -1;
};

Probed ffprobeClip(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_type,nb_read_packets:stream_tags=timecode:format_tags=timecode"),
            QStringLiteral("-of"), QStringLiteral("flat"), path});
    Probed probed;
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return probed;
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    const QRegularExpression tc(QStringLiteral("tags\\.timecode=\"(\\d\\d):(\\d\\d):(\\d\\d)[:;](\\d\\d)\""));
    if (const auto m = tc.match(out); m.hasMatch()) {
        probed.timecode = m.captured(0).section('"', 1, 1);
        probed.startFrame = ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 + m.captured(3).toLongLong()) * 25
            + m.captured(4).toLongLong();
    }
    const QRegularExpression video(QStringLiteral("streams\\.stream\\.(\\d+)\\.codec_type=\"video\""));
    if (const auto m = video.match(out); m.hasMatch()) {
        const QRegularExpression count(
            QStringLiteral("streams\\.stream\\.%1\\.nb_read_packets=\"(\\d+)\"").arg(m.captured(1)));
        if (const auto c = count.match(out); c.hasMatch())
            probed.frames = c.captured(1).toLongLong();
    }
    return probed;
}

QByteArray movieOf(std::uint32_t frames, std::uint32_t startTimecodeFrame)
{
    DalvLib::Testing::MovieOptions o;
    for (std::uint32_t i = 0; i < frames; ++i)
        o.frames.push_back(DalvLib::Testing::movieFrame(64, static_cast<std::uint8_t>(i)));
    o.startTimecodeFrame = startTimecodeFrame;
    const auto bytes = DalvLib::Testing::writeMovie(o);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void writeBytes(const QString& path, const QByteArray& bytes);

// A take of `frames` frames starting at the frame number `start` (25 a second), written at `path`.
void writeTake(const QString& path, std::uint32_t frames, std::uint32_t start)
{
    if (path.endsWith(QLatin1String(".mov"))) {
        writeBytes(path, movieOf(frames, start));
        return;
    }
    DalvTools::SynthOptions o = DalvLib::Testing::smallClip(DalvTools::SynthPicture::ProRes, 0, 3, frames);
    o.startTimecode = start;
    o.seed = start;
    DalvLib::Testing::writeMxfClip(path.toStdString(), o);
}

enum class Replacement { RenamedOver, DeletedAndCopiedAgain, DeletedAndMadeAgain };

struct ShownReplacement {
    const char* name;
    const char* file;
    Replacement how;
};

// The clip manager with the clip information the viewer shows (the playback panel's timecode and length
// come from it), made from the clips' files.
class ClipManagerShownReplacedTest : public ::testing::TestWithParam<ShownReplacement> {
protected:
    ClipManagerShownReplacedTest()
    {
        configureRawDecoder(adapter);
        manager.setFrameCacheSizeGiB(0);
        manager.init(&window);
        QObject::connect(&manager, &ClipManager::activeClipInfoChanged, [this](const IClipInfo* clip) {
            ++shownCount;
            shownPath = clip ? clip->clipPath() : QString();
            shownStart = clip ? static_cast<qint64>(clip->startFrameNumber()) : -1;
            shownFrames = clip ? static_cast<qint64>(clip->frameCount()) : -1;
        });
        QObject::connect(&manager, &ClipManager::clipRefused,
            [this](const QString& path, const QString& message) { refusals << path + QStringLiteral(": ") + message; });
    }

    // Chooses the path as the dock does, and waits until its opening (or check) has ended and been taken.
    void choose(const QString& path)
    {
        manager.onClipSelectionChanged(path);
        ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return openingsEnded(manager); }));
        QCoreApplication::processEvents();
    }

    Application application;
    BoundaryTesting::ScratchFolder dir{"clipmanager-replaced"};
    ClipAdapter adapter;
    DalvQt::ClipSourceCache sources;
    DalvQt::ClipCache cache{&sources};
    DalvQt::SdkConfigHandler config{&adapter};
    DalvQt::ClipSettingsModelHandler handler{&adapter, &cache};
    DalvQt::ClipInfoFactory factory{&cache};
    QMainWindow window;
    ClipManager manager{&config, &handler, &factory, &sources, &cache};
    int shownCount = 0;
    QString shownPath;
    qint64 shownStart = -1;
    qint64 shownFrames = -1;
    QStringList refusals;
};

// The file of the clip shown is replaced by another take while it is shown; choosing its row again shows
// the file as it is now (its start timecode and frames as ffprobe reads them), and choosing it again
// unchanged opens nothing new.
TEST_P(ClipManagerShownReplacedTest, TheShownClipChosenAgainShowsItsFileAsItIsNow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffprobe not installed (scripts/install-deps.sh installs it)";
    const ShownReplacement& c = GetParam();
    const QString path = dir.file(QString::fromLatin1(c.file));
    // 02:00:00:00, ten frames; the take 01:00:00:00, 25 frames.
    ASSERT_NO_FATAL_FAILURE(writeTake(path, 10, 180000));
    const Probed first = ffprobeClip(path);
    ASSERT_EQ(first.timecode, QStringLiteral("02:00:00:00"));
    ASSERT_NO_FATAL_FAILURE(choose(path));
    ASSERT_EQ(shownPath, path) << refusals.join('\n').toStdString();
    EXPECT_EQ(shownStart, first.startFrame);
    EXPECT_EQ(shownFrames, first.frames);
    const std::weak_ptr<DalvQt::CachingClipSource> before = manager.cachingClipSource();

    // Chosen again unchanged: the same source stays, nothing is shown anew.
    const int shownBefore = shownCount;
    ASSERT_NO_FATAL_FAILURE(choose(path));
    EXPECT_EQ(manager.cachingClipSource(), before.lock());
    EXPECT_EQ(shownCount, shownBefore);

    const QString take = dir.file(QStringLiteral("take.") + QFileInfo(path).suffix());
    switch (c.how) {
    case Replacement::RenamedOver:
        ASSERT_NO_FATAL_FAILURE(writeTake(take, 25, 90000));
        ASSERT_EQ(::rename(QFile::encodeName(take).constData(), QFile::encodeName(path).constData()), 0);
        break;
    case Replacement::DeletedAndCopiedAgain:
        ASSERT_NO_FATAL_FAILURE(writeTake(take, 25, 90000));
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::copy(take, path));
        break;
    case Replacement::DeletedAndMadeAgain:
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_NO_FATAL_FAILURE(writeTake(path, 25, 90000));
        break;
    }
    const Probed now = ffprobeClip(path);
    ASSERT_EQ(now.timecode, QStringLiteral("01:00:00:00"));
    ASSERT_EQ(now.frames, 25);

    ASSERT_NO_FATAL_FAILURE(choose(path));
    EXPECT_GT(shownCount, shownBefore) << "the clip was not shown anew";
    EXPECT_EQ(shownPath, path);
    EXPECT_EQ(shownStart, now.startFrame);
    EXPECT_EQ(shownFrames, now.frames);
    ASSERT_TRUE(manager.cachingClipSource());
    EXPECT_EQ(static_cast<qint64>(manager.cachingClipSource()->getFrameCount()), now.frames);
    EXPECT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
    // The old file's source goes (let go on its volume's lane).
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return before.expired(); }));
    // Only the clip shown keeps its file open.
    EXPECT_EQ(sources.cachedPaths(), QList<QString>{path});
}

INSTANTIATE_TEST_SUITE_P(Replacements, ClipManagerShownReplacedTest,
    ::testing::Values(ShownReplacement{"RenamedOver", "prores-X.mxf", Replacement::RenamedOver},
        ShownReplacement{"DeletedAndCopiedAgain", "prores-W.mov", Replacement::DeletedAndCopiedAgain},
        ShownReplacement{"DeletedAndMadeAgain", "prores-Y.mxf", Replacement::DeletedAndMadeAgain}),
    [](const ::testing::TestParamInfo<ShownReplacement>& info) { return std::string(info.param.name); });

// Resident memory of this process, in KiB (/proc/self/statm counts pages).
qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// A share whose attributes answer while its reads hang (a kernel that still caches what it learnt): twenty
// of its clips chosen one after the other hold only its own lane. Local clips chosen then are shown, and
// each one left is let go at once, whatever the share holds: memory does not grow with the clicks.
TEST_F(ClipManagerOpeningTest, OpeningsHeldByAShareHoldNoLocalClipNorTheMemoryOfThoseLeft)
{
    const DalvLib::MxfInitializer library;
    const QString card = dir.file(QStringLiteral("card"));
    ASSERT_TRUE(QDir().mkpath(card));
    constexpr int kShareClips = 20;
    constexpr int kLocalClips = 6;
    QStringList shareNames;
    QStringList locals;
    for (int i = 0; i < kShareClips; ++i)
        shareNames << QStringLiteral("/prores-S%1.mxf").arg(i);
    for (int i = 0; i < kLocalClips; ++i)
        locals << dir.file(QStringLiteral("prores-L%1.mxf").arg(i));
    for (const QString& name : std::as_const(shareNames))
        DalvLib::Testing::writeMxfClip(
            (card + name).toStdString(), DalvLib::Testing::smallClip(DalvTools::SynthPicture::ProRes));
    for (const QString& path : std::as_const(locals))
        DalvLib::Testing::writeMxfClip(
            path.toStdString(), DalvLib::Testing::smallClip(DalvTools::SynthPicture::ProRes, 0, 3, 8));
    StallingShare share(card, dir.file(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    manager.setFrameCacheSizeGiB(1);
    share.setDelay(300000, {}, {QStringLiteral("read")});
    share.clearCalls();

    GuiHeartbeat heartbeat;
    for (const QString& name : std::as_const(shareNames))
        manager.onClipSelectionChanged(share.mountPoint() + name);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil(
        [&] { return !share.calls().filter(QRegularExpression(QStringLiteral("^read\t"))).isEmpty(); }));
    const qint64 residentBefore = residentKiB();
    std::vector<std::weak_ptr<DalvQt::CachingClipSource>> shown;
    for (const QString& local : std::as_const(locals)) {
        ASSERT_TRUE(select(local)) << local.toStdString();
        shown.push_back(manager.cachingClipSource());
        ASSERT_FALSE(shown.back().expired());
    }
    // Every local clip left is let go, though the share holds its lane.
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        return std::all_of(shown.begin(), shown.end() - 1, [](const auto& left) { return left.expired(); });
    }));
    const qint64 residentAfter = residentKiB();
    RecordProperty("residentGrowthKiB", static_cast<int>(residentAfter - residentBefore));
    const qint64 longestGap = heartbeat.longestGapMs();
    RecordProperty("longestGuiGapMs", static_cast<int>(longestGap));
    EXPECT_LE(longestGap, kGuiGapBoundMs) << heartbeat.told();
    EXPECT_EQ(share.callsFromThread(currentThreadId()), 0) << share.calls().join('\n').toStdString();

    // The share answers: its held openings end harmlessly, the last local clip stays shown.
    share.setDelay(0);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil(
        [&] { return openingsEnded(manager) && VolumeLanes::shared().callsInHand() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(activePath, locals.last());
    EXPECT_FALSE(shown.back().expired());
    EXPECT_EQ(sources.cachedPaths(), QList<QString>{locals.last()});
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray cameraMovie()
{
    DalvLib::Testing::MovieOptions o;
    for (std::uint8_t i = 0; i < 3; ++i)
        o.frames.push_back(DalvLib::Testing::movieFrame(64, i));
    const auto bytes = DalvLib::Testing::writeMovie(o);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

struct MovieReplacement {
    const char* name;
    bool renamedOver; // else written in place
    bool reselected; // the refused row chosen again at once, else after another clip
};

class ClipManagerReplacedClipTest : public ClipManagerOpeningTest,
                                    public ::testing::WithParamInterface<MovieReplacement> { };

// A refused clip whose file is replaced by a good one is read anew when chosen again.
TEST_P(ClipManagerReplacedClipTest, ARefusedClipReplacedByAGoodOneIsShown)
{
    const MovieReplacement& c = GetParam();
    const QString path = dir.file(QStringLiteral("prores-A001.mov"));
    writeBytes(path, "a copy that stopped half way");
    manager.onClipSelectionChanged(path);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !refusals.isEmpty(); }));
    EXPECT_TRUE(activePath.isEmpty());

    if (c.renamedOver) {
        writeBytes(path + QStringLiteral(".part"), cameraMovie());
        std::filesystem::rename((path + QStringLiteral(".part")).toStdString(), path.toStdString());
    } else {
        writeBytes(path, cameraMovie());
    }
    if (!c.reselected) {
        ASSERT_TRUE(select(dir.file(QStringLiteral("testclip-other.mxf"))));
    }
    EXPECT_TRUE(select(path)) << refusals.join('\n').toStdString();
    EXPECT_EQ(refusals.size(), 1) << refusals.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, ClipManagerReplacedClipTest,
    ::testing::Values(MovieReplacement{"InPlaceChosenAgain", false, true},
        MovieReplacement{"RenamedOverChosenAgain", true, true},
        MovieReplacement{"InPlaceAfterAnotherClip", false, false},
        MovieReplacement{"RenamedOverAfterAnotherClip", true, false}),
    [](const ::testing::TestParamInfo<MovieReplacement>& info) { return std::string(info.param.name); });

// A clip that is no longer the one shown holds no open file (a card can be ejected).
TEST_F(ClipManagerOpeningTest, OnlyTheClipShownKeepsItsFileOpen)
{
    const DalvLib::MxfInitializer library;
    const QString a = dir.file(QStringLiteral("prores-A001.mxf"));
    const QString b = dir.file(QStringLiteral("prores-B001.mxf"));
    for (const QString& path : {a, b})
        DalvLib::Testing::writeMxfClip(
            path.toStdString(), DalvLib::Testing::smallClip(DalvTools::SynthPicture::ProRes));
    ASSERT_TRUE(select(a));
    EXPECT_FALSE(BoundaryTesting::openFilesUnder(a).isEmpty());
    ASSERT_TRUE(select(b));
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return BoundaryTesting::openFilesUnder(a).isEmpty(); }))
        << BoundaryTesting::openFilesUnder(a).join('\n').toStdString();
    EXPECT_FALSE(BoundaryTesting::openFilesUnder(b).isEmpty());
    // What was learnt of the first clip stays; it opens again when chosen.
    ASSERT_TRUE(select(a));
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return BoundaryTesting::openFilesUnder(b).isEmpty(); }));
}
// After a refusal the viewer shows the refusal's sentence in the picture's place and asks for no frame of
// any clip: neither the clip shown before nor the refused one keeps its file open (a card can be
// unmounted), and the clip shown before opens again when chosen.
TEST_F(ClipManagerOpeningTest, ARefusedClipLeavesNoClipFileOpen)
{
    const DalvLib::MxfInitializer library;
    const QString shown = dir.file(QStringLiteral("prores-A001.mxf"));
    DalvLib::Testing::writeMxfClip(shown.toStdString(), DalvLib::Testing::smallClip(DalvTools::SynthPicture::ProRes));
    const struct {
        const char* name;
        const char* file;
        bool failingSettings;
    } cases[] = {
        {"NoClip", "prores-B001.mov", false},
        {"NoClipInfo", "noinfo-C001.mxf", false},
        {"SettingsThatFail", "raw-D001.mxf", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString refused = dir.file(QLatin1String(c.file));
        if (refused.endsWith(QLatin1String(".mov")))
            writeBytes(refused, "a copy that stopped half way");
        else
            DalvLib::Testing::writeMxfClip(
                refused.toStdString(), DalvLib::Testing::smallClip(DalvTools::SynthPicture::ProRes));
        ASSERT_TRUE(select(shown));
        ASSERT_FALSE(BoundaryTesting::openFilesUnder(shown).isEmpty());
        const qsizetype before = refusals.size();
        adapter.failParameters = c.failingSettings;
        manager.onClipSelectionChanged(refused);
        ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return refusals.size() > before; }));
        adapter.failParameters = false;
        EXPECT_TRUE(activePath.isEmpty());
        EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
            return BoundaryTesting::openFilesUnder(shown).isEmpty()
                && BoundaryTesting::openFilesUnder(refused).isEmpty();
        })) << (BoundaryTesting::openFilesUnder(shown) + BoundaryTesting::openFilesUnder(refused))
                   .join('\n')
                   .toStdString();
        EXPECT_FALSE(manager.cachingClipSource());
    }
    EXPECT_TRUE(select(shown));
    EXPECT_FALSE(BoundaryTesting::openFilesUnder(shown).isEmpty());
}
// A clip of a share shown with the frame cache on, the share stalling while the cache reads it (its own
// reader opening, then the frames ahead): choosing a local clip shows it at once, and the window neither
// waits for the cache's call in hand nor makes a call on the share itself.
TEST_F(ClipManagerOpeningTest, AClipChangeNeverWaitsForTheLastClipsCacheOnAStalledShare)
{
    const DalvLib::MxfInitializer library;
    const QString card = dir.file(QStringLiteral("card"));
    ASSERT_TRUE(QDir().mkpath(card));
    const QString local = dir.file(QStringLiteral("prores-local.mxf"));
    for (const QString& path : {card + QStringLiteral("/prores-S1.mxf"), local})
        DalvLib::Testing::writeMxfClip(
            path.toStdString(), DalvLib::Testing::smallClip(DalvTools::SynthPicture::ProRes, 0, 3, 8));
    StallingShare share(card, dir.file(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    manager.setFrameCacheSizeGiB(1);
    const QString shared = share.mountPoint() + QStringLiteral("/prores-S1.mxf");
    ASSERT_TRUE(select(shared));
    ASSERT_TRUE(manager.cachingClipSource());
    const std::weak_ptr<DalvQt::CachingClipSource> previous = manager.cachingClipSource();

    // The render chain reads the first frame, as playback does, while every call on the share waits: the
    // cache goes on reading the share once that read is done.
    share.setDelay(2000);
    std::atomic<bool> read{false};
    std::thread reader([source = manager.cachingClipSource(), &read]() mutable {
        try {
            std::vector<std::uint8_t> image(source->getImageSize(0));
            DalvLib::DynamicMetadata dm;
            source->readFrame(0, DalvLib::span<std::uint8_t>(image.data(), image.size()), {}, dm);
        } catch (const std::exception&) {
        }
        source.reset();
        read = true;
    });
    struct Join {
        std::thread& thread;
        ~Join() { thread.join(); }
    } join{reader};
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return read.load(); }));
    share.clearCalls();
    const pid_t gui = currentThreadId();
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] {
        const QStringList calls = share.calls();
        return std::any_of(calls.begin(), calls.end(),
            [&](const QString& call) { return call.section('\t', 1, 1).toInt() != gui; });
    }));

    GuiHeartbeat heartbeat;
    EXPECT_TRUE(select(local));
    const qint64 longestGap = heartbeat.longestGapMs();
    heartbeat.stop();
    RecordProperty("longestGuiGapMs", static_cast<int>(longestGap));
    EXPECT_LE(longestGap, kGuiGapBoundMs) << heartbeat.told();
    EXPECT_EQ(activePath, local);
    EXPECT_EQ(share.callsFromThread(gui), 0) << share.calls().join('\n').toStdString();

    share.setDelay(0);
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        return previous.expired() && VolumeLanes::shared().callsInHand() == 0;
    }));
    EXPECT_EQ(share.callsFromThread(gui), 0) << share.calls().join('\n').toStdString();
    EXPECT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
}
// A row chosen while another clip is shown, and the transport used before the chosen clip has opened (its
// open held at the gate): the viewer manager wired to the clip manager as the composition root wires them.
struct OpeningCase {
    const char* name;
    const char* clip;
    std::vector<const char*> actions; // triggered while the clip opens
    PlayerEnums::PlayerState state; // once the clip is active (or has failed)
    bool opens;
};

class ClipOpeningTest : public ClipManagerTest, public ::testing::WithParamInterface<OpeningCase> {
protected:
    using Request = std::tuple<std::uint64_t, std::uint64_t, std::int64_t>;

    ClipOpeningTest()
    {
        viewer.init(&window);
        QObject::connect(&manager, &ClipManager::clipOpening, &viewer, &ViewerManager::onClipOpening);
        QObject::connect(&manager, &ClipManager::activeClipInfoChanged, &viewer, &ViewerManager::onActiveClipInfoChanged);
        QObject::connect(&viewer, &ViewerManager::renderFrames,
            [this](std::uint64_t s, std::uint64_t n, std::int64_t step) { requests.emplace_back(s, n, step); });
    }

    QAction* transport(const char* name) const { return viewer.findChild<QAction*>(QLatin1String(name)); }

    BoundaryTesting::FakeRenderWrapper wrapper;
    DalvQt::GpuDeviceHandler devices;
    DalvQt::SnapshotHandler snapshots{&adapter, nullptr};
    ViewerManager viewer{&wrapper, &devices, &snapshots};
    std::vector<Request> requests;
};

TEST_P(ClipOpeningTest, TheClipChosenLastIsTheOneShownAndPlayed)
{
    const OpeningCase& c = GetParam();
    ASSERT_TRUE(open(QStringLiteral("testclip-a.mxf")));
    PlaybackControlModel* model = viewer.playbackModel();
    ASSERT_EQ(model->playerState(), PlayerEnums::STOP);
    const QString chosen = clipPath(QLatin1String(c.clip));
    addClip(chosen);
    TestClips::instance().closeGate();
    const int opens = TestClips::instance().opens;
    manager.onClipSelectionChanged(chosen);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return TestClips::instance().opens > opens; }));
    requests.clear();
    for (const char* name : c.actions) {
        QAction* action = transport(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }
    QCoreApplication::processEvents();
    // The clip shown is on its way out: nothing of it is played meanwhile.
    EXPECT_TRUE(requests.empty()) << requests.size() << " requests while the clip opened";
    TestClips::instance().openGate();
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] {
        return c.opens ? active != nullptr && active->clipPath() == chosen
                       : active == nullptr && manager.currentClipPath() == chosen && requests.empty() && activations > 1;
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(model->playerState(), c.state);
    if (!c.opens)
        return;
    ASSERT_FALSE(requests.empty());
    const Request expected = c.state == PlayerEnums::PLAY ? Request{0, 3, 1} : Request{0, 1, 1};
    EXPECT_EQ(requests.back(), expected);
    EXPECT_EQ(transport("PlayAction")->isChecked(), c.state == PlayerEnums::PLAY);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipOpeningTest,
    ::testing::Values(OpeningCase{"Start", "testclip-b.mxf", {"PlayAction"}, PlayerEnums::PLAY, true},
        OpeningCase{"StartThenStop", "testclip-b.mxf", {"PlayAction", "StopAction"}, PlayerEnums::STOP, true},
        OpeningCase{"Step", "testclip-b.mxf", {"NextFrameAction"}, PlayerEnums::STOP, true},
        OpeningCase{"StartOnAClipThatCannotOpen", "testclip-throwing-b.mxf", {"PlayAction"}, PlayerEnums::STOP,
            false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
