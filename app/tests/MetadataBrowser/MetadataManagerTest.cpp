/*
 * Drives a MetadataManager with its dock, view and presenter, on a clip cache held in memory and
 * scan functions that the tests can hold open. A clip change starts a delay and then a scan on
 * another thread; the tests follow it from the GUI thread by processing events until a condition
 * holds. The scans write to atomics and a locked path list owned by the tests, so these must
 * outlive the scans. The export tests answer modal dialogs from a timer, because the export call
 * does not return before they are closed. The last test looks at the pixels of the dock.
 */
#include "../QtPrinters.h"
#include "../TestHome.h"
#include "BuildPaths.h"
#include "BoundaryLayer/Caches/IClipCache.h"
#include "BoundaryLayer/MetadataItemModelHandler.h"
#include "Core/Clip/UlvoClipInfo.h"
#include "DalvLib/SchemaStore.h"
#include "DalvLib/Input/CancellationToken.h"
#include "Managers/MetadataManager.h"
#include "Presentation/MetadataBrowser/MetadataDockWidget.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"
#include "Presentation/MetadataBrowser/MetadataPresenter.h"
#include "Presentation/MetadataBrowser/MetadataView.h"
#include "Presentation/MetadataBrowser/TreeItem.h"
#include "Utils/DalvQtErrorValue.h"
#include "SampleMetadata.h"
#include "Core/EmbeddedResources.h"
#include "Presentation/Style/CustomStyle.h"
#include "Utils/UiHelpers.h"
#include "Presentation/MetadataBrowser/MetadataTreeView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

// Static metadata is the same for whatever path is asked. Dynamic metadata is kept per path and
// frame number, and a frame that was never stored throws instead of coming back empty.
class MemoryClipCache : public DalvQt::IClipCache {
public:
    std::shared_ptr<DalvQt::ExtendedClipSource> getClipSource(const QString&) override { return nullptr; }
    DalvLib::StaticMetadata getStaticMetadata(const QString&) override { return staticMetadata; }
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
    DalvLib::StaticMetadata staticMetadata = DalvLib::Testing::sampleStaticMetadata();
};

// Describes two seconds of material, 48 frames at 24 per second, without opening the path. The
// name is what follows the last slash: "/clips/A.mxf" gives "A.mxf".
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
    // Guards paths, which scan threads append to while the test's thread reads it.
    QMutex lock;
    QStringList paths;
    // True from the start, so a scan ends at once unless the test sets this to false before the
    // scan begins.
    std::atomic<bool> release{true};
    std::atomic<int> running{0};
    std::atomic<int> onGlobalPool{0}; // scans made on a thread of Qt's global pool

    // The returned function keeps a pointer to this recorder, which therefore has to outlive the
    // scans. The path is listed before running rises, so a test that sees running == 1 also finds
    // the path in scanned().
    MetadataManager::ScanFunction function()
    {
        return [this](const QString& path, const DalvLib::Input::CancellationToken& token) {
            {
                // The inner block gives the lock back before the wait below; otherwise scanned()
                // would block for as long as the scan is held.
                QMutexLocker locker(&lock);
                paths << path;
            }
            // Asked from inside the scan, as currentThread() has to be the thread that runs it.
            if (QThreadPool::globalInstance()->contains(QThread::currentThread()))
                ++onGlobalPool;
            ++running;
            while (!release && !token.isCancelled())
                QThread::msleep(2);
            // running falls before the result is returned. A wait for running == 0 therefore does
            // not show that the manager has dealt with the result; a test that cares goes on
            // processing events for a while.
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

// Lets timers and queued calls of the GUI thread run for the whole time, to show that something
// does not happen. A plain sleep would hold them back and prove nothing.
void processFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
}

// Processes events for up to five seconds until the condition holds. The condition is asked once
// more at the end, so the result is its present state and not merely whether time ran out.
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
    // Runs before the members are destroyed: a scan still held is let go and waited for, since it
    // writes through the recorder's pointer.
    void TearDown() override
    {
        scans.release = true;
        EXPECT_TRUE(waitFor([&] { return scans.running == 0; }));
    }

    // The members are built before SetUp runs, and window is a widget, which Qt allows only once
    // the application exists. So the application is ensured by a member that comes before it.
    struct Application {
        Application() { ensureApplication(); }
    } application; // before any widget
    ScanRecorder scans; // outlives the manager and its scans
    MemoryClipCache cache;
    DalvQt::MetadataItemModelHandler handler{&cache, nullptr};
    QMainWindow window;
    // Declared last and so destroyed first, while the handler, the window and the recorder it was
    // given still exist.
    MetadataManager manager{&handler, nullptr};
};

TEST_F(MetadataManagerTest, TwoClipChangesWithinTheDelayStartOneScanForTheSecond)
{
    const UlvoClipInfo a(clip("/clips/A.mxf"));
    const UlvoClipInfo b(clip("/clips/B.mxf"));
    manager.onActiveClipInfoChanged(&a);
    ASSERT_NE(manager.presenter()->model(), nullptr);
    EXPECT_TRUE(manager.dock()->exportButton()->isEnabled());
    // Events run during this time, so the first clip's delay really advances before the second
    // clip replaces it.
    processFor(100);
    manager.onActiveClipInfoChanged(&b);
    EXPECT_TRUE(manager.isScanDelayed());
    // Neither scanning nor delayed would also hold if no scan had ever started, hence the check
    // for a recorded path.
    ASSERT_TRUE(waitFor([&] { return !manager.isScanning() && !manager.isScanDelayed() && !scans.scanned().isEmpty(); }));
    // A late scan of the first clip would show up in the list during this time.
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
    // The test keeps its own share of the first scan's token, to read it after the manager has
    // moved on to the second clip.
    const auto token = manager.scanToken();
    ASSERT_TRUE(token);
    DalvQt::MetadataItemModel* shownForB = nullptr;
    manager.onActiveClipInfoChanged(&b);
    // Remembered before the first scan has returned its result. The same pointer afterwards shows
    // that the late result did not replace the model.
    shownForB = manager.presenter()->model();
    EXPECT_TRUE(token->isCancelled());
    EXPECT_FALSE(manager.isScanning());
    // release is still false, so the first scan can leave its loop only through the cancelled
    // token.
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
    // There is no expectation after this call: a frame shown without a clip has to be survived,
    // nothing more.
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
        // Shared ownership keeps the token readable after the manager is gone at the end of this
        // block.
        token = local.scanToken();
    }
    EXPECT_TRUE(token->isCancelled());
    EXPECT_TRUE(waitFor([&] { return scans.running == 0; }));
}

// A scan held by a share that does not answer (a read that sees no cancel): the manager goes within a
// moment, and the scan, once the share answers, ends and delivers nothing.
TEST_F(MetadataManagerTest, TheDestructorDoesNotWaitForAScanHeldByAShare)
{
    std::atomic<bool> held{true};
    std::atomic<bool> scanning{false};
    std::atomic<bool> ended{false};
    // The optional lets the test destroy the manager at a chosen point and time that alone.
    std::optional<MetadataManager> local;
    local.emplace(&handler, nullptr);
    local->init(&window);
    // This scan ignores its token, so a cancel cannot end it; clearing held does. It refers to the
    // test's local atomics, which is why the test waits for ended before it returns.
    local->setScanFunction([&](const QString&, const DalvLib::Input::CancellationToken&) {
        scanning = true;
        while (held)
            QThread::msleep(2);
        ended = true;
        return DalvQt::DalvLibUtils::FullClipMetadata{};
    });
    const UlvoClipInfo a(clip("/clips/A.mxf"));
    local->onActiveClipInfoChanged(&a);
    ASSERT_TRUE(waitFor([&] { return scanning.load(); }));
    QElapsedTimer going;
    going.start();
    local.reset();
    const qint64 took = going.elapsed();
    RecordProperty("destructionMs", static_cast<int>(took));
    EXPECT_LT(took, 1500);
    // The scan still being held proves that the destructor returned without it, not that the scan
    // happened to end quickly.
    EXPECT_FALSE(ended.load());
    held = false;
    EXPECT_TRUE(waitFor([&] { return ended.load(); }));
    // ended is set before the scan function returns, so events run a little longer to bring out a
    // delivery to the destroyed manager.
    processFor(50);
}

// A scan reads the whole clip, for long on a slow drive: it runs on a pool of the manager's own and never
// holds a thread of Qt's global pool, which painting and clip openings wait for.
TEST_F(MetadataManagerTest, AScanNeverHoldsAThreadOfTheGlobalPool)
{
    const UlvoClipInfo a(clip("/clips/A.mxf"));
    manager.onActiveClipInfoChanged(&a);
    ASSERT_TRUE(waitFor([&] { return !scans.scanned().isEmpty() && !manager.isScanning(); }));
    EXPECT_EQ(scans.onGlobalPool, 0);
}

// The frames array of an exported document, wherever it is nested.
int frameCount(const QJsonValue& value)
{
    // A frames array on this level is taken before nested ones, and the search goes into objects
    // but not into arrays. For {"a": {"frames": [1, 2]}} the outer call finds no frames, descends
    // into a and returns 2. Without a match the result is -1, which keeps it apart from the 0 of
    // an empty array.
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

// The standard output of a shell command, without the final line break.
QString commandOutput(const QString& command)
{
    // A command that cannot be started gives an empty string, and its exit status is not reported.
    // Trimming turns "48\n" into "48", so the result can be compared directly.
    QString output;
    if (FILE* pipe = popen(command.toLocal8Bit().constData(), "r")) {
        char buffer[4096];
        while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
            output += QString::fromLocal8Bit(buffer, static_cast<qsizetype>(read));
        pclose(pipe);
    }
    return output.trimmed();
}

// The embedded schemas as files in the folder, each "$id" and "$ref" to another one turned into that
// file's URI so that the validator finds them offline; the path of the static schema with the title.
QString writeSchemas(const QString& folder, const char* title)
{
    QDir().mkpath(folder);
    const auto& entries = DalvLib::SchemaStore::instance().entries();
    QStringList paths;
    // The paths are all settled before the first file is written, because a schema may refer to
    // one that comes later in the list.
    for (std::size_t i = 0; i < entries.size(); ++i)
        paths << folder + QStringLiteral("/schema-%1.json").arg(i);
    QString top;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QString text = QString::fromUtf8(entries[i].schema.data(), static_cast<qsizetype>(entries[i].schema.size()));
        for (std::size_t j = 0; j < entries.size(); ++j) {
            const QString url = QString::fromStdString(entries[j].url);
            const QString uri = QUrl::fromLocalFile(paths[static_cast<qsizetype>(j)]).toString();
            // The quotes and the # bound the match, so a URL ending in v1 is not replaced inside
            // one ending in v10. The first form covers a reference to a whole schema, the second
            // one to a part of it, whose fragment is kept.
            text.replace('"' + url + '"', '"' + uri + '"');
            text.replace('"' + url + '#', '"' + uri + '#');
        }
        QFile file(paths[static_cast<qsizetype>(i)]);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return {};
        if (entries[i].title == title && entries[i].type == DalvLib::SchemaType::Static)
            top = paths[static_cast<qsizetype>(i)];
    }
    // Empty if no static schema has the title, as after a failed write; the caller has to check.
    return top;
}

TEST_F(MetadataManagerTest, TheDefaultClipExportsAsOneDocumentWithEveryFrame)
{
    TestHome home;
    // The timer below finds and drives the file dialog as a Qt widget, which a native dialog would
    // not allow.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const UlvoClipInfo defaultClip(clip(BuildPaths::defaultClip()));
    manager.onActiveClipInfoChanged(&defaultClip);
    const QString target = home.root() + "/NORDA_VIREO_Tonra4.json";
    QTimer poll;
    poll.setInterval(5);
    // Fires inside the dialog's own event loop while the export call is waiting. A QFileDialog is
    // a QDialog too, so it has to be tested for first; another dialog is rejected, so that the
    // test fails instead of hanging.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            files->selectFile(target);
            // accept() is protected in QFileDialog but public in QDialog, hence the cast.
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

    // Outside readers: jq counts the frames, python3-jsonschema validates against the embedded schemas.
    if (std::system("jq --version >/dev/null 2>&1") != 0 || std::system("python3 -m jsonschema --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "jq or python3-jsonschema not installed";
    const QString quoted = QLatin1Char('\'') + target + QLatin1Char('\'');
    // Checks the exact place of the array in the document, where frameCount accepts it at whatever
    // depth.
    EXPECT_EQ(commandOutput("jq '.frameBasedMetadata.frames | length' " + quoted), "48");
    const QString schema = writeSchemas(home.root() + "/schemas", "Ulvo JSON metadata extraction");
    ASSERT_FALSE(schema.isEmpty());
    const QString validate = "python3 -W ignore -m jsonschema -i " + quoted + " '" + schema + "' 2>&1";
    const int status = std::system(validate.toLocal8Bit().constData());
    // The validator runs a second time only on failure, to put its output into the message.
    EXPECT_EQ(status, 0) << commandOutput(validate).toStdString();

    // The same check refuses a document whose header is not an object.
    QJsonObject broken = document.object();
    // Without this counter-check a validator that accepts whatever it is given would go unnoticed.
    broken["ulvoJsonHeader"] = 42;
    const QString brokenPath = home.root() + "/broken.json";
    QFile brokenFile(brokenPath);
    ASSERT_TRUE(brokenFile.open(QIODevice::WriteOnly));
    brokenFile.write(QJsonDocument(broken).toJson());
    // Closing writes out the buffered text before another process reads the file.
    brokenFile.close();
    const QString refuse = "python3 -W ignore -m jsonschema -i '" + brokenPath + "' '" + schema + "' >/dev/null 2>&1";
    EXPECT_NE(std::system(refuse.toLocal8Bit().constData()), 0);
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
    bool lockFreeWhileOpen = false;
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
            // The box is open outside the manager's lock: its slots still run (a held lock would hang here).
            manager.onFrameDisplayed(2);
            manager.onActiveClipInfoChanged(&missing);
            // Reached only after both slots have returned. As the flag starts as false, it also
            // shows that the box was opened at all.
            lockFreeWhileOpen = manager.scanToken() != nullptr || !manager.isScanning();
            box->accept();
            poll.stop();
        }
    });
    poll.start();
    manager.presenter()->onExportMetadataTriggered();
    poll.stop();
    EXPECT_EQ(caption, "Export metadata");
    EXPECT_TRUE(boxTexts.contains("Export metadata")) << boxTexts.join('|').toStdString();
    QString error;
    try {
        // Makes the same export directly, without the dialogs, to learn which text the box has to
        // show: the error's message, or what() where the message is empty.
        DalvQt::DalvLibUtils::writeMetadataJson(missing.clipPath(), target, true);
    } catch (const DalvQt::DalvQtErrorValue& failure) {
        error = QString::fromUtf8(*failure.message() ? failure.message() : failure.what());
    }
    ASSERT_FALSE(error.isEmpty());
    EXPECT_TRUE(boxTexts.contains(error)) << error.toStdString() << " not in " << boxTexts.join('|').toStdString();
    EXPECT_TRUE(lockFreeWhileOpen);
    EXPECT_FALSE(QFile::exists(target));
}

// The dock on screen shows the grouped tree: every group title lies in the viewport over pixels that
// differ from the row's background (its text), and the picture as a whole is not blank.
TEST_F(MetadataManagerTest, TheDockShowsTheGroupedTreeOfTheClip)
{
    // In the application's style and fonts, as the dock is shown.
    registerEmbeddedResources();
    QApplication::setStyle(new CustomStyle);
    QApplication::setPalette(QApplication::style()->standardPalette());
    loadApplicationFonts();
    const UlvoClipInfo sample(clip("/clips/A001C002.mxf"));
    // Frame 0 has to be in the cache, which throws for a frame it does not hold, before the test
    // displays it below.
    cache.frames[{sample.clipPath(), 0}] = DalvLib::Testing::sampleFrames(1).front();
    DalvLib::Metadata::FrameLine lines;
    lines.framelineFilename = "2.39 with safe area.xml";
    DalvLib::Metadata::FrameLineRectangle rectangle;
    rectangle.framelineRectName = "2.39:1";
    rectangle.framelineRectUsage = DalvLib::Metadata::FrameLineRectangleUsageType::Master;
    // 4096 / 1714 is about 2.39, in keeping with the rectangle's name.
    rectangle.width = 4096;
    rectangle.height = 1714;
    rectangle.top = 223;
    lines.framelineRect.push_back(rectangle);
    cache.staticMetadata.descriptiveMetadataSets.frameline = lines;
    manager.onActiveClipInfoChanged(&sample);
    manager.onFrameDisplayed(0);
    window.resize(480, 760);
    window.show();
    MetadataTreeView* tree = manager.view()->tree();
    ASSERT_TRUE(waitFor([&] { return tree->isVisible() && tree->model() != nullptr && tree->model()->rowCount() > 0; }));
    // The groups closed, so that every title is in view.
    tree->collapseAll();
    // Lets the collapsed tree be laid out and painted before the picture is taken.
    QApplication::processEvents();
    const QImage shot = manager.dock()->grab().toImage();
    const QString path = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()) + "/metadata-dock.png";
    shot.save(path);

    // Looks at every second pixel in both directions, which is enough to tell a drawn dock from a
    // blank one.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << path.toStdString();

    const QAbstractItemModel* model = tree->model();
    // visualRect answers in the viewport's coordinates but the picture is of the whole dock, so
    // rectangles are moved by this offset.
    const QPoint offset = tree->viewport()->mapTo(manager.dock(), QPoint(0, 0));
    // One less than the smallest top inside the viewport, so a first group at 0 passes the
    // comparison.
    int above = -1;
    for (const char* group : {"Camera", "Sensor", "Recording", "Processing", "Optic", "Positional", "Frame Lines"}) {
        QModelIndex index;
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == QLatin1String(group))
                index = model->index(row, 0);
        ASSERT_TRUE(index.isValid()) << group;
        const QRect rect = tree->visualRect(index);
        ASSERT_FALSE(rect.isEmpty()) << group;
        EXPECT_GT(rect.top(), above) << group << " is not below the group before it";
        above = rect.top();
        EXPECT_TRUE(tree->viewport()->rect().contains(rect)) << group << " lies outside the viewport; " << path.toStdString();
        // Cut to the picture, as pixel() needs coordinates that lie inside it.
        const QRect onShot = rect.translated(offset) & shot.rect();
        // Sampled near the right end of the row at half its height, away from where the title
        // begins.
        const QRgb background = shot.pixel(onShot.right() - 1, onShot.center().y());
        // Counts pixels more than 40 grey levels brighter than the background, so light text on a
        // dark row: with a background of 50, a pixel of 91 counts and one of 90 does not.
        int ink = 0;
        for (int y = onShot.top(); y <= onShot.bottom(); ++y)
            for (int x = onShot.left(); x <= onShot.right(); ++x)
                if (qGray(shot.pixel(x, y)) > qGray(background) + 40)
                    ++ink;
        EXPECT_GT(ink, 20) << group << " shows no text; " << path.toStdString();
    }
}

} // namespace
