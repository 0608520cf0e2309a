#include "BoundaryTestSupport.h"
#include "TestHome.h"
#include "ThreadStartRefusal.h"

#include "Utils/FileStampReader.h"

#include <QElapsedTimer>
#include <QHash>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using BoundaryTesting::processEventsUntil;

// Stamps of made-up files; a stat of a path under /share is held until released, as a stalled mount
// holds it (a held stat gives up after a while, so a reader that waits for it ends the test).
class HeldShare {
public:
    FileStampReader::Stamp stat(const QString& path)
    {
        std::unique_lock lock(mMutex);
        if (path.startsWith(QLatin1String("/share/"))) {
            ++mHeld;
            mWake.wait_for(lock, std::chrono::seconds(20), [&] { return mReleased; });
            --mHeld;
        }
        return {true, path.size(), 0};
    }
    int held()
    {
        const std::lock_guard lock(mMutex);
        return mHeld;
    }
    void release()
    {
        const std::lock_guard lock(mMutex);
        mReleased = true;
        mWake.notify_all();
    }

private:
    std::mutex mMutex; // guards everything below
    std::condition_variable mWake;
    int mHeld = 0;
    bool mReleased = false;
};

// The volume of a made-up path: its first folder.
QString firstFolder(const QString& path)
{
    return path.section(QLatin1Char('/'), 1, 1);
}

class FileStampReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        QObject::connect(reader.get(), &FileStampReader::stampsRead, reader.get(),
            [this](const FileStampReader::Stamps& stamps) { taken.insert(stamps); });
    }
    void TearDown() override { share->release(); }

    bool takenAll(const QStringList& paths) const
    {
        return std::all_of(paths.cbegin(), paths.cend(), [&](const QString& path) { return taken.contains(path); });
    }

    // Shared with the reader's threads: one left hung outlives the test's reader.
    std::shared_ptr<HeldShare> share = std::make_shared<HeldShare>();
    std::unique_ptr<FileStampReader> reader = std::make_unique<FileStampReader>(
        [share = share](const QString& path) { return share->stat(path); }, &firstFolder);
    FileStampReader::Stamps taken;
};

// While a stat on one volume hangs, the files of the others get their stamps, first and later asks
// alike; the held volume's files come once it answers again.
TEST_F(FileStampReaderTest, FilesOfAWorkingVolumeGetTheirStampsWhileAnotherVolumesStatHangs)
{
    reader->readFirst("/share/a.mxf");
    ASSERT_TRUE(processEventsUntil([&] { return share->held() == 1; }));
    reader->readFirst("/local/b.mxf");
    reader->read({"/share/c.mxf", "/local/d.mxf", "/card/e.mxf"});
    EXPECT_TRUE(processEventsUntil([&] { return takenAll({"/local/b.mxf", "/local/d.mxf", "/card/e.mxf"}); }));
    EXPECT_FALSE(taken.contains("/share/a.mxf"));
    EXPECT_EQ(taken.value("/local/d.mxf"), (FileStampReader::Stamp{true, 12, 0}));

    share->release();
    EXPECT_TRUE(processEventsUntil([&] { return takenAll({"/share/a.mxf", "/share/c.mxf"}); }));
}

// A stat that hangs does not hold the reader's end; the other volumes' threads are joined.
TEST_F(FileStampReaderTest, DestructionLeavesAHungStatAndEndsAtOnce)
{
    reader->readFirst("/share/a.mxf");
    reader->readFirst("/local/b.mxf");
    ASSERT_TRUE(processEventsUntil([&] { return share->held() == 1 && taken.contains("/local/b.mxf"); }));
    QElapsedTimer clock;
    clock.start();
    reader.reset();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(share->held(), 1);
}

// A volume's thread the system refuses to start (out of threads or memory): a warning names the volume and
// nothing waits for the thread, so the reader ends at once; the next ask starts it and the stamps come. Asked
// first and asked in a list alike.
TEST_F(FileStampReaderTest, AVolumeThreadRefusedToStartIsWarnedAndTheNextAskReads)
{
    if (!ThreadStartRefusal::available())
        GTEST_SKIP() << "thread starts cannot be refused under the sanitizers";
    const QStringList paths{"/local/a.mxf", "/local/b.mxf"};
    const std::vector<std::function<void(FileStampReader&)>> asks{
        [&](FileStampReader& r) { r.readFirst(paths[0]); },
        [&](FileStampReader& r) { r.read(paths); },
    };
    for (std::size_t a = 0; a < asks.size(); ++a) {
        SCOPED_TRACE(a);
        BoundaryTesting::MessageLog log;
        auto refused = std::make_unique<FileStampReader>([](const QString& path) { return FileStampReader::Stamp{true, path.size(), 0}; },
                                                         &firstFolder);
        {
            const ThreadStartRefusal refusal(1);
            asks[a](*refused);
            ASSERT_TRUE(refusal.refused());
        }
        ASSERT_EQ(log.warnings().size(), 1);
        EXPECT_TRUE(log.warnings().front().contains(QStringLiteral("local"))) << log.warnings().front().toStdString();
        QElapsedTimer clock;
        clock.start();
        refused.reset();
        EXPECT_LT(clock.elapsed(), 500) << "the reader waited for a thread that never started";

        taken.clear();
        asks[a](*reader);
        reader->read(paths);
        ASSERT_TRUE(processEventsUntil([&] { return takenAll(paths); }));
    }
}

TEST(FileStampReaderMountTest, APathLiesOnTheLongestMountAboveIt)
{
    struct Case {
        const char* path;
        const char* mount;
    };
    const std::vector<Case> cases = {
        {"/proc/self/status", "/proc"},
        {"/proc", "/proc"},
        {"/procfs/x", "/"},
        {"/", "/"},
        {"relative/file", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileStampReader::mountOf(c.path), c.mount) << c.path;
}

} // namespace
