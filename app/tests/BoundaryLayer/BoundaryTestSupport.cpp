/*
 * Gives the boundary tests their Qt application, a capture of Qt's messages, in-memory clips,
 * scratch folders and a small LUT file. A path whose file name holds "testclip" goes to a factory
 * that builds a source from sample data. Factory and source report to one process-wide TestClips
 * object, which counts their calls and can hold them at a gate or a stall until a test lets them
 * go. The captured messages are process-wide too, so tests that use either must start from cleared
 * state.
 */
#include "BoundaryTestSupport.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/Look/LookFiles.h"
#include "FakeClipSource.h"
#include "SampleMetadata.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace BoundaryTesting {

namespace {

QMutex gLogLock; // guards gDebugs, gWarnings and gCriticals
QStringList gDebugs;
QStringList gWarnings;
QStringList gCriticals;

// Qt calls the handler on the thread that logs, hence the lock. Info messages match no branch and
// are dropped.
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&gLogLock);
    if (type == QtDebugMsg)
        gDebugs << message;
    else if (type == QtWarningMsg)
        gWarnings << message;
    else if (type == QtCriticalMsg)
        gCriticals << message;
}

// Gives what follows the last slash, so "/a/testclip.mxf" becomes "testclip.mxf"; a path without a
// slash comes back whole.
std::string fileName(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool onApplicationThread()
{
    return QCoreApplication::instance() != nullptr
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

class CountingSource : public DalvLib::Testing::FakeClipSource {
public:
    using FakeClipSource::FakeClipSource;
    bool brokenStatic = false;

    DalvLib::StaticMetadata getStaticMetadata() override
    {
        if (brokenStatic)
            DALV_THROW(INVALID_FORMAT, "no static metadata in " << getPath());
        return FakeClipSource::getStaticMetadata();
    }
    bool stallsReads = false;

    // Counts before it stalls or reads, so a read that is still waiting, or that fails in the base
    // class, is counted as well.
    DalvLib::DynamicMetadata getDynamicMetadata(std::uint64_t frame) override
    {
        TestClips& clips = TestClips::instance();
        ++clips.metadataReads;
        if (onApplicationThread())
            ++clips.guiThreadReads;
        if (stallsReads)
            clips.waitAtStall();
        return FakeClipSource::getDynamicMetadata(frame);
    }
};

class TestClipFactory : public DalvLib::Input::IClipSourceFactory {
public:
    // Looks at the file name alone, so a folder called "testclip" does not make the files in it
    // match.
    bool canHandle(std::string_view path) override { return fileName(path).find("testclip") != std::string::npos; }
    std::unique_ptr<DalvLib::Input::IClipSource> create(std::string_view path) override
    {
        TestClips& clips = TestClips::instance();
        ++clips.opens;
        if (onApplicationThread())
            ++clips.guiThreadOpens;
        // The open is already counted here, so a test can see that it arrived while the gate still
        // holds it.
        clips.waitAtGate();
        const std::string name = fileName(path);
        if (name.find("stalledopen") != std::string::npos)
            clips.waitAtStall();
        if (name.find("throwing") != std::string::npos)
            DALV_THROW(INVALID_FORMAT, "cannot open " << path);
        std::vector<DalvLib::Testing::FakeClipSource::Frame> frames(3);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            frames[i].metadata = DalvLib::Testing::sampleFrames(3)[i];
            // Makes each record's number equal its index, so a test can tell from frameNo which
            // frame it was given.
            frames[i].metadata.frameNo = i;
        }
        auto source = std::make_unique<CountingSource>(std::string(path), DalvLib::Testing::sampleStaticMetadata(),
                                                       std::move(frames));
        // Set after construction, because the inherited constructors know only the base class's
        // arguments.
        source->brokenStatic = name.find("broken") != std::string::npos;
        source->stallsReads = name.find("stalledread") != std::string::npos;
        return source;
    }
};

} // namespace

void ensureCoreApplication()
{
    // QCoreApplication keeps references to argc and argv, so they must outlive it; static storage
    // sees to that.
    static int argc = 1;
    static char name[] = "app_boundary_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

bool processEventsUntil(const std::function<bool()>& condition) { return processEventsUntil(condition, 10000); }

bool processEventsUntil(const std::function<bool()>& condition, int boundMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // Past the bound the condition is asked one last time, so a result that came during the
        // last round still counts.
        if (timer.elapsed() > boundMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Empties the shared lists before it starts to collect, so a log made while another lives also
// wipes the other's messages. Logs must end in reverse order of creation, as each puts back the
// handler it found.
MessageLog::MessageLog()
{
    clear();
    mPrevious = qInstallMessageHandler(collect);
}

MessageLog::~MessageLog() { qInstallMessageHandler(mPrevious); }

QStringList MessageLog::debugs() const
{
    QMutexLocker lock(&gLogLock);
    return gDebugs;
}

QStringList MessageLog::warnings() const
{
    QMutexLocker lock(&gLogLock);
    return gWarnings;
}

QStringList MessageLog::criticals() const
{
    QMutexLocker lock(&gLogLock);
    return gCriticals;
}

void MessageLog::clear()
{
    QMutexLocker lock(&gLogLock);
    gDebugs.clear();
    gWarnings.clear();
    gCriticals.clear();
}

TestClips& TestClips::instance()
{
    static TestClips clips;
    return clips;
}

void TestClips::closeGate()
{
    std::lock_guard lock(mMutex);
    mClosed = true;
}

void TestClips::openGate()
{
    {
        std::lock_guard lock(mMutex);
        mClosed = false;
    }
    // Gate and stall share one condition variable, so all waiters are woken; each checks its own
    // flag again and sleeps on if that is still closed.
    mChanged.notify_all();
}

void TestClips::waitAtGate()
{
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [this] { return !mClosed; });
}

void TestClips::closeStall()
{
    std::lock_guard lock(mMutex);
    mStallClosed = true;
}

void TestClips::openStall()
{
    {
        std::lock_guard lock(mMutex);
        mStallClosed = false;
    }
    mChanged.notify_all();
}

void TestClips::waitAtStall()
{
    std::unique_lock lock(mMutex);
    // Raised under the mutex before the wait, so a test can poll for a call having reached the
    // stall. With the stall open, the call passes straight through.
    ++stalled;
    mChanged.wait(lock, [this] { return !mStallClosed; });
    --stalled;
}

// Leaves the stalled count alone: each waiting call lowers it itself on leaving, so a reset in
// between would take it below zero.
void TestClips::resetCounters()
{
    opens = 0;
    metadataReads = 0;
    guiThreadOpens = 0;
    guiThreadReads = 0;
}

QStringList openFilesUnder(const QString& prefix)
{
    QStringList open;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char buffer[4096];
        const ssize_t length
            = ::readlink(QFile::encodeName(descriptors.filePath(name)).constData(), buffer, sizeof buffer);
        // A descriptor can be closed between the listing and this call, as the one used for the
        // listing itself is; its link can no longer be read and is skipped.
        if (length <= 0)
            continue;
        // readlink writes no terminating zero, so the length has to be passed on.
        const QString target = QFile::decodeName(QByteArray(buffer, static_cast<int>(length)));
        if (!prefix.isEmpty() && target.startsWith(prefix))
            open << target;
    }
    return open;
}

void registerTestClipFactory()
{
    // A static's initialiser runs once even when threads race for it, so repeated calls register
    // nothing more.
    static const bool registered = [] {
        // Tried first: the registry goes by name order.
        DalvLib::Input::ClipSourceFactory::instance().registerFactory("0-test", std::make_unique<TestClipFactory>());
        return true;
    }();
    (void)registered;
}

ScratchFolder::ScratchFolder(const std::string& name)
{
    // The random number keeps test programs that run at the same time out of each other's folders.
    std::random_device rd;
    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("dalv_" + name + "_" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    mPath = QString::fromStdString(dir.string());
}

ScratchFolder::~ScratchFolder() { QDir(mPath).removeRecursively(); }

DalvLib::Sdk::LookDescriptor writeIdentityLookFile(const QString& path)
{
    DalvLib::Sdk::LookDescriptor look;
    look.sourceColorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    look.targetColorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    DalvLib::Sdk::Lut3d lut;
    lut.meshPoints = 3;
    lut.scalingFactor = 65535;
    // Red runs fastest, then green, then blue: the entries start (0,0,0), (32768,0,0),
    // (65535,0,0), (0,32768,0). That makes 27 points with 81 values, each point mapping to itself.
    for (std::uint16_t b : {0, 32768, 65535})
        for (std::uint16_t g : {0, 32768, 65535})
            for (std::uint16_t r : {0, 32768, 65535})
                lut.data.insert(lut.data.end(), {r, g, b});
    look.operators.push_back(lut);
    const std::vector<std::uint8_t> bytes = DalvLib::Look::createLookFile(look);
    // The ASSERT macros return without a value and so cannot stand in a function that returns one;
    // a failure is recorded and the function goes on.
    EXPECT_FALSE(bytes.empty());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
              static_cast<qint64>(bytes.size()));
    return look;
}

} // namespace BoundaryTesting
