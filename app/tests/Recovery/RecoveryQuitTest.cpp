// Quitting the whole application while recoveries run: each run is a process of its own (this program,
// started again in its child role), so what the process leaves on disk is looked at after it has ended.
#include "ClipSynth.h"
#include "BuildPaths.h"
#include "Core/ApplicationMain.h"
#include "Core/Rendering/RenderEngine.h"
#include "DalvLib/MxfInitializer.h"
#include "Core/Clip/IClipInfo.h"
#include "Managers/ClipManager.h"
#include "Managers/IApplicationBuilder.h"
#include "Managers/MetadataManager.h"
#include "Managers/RecoveryManager.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "StallingShare.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sched.h>
#include <unistd.h>

namespace {

// The child's orders, in its environment.
constexpr char kFolderVariable[] = "DALV_QUIT_TEST_FOLDER";
constexpr char kClipsVariable[] = "DALV_QUIT_TEST_CLIPS";   // clip file names, comma separated
constexpr char kEndVariable[] = "DALV_QUIT_TEST_END";       // quit, close, sigterm, hold or list
// Set: a clip that is not there is recovered too, and the end comes only while its notice box is open.
constexpr char kNoticeVariable[] = "DALV_QUIT_TEST_NOTICE";
constexpr char kThreadsVariable[] = "DALV_QUIT_TEST_THREADS"; // the recovery pool's threads
constexpr char kViewVariable[] = "DALV_QUIT_TEST_VIEW";     // the clip shown first (end "ordered")

constexpr int kChildMs = 180000;
// Frames of a recording; on the slow share a job writes a few dozen a second, so it is still writing when
// the quit comes.
constexpr int kFrames = 1500;
// Each call on the slow share waits this long.
constexpr int kShareDelayMs = 10;

QString outputOf(const QString& clip)
{
    const QFileInfo info(clip);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_recovered.mxf");
}

QString partialOf(const QString& clip)
{
    const QFileInfo info(clip);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_recovered_partial.mxf");
}

// The hidden files of recoveries in the folder.
QStringList hiddenRecoveryFiles(const QString& folder)
{
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name.startsWith(QLatin1Char('.')) && name.contains(QStringLiteral("_recovered")))
            found << name;
    return found;
}

// ---- The child: the application with recoveries of the clips, ended as told ------------------------

// Shows the view clip, and once it is shown recovers the clips; the first job to write a frame is paused,
// and READY is said once it is and the metadata scan of the clip shown has started. Then lines on its input:
// "resume" resumes the jobs, "close" closes the main window.
void viewThenRecover(const IApplicationBuilder& builder, const QString& folder, const QStringList& clips,
                     QElapsedTimer& quitting)
{
    auto* clipManager = builder.findChild<ClipManager*>();
    auto* metadata = builder.findChild<MetadataManager*>();
    auto* manager = builder.findChild<RecoveryManager*>();
    auto* engine = builder.findChild<RenderEngine*>();
    if (!clipManager || !metadata) {
        std::fprintf(stderr, "no clip or metadata manager\n");
        QCoreApplication::exit(3);
        return;
    }
    const QString shown = QDir(folder).filePath(qEnvironmentVariable(kViewVariable));
    auto requested = std::make_shared<bool>(false);
    auto paused = std::make_shared<QString>();
    auto pausing = std::make_shared<bool>(false);
    auto scanned = std::make_shared<bool>(false);
    QObject::connect(clipManager, &ClipManager::activeClipInfoChanged, qApp, [=](const IClipInfo* info) {
        if (info == nullptr || *requested)
            return;
        *requested = true;
        std::printf("SHOWN\n");
        std::fflush(stdout);
        for (const QString& clip : clips) {
            const QString path = QDir(folder).filePath(clip);
            manager->onClipToRecoverRequested(path, outputOf(path));
        }
    });
    QObject::connect(engine, &RenderEngine::renderJobUpdated, qApp, [=](const RenderEngine::RenderJob& job) {
        if (job.status == 1 && !*pausing) {
            *pausing = true;
            engine->pause(job.outputPath);
        } else if (job.status == 2 && paused->isEmpty()) {
            *paused = job.outputPath;
        }
    });
    auto* ready = new QTimer(qApp);
    QObject::connect(ready, &QTimer::timeout, qApp, [ready, paused, scanned, metadata] {
        *scanned = *scanned || metadata->isScanning();
        if (paused->isEmpty() || !*scanned)
            return;
        ready->stop();
        std::printf("READY\n");
        std::fflush(stdout);
    });
    ready->start(5);
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    QObject::connect(input, &QSocketNotifier::activated, qApp, [input, engine, &quitting] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            input->setEnabled(false);
            return;
        }
        for (const QByteArray& order : QByteArray(line, static_cast<int>(n)).split('\n')) {
            if (order.trimmed() == "resume") {
                engine->resumeAll();
            } else if (order.trimmed() == "close") {
                quitting.start();
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (widget->objectName() == QLatin1String("DalvMainWindow")) {
                        widget->close();
                        return;
                    }
                std::fprintf(stderr, "no main window\n");
            }
        }
    });
    clipManager->onClipSelectionChanged(shown);
}

// The threads of this process below normal weight (a nice above 0, or a batch or idle policy): "<name> <nice>
// <policy>" each, after a space.
QString lightThreads()
{
    QString light;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + tid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // After the name: state is field 3, nice 19 and policy 41 of the whole line.
        const QList<QByteArray> fields = line.mid(close + 2).simplified().split(' ');
        if (fields.size() < 39)
            continue;
        const int nice = fields[16].toInt();
        const int policy = fields[38].toInt();
        if (nice > 0 || policy == SCHED_BATCH || policy == SCHED_IDLE)
            light += QStringLiteral(" %1 %2 %3").arg(QString::fromUtf8(line.mid(open + 1, close - open - 1))).arg(nice).arg(policy);
    }
    return light;
}

void runChild()
{
    const QString folder = qEnvironmentVariable(kFolderVariable);
    const QStringList clips = qEnvironmentVariable(kClipsVariable).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString end = qEnvironmentVariable(kEndVariable);
    const int threads = qEnvironmentVariableIntValue(kThreadsVariable);
    const bool notice = qEnvironmentVariableIsSet(kNoticeVariable);

    RecoveryManager* manager = nullptr;
    RenderEngine* engine = nullptr;
    const IApplicationBuilder* builder = nullptr;
    QElapsedTimer quitting;
    DalvQt::StartupHooks hooks;
    hooks.onComposed = [&](const IApplicationBuilder& composed) {
        builder = &composed;
        manager = composed.findChild<RecoveryManager*>();
        engine = composed.findChild<RenderEngine*>();
    };
    hooks.showFatalError = [](const std::string& message) { std::fprintf(stderr, "FATAL %s\n", message.c_str()); };
    hooks.onEventLoopStarted = [&] {
        if (end == QLatin1String("list")) {
            // A new start: the home tree lists the folder; it ends once nothing hidden is left, or gives up.
            auto* poll = new QTimer(qApp);
            auto* deadline = new QDeadlineTimer(60000);
            QObject::connect(poll, &QTimer::timeout, qApp, [folder, deadline] {
                if (hiddenRecoveryFiles(folder).isEmpty() || deadline->hasExpired()) {
                    delete deadline;
                    QCoreApplication::quit();
                }
            });
            poll->start(50);
            return;
        }
        if (!manager || !engine || !builder) {
            std::fprintf(stderr, "no recovery manager or engine\n");
            QCoreApplication::exit(3);
            return;
        }
        if (threads > 0)
            engine->jobPool()->setMaxThreadCount(threads);
        if (end == QLatin1String("ordered")) {
            viewThenRecover(*builder, folder, clips, quitting);
            return;
        }
        // hold: every job is paused once it wrote a frame, and the child says so when all are. Otherwise the
        // first job to write is paused (it keeps its thread), and once every thread's job has written and the
        // pause is honoured the application is ended at once: the others run, and the jobs past them wait
        // for a thread.
        const bool hold = end == QLatin1String("hold");
        const int total = static_cast<int>(clips.size());
        const int writers = hold || total == 1 ? total : std::min(total, threads);
        auto wrote = std::make_shared<QSet<QString>>();
        auto paused = std::make_shared<QSet<QString>>();
        auto done = std::make_shared<bool>(false);
        const auto endNow = [end, &quitting] {
            std::printf("QUITTING\n");
            std::fflush(stdout);
            quitting.start();
            if (end == QLatin1String("sigterm")) {
                ::kill(::getpid(), SIGTERM);
                return;
            }
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (end == QLatin1String("close") && widget->objectName() == QLatin1String("DalvMainWindow")) {
                    widget->close();
                    return;
                }
                if (auto* quit = widget->findChild<QAction*>(QStringLiteral("QuitAction")); quit && end == QLatin1String("quit")) {
                    quit->trigger();
                    return;
                }
            }
            std::fprintf(stderr, "no Quit action or main window\n");
        };
        // With a notice: the end comes from inside the open box's own event loop, as a user's or the
        // system's would.
        auto* noticeOpen = new QTimer(qApp);
        QObject::connect(noticeOpen, &QTimer::timeout, qApp, [noticeOpen, endNow] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (qobject_cast<CustomMessageBox*>(widget) != nullptr && widget->isVisible()) {
                    noticeOpen->stop();
                    std::printf("NOTICE OPEN\n");
                    endNow();
                    return;
                }
        });
        QObject::connect(engine, &RenderEngine::renderJobUpdated, qApp, [=, &quitting](const RenderEngine::RenderJob& job) {
            if (*done)
                return;
            if (job.status == 1 && !wrote->contains(job.outputPath)) {
                wrote->insert(job.outputPath);
                if (hold || (total > 1 && wrote->size() == 1))
                    engine->pause(job.outputPath);
            } else if (job.status == 2 && wrote->contains(job.outputPath)) {
                paused->insert(job.outputPath);
            }
            const int pausesWanted = hold ? total : (total > 1 ? 1 : 0);
            if (wrote->size() < writers || paused->size() < pausesWanted)
                return;
            *done = true;
            if (hold) {
                std::printf("HELD\n");
                std::fflush(stdout);
                return;
            }
            if (!notice) {
                endNow();
                return;
            }
            const QString missing = QDir(folder).filePath(QStringLiteral("Missing.mxf"));
            manager->onClipToRecoverRequested(missing, outputOf(missing));
            noticeOpen->start(10);
        });
        for (const QString& clip : clips) {
            const QString path = QDir(folder).filePath(clip);
            manager->onClipToRecoverRequested(path, outputOf(path));
        }
    };
    char name[] = "UlvoDalvrenViewer";
    char* argv[] = {name, nullptr};
    const int result = DalvQt::runApplication(1, argv, hooks);
    std::printf("QUIT_MS %lld\n", quitting.isValid() ? static_cast<long long>(quitting.elapsed()) : -1LL);
    // The threads left to the process's end that weigh less than the others: the last of them to end frees
    // the process's memory, which at nice 19 took seconds on a busy machine.
    DalvQt::endGpuInstance();
    std::printf("LIGHT THREADS:%s\n", qPrintable(lightThreads()));
    std::fflush(stdout);
    // As main ends: no static destructors (the sound engine's would race its own thread), the status the
    // application's.
    DalvQt::endProcess(result);
}

TEST(RecoveryQuitChild, Run)
{
    if (!qEnvironmentVariableIsSet(kFolderVariable))
        GTEST_SKIP() << "Runs only as the child of the quit tests.";
    runChild();
}

// ---- The parent ---------------------------------------------------------------------------------------

struct Recording {
    QString path;
    QStringList pictureMd5; // as the generator wrote them, in order
};

// A recording cut before its footer, with the MD5 of each picture the generator wrote.
Recording cutRecording(const QString& path, std::uint64_t seed)
{
    DalvTools::SynthOptions o;
    o.picture = DalvTools::SynthPicture::Vrx;
    o.width = 64;
    o.height = 32;
    o.frames = kFrames;
    o.layout = 3;
    o.partitionSeconds = 1;
    o.audioStreams = 0;
    o.finalise = false;
    o.seed = seed;
    o.distinctPictures = 25;
    o.cameraMetadata = true;
    o.timestamp = {0x07, 0xEA, 12, 15, 10, 20, 30, 0};
    Recording recording{path, {}};
    const DalvLib::MxfInitializer library;
    DalvTools::FileSink sink(path.toStdString());
    DalvTools::writeSyntheticClip(o, sink, [&](const DalvTools::SynthFrame& f) {
        recording.pictureMd5 << QString::fromLatin1(
            QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(f.picture), static_cast<qsizetype>(f.pictureBytes)),
                                     QCryptographicHash::Md5)
                .toHex());
    });
    sink.close();
    return recording;
}

struct Child {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    qint64 quitMs = -1;
};

class RecoveryQuitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        folder = home.path();
    }

    QProcessEnvironment environment(const QStringList& clips, const char* end, int threads) const
    {
        return environment(clips, end, threads, {});
    }

    QProcessEnvironment environment(const QStringList& clips, const char* end, int threads, const QString& view) const
    {
        return environment(clips, end, threads, view, false);
    }

    QProcessEnvironment environment(const QStringList& clips, const char* end, int threads, const QString& view,
                                    bool notice) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QString::fromLatin1(kFolderVariable), folder);
        env.insert(QString::fromLatin1(kClipsVariable), clips.join(QLatin1Char(',')));
        env.insert(QString::fromLatin1(kEndVariable), QString::fromLatin1(end));
        env.insert(QString::fromLatin1(kThreadsVariable), QString::number(threads));
        if (!view.isEmpty())
            env.insert(QString::fromLatin1(kViewVariable), view);
        if (notice)
            env.insert(QString::fromLatin1(kNoticeVariable), QStringLiteral("1"));
        return env;
    }

    void start(QProcess& process, const QStringList& clips, const char* end, int threads, const QString& view = {},
               bool notice = false) const
    {
        process.setProcessEnvironment(environment(clips, end, threads, view, notice));
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setReadChannel(QProcess::StandardOutput);
        process.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                      {QStringLiteral("--gtest_filter=RecoveryQuitChild.Run")});
    }

    static Child finish(QProcess& process)
    {
        Child child;
        if (!process.waitForFinished(kChildMs)) {
            process.kill();
            process.waitForFinished();
        }
        child.status = process.exitStatus();
        child.exitCode = process.exitCode();
        child.out = process.readAllStandardOutput();
        const qsizetype at = child.out.indexOf("QUIT_MS ");
        if (at >= 0)
            child.quitMs = child.out.mid(at + 8).split('\n').first().trimmed().toLongLong();
        std::fputs(process.readAllStandardError().right(4000).constData(), stderr);
        return child;
    }

    Child run(const QStringList& clips, const char* end, int threads, bool notice = false)
    {
        QProcess process;
        start(process, clips, end, threads, {}, notice);
        if (!process.waitForStarted(30000))
            return {};
        return finish(process);
    }

    // The recordings, written in `at` (the folder looked at after the run).
    QStringList makeRecordings(int count, const QString& at)
    {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("C%1.mxf").arg(i + 1, 3, 10, QLatin1Char('0'));
            recordings.push_back(cutRecording(QDir(at).filePath(name), static_cast<std::uint64_t>(i + 1)));
            names << name;
        }
        return names;
    }

    QTemporaryDir home{qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()) + QStringLiteral("/dalvquit-XXXXXX")};
    QString folder;
    std::vector<Recording> recordings;
};

// The MD5 of each picture packet as ffprobe reads the file.
QStringList probedPictureMd5(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                   QStringLiteral("-show_packets"), QStringLiteral("-show_data_hash"), QStringLiteral("MD5"),
                   QStringLiteral("-show_entries"), QStringLiteral("packet=data_hash"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), path});
    if (!ffprobe.waitForFinished(120000) || ffprobe.exitCode() != 0)
        return {QStringLiteral("ffprobe failed: ") + QString::fromUtf8(ffprobe.readAllStandardError())};
    QStringList hashes;
    for (const QByteArray& line : ffprobe.readAllStandardOutput().split('\n')) {
        const QByteArray value = line.trimmed();
        if (value.startsWith("MD5:"))
            hashes << QString::fromLatin1(value.mid(4));
    }
    return hashes;
}

QString mxfdumpStatus(const QString& path)
{
    QProcess dump;
    dump.start(QString::fromUtf8(BuildPaths::mxfdump()), {path});
    if (!dump.waitForFinished(60000))
        return QStringLiteral("mxfdump did not end");
    for (const QByteArray& line : dump.readAllStandardOutput().split('\n'))
        if (line.startsWith("status "))
            return QString::fromLatin1(line);
    return QStringLiteral("no status: ") + QString::fromUtf8(dump.readAllStandardError());
}

struct QuitCase {
    const char* name;
    int recordings;
    int threads; // of the recovery pool
    int writers; // the jobs that write before the end; the others wait for a thread
    const char* end;
    bool notice = false; // the end comes while a notice box is open
};

class RecoveryQuitCaseTest : public RecoveryQuitTest, public ::testing::WithParamInterface<QuitCase> {};

// Ended while jobs run (the first of several paused) and one waits for a thread: the process ends with status 0
// within seconds, every job that wrote keeps its frames as the partial (a closed clip holding the
// recording's first pictures, in order), the waiting one leaves nothing, and nothing hidden is left. So too
// when a notice box is open as the end comes: the end then runs inside the box's own event loop.
TEST_P(RecoveryQuitCaseTest, KeepsWhatWasRecoveredAndLeavesNothingHidden)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffprobe is not installed (scripts/install-deps.sh installs ffmpeg)";
    const QuitCase& c = GetParam();
    // The recordings on a share that answers slowly, as a card reader or a network share does: the child
    // reads and writes them there.
    const QString card = home.path() + QStringLiteral("/card");
    ASSERT_TRUE(QDir().mkpath(card));
    const QStringList names = makeRecordings(c.recordings, card);
    StallingShare share(card, home.path() + QStringLiteral("/share"));
    if (!share.ok())
        GTEST_SKIP() << "No FUSE share: " << share.why().toStdString();
    share.setDelay(kShareDelayMs);
    folder = share.mountPoint();
    const Child child = run(names, c.end, c.threads, c.notice);
    share.setDelay(0);
    folder = card;
    EXPECT_EQ(child.status, QProcess::NormalExit) << child.out.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.out.toStdString();
    ASSERT_TRUE(child.out.contains("QUITTING")) << child.out.toStdString();
    EXPECT_EQ(child.out.contains("NOTICE OPEN"), c.notice) << child.out.toStdString();
    std::printf("%s: quit took %lld ms\n", c.name, static_cast<long long>(child.quitMs));
    EXPECT_GE(child.quitMs, 0);

    EXPECT_EQ(hiddenRecoveryFiles(folder).join(QLatin1Char(' ')).toStdString(), "");
    int kept = 0;
    int finished = 0;
    for (const Recording& recording : recordings) {
        const QString clip = recording.path;
        // Small frames come through the share many to a read: a job may end before the quit comes, and its
        // clip is then whole.
        if (QFileInfo::exists(outputOf(clip))) {
            ++finished;
            EXPECT_FALSE(QFileInfo::exists(partialOf(clip))) << clip.toStdString();
            EXPECT_EQ(probedPictureMd5(outputOf(clip)), recording.pictureMd5) << clip.toStdString();
            continue;
        }
        const QString partial = partialOf(clip);
        if (!QFileInfo::exists(partial))
            continue;
        ++kept;
        EXPECT_EQ(mxfdumpStatus(partial), QStringLiteral("status 0")) << partial.toStdString();
        const QStringList frames = probedPictureMd5(partial);
        ASSERT_FALSE(frames.isEmpty()) << partial.toStdString();
        std::printf("%s: %lld frames kept\n", qPrintable(QFileInfo(partial).fileName()), static_cast<long long>(frames.size()));
        ASSERT_LT(frames.size(), recording.pictureMd5.size()) << partial.toStdString();
        EXPECT_EQ(frames, recording.pictureMd5.mid(0, frames.size())) << partial.toStdString();
    }
    // Every job that wrote kept its frames; the waiting ones left nothing (unless a job ended early and a
    // waiting one got its thread); the quit came while at least one job ran.
    if (finished == 0) {
        EXPECT_EQ(kept, c.writers) << child.out.toStdString();
    } else {
        EXPECT_GE(kept, 1) << child.out.toStdString();
        EXPECT_LE(kept + finished, static_cast<int>(recordings.size())) << child.out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, RecoveryQuitCaseTest,
    ::testing::Values(QuitCase{"quit, one job", 1, 4, 1, "quit"}, QuitCase{"SIGTERM, one job", 1, 4, 1, "sigterm"},
                      QuitCase{"quit, four jobs running, one paused, one waiting", 6, 5, 5, "quit"},
                      QuitCase{"SIGTERM, four jobs running, one paused, one waiting", 6, 5, 5, "sigterm"},
                      QuitCase{"quit with a notice open", 1, 4, 1, "quit", true},
                      QuitCase{"window closed with a notice open", 1, 4, 1, "close", true},
                      QuitCase{"SIGTERM with a notice open", 1, 4, 1, "sigterm", true}),
    [](const ::testing::TestParamInfo<QuitCase>& info) {
        return std::string(info.param.end) + "_" + std::to_string(info.param.recordings)
            + (info.param.notice ? "_notice" : "");
    });

// A process killed mid-recovery leaves its hidden files; the next start lists the folder (the home tree)
// and they are gone, while the recording stays as it was.
TEST_F(RecoveryQuitTest, WhatAKilledProcessLeftGoesAtTheNextStart)
{
    const QStringList names = makeRecordings(2, folder);
    QByteArray before;
    {
        QFile file(recordings[0].path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        before = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }
    QProcess process;
    start(process, names, "hold", 4);
    ASSERT_TRUE(process.waitForStarted(30000));
    QByteArray out;
    const QDeadlineTimer deadline(kChildMs);
    while (!out.contains("HELD") && process.state() == QProcess::Running && !deadline.hasExpired()) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("HELD")) << out.toStdString();
    process.kill();
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitStatus(), QProcess::CrashExit);
    // What the killed jobs left: each one's file and its writer's, which holds the frames written.
    const QStringList left = hiddenRecoveryFiles(folder);
    ASSERT_EQ(left.size(), 4) << left.join(QLatin1Char(' ')).toStdString();

    const Child next = run({}, "list", 0);
    EXPECT_EQ(next.status, QProcess::NormalExit);
    EXPECT_EQ(next.exitCode, 0) << next.out.toStdString();
    EXPECT_EQ(hiddenRecoveryFiles(folder).join(QLatin1Char(' ')).toStdString(), "");
    for (const Recording& recording : recordings) {
        EXPECT_FALSE(QFileInfo::exists(partialOf(recording.path)));
        EXPECT_FALSE(QFileInfo::exists(outputOf(recording.path)));
    }
    QFile file(recordings[0].path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), before);
}

} // namespace

namespace {

// A share that stops answering while two jobs use it: SIGTERM ends the application's run after the jobs'
// bounded wait, not when the share answers again, and the process's status is 0.
TEST_F(RecoveryQuitTest, AStalledShareHoldsTheQuitOnlyABoundedTime)
{
    const QString card = home.path() + QStringLiteral("/card");
    ASSERT_TRUE(QDir().mkpath(card));
    const QStringList names = makeRecordings(2, card);
    StallingShare share(card, home.path() + QStringLiteral("/share"));
    if (!share.ok())
        GTEST_SKIP() << "No FUSE share: " << share.why().toStdString();
    share.setDelay(kShareDelayMs);
    folder = share.mountPoint();
    QProcess process;
    start(process, names, "hold", 4);
    ASSERT_TRUE(process.waitForStarted(30000));
    QByteArray out;
    const QDeadlineTimer deadline(kChildMs);
    while (!out.contains("HELD") && process.state() == QProcess::Running && !deadline.hasExpired()) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("HELD")) << out.toStdString();
    // Longer than the test waits: only the bound can end the quit.
    share.setDelay(kChildMs * 2);
    QElapsedTimer took;
    took.start();
    process.terminate();
    // The application's run has ended once the child says how long its quit took (a process whose thread
    // waits inside a call the share took on is reaped by the kernel only when the share answers).
    while (!out.contains("QUIT_MS") && process.state() == QProcess::Running && took.elapsed() < kChildMs) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
    }
    const qint64 ms = took.elapsed();
    share.setDelay(0);
    EXPECT_TRUE(out.contains("QUIT_MS")) << "the quit waited for the share";
    std::printf("quit with a stalled share took %lld ms\n", static_cast<long long>(ms));
    ASSERT_TRUE(process.waitForFinished(kChildMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().right(4000).toStdString();
}

} // namespace

namespace {

// Waits for a line of the child's output; false when the child ended or the time ran out first.
bool waitForLine(QProcess& process, QByteArray& out, const QByteArray& line, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!out.contains(line) && process.state() == QProcess::Running && !deadline.hasExpired()) {
        process.waitForReadyRead(200);
        out += process.readAllStandardOutput();
    }
    return out.contains(line);
}

// Each thread of the process: its id, name, state and the kernel function it waits in.
QString threadWaits(qint64 pid)
{
    QString waits;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto read = [&](const char* name) {
            QFile file(tasks + QLatin1Char('/') + tid + QLatin1Char('/') + QLatin1String(name));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        };
        waits += tid + QLatin1Char(' ') + read("comm") + QLatin1Char(' ') + read("stat").section(QLatin1Char(' '), 2, 2)
            + QLatin1Char(' ') + read("wchan") + QLatin1Char('\n');
    }
    return waits;
}

struct StalledQuit {
    const char* name;
    bool closeWindow; // else SIGTERM
};

class RecoveryQuitStalledTest : public RecoveryQuitTest, public ::testing::WithParamInterface<StalledQuit> {};

// A clip of a share shown, its metadata scan started and its recovery writing beside it, when every call
// on the share stops answering (the job, paused meanwhile, is then resumed into the stall): closing the
// window or SIGTERM ends the process within 3 s with status 0, and the recovery held by the share leaves
// nothing that looks finished (no output; a partial, if one was kept, a closed clip of the recording's
// first pictures).
TEST_P(RecoveryQuitStalledTest, TheProcessEndsInThreeSecondsAndNothingHeldLooksFinished)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffprobe is not installed (scripts/install-deps.sh installs ffmpeg)";
    const QString card = home.path() + QStringLiteral("/card");
    ASSERT_TRUE(QDir().mkpath(card));
    const QStringList names = makeRecordings(1, card);
    StallingShare share(card, home.path() + QStringLiteral("/share"));
    if (!share.ok())
        GTEST_SKIP() << "No FUSE share: " << share.why().toStdString();
    share.setDelay(kShareDelayMs);
    folder = share.mountPoint();
    QProcess process;
    // The clip shown is the one recovered: its job starts from the opened source at once, while the scan
    // of the clip shown still runs.
    start(process, names, "ordered", 4, names[0]);
    ASSERT_TRUE(process.waitForStarted(30000));
    QByteArray out;
    ASSERT_TRUE(waitForLine(process, out, "READY", kChildMs)) << out.toStdString();

    // Longer than the test waits; once a call made after it is waiting, the share holds the child. Every
    // call but a file's close: the kernel closes the files of a process as it ends, after the program is
    // done, and what that waits for is the kernel's and the share's (a read-only file's close asks an NFS
    // server nothing).
    share.clearCalls();
    share.setDelay(kChildMs * 2, {},
        {QStringLiteral("getattr"), QStringLiteral("access"), QStringLiteral("readlink"), QStringLiteral("opendir"),
            QStringLiteral("readdir"), QStringLiteral("mkdir"), QStringLiteral("unlink"), QStringLiteral("rmdir"),
            QStringLiteral("rename"), QStringLiteral("link"), QStringLiteral("chmod"), QStringLiteral("truncate"),
            QStringLiteral("utimens"), QStringLiteral("open"), QStringLiteral("create"), QStringLiteral("read"),
            QStringLiteral("write"), QStringLiteral("statfs"), QStringLiteral("fsync")});
    // The paused job goes on, into the stalled share.
    process.write("resume\n");
    process.waitForBytesWritten(1000);
    const QDeadlineTimer held(30000);
    while (share.calls().isEmpty() && !held.hasExpired())
        QThread::msleep(20);
    ASSERT_FALSE(share.calls().isEmpty()) << "nothing of the child waits on the share";

    QElapsedTimer took;
    took.start();
    if (GetParam().closeWindow) {
        process.write("close\n");
        process.waitForBytesWritten(1000);
    } else {
        process.terminate();
    }
    // Far beyond the bound; what the child's threads wait in is told when it did not end.
    const bool ended = process.waitForFinished(20000);
    const qint64 ms = took.elapsed();
    out += process.readAllStandardOutput();
    const QString waits = ended ? QString() : threadWaits(process.processId());
    const QStringList heldCalls = share.calls();
    share.setDelay(0);
    if (!ended) {
        process.kill();
        process.waitForFinished(30000);
    }
    std::printf("%s: the process was gone after %lld ms\n", GetParam().name, static_cast<long long>(ms));
    std::fputs(process.readAllStandardError().right(4000).constData(), stderr);
    ASSERT_TRUE(ended) << "the process waited for the share:\n" << waits.toStdString();
    EXPECT_LT(ms, 3000) << heldCalls.mid(0, 40).join(QLatin1Char('\n')).toStdString() << "\nThe child said:\n"
                        << out.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << out.toStdString();
    // What ends the process on a busy machine as soon as it does on an idle one.
    EXPECT_TRUE(out.contains("LIGHT THREADS:\n")) << "left to the process's end below normal weight:\n"
                                                  << out.mid(out.indexOf("LIGHT THREADS:")).toStdString();

    folder = card;
    for (const Recording& recording : recordings) {
        EXPECT_FALSE(QFileInfo::exists(outputOf(recording.path))) << recording.path.toStdString();
        const QString partial = partialOf(recording.path);
        if (!QFileInfo::exists(partial))
            continue;
        EXPECT_EQ(mxfdumpStatus(partial), QStringLiteral("status 0")) << partial.toStdString();
        const QStringList frames = probedPictureMd5(partial);
        ASSERT_FALSE(frames.isEmpty()) << partial.toStdString();
        EXPECT_EQ(frames, recording.pictureMd5.mid(0, frames.size())) << partial.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, RecoveryQuitStalledTest,
    ::testing::Values(StalledQuit{"window closed", true}, StalledQuit{"SIGTERM", false}),
    [](const ::testing::TestParamInfo<StalledQuit>& info) { return info.param.closeWindow ? "WindowClosed" : "Sigterm"; });

} // namespace
