#include "Managers/TestApplicationBuilder.h"
#include "TestHome.h"

#include "Core/DalvLogger.h"
#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/StaticMetadata.h"
#include "Managers/AppSettingsManager.h"
#include "Managers/ColorPanelManager.h"
#include "Managers/TestDataDirectory.h"
#include "Presentation/MainWindow/DalvMainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <map>
#include <string>
#include <vector>

namespace {

// QObject::receivers is protected; a pointer to it taken through a subclass may be applied to any object.
struct ReceiverCount : QObject {
    static int of(const QObject* sender, const char* signal)
    {
        return (sender->*(&ReceiverCount::receivers))(signal);
    }
};

std::vector<std::string> classNames(const QObjectList& objects)
{
    std::vector<std::string> names;
    for (const QObject* object : objects) {
        names.emplace_back(object->metaObject()->className());
    }
    return names;
}

// The boundary layer after the adapter of the given class, then the managers, in creation order.
std::vector<std::string> expectedChildren(const std::string& adapter)
{
    return {"DalvQt::ClipSourceCache", adapter, "DalvQt::ClipInfoFactory", "DalvQt::SdkConfigHandler",
        "DalvQt::ClipSettingsModelHandler", "DalvQt::SettingsParameterizer", "DalvQt::GpuDeviceHandler",
        "VulkanRendererWrapper", "DalvQt::RenderChainHandler", "DalvQt::SnapshotHandler",
        "DalvQt::MetadataItemModelHandler", "AppSettingsManager", "ClipManager", "MetadataManager", "LookManager",
        "LookSourceManager", "ViewerManager", "RenderManager", "LookLibraryManager", "DualScreenManager",
        "WorkspaceManager", "RenderEngine", "RecoveryManager", "VerificationManager", "ContactManager",
        "ColorPanelManager", "BatchLookExportManager", "AudioManager", "ScopesManager"};
}

struct Row {
    const char* sender;
    const char* signal;
    const char* receiver;
    const char* slot;
    Qt::ConnectionType type = Qt::AutoConnection;
};

const std::vector<Row> kConnectionTable = {
    {"ClipManager", "activeClipInfoChanged", "MetadataManager", "onActiveClipInfoChanged"},
    {"ClipManager", "activeClipInfoChanged", "LookManager", "onActiveClipInfoChanged"},
    {"ClipManager", "tonraChanged", "LookSourceManager", "onTonraChanged"},
    {"LookManager", "clipDescriptorRefreshed", "LookSourceManager", "onClipDescriptorRefreshed"},
    {"ViewerManager", "selectedDeviceChanged", "RenderManager", "onSelectedGpuDeviceChanged"},
    {"ClipManager", "activeClipInfoChanged", "RenderManager", "onActiveClipInfoChanged"},
    {"ViewerManager", "selectedDeviceChanged", "LookLibraryManager", "onSelectedGpuDeviceChanged"},
    {"DualScreenManager", "dualScreenActiveChanged", "ViewerManager", "onDualScreenActiveChanged"},
    {"DualScreenManager", "dualScreenToggleRequested", "WorkspaceManager", "onDualScreenToggleRequested"},
    {"DualScreenManager", "dualScreenActiveChanged", "WorkspaceManager", "onDualScreenActiveChanged"},
    {"WorkspaceManager", "requestCloseRedock", "DualScreenManager", "onPrepareCloseRedock"},
    {"WorkspaceManager", "canonicalLayoutRequired", "ViewerManager", "onCanonicalLayoutRequired"},
    {"RecoveryManager", "openClipInViewer", "ClipManager", "onOpenClipInViewer"},
    {"LookLibraryManager", "lookFileRead", "LookManager", "onLookFileRead"},
    {"LookLibraryManager", "resetToEmbeddedLookRequested", "LookManager", "onResetToEmbeddedLookRequested"},
    {"LookLibraryManager", "applyLookFileRequested", "LookLibraryManager", "onLookApplied"},
    {"LookLibraryManager", "libraryLookRead", "LookSourceManager", "onLibraryLookRead"},
    {"ClipManager", "tonraChanged", "LookLibraryManager", "onTonraChanged"},
    {"ClipManager", "tonraChanged", "ColorPanelManager", "onTonraChanged"},
    {"ClipManager", "activeClipInfoChanged", "ColorPanelManager", "onActiveClipInfoChanged"},
    {"LookLibraryManager", "libraryLookSelected", "ColorPanelManager", "onLibraryLookSelected"},
    {"LookLibraryManager", "libraryLookDeselected", "ColorPanelManager", "onLibraryLookDeselected"},
    {"LookLibraryManager", "libraryLookDeselected", "LookSourceManager", "onLibraryLookDeselected"},
    {"AppSettingsManager", "appSettingsChanged", "ClipManager", "onAppSettingsChanged"},
    {"AppSettingsManager", "appSettingsChanged", "LookLibraryManager", "onMyLooksRootChanged"},
    {"ClipManager", "clipToRecoverRequested", "RecoveryManager", "onClipToRecoverRequested"},
    {"ClipManager", "activeClipInfoChanged", "ViewerManager", "onActiveClipInfoChanged"},
    {"ClipManager", "activeClipGeometryChanged", "ViewerManager", "onClipGeometryChanged"},
    {"ViewerManager", "renderFrames", "RenderManager", "onRenderFrames"},
    {"ViewerManager", "playbackStopped", "RenderManager", "onStopRendering"},
    {"ClipManager", "clipSettingsUpdated", "RenderManager", "onClipSettingsUpdated"},
    {"RenderManager", "newParametrization", "ViewerManager", "onViewerNeedsUpdate"},
    {"DalvQt::ViewerSink", "aboutToDrawFrame", "ViewerManager", "onAboutToDrawFrame", Qt::DirectConnection},
    {"DalvQt::ViewerSink", "frameDisplayed", "ViewerManager", "onFrameDisplayed", Qt::DirectConnection},
    {"ViewerManager", "frameDisplayed", "MetadataManager", "onFrameDisplayed"},
    {"ClipManager", "tonraChanged", "LookManager", "onTonraChanged"},
    {"ViewerManager", "changeViewerColorSpace", "LookManager", "onViewerColorSpaceChanged"},
    {"ViewerManager", "lookAppliedChanged", "LookManager", "onLookAppliedChanged"},
    {"LookManager", "updateViewerColorSpaceModel", "ViewerManager", "onViewerColorSpaceUpdated"},
    {"LookManager", "lookModelUpdated", "RenderManager", "onLookModelUpdated"},
    {"LookManager", "applyLookChanged", "ViewerManager", "onApplyLookChanged"},
    {"LookManager", "lookTypeChanged", "ViewerManager", "onLookTypeChanged"},
    {"LookManager", "externalLookChanged", "ViewerManager", "onExternalLookChanged"},
    {"LookManager", "externalLookChanged", "LookLibraryManager", "onExternalLookChanged"},
    {"RenderManager", "gpuDeviceRefused", "ViewerManager", "onGpuDeviceRefused"},
    {"ClipManager", "clipRefused", "ViewerManager", "onClipRefused"},
    {"DalvQt::RenderChainHandler", "renderFailed", "ViewerManager", "onRenderFailed"},
    {"DalvQt::ViewerSink", "displayFailed", "ViewerManager", "onDisplayFailed", Qt::QueuedConnection},
    {"DalvQt::ViewerSink", "frameNotShown", "ViewerManager", "onFrameNotShown", Qt::DirectConnection},
    {"ClipManager", "clipOpening", "ViewerManager", "onClipOpening"},
    {"ClipManager", "activeClipInfoChanged", "LookLibraryManager", "onActiveClipInfoChanged"},
    {"ClipManager", "activeClipInfoChanged", "AudioManager", "onActiveClipInfoChanged"},
    {"DalvQt::ViewerSink", "frameDisplayed", "AudioManager", "onFrameDisplayed", Qt::DirectConnection},
    {"DalvQt::ViewerSink", "aboutToDrawFrame", "AudioManager", "onAboutToDrawFrame", Qt::DirectConnection},
    {"ClipManager", "activeClipInfoChanged", "ScopesManager", "onActiveClipInfoChanged"},
    {"ClipManager", "clipRefused", "ScopesManager", "onClipRefused"},
    {"ViewerManager", "changeViewerColorSpace", "ScopesManager", "onViewerColorSpaceChanged"},
    {"ScopesManager", "frameWanted", "ViewerManager", "onViewerNeedsUpdate"},
    {"DalvQt::ViewerSink", "displayFailed", "ScopesManager", "onDisplayFailed", Qt::QueuedConnection},
    {"ScopesManager", "areaToolChanged", "ViewerManager", "onScopesAreaToolChanged"},
    {"ViewerManager", "scopesAreaChosen", "ScopesManager", "onViewerAreaChosen"},
    {"ViewerManager", "scopesAreaToolCancelled", "ScopesManager", "onAreaToolCancelled"},
    {"PlaybackControlModel", "playerStateChanged", "ScopesManager", "onPlayerStateChanged"},
};

bool hasMethodNamed(const QMetaObject* meta, const QByteArray& name)
{
    for (int i = 0; i < meta->methodCount(); ++i) {
        if (meta->method(i).name() == name) {
            return true;
        }
    }
    return false;
}

class ApplicationBuilderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    TestHome home;
    DalvMainWindow window;
};

// Each builder kind with the adapter class its build chooses.
struct BuilderKind {
    const char* name;
    std::function<std::unique_ptr<IApplicationBuilder>()> make;
    const char* adapter;
};

class BuilderKindTest : public ApplicationBuilderTest, public ::testing::WithParamInterface<BuilderKind> {};

TEST_P(BuilderKindTest, CreatesTheBoundaryLayerThenTheManagersInOrder)
{
    const std::unique_ptr<IApplicationBuilder> builder = GetParam().make();
    builder->build();
    builder->setup(&window);
    EXPECT_EQ(classNames(builder->children()), expectedChildren(GetParam().adapter));
}

TEST_P(BuilderKindTest, MakesItsConnectionsInTableOrder)
{
    const std::unique_ptr<IApplicationBuilder> builder = GetParam().make();
    builder->build();
    builder->setup(&window);
    const std::vector<IApplicationBuilder::Wiring>& wirings = builder->wirings();
    ASSERT_EQ(wirings.size(), kConnectionTable.size());
    std::map<std::string, const QObject*> objectOfClass;
    for (std::size_t i = 0; i < wirings.size(); ++i) {
        SCOPED_TRACE("connection " + std::to_string(i + 1));
        const IApplicationBuilder::Wiring& wiring = wirings[i];
        const Row& row = kConnectionTable[i];
        ASSERT_NE(wiring.sender, nullptr);
        ASSERT_NE(wiring.receiver, nullptr);
        EXPECT_STREQ(wiring.sender->metaObject()->className(), row.sender);
        EXPECT_EQ(wiring.signal.name(), QByteArray(row.signal));
        EXPECT_EQ(wiring.signal.methodType(), QMetaMethod::Signal);
        EXPECT_EQ(wiring.signal.enclosingMetaObject()->className(), std::string(row.sender));
        EXPECT_STREQ(wiring.receiver->metaObject()->className(), row.receiver);
        EXPECT_EQ(wiring.slot, QByteArray(row.receiver) + "::" + row.slot);
        EXPECT_TRUE(hasMethodNamed(wiring.receiver->metaObject(), row.slot));
        EXPECT_EQ(wiring.type, row.type);
        EXPECT_TRUE(static_cast<bool>(wiring.connection));
        // One object per class: every row of a class names the same manager.
        for (const QObject* object : {wiring.sender, wiring.receiver}) {
            const auto [it, inserted] = objectOfClass.try_emplace(object->metaObject()->className(), object);
            EXPECT_EQ(it->second, object);
        }
    }
}

TEST_P(BuilderKindTest, EachConnectionExistsExactlyOnce)
{
    const std::unique_ptr<IApplicationBuilder> builder = GetParam().make();
    builder->build();
    builder->setup(&window);
    for (const IApplicationBuilder::Wiring& wiring : builder->wirings()) {
        EXPECT_TRUE(QObject::disconnect(wiring.connection)) << wiring.slot.constData();
    }
    // With the builder's connections gone, no other tie from the same signal to the same receiver remains.
    for (const IApplicationBuilder::Wiring& wiring : builder->wirings()) {
        EXPECT_FALSE(QObject::disconnect(wiring.sender, wiring.signal, wiring.receiver, QMetaMethod()))
            << wiring.slot.constData();
    }
}

TEST_P(BuilderKindTest, RequestsTheDefaultClipOnceInSetup)
{
    const std::unique_ptr<IApplicationBuilder> builder = GetParam().make();
    builder->build();
    EXPECT_EQ(builder->defaultClipRequests(), 0);
    builder->setup(&window);
    EXPECT_EQ(builder->defaultClipRequests(), 1);
    EXPECT_FALSE(window.isVisible());
}

TEST_P(BuilderKindTest, HandsTheColourPanelEveryLookExportService)
{
    const std::unique_ptr<IApplicationBuilder> builder = GetParam().make();
    builder->build();
    builder->setup(&window);
    const auto* panel = builder->findChild<ColorPanelManager*>();
    ASSERT_NE(panel, nullptr);
    const LookExportServices& services = panel->exportServices();
    const std::vector<std::pair<const char*, bool>> entries = {
        {"readCdl", bool(services.readCdl)},
        {"writeCdl", bool(services.writeCdl)},
        {"lookFileExtension", bool(services.lookFileExtension)},
        {"exportLook", bool(services.exportLook)},
        {"exportCustomColorManagement", bool(services.exportCustomColorManagement)},
        {"exportTargetColorSpaces", bool(services.exportTargetColorSpaces)},
        {"runExportLookDialog", bool(services.runExportLookDialog)},
        {"runExport3dLutDialog", bool(services.runExport3dLutDialog)},
    };
    for (const auto& [name, filled] : entries)
        EXPECT_TRUE(filled) << name;
}

INSTANTIATE_TEST_SUITE_P(Builders, BuilderKindTest,
    ::testing::Values(
        BuilderKind{"Fake", [] { return std::make_unique<TestApplicationBuilder<FakeApplicationBuilder>>(); },
            "DalvQt::FakeSdkAdapter"},
        BuilderKind{"Mixed", [] { return std::make_unique<TestApplicationBuilder<MixedApplicationBuilder>>(); },
            "DalvQt::FakeSdkAdapter"},
        BuilderKind{"Real", [] { return std::make_unique<TestApplicationBuilder<ApplicationBuilder>>(); },
            "DalvQt::SdkAdapter"}),
    [](const ::testing::TestParamInfo<BuilderKind>& info) { return std::string(info.param.name); });

TEST_F(ApplicationBuilderTest, TheSignalsOfSeveralReceiversReachThemInTableOrder)
{
    TestApplicationBuilder<FakeApplicationBuilder> builder;
    builder.build();
    builder.setup(&window);
    std::map<std::string, std::vector<std::string>> receiversOf;
    for (const IApplicationBuilder::Wiring& wiring : builder.wirings()) {
        receiversOf[std::string(wiring.sender->metaObject()->className()) + "::" + wiring.signal.name().toStdString()]
            .emplace_back(wiring.receiver->metaObject()->className());
    }
    const std::vector<std::string> activeClip = {
        "MetadataManager", "LookManager", "RenderManager", "ColorPanelManager", "ViewerManager", "LookLibraryManager",
        "AudioManager", "ScopesManager"};
    const std::vector<std::string> tonra = {"LookSourceManager", "LookLibraryManager", "ColorPanelManager", "LookManager"};
    EXPECT_EQ(receiversOf["ClipManager::activeClipInfoChanged"], activeClip);
    EXPECT_EQ(receiversOf["ClipManager::tonraChanged"], tonra);
}

TEST_F(ApplicationBuilderTest, DestructionReleasesTheSharedObjectsAndDeletesChildrenInCreationOrder)
{
    auto builder = std::make_unique<TestApplicationBuilder<FakeApplicationBuilder>>();
    builder->build();
    builder->setup(&window);
    const std::vector<std::string> created = classNames(builder->children());
    auto destroyed = std::make_shared<std::vector<std::string>>();
    for (std::size_t i = 0; i < created.size(); ++i) {
        QObject::connect(builder->children().at(static_cast<qsizetype>(i)), &QObject::destroyed,
            [destroyed, name = created[i]] { destroyed->push_back(name); });
    }
    const std::weak_ptr<DalvQt::ViewerSink> sink = builder->viewerSink();
    const std::weak_ptr<DalvQt::IClipCache> cache = builder->clipCache();
    ASSERT_FALSE(sink.expired());
    ASSERT_FALSE(cache.expired());
    builder.reset();
    // The settings parameterizer goes first: its worker calls the SDK adapter, which goes early.
    std::vector<std::string> expected = {"DalvQt::SettingsParameterizer"};
    for (const std::string& name : created) {
        if (name != expected.front()) {
            expected.push_back(name);
        }
    }
    EXPECT_EQ(*destroyed, expected);
    EXPECT_TRUE(sink.expired());
    EXPECT_TRUE(cache.expired());
}

TEST_F(ApplicationBuilderTest, DestructionReleasesARenderThreadWaitingOnTheViewerSink)
{
    auto builder = std::make_unique<TestApplicationBuilder<FakeApplicationBuilder>>();
    builder->build();
    builder->setup(&window);
    const std::shared_ptr<DalvQt::ViewerSink> sink = builder->viewerSink().lock();
    ASSERT_TRUE(sink);
    sink->open(DalvLib::StaticMetadata{});
    std::promise<void> announced;
    QObject::connect(sink.get(), &DalvQt::ViewerSink::aboutToDrawFrame, sink.get(),
        [&announced] { announced.set_value(); }, Qt::DirectConnection);
    // The draw is queued to this thread, whose loop does not run: only a close releases the push.
    std::future<void> pushed = std::async(std::launch::async, [sink] {
        DalvLib::DynamicMetadata dm;
        sink->push(0, nullptr, {}, dm, DalvLib::StaticMetadata{});
    });
    announced.get_future().wait();
    EXPECT_EQ(pushed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    builder.reset();
    ASSERT_EQ(pushed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST_F(ApplicationBuilderTest, TestDataDirectoryHoldsTheFakeClipCachesSampleDocument)
{
    EXPECT_TRUE(QFileInfo(QString::fromStdString(testDataDirectory()) + "/Json/nimbo-brisk.json").isFile())
        << testDataDirectory();
}

TEST_F(ApplicationBuilderTest, SettingsMenuWithPreferencesIsAddedOnce)
{
    FakeApplicationBuilder builder;
    builder.build();
    builder.setup(&window);
    AppSettingsManager* manager = builder.findChild<AppSettingsManager*>();
    ASSERT_NE(manager, nullptr);
    manager->init(&window);
    QStringList settingsMenus;
    QMenu* settings = nullptr;
    for (QAction* action : window.menuBar()->actions()) {
        if (action->menu() && action->text() == QLatin1String("Settings")) {
            settingsMenus << action->text();
            settings = action->menu();
        }
    }
    ASSERT_EQ(settingsMenus.size(), 1);
    ASSERT_EQ(settings->actions().size(), 1);
    EXPECT_EQ(settings->actions().front()->text(), QStringLiteral("Preferences..."));
}

struct KeptListener : DalvLib::ILogListener {
    void log(DalvLib::LogLevel, const char*, const char*, std::int32_t) override {}
};

TEST_F(ApplicationBuilderTest, VariantBuildersRegisterNoListenerAndNoQuitCleanUp)
{
    KeptListener kept;
    DalvLib::setLogListener(&kept);
    const int quitReceivers = ReceiverCount::of(QCoreApplication::instance(), SIGNAL(aboutToQuit()));
    {
        FakeApplicationBuilder fake;
        MixedApplicationBuilder mixed;
        EXPECT_EQ(DalvLib::getLogListener(), &kept);
        EXPECT_EQ(ReceiverCount::of(QCoreApplication::instance(), SIGNAL(aboutToQuit())), quitReceivers);
    }
    EXPECT_EQ(DalvLib::getLogListener(), &kept);
    DalvLib::resetLogListener();
}

TEST_F(ApplicationBuilderTest, RealBuilderRegistersTheListenerAndUnregistersItOnDestruction)
{
    DalvLib::resetLogListener();
    const int quitReceivers = ReceiverCount::of(QCoreApplication::instance(), SIGNAL(aboutToQuit()));
    {
        ApplicationBuilder builder;
        EXPECT_EQ(DalvLib::getLogListener(), &DalvQt::DalvLogger::instance());
        EXPECT_EQ(ReceiverCount::of(QCoreApplication::instance(), SIGNAL(aboutToQuit())), quitReceivers + 1);
    }
    EXPECT_EQ(DalvLib::getLogListener(), nullptr);
    EXPECT_EQ(ReceiverCount::of(QCoreApplication::instance(), SIGNAL(aboutToQuit())), quitReceivers);
}

TEST_F(ApplicationBuilderTest, CleanUpRunsAtQuitBeforeTheLoopReturns)
{
    TestApplicationBuilder<ApplicationBuilder> builder;
    builder.build();
    builder.setup(&window);
    QtMessageCapture capture;
    bool cleanedBeforeReturn = false;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &window,
        [&] { cleanedBeforeReturn = builder.hasCleanedUp(); });
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(builder.hasCleanedUp());
    EXPECT_TRUE(cleanedBeforeReturn);
    EXPECT_TRUE(capture.messages().contains(QStringLiteral("App is closing – cleanup ApplicationBuilder")))
        << capture.messages().join('\n').toStdString();
    // The sink is closed: a later push would not wait for a draw.
    ASSERT_FALSE(builder.viewerSink().expired());
    EXPECT_FALSE(builder.viewerSink().lock()->isOpen());
}

} // namespace
