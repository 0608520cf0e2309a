// The stalling share itself: the tests of stalled shares rely on it mounting, waiting and logging.
#include "GuiHeartbeat.h"
#include "StallingShare.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

class StallingShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mRoot.isValid());
        ASSERT_TRUE(QDir().mkpath(source()));
        QFile file(source() + QStringLiteral("/slow/clip.mxf"));
        ASSERT_TRUE(QDir().mkpath(source() + QStringLiteral("/slow")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    QString source() const { return mRoot.filePath(QStringLiteral("source")); }
    // A space, as in the folders QTemporaryDir names after the application.
    QString mountPoint() const { return mRoot.filePath(QStringLiteral("card share")); }

    QTemporaryDir mRoot;
};

// Not skipped where FUSE is missing: every test of a stalled share would then skip unseen.
TEST_F(StallingShareTest, MirrorsTheSourceAndLogsEachCallWithItsThread)
{
    StallingShare share(source(), mountPoint());
    ASSERT_TRUE(share.ok()) << share.why().toStdString();
    QFile file(share.mountPoint() + QStringLiteral("/slow/clip.mxf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("bytes"));
    file.close();
    EXPECT_GE(share.callsFromThread(currentThreadId(), QStringLiteral("getattr")), 1);
    EXPECT_EQ(share.callsFromThread(currentThreadId() + 100000), 0);

    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(file.fileName()).constData(), &st), 0);
    struct stat direct = {};
    ASSERT_EQ(::stat(QFile::encodeName(source() + QStringLiteral("/slow/clip.mxf")).constData(), &direct), 0);
    EXPECT_EQ(st.st_ino, direct.st_ino);
}

// Files are published on it as the writers publish them: a hard link, and a rename that refuses to
// replace.
TEST_F(StallingShareTest, LinksAndRenamesThatKeepAnExistingName)
{
    StallingShare share(source(), mountPoint());
    ASSERT_TRUE(share.ok()) << share.why().toStdString();
    const QByteArray clip = QFile::encodeName(share.mountPoint() + QStringLiteral("/slow/clip.mxf"));
    const QByteArray linked = QFile::encodeName(share.mountPoint() + QStringLiteral("/slow/linked.mxf"));
    ASSERT_EQ(::link(clip.constData(), linked.constData()), 0) << std::strerror(errno);
    EXPECT_EQ(::renameat2(AT_FDCWD, linked.constData(), AT_FDCWD, clip.constData(), RENAME_NOREPLACE), -1);
    EXPECT_EQ(errno, EEXIST);
    const QByteArray moved = QFile::encodeName(share.mountPoint() + QStringLiteral("/slow/moved.mxf"));
    EXPECT_EQ(::renameat2(AT_FDCWD, linked.constData(), AT_FDCWD, moved.constData(), RENAME_NOREPLACE), 0)
        << std::strerror(errno);
    EXPECT_TRUE(QFileInfo::exists(source() + QStringLiteral("/slow/moved.mxf")));
}

// A call under the prefix waits until the delay is lowered; a call elsewhere does not wait.
TEST_F(StallingShareTest, CallsUnderThePrefixWaitUntilReleased)
{
    ASSERT_TRUE(QDir().mkpath(source() + QStringLiteral("/fast")));
    StallingShare share(source(), mountPoint());
    ASSERT_TRUE(share.ok()) << share.why().toStdString();
    share.setDelay(60000, QStringLiteral("slow"));

    QElapsedTimer fast;
    fast.start();
    EXPECT_TRUE(QFileInfo::exists(share.mountPoint() + QStringLiteral("/fast")));
    EXPECT_LT(fast.elapsed(), 5000);

    std::atomic<bool> done = false;
    std::thread stalled([&] {
        struct stat st = {};
        ::stat(QFile::encodeName(share.mountPoint() + QStringLiteral("/slow/clip.mxf")).constData(), &st);
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300)
        std::this_thread::yield();
    EXPECT_FALSE(done.load());
    share.setDelay(0);
    stalled.join();
    EXPECT_TRUE(done.load());
}

// Only the operations named wait: the attributes answer while a read hangs, as on a share whose kernel
// still caches what it learnt.
TEST_F(StallingShareTest, OnlyTheNamedOperationsWait)
{
    StallingShare share(source(), mountPoint());
    ASSERT_TRUE(share.ok()) << share.why().toStdString();
    const QByteArray clip = QFile::encodeName(share.mountPoint() + QStringLiteral("/slow/clip.mxf"));
    const int fd = ::open(clip.constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    share.setDelay(60000, QString(), {QStringLiteral("read")});

    QElapsedTimer statted;
    statted.start();
    struct stat st = {};
    EXPECT_EQ(::stat(clip.constData(), &st), 0);
    EXPECT_EQ(st.st_size, 5);
    EXPECT_LT(statted.elapsed(), 5000);

    std::atomic<bool> done = false;
    std::thread reader([&] {
        char bytes[8] = {};
        [[maybe_unused]] const ssize_t n = ::pread(fd, bytes, sizeof bytes, 0);
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300)
        std::this_thread::yield();
    EXPECT_FALSE(done.load());
    share.setDelay(0);
    reader.join();
    EXPECT_TRUE(done.load());
    ::close(fd);
}

// An open file keeps a plain unmount from going through, as on a card that cannot be ejected.
TEST_F(StallingShareTest, APlainUnmountFailsWhileAFileIsOpen)
{
    StallingShare share(source(), mountPoint());
    ASSERT_TRUE(share.ok()) << share.why().toStdString();
    const int fd = ::open(QFile::encodeName(share.mountPoint() + QStringLiteral("/slow/clip.mxf")).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    QString why;
    EXPECT_FALSE(share.unmount(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("busy"), Qt::CaseInsensitive)) << why.toStdString();
    ::close(fd);
    EXPECT_TRUE(share.unmount(&why)) << why.toStdString();
    EXPECT_FALSE(share.ok());
}

// The held clock counts a call held on the share in full, and leaves out the time the thread only waited
// for a CPU: on one core shared with three busy threads, 300 ms of work on the clock is held for far less.
TEST_F(StallingShareTest, TheHeldClockCountsAStalledCallButNotAWaitForACpu)
{
    StallingShare share(source(), mountPoint());
    ASSERT_TRUE(share.ok()) << share.why().toStdString();
    share.setDelay(400, QStringLiteral("slow"));
    HeldClock stalled;
    struct stat st = {};
    ::stat(QFile::encodeName(share.mountPoint() + QStringLiteral("/slow/clip.mxf")).constData(), &st);
    EXPECT_GE(stalled.elapsedMs(), 380);
    share.setDelay(0);
    // Without the kernel's CPU waits the clock is the wall clock, and the window tests' bound is wider.
    if (threadCpuWaitNs() < 0)
        GTEST_SKIP() << "the kernel does not tell a thread's waits for a CPU";

    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &all))
        ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> stop = false;
    std::vector<std::thread> busy;
    for (int i = 0; i < 3; ++i)
        busy.emplace_back([&] {
            sched_setaffinity(0, sizeof one, &one);
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    HeldClock shared;
    while (shared.wallMs() < 300) {
    }
    const qint64 held = shared.elapsedMs();
    const qint64 wall = shared.wallMs();
    stop = true;
    for (std::thread& thread : busy)
        thread.join();
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_LT(held, wall * 2 / 3) << held << " ms held of " << wall << " ms";
}

// The heartbeat counts a slow event handler as a hold, but not one whose event was posted while the test
// itself held the thread (an Aside): that backlog is the test's, handled before the count goes on.
TEST(GuiHeartbeatTest, ASlowHandlerCountsUnlessItsEventCameDuringAnAside)
{
    int argc = 1;
    char name[] = "stallingshare_tests";
    char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> app;
    if (QCoreApplication::instance() == nullptr)
        app.emplace(argc, argv);
    struct Case {
        bool postedAside;
        bool counted;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        GuiHeartbeat heartbeat;
        bool ran = false;
        const auto post = [&] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                    ran = true;
                },
                Qt::QueuedConnection);
        };
        if (c.postedAside) {
            const GuiHeartbeat::Aside aside(heartbeat);
            post();
        } else {
            post();
        }
        while (!ran)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        heartbeat.stop();
        EXPECT_GT(heartbeat.ticks(), 2) << c.postedAside;
        if (c.counted)
            EXPECT_GE(heartbeat.longestGapMs(), 240) << c.postedAside;
        else
            EXPECT_LT(heartbeat.longestGapMs(), 240) << c.postedAside;
    }
}

} // namespace
