// The size and time of the File System dock's files, taken while a share stops answering: a local file's
// row gets its stamp (and so its state) whatever the share does, also when the share is reached through a
// link in a local folder, and the GUI thread never waits.
#include "BoundaryTestSupport.h"
#include "FileBrowserTestSupport.h"
#include "GuiHeartbeat.h"
#include "StallingShare.h"

#include "Presentation/FileSystem/FileKindProbe.h"
#include "Utils/FileChangeTracker.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using BoundaryTesting::processEventsUntil;

struct ShareRoad {
    const char* name;
    bool throughLink; // the share's folder reached through a link in the local folder
};

class FileStampsOnAStalledShareTest : public ::testing::TestWithParam<ShareRoad> { };

TEST_P(FileStampsOnAStalledShareTest, ALocalFileIsReadyWhileAShareFilesStatHangs)
{
    FileBrowserTesting::ensureBrowserApplication();
    // No space in the paths: the share mounts on plain paths only.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/dalvstamps-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("source"))));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("local"))));
    FileBrowserTesting::writeBytes(root.filePath(QStringLiteral("source/A001.mxf")), "share clip");
    const QString local = root.filePath(QStringLiteral("local/B001.mxf"));
    FileBrowserTesting::writeBytes(local, "local clip");
    StallingShare share(root.filePath(QStringLiteral("source")), root.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    QString shareFolder = share.mountPoint();
    if (GetParam().throughLink) {
        shareFolder = root.filePath(QStringLiteral("local/Projects"));
        ASSERT_EQ(::symlink(QFile::encodeName(share.mountPoint()).constData(), QFile::encodeName(shareFolder).constData()), 0);
        // The dock looks at a folder before it lists it, off the GUI thread, as here.
        bool probed = false;
        QObject context;
        FileKindProbe::run({}, shareFolder, &context, [&](FileKindProbe::Kind, qint64) { probed = true; },
            FileKindProbe::Target::Folder);
        ASSERT_TRUE(processEventsUntil([&] { return probed; }));
    }
    const QString onShare = shareFolder + QStringLiteral("/A001.mxf");

    // The dock's own tracker: the system's stat and mounts.
    FileChangeTracker tracker(3600 * 1000, 16);
    QStandardItemModel rows;
    rows.appendRow(new QStandardItem(QStringLiteral("A001.mxf")));
    rows.appendRow(new QStandardItem(QStringLiteral("B001.mxf")));
    QStringList ready;
    QObject::connect(&tracker, &FileChangeTracker::readyToRead, [&](const QString& path) { ready << path; });

    const pid_t gui = currentThreadId();
    share.clearCalls();
    share.setDelay(8000);
    GuiHeartbeat heartbeat;
    heartbeat.start();
    tracker.follow(onShare, rows.index(0, 0));
    // The share's stat is in hand and held.
    ASSERT_TRUE(processEventsUntil([&] { return !share.calls().filter(QStringLiteral("/A001.mxf")).isEmpty(); }));
    tracker.follow(local, rows.index(1, 0));
    QElapsedTimer waited;
    waited.start();
    processEventsUntil([&] { return ready.contains(local) || waited.elapsed() > 4000; });
    heartbeat.stop();
    const int guiCalls = share.callsFromThread(gui);
    const bool shareReadyWhileHeld = ready.contains(onShare);
    share.setDelay(0);

    EXPECT_TRUE(ready.contains(local)) << "no stamp after " << waited.elapsed() << " ms";
    RecordProperty("localReadyAfterMs", static_cast<int>(waited.elapsed()));
    EXPECT_FALSE(shareReadyWhileHeld);
    EXPECT_EQ(guiCalls, 0);
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    EXPECT_TRUE(processEventsUntil([&] { return ready.contains(onShare); }));
}

INSTANTIATE_TEST_SUITE_P(Roads, FileStampsOnAStalledShareTest,
    ::testing::Values(ShareRoad{"MountPoint", false}, ShareRoad{"LinkInALocalFolder", true}),
    [](const ::testing::TestParamInfo<ShareRoad>& info) { return std::string(info.param.name); });

} // namespace
