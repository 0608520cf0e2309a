// Files the viewer cannot show, opened through the real clip manager and viewer of the whole application:
// the viewer area names the file and says why, the clip's labels are cleared, and no file is touched.
#include "BoundaryLayer/Caches/CachingClipSource.h"
#include "BuildPaths.h"
#include "Managers/ApplicationBuilder.h"
#include "Managers/ClipManager.h"
#include "Managers/ViewerManager.h"
#include "Presentation/FileSystem/FileSequence.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Playback/CurrentFrameRateWidget.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Playback/Timecode.h"
#include "Presentation/Viewer/ClipInfoWidget.h"
#include "QrvFrameWriter.h"
#include "StallingShare.h"
#include "ShownApplication.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "../../support/EventsUntil.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

// A named namespace: the unity build puts this file together with the other whole-program tests.
namespace unopenable_clip {

constexpr int kWaitMs = 60000;
const QString kNoClipTimecode = QStringLiteral("00:00:00:00");

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs)
{
    return AppTestSupport::processEventsUntil(condition, timeoutMs);
}

bool haveFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Runs a program; its exit code is 0 or the test fails.
void run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder: every file's name, size and bytes; a file: its bytes.
QByteArray fingerprint(const QString& path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QFileInfo info(path);
    if (!info.isDir()) {
        hash.addData(readBytes(path));
        return hash.result().toHex();
    }
    QStringList names = QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        hash.addData(name.toUtf8());
        hash.addData(readBytes(QDir(path).filePath(name)));
    }
    return QByteArray::number(names.size()) + ' ' + hash.result().toHex();
}

// The offset and size of each top-level QuickTime atom of a file's bytes, in file order.
struct TopAtom {
    QByteArray type;
    qint64 offset;
    qint64 size;
};

std::vector<TopAtom> topAtoms(const QByteArray& bytes)
{
    std::vector<TopAtom> atoms;
    qint64 position = 0;
    while (position + 8 <= bytes.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + position);
        qint64 size = (qint64{p[0]} << 24) | (qint64{p[1]} << 16) | (qint64{p[2]} << 8) | qint64{p[3]};
        if (size == 1 && position + 16 <= bytes.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | p[i];
        }
        if (size < 8)
            break;
        atoms.push_back({bytes.mid(position + 4, 4), position, size});
        position += size;
    }
    return atoms;
}

const TopAtom* findAtom(const std::vector<TopAtom>& atoms, const char* type)
{
    for (const TopAtom& atom : atoms)
        if (atom.type == type)
            return &atom;
    return nullptr;
}

// A three-frame ProRes movie made by ffmpeg; with camera set, in the camera's form (its keys, its
// compressor name and, unless left out, a timecode track).
void makeMovie(const QString& path, bool camera, bool timecode, bool moovFirst)
{
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=320x180:rate=25"), QStringLiteral("-t"), QStringLiteral("0.4"),
        QStringLiteral("-c:v"), QStringLiteral("prores_ks"), QStringLiteral("-profile:v"), QStringLiteral("3")};
    if (camera) {
        if (timecode)
            arguments << QStringLiteral("-timecode") << QStringLiteral("01:00:00:00");
        arguments << QStringLiteral("-metadata:s:v:0") << QStringLiteral("encoder=Apple ProRes 422 HQ");
        for (const char* item : {"com.ulvo.camera.CameraModel=ULVO Test", "com.ulvo.camera.SupVersion=4.2",
                 "com.ulvo.camera.CameraSerialNumber=K2", "com.ulvo.camera.CameraIndex=A",
                 "com.ulvo.camera.CameraClipName=A001"})
            arguments << QStringLiteral("-metadata") << QString::fromLatin1(item);
        arguments << QStringLiteral("-movflags")
                  << (moovFirst ? QStringLiteral("+faststart+use_metadata_tags") : QStringLiteral("use_metadata_tags"));
    }
    arguments << path;
    run(QStringLiteral("ffmpeg"), arguments);
}

// One file (or folder) the viewer must refuse: how to make it and the sentence the viewer area shows.
struct Refusal {
    const char* name;
    const char* fileName;
    bool needsFfmpeg;
    std::function<void(const QString& path)> make;
    const char* reason; // after "“<file>” cannot be shown: "
};

std::vector<Refusal> refusals()
{
    const QString mxfsynth = QString::fromUtf8(BuildPaths::mxfsynth());
    return {
        {"FfmpegProResMov", "ffmpeg prores.mov", true, [](const QString& path) { makeMovie(path, false, true, false); },
            "it is not a camera clip: its camera metadata is missing"},
        {"CameraMovWithoutTimecode", "A001 no timecode.mov", true,
            [](const QString& path) { makeMovie(path, true, false, false); },
            "it is not a camera clip: it has no timecode track"},
        {"ProResMxfWithoutCameraMetadata", "prores.mxf", false,
            [mxfsynth](const QString& path) {
                run(mxfsynth, {QStringLiteral("--picture"), QStringLiteral("prores"), QStringLiteral("--frames"),
                                  QStringLiteral("5"), path});
            },
            "it is not a camera clip: the camera's clip sub-descriptor is missing"},
        {"ZeroByteMxf", "empty.mxf", false, [](const QString& path) { writeBytes(path, {}); },
            "it is damaged or not a clip"},
        {"TextNamedMov", "notes.mov", false,
            [](const QString& path) { writeBytes(path, "These are the notes of day 3, not a movie.\n"); },
            "it is damaged or not a QuickTime movie: no tracks were found"},
        {"RandomBytesNamedQrv", "noise.qrv", false,
            [](const QString& path) {
                QByteArray noise(2 * 1024 * 1024, Qt::Uninitialized);
                QRandomGenerator generator(75);
                generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
                writeBytes(path, noise);
            },
            "it is damaged or not a clip"},
        {"CameraMovCutBeforeMoov", "A001 cut.mov", true,
            [](const QString& path) {
                makeMovie(path, true, true, false);
                const QByteArray bytes = readBytes(path);
                const auto atoms = topAtoms(bytes);
                const TopAtom* moov = findAtom(atoms, "moov");
                ASSERT_NE(moov, nullptr);
                writeBytes(path, bytes.left(moov->offset));
            },
            "it is damaged or not a QuickTime movie: no tracks were found"},
        {"CameraMovMoovFirstCutInMdat", "A001 moov first cut.mov", true,
            [](const QString& path) {
                makeMovie(path, true, true, true);
                const QByteArray bytes = readBytes(path);
                const auto atoms = topAtoms(bytes);
                const TopAtom* moov = findAtom(atoms, "moov");
                const TopAtom* mdat = findAtom(atoms, "mdat");
                ASSERT_TRUE(moov != nullptr && mdat != nullptr);
                ASSERT_LT(moov->offset, mdat->offset);
                writeBytes(path, bytes.left(mdat->offset + mdat->size / 2));
            },
            "it is damaged: the file is cut short"},
        {"MxfWithItsFirst64KiBOverwritten", "A001 overwritten.mxf", false,
            [mxfsynth](const QString& path) {
                run(mxfsynth, {QStringLiteral("--picture"), QStringLiteral("prores"), QStringLiteral("--frames"),
                                  QStringLiteral("25"), QStringLiteral("--camera-metadata"), path});
                QByteArray bytes = readBytes(path);
                ASSERT_GT(bytes.size(), 65536);
                bytes.replace(0, 65536, QByteArray(65536, '\x5a'));
                writeBytes(path, bytes);
            },
            "it is damaged or not a clip"},
        {"FolderOfTenThousandEmptyQrvFiles", "empty frames/A001C001.0000001.qrv", false,
            [](const QString& path) {
                const QDir folder = QFileInfo(path).dir();
                for (int frame = 1; frame <= 10000; ++frame)
                    writeBytes(folder.filePath(QStringLiteral("A001C001.%1.qrv").arg(frame, 7, 10, QLatin1Char('0'))), {});
            },
            "it is damaged or not a clip"},
    };
}

// The application as main builds it, on the Xvfb display with lavapipe, with the default clip shown.
class UnopenableClipTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.build(AppTestSupport::ShownApplication::Look::Plain));
        clips = builder->findChild<ClipManager*>();
        viewer = builder->findChild<ViewerManager*>();
        ASSERT_TRUE(clips != nullptr && viewer != nullptr);
        ASSERT_TRUE(app.show(1280, 800));
        ASSERT_TRUE(showDefaultClip());
    }

    void TearDown() override
    {
        EXPECT_EQ(app.end(), 0);
    }

    QString timecodeText() const { return viewer->playbackPresenter()->timecode()->text(); }
    QString rateText() const { return viewer->playbackPresenter()->currentFrameRateWidget()->text(); }

    // The default clip active again with its frame 0 shown: its timecode is on the label.
    bool showDefaultClip()
    {
        clips->onClipSelectionChanged(AppPaths::defaultClipPath());
        return waitUntil([&] { return viewer->viewerMessage().isEmpty() && timecodeText() != kNoClipTimecode; });
    }

    TestHome home;
    AppTestSupport::ShownApplication app;
    std::unique_ptr<DalvMainWindow>& window = app.window;
    std::unique_ptr<ApplicationBuilder>& builder = app.builder;
    ClipManager* clips = nullptr;
    ViewerManager* viewer = nullptr;
};

TEST_F(UnopenableClipTest, EachRefusalIsToldInTheViewerAreaAndLeavesTheFileAsItWas)
{
    const QString root = home.root() + QStringLiteral("/T\u00e5g \u00f6ver \u00e4ngen");
    for (const Refusal& refusal : refusals()) {
        SCOPED_TRACE(refusal.name);
        if (refusal.needsFfmpeg && !haveFfmpeg()) {
            ADD_FAILURE() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
            continue;
        }
        QString path = root + QLatin1Char('/') + QString::fromUtf8(refusal.name) + QLatin1Char('/')
            + QString::fromUtf8(refusal.fileName);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        refusal.make(path);
        if (testing::Test::HasFatalFailure())
            return;
        // A frame file stands for its sequence, as the file browser passes it on.
        if (FileSequence::isFrameFile(path.toStdString()))
            path = QString::fromStdString(FileSequence::toFramePattern(path.toStdString()));
        const QString touched = QFileInfo(path).isFile() ? path : QFileInfo(path).path();
        const QByteArray before = fingerprint(touched);

        ASSERT_TRUE(showDefaultClip()) << "the default clip did not come back";
        clips->onClipSelectionChanged(path);
        ASSERT_TRUE(waitUntil([&] { return !viewer->viewerMessage().isEmpty(); })) << "no message";

        // A sequence refused before its range was learnt is named by its frame-number pattern: its folder
        // is not listed on the GUI thread (it may be on a share that stalls).
        const QString shownName
            = QFileInfo(path).fileName().replace(QLatin1String("%07d"), QLatin1String("#######"));
        const QString expected = QStringLiteral("\u201c%1\u201d cannot be shown: %2.")
                                     .arg(shownName, QString::fromUtf8(refusal.reason));
        EXPECT_EQ(viewer->viewerMessage().toStdString(), expected.toStdString());
        // Where the picture would be, not in the strip below it.
        const auto* message = window->findChild<QLabel*>(QStringLiteral("ViewerMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->isVisible());
        EXPECT_EQ(message->text().toStdString(), expected.toStdString());
        EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("CentralMainViewer"))->isVisible());
        EXPECT_FALSE(viewer->clipInfoWidget()->texts().join(' ').contains(QStringLiteral("cannot be shown")));
        EXPECT_EQ(timecodeText().toStdString(), kNoClipTimecode.toStdString());
        EXPECT_EQ(fingerprint(touched), before);
    }
}

// A refusal shows no picture (its sentence stands where the picture was): the clip shown before keeps no
// file open, so the card it is on can be unmounted, as after a copy the card is ejected.
TEST_F(UnopenableClipTest, ARefusalLetsTheCardOfTheClipBeforeBeUnmounted)
{
    // No space in the paths: the share mounts on plain paths only.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/dalvcard-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("card"))));
    run(QString::fromUtf8(BuildPaths::mxfsynth()),
        {QStringLiteral("--picture"), QStringLiteral("prores"), QStringLiteral("--frames"), QStringLiteral("5"),
            QStringLiteral("--camera-metadata"), root.filePath(QStringLiteral("card/A001.mxf"))});
    if (testing::Test::HasFatalFailure())
        return;
    StallingShare card(root.filePath(QStringLiteral("card")), root.filePath(QStringLiteral("mounted")));
    if (!card.ok())
        GTEST_SKIP() << card.why().toStdString();
    const QString clip = card.mountPoint() + QStringLiteral("/A001.mxf");
    clips->onClipSelectionChanged(clip);
    ASSERT_TRUE(waitUntil([&] {
        const auto& source = clips->cachingClipSource();
        return source && QString::fromStdString(std::string(source->getPath())) == clip
            && viewer->viewerMessage().isEmpty() && timecodeText() != kNoClipTimecode;
    })) << viewer->viewerMessage().toStdString();
    QString why;
    ASSERT_FALSE(card.unmount(&why)) << "the clip shown holds no file";

    const QString refused = home.root() + QStringLiteral("/empty.mxf");
    writeBytes(refused, {});
    clips->onClipSelectionChanged(refused);
    ASSERT_TRUE(waitUntil([&] { return !viewer->viewerMessage().isEmpty(); }));
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("CentralMainViewer"))->isVisible());
    EXPECT_TRUE(waitUntil([&] { return card.unmount(&why); })) << why.toStdString();
    // The clip shown before comes back once chosen.
    EXPECT_TRUE(showDefaultClip());
}

// Played clip, then a refusal: no rate of the clip before stays on show.
TEST_F(UnopenableClipTest, TheRateOfTheClipBeforeIsCleared)
{
    viewer->playbackModel()->setPlayerState(PlayerEnums::PLAY);
    ASSERT_TRUE(waitUntil([&] { return rateText() != QStringLiteral("0"); })) << rateText().toStdString();
    viewer->playbackModel()->setPlayerState(PlayerEnums::STOP);
    const QString path = home.root() + QStringLiteral("/empty.mxf");
    writeBytes(path, {});
    clips->onClipSelectionChanged(path);
    ASSERT_TRUE(waitUntil([&] { return !viewer->viewerMessage().isEmpty(); }));
    EXPECT_EQ(rateText().toStdString(), "0");
    EXPECT_EQ(timecodeText().toStdString(), kNoClipTimecode.toStdString());
    // The next good clip takes the message away.
    ASSERT_TRUE(showDefaultClip());
    EXPECT_FALSE(viewer->clipInfoWidget()->texts().join(' ').contains(QStringLiteral("cannot be shown")));
    EXPECT_FALSE(window->findChild<QLabel*>(QStringLiteral("ViewerMessage"))->isVisible());
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("CentralMainViewer"))->isVisible());
}

// Frame files deleted while the clip plays: the frame that can no longer be read is told, nothing ends.
TEST_F(UnopenableClipTest, AFrameThatCanNoLongerBeReadIsTold)
{
    // No frame cache: every frame is read from its file.
    clips->setFrameCacheSizeGiB(0);
    DalvTools::QrvFrameDescription description;
    description.width = 256;
    description.height = 128;
    const QString folder = home.root() + QStringLiteral("/T\u00e5g \u00f6ver \u00e4ngen/deleted");
    ASSERT_TRUE(QDir().mkpath(folder));
    DalvTools::writeClip(folder.toStdString(), description, 48);
    const std::string first = (folder + QLatin1Char('/')).toStdString() + DalvTools::frameFileName(description, 0);
    const QString path = QString::fromStdString(FileSequence::toFramePattern(first));
    int shown = 0;
    // The count lives in this body, the viewer until TearDown's event loop has run: the connection and the
    // calls still queued go with this receiver, before the count does.
    QObject counting;
    QObject::connect(viewer, &ViewerManager::frameDisplayed, &counting, [&] { ++shown; }, Qt::QueuedConnection);
    clips->onClipSelectionChanged(path);
    ASSERT_TRUE(waitUntil([&] {
        const auto& source = clips->cachingClipSource();
        return source && QString::fromStdString(std::string(source->getPath())) == path;
    })) << viewer->viewerMessage().toStdString();
    shown = 0;
    ASSERT_TRUE(waitUntil([&] { return shown > 0; }));

    viewer->playbackModel()->setPlayerState(PlayerEnums::PLAY);
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        ASSERT_TRUE(QFile::remove(QDir(folder).filePath(name)));
    ASSERT_TRUE(waitUntil([&] { return !viewer->viewerMessage().isEmpty(); })) << "no message";
    viewer->playbackModel()->setPlayerState(PlayerEnums::STOP);
    const QString expected = QStringLiteral("A frame of \u201cA001C002_230101_A1B2.[0000000-0000047].qrv\u201d can no "
                                            "longer be read: the file cannot be read "
                                            "(No such file or directory).");
    EXPECT_EQ(viewer->viewerMessage().toStdString(), expected.toStdString());
    EXPECT_EQ(viewer->clipInfoWidget()->texts(), QStringList{expected});
}

} // namespace unopenable_clip
