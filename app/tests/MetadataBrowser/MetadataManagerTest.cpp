#include "../QtPrinters.h"
#include "../TestHome.h"
#include "BoundaryLayer/Caches/IClipCache.h"
#include "BoundaryLayer/MetadataItemModelHandler.h"
#include "Core/Clip/UlvoClipInfo.h"
#include "DalvLib/Input/CancellationToken.h"
#include "Managers/MetadataManager.h"
#include "Presentation/MetadataBrowser/MetadataDockWidget.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"
#include "Presentation/MetadataBrowser/MetadataPresenter.h"
#include "Presentation/MetadataBrowser/MetadataView.h"
#include "Presentation/MetadataBrowser/TreeItem.h"
#include "SampleMetadata.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMutex>
#include <QThread>
#include <QToolButton>

#include <atomic>
#include <map>
#include <stdexcept>

namespace {

class MemoryClipCache : public DalvQt::IClipCache {
public:
    std::shared_ptr<DalvQt::ExtendedClipSource> getClipSource(const QString&) override { return nullptr; }
    DalvLib::StaticMetadata getStaticMetadata(const QString&) override { return DalvLib::Testing::sampleStaticMetadata(); }
    DalvLib::DynamicMetadata getDynamicMetadata(const QString& path, std::uint64_t frame) override
    {
        const auto found = frames.find({path, frame});
        if (found == frames.end())
            throw std::runtime_error("no such frame");
        return found->second;
    }
    void setDynamicMetadata(const QString& path, std::uint64_t frame, const DalvLib::DynamicMetadata& dm) override
    {
        frames[{path, frame}] = dm;
    }
    std::map<std::pair<QString, std::uint64_t>, DalvLib::DynamicMetadata> frames;
};

ClipDescription clip(const char* path)
{
    ClipDescription d;
    d.name = QString::fromUtf8(path).section('/', -1);
    d.path = QString::fromUtf8(path);
    d.frameRate = 24.0;
    d.frameCount = 48;
    return d;
}

// Scans that record their clip and wait until released (or cancelled).
struct ScanRecorder {
    QMutex lock;
    QStringList paths;
    std::atomic<bool> release{true};
    std::atomic<int> running{0};

    MetadataManager::ScanFunction function()
    {
        return [this](const QString& path, const DalvLib::Input::CancellationToken& token) {
            {
                QMutexLocker locker(&lock);
                paths << path;
            }
            ++running;
            while (!release && !token.isCancelled())
                QThread::msleep(2);
            --running;
            DalvQt::DalvLibUtils::FullClipMetadata result;
            if (!token.isCancelled())
                result.json = QStringLiteral("{\"clipBasedMetadataSets\": [], \"frames\": []}");
            return result;
        };
    }
    QStringList scanned()
    {
        QMutexLocker locker(&lock);
        return paths;
    }
};

void processFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
}

template <typename Condition> bool waitFor(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
    return condition();
}

class MetadataManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        manager.init(&window);
        manager.setScanFunction(scans.function());
    }
    void TearDown() override
    {
        scans.release = true;
        EXPECT_TRUE(waitFor([&] { return scans.running == 0; }));
    }

    struct Application {
        Application() { ensureApplication(); }
    } application; // before any widget
    ScanRecorder scans; // outlives the manager and its scans
    MemoryClipCache cache;
    DalvQt::MetadataItemModelHandler handler{&cache, nullptr};
    QMainWindow window;
    MetadataManager manager{&handler, nullptr};
};

TEST_F(MetadataManagerTest, TwoClipChangesWithinTheDelayStartOneScanForTheSecond)
{
    const UlvoClipInfo a(clip("/clips/A.mxf"));
    const UlvoClipInfo b(clip("/clips/B.mxf"));
    manager.onActiveClipInfoChanged(&a);
    ASSERT_NE(manager.presenter()->model(), nullptr);
    EXPECT_TRUE(manager.dock()->exportButton()->isEnabled());
    processFor(100);
    manager.onActiveClipInfoChanged(&b);
    EXPECT_TRUE(manager.isScanDelayed());
    ASSERT_TRUE(waitFor([&] { return !manager.isScanning() && !manager.isScanDelayed() && !scans.scanned().isEmpty(); }));
    processFor(300);
    EXPECT_EQ(scans.scanned(), QStringList{"/clips/B.mxf"});
}

TEST_F(MetadataManagerTest, AClipChangeDuringAScanCancelsItAndDropsItsResult)
{
    scans.release = false;
    const UlvoClipInfo a(clip("/clips/A.mxf"));
    const UlvoClipInfo b(clip("/clips/B.mxf"));
    manager.onActiveClipInfoChanged(&a);
    ASSERT_TRUE(waitFor([&] { return scans.running == 1; }));
    const auto token = manager.scanToken();
    ASSERT_TRUE(token);
    DalvQt::MetadataItemModel* shownForB = nullptr;
    manager.onActiveClipInfoChanged(&b);
    shownForB = manager.presenter()->model();
    EXPECT_TRUE(token->isCancelled());
    EXPECT_FALSE(manager.isScanning());
    ASSERT_TRUE(waitFor([&] { return scans.running == 0; }));
    processFor(50);
    EXPECT_EQ(manager.presenter()->model(), shownForB);
    scans.release = true;
    ASSERT_TRUE(waitFor([&] { return scans.scanned().size() == 2; }));
    EXPECT_EQ(scans.scanned().last(), "/clips/B.mxf");
}

TEST_F(MetadataManagerTest, NoClipDisablesExportAndShowsTheEmptyState)
{
    const UlvoClipInfo a(clip("/clips/A.mxf"));
    manager.onActiveClipInfoChanged(&a);
    EXPECT_TRUE(manager.view()->isEnabled());
    manager.onActiveClipInfoChanged(nullptr);
    EXPECT_FALSE(manager.dock()->exportButton()->isEnabled());
    EXPECT_FALSE(manager.view()->isEnabled());
    EXPECT_FALSE(manager.view()->noClipLabel()->isHidden());
    EXPECT_EQ(manager.view()->noClipLabel()->text(), "No clip selected");
    EXPECT_FALSE(manager.isScanDelayed());
    EXPECT_EQ(manager.presenter()->model(), nullptr);
    manager.onFrameDisplayed(3);
}

TEST_F(MetadataManagerTest, TheDestructorCancelsARunningScan)
{
    scans.release = false;
    std::shared_ptr<DalvLib::Input::CancellationToken> token;
    {
        MetadataManager local(&handler, nullptr);
        local.init(&window);
        local.setScanFunction(scans.function());
        const UlvoClipInfo a(clip("/clips/A.mxf"));
        local.onActiveClipInfoChanged(&a);
        ASSERT_TRUE(waitFor([&] { return scans.running == 1; }));
        token = local.scanToken();
    }
    EXPECT_TRUE(token->isCancelled());
    EXPECT_TRUE(waitFor([&] { return scans.running == 0; }));
}

// The frames array of an exported document, wherever it is nested.
int frameCount(const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.value("frames").isArray())
            return static_cast<int>(object.value("frames").toArray().size());
        for (const QJsonValue& member : object)
            if (const int count = frameCount(member); count >= 0)
                return count;
    }
    return -1;
}

TEST_F(MetadataManagerTest, TheDefaultClipExportsAsOneDocumentWithEveryFrame)
{
    TestHome home;
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const UlvoClipInfo defaultClip(clip(DALV_DEFAULT_CLIP));
    manager.onActiveClipInfoChanged(&defaultClip);
    const QString target = home.root() + "/NORDA_VIREO_Tonra4.json";
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            files->selectFile(target);
            static_cast<QDialog*>(files)->accept();
        } else if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "unexpected message box";
            box->reject();
        }
    });
    poll.start();
    manager.presenter()->onExportMetadataTriggered();
    poll.stop();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(frameCount(document.object()), 48);
}

TEST_F(MetadataManagerTest, AFailedExportShowsACriticalBoxWithTheError)
{
    TestHome home;
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const UlvoClipInfo missing(clip("/clips/missing.mxf"));
    manager.onActiveClipInfoChanged(&missing);
    const QString target = home.root() + "/export.json";
    QString caption;
    QStringList boxTexts;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            caption = files->windowTitle();
            files->selectFile(target);
            static_cast<QDialog*>(files)->accept();
        } else if (auto* box = qobject_cast<QDialog*>(modal)) {
            for (const QLabel* label : box->findChildren<QLabel*>())
                boxTexts << label->text();
            box->accept();
            poll.stop();
        }
    });
    poll.start();
    manager.presenter()->onExportMetadataTriggered();
    poll.stop();
    EXPECT_EQ(caption, "Export metadata");
    EXPECT_TRUE(boxTexts.contains("Export metadata")) << boxTexts.join('|').toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

} // namespace
